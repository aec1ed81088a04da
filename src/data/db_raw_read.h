#pragma once

// Reading one stored value straight from the engine's result row, by the same storage rules
// as dbfields::read (which reads the QVariant a QSqlQuery gives). Internal to the database
// layer: a select reads every row of a listing this way, with no QVariant in between.

#include "data/db_fields.h"

#include <sqlite3.h>

namespace dbraw {

inline bool isNull(sqlite3_stmt* s, int i) {
    return sqlite3_column_type(s, i) == SQLITE_NULL;
}

inline void read(qint64& out, sqlite3_stmt* s, int i, const Column& c) {
    if (isNull(s, i))
        dbfields::nullInNotNull(c);
    out = sqlite3_column_int64(s, i);
}
inline void read(bool& out, sqlite3_stmt* s, int i, const Column& c) {
    if (isNull(s, i))
        dbfields::nullInNotNull(c);
    out = sqlite3_column_int64(s, i) != 0;
}
inline void read(QString& out, sqlite3_stmt* s, int i, const Column& c) {
    if (isNull(s, i))
        dbfields::nullInNotNull(c);
    // A text comes as UTF-8 (a number stored in a text column as its text), read with its
    // length, so a NUL inside it is kept as the QVariant path keeps it.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    out = QString::fromUtf8(text, sqlite3_column_bytes(s, i));
}
inline void read(QDateTime& out, sqlite3_stmt* s, int i, const Column& c) {
    if (isNull(s, i))
        dbfields::nullInNotNull(c);
    out = QDateTime::fromSecsSinceEpoch(sqlite3_column_int64(s, i), Qt::LocalTime);
}
template <typename T> void read(std::optional<T>& out, sqlite3_stmt* s, int i, const Column& c) {
    if (isNull(s, i)) {
        out.reset();
        return;
    }
    T value{};
    read(value, s, i, c);
    out = std::move(value);
}

// Fills `row` (a fresh one, in place in its list) from the current result row; the
// statement's columns are the table's, in column order.
template <typename Row> void readRow(Row& row, sqlite3_stmt* s, const TableInfo& table) {
    dbfields::forEachIndexed(Row::tie(row),
                             [&](int i, auto& f) { read(f, s, i, *table.columns()[i]); });
}

} // namespace dbraw
