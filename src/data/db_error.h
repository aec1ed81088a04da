#pragma once

#include <QString>
#include <stdexcept>

// The one error type of the local database. It crosses the worker thread inside the
// operation's future and is rethrown in the awaiting coroutine. Its text is the engine's own
// message, the integrity check's report, or a short message of this layer.
class DatabaseError : public std::runtime_error {
public:
    enum class Kind {
        Engine,      // SQLite refused or failed a statement
        InvalidData, // a partial row broke a column's rules; nothing was written
        Opening,     // the file could not be found, created or brought to the schema
        Closed,      // the instance was closed (or dropped the operation while closing)
        Mapping,     // a stored row breaks the table's rules (a file changed by other software)
        Injected,    // the test fault hook failed the statement
    };

    DatabaseError(Kind kind, const QString& text, const QString& nativeCode = {});

    Kind kind() const { return m_kind; }
    QString text() const { return m_text; }
    // SQLite's result code as text ("5" for SQLITE_BUSY), empty when the engine gave none.
    QString nativeCode() const { return m_nativeCode; }

private:
    Kind m_kind;
    QString m_text;
    QString m_nativeCode;
};
