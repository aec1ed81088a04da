/*
 * Opens an SQLite file directly, runs statements or a query on it and closes it before returning.
 * Each call has its own Handle, made directly or through rows(), so no connection is shared
 * between calls. Failures to open, prepare or execute surface as std::runtime_error, and the
 * Handle closes the connection as the exception leaves.
 */
#include "support/sqlite_fixture.h"

#include <QFile>
#include <sqlite3.h>
#include <stdexcept>

namespace sqlitefixture {

namespace {
struct Handle {
    explicit Handle(const QString& path) {
        // A failed open normally still yields a connection, which holds the message and must be
        // closed here: the destructor does not run when the constructor throws.
        if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) {
            const std::string message = sqlite3_errmsg(db);
            sqlite3_close(db);
            throw std::runtime_error("sqlite3_open: " + message);
        }
    }
    ~Handle() { sqlite3_close(db); }
    sqlite3* db = nullptr;
};

void execOn(sqlite3* db, const QString& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        // The message is copied before the engine's buffer is freed.
        const std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(message + " in: " + sql.toStdString());
    }
}
} // namespace

void exec(const QString& path, const QStringList& statements) {
    Handle h(path);
    for (const QString& sql : statements)
        execOn(h.db, sql);
}

void leaveUncheckpointed(const QString& path, const QStringList& statements, const QString& copy) {
    Handle h(path);
    execOn(h.db, QStringLiteral("PRAGMA journal_mode=WAL;"));
    // Commits now stay in the -wal file however long it grows, instead of moving to the main file
    // at a page threshold.
    execOn(h.db, QStringLiteral("PRAGMA wal_autocheckpoint=0;"));
    for (const QString& sql : statements)
        execOn(h.db, sql);
    // Copied while h is open, because closing the last connection normally checkpoints the log and
    // deletes it. The empty suffix stands for the main file.
    for (const QString& suffix : {QString(), QStringLiteral("-wal")})
        if (!QFile::copy(path + suffix, copy + suffix))
            throw std::runtime_error("could not copy " + (path + suffix).toStdString());
    // The original is closed without its checkpoint too.
    sqlite3_db_config(h.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

QList<QStringList> rows(const QString& path, const QString& sql) {
    Handle h(path);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(h.db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string(sqlite3_errmsg(h.db)) + " in: " + sql.toStdString());
    QList<QStringList> out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            // A stored text "NULL" reads the same as a real NULL in the result.
            if (sqlite3_column_type(stmt, i) == SQLITE_NULL)
                row << QStringLiteral("NULL");
            else
                row << QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
        }
        out << row;
    }
    sqlite3_finalize(stmt);
    return out;
}

QStringList master(const QString& path) {
    QStringList out;
    for (const QStringList& row :
         rows(path, QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master "
                                   "ORDER BY rowid;")))
        out << row.join(QLatin1Char('|'));
    return out;
}

qint64 userVersion(const QString& path) {
    // value(0) yields an empty default when there is no row, which converts to 0.
    return rows(path, QStringLiteral("PRAGMA user_version;")).value(0).value(0).toLongLong();
}

} // namespace sqlitefixture
