#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Raw access to an SQLite file through the sqlite3 C API, beside the database layer: tests
// build fixture files with it and read back exactly what the layer stored.
namespace sqlitefixture {

// Runs each statement in order on `path` (created when missing); throws std::runtime_error
// with the engine's message when one fails.
void exec(const QString& path, const QStringList& statements);

// Every row of `sql`, each column as text ("NULL" for NULL).
QList<QStringList> rows(const QString& path, const QString& sql);

// sqlite_master in rowid order, one "type|name|tbl_name|sql" line per entry.
QStringList master(const QString& path);

qint64 userVersion(const QString& path);

// What a program killed before its checkpoint leaves: `statements` run on `path` in WAL mode
// with checkpoints off, then `path` and its -wal copied to `copy` (and `copy` + "-wal") while
// the connection is still open, so the copy's main file lacks the last commits.
void leaveUncheckpointed(const QString& path, const QStringList& statements, const QString& copy);

} // namespace sqlitefixture
