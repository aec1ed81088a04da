#pragma once

#include "platform/preferences_writer.h"

#include <QMap>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

class QTimer;

// The key-value preferences store. Values are text, booleans, integers, doubles or lists of
// text. Reads and changes are synchronous and seen at once by every later read; a failure of
// the store reaches the caller as PreferencesError.
//
// A change may reach the disk after the call returns. An operation whose result must survive
// the process (a state the next start relies on) awaits commit() before it completes.
class Preferences {
public:
    virtual ~Preferences() = default;

    virtual std::optional<QVariant> value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
    virtual QStringList keys() const = 0;

    // Completes once every change made before the call is on disk; PreferencesError when the
    // write failed.
    virtual QCoro::Task<> commit() { co_return; }
    // Hands every change made so far to the disk without waiting for it (at quitting, on the
    // UI thread: the window does not wait for the file). flush() then waits for it.
    virtual void startFlush() {}
    // Writes every change now, blocking (at exit, once the window is gone).
    virtual void flush() {}
    // Starts reading what the store keeps on a thread of its own, so that the first value
    // asked for finds it read (or waits for the rest of the read). Start-up calls it once its
    // first page has painted: nothing that page needs to paint is a preference.
    virtual void readAhead() {}
    // Completes once the store has been read (started here when nothing started it yet):
    // what a page shows from the store waits here, not in a blocked event loop.
    virtual QCoro::Task<> whenRead() { co_return; }

    // Typed reads: none when the key is absent; PreferencesError when the stored value is not
    // of that kind. Text "true"/"false" reads as a boolean and text digits as an integer (the
    // INI file gives every scalar back as text after a restart).
    std::optional<QString> getString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;

    static Preferences& instance();
    // Not owned. nullptr restores the QSettings-backed store.
    static void setInstance(Preferences* prefs);
    // Raised by every setInstance(): what was learnt of one store (an index of its keys) is
    // known to be about the store instance() gives only while this number stays the same.
    static quint64 instanceGeneration();
};

// QSettings (INI file "preferences.ini" in the application's config folder, or the given
// file). A key is stored so that "/", "\" and "%" inside it (a matrícula in a cache key)
// cannot walk into QSettings groups: those three are written as %2F, %5C and %25 (and, where
// the INI store ignores letter case, as on Windows, capital letters as %41..%5A, so two
// matrículas that differ only in case stay apart). Other keys are stored unchanged; keys()
// gives every key back as it was set.
// A list of one text reads back from the file as that text, an empty list as absent.
//
// The file is read once (see readAhead()) and then kept in memory; it is rewritten whole, on a
// thread of its own, so no change waits for the disk however large the file has grown. Entries
// of the response cache ("cache_" keys) are written within about a second of the change (a run of
// changes then costs one write); any other change is written at the next turn of the event
// loop. At quitting (aboutToQuit) every change not yet written goes to the writer thread with
// startFlush(), so the UI thread does not wait for a file however large; flush(), which
// main() calls once the window is gone, and the store's destruction wait for that write and
// write whatever came after it, so every change is on disk before the process ends. A write
// that fails is reported to the commit() awaiting it and by a console line, the store goes
// back to what the file holds (plus the changes made after that write began), and changes
// fail with the same error until a write succeeds again.
class SettingsPreferences final : public Preferences {
public:
    explicit SettingsPreferences(QString filePath = {});
    ~SettingsPreferences() override;

    std::optional<QVariant> value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    QStringList keys() const override;
    QCoro::Task<> commit() override;
    void startFlush() override;
    void flush() override;

    // The delay before changes of cache entries are written.
    static constexpr int cacheWriteDelayMs = 1000;
    static bool isCacheKey(const QString& key);

    QString filePath() const { return m_path; }
    static QString defaultFilePath();

    // The file is read on the writer's thread, the one read of it (the writer keeps what it
    // read for its writes); the first value asked for waits for it if it has not ended yet. A
    // file that exists but cannot be read (damaged, or not readable) would make every
    // operation fail until mended by hand: it is renamed to the same name plus ".unreadable-"
    // and the local time (yyyyMMdd-HHmmss), with one console line that names the files but
    // shows nothing of their content, and the store starts empty. Nothing once the file was
    // read.
    void readAhead() override;
    QCoro::Task<> whenRead() override;

    // The stored form of a key, and back (exposed for tests).
    static QString encodeKey(const QString& key, bool foldsCase = storeFoldsCase());
    static QString decodeKey(const QString& stored);
    static bool storeFoldsCase();

private:
    using Values = QMap<QString, QVariant>;
    struct Change {
        quint64 seq;
        QString storedKey;
        std::optional<QVariant> value; // none: removed
    };

    Values& values() const;
    void change(const QString& key, std::optional<QVariant> value);
    void writeSoon();
    void writeNow();
    PreferencesWriter::Changes unsent() const;
    void finished(quint64 seq, const QString& error, bool resume);
    QString failureText(const QString& reason) const;

    QString m_path;
    mutable std::optional<Values> m_values; // none until read from the file
    QList<Change> m_unwritten; // changes not yet known to be on disk, oldest first
    quint64 m_seq = 0;         // number of the latest change
    quint64 m_writtenSeq = 0;  // every change up to this one is on disk
    quint64 m_sentSeq = 0;     // every change up to this one was handed to the writer
    bool m_soon = false;       // a write is asked for at the next turn of the event loop
    bool m_again = false;      // a write is wanted as soon as the one under way ends
    QString m_failure;         // the last write failed with this message
    bool m_closing = false;
    mutable bool m_readStarted = false; // the first read was handed to the writer, not taken
    std::unique_ptr<PreferencesWriter> m_writer;
    std::unique_ptr<QTimer> m_later;
};

// In-memory store for tests. setFailing(true) makes every operation throw PreferencesError.
class MemoryPreferences final : public Preferences {
public:
    std::optional<QVariant> value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    QStringList keys() const override;

    void setFailing(bool failing) { m_failing = failing; }

private:
    void check() const;
    QVariantMap m_values;
    bool m_failing = false;
};

struct PreferencesError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
