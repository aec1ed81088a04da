#pragma once

#include "data/db_raw_read.h"
#include "data/db_table.h"
#include "data/db_value.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

// `column` = value, bound as a parameter; with nullSafe, `column` IS value, which also holds
// when both are NULL; with trimmed, the column's text without blanks (space, tab, line breaks)
// at either end is compared.
struct Condition {
    const Column* column = nullptr;
    SqlValue value;
    bool nullSafe = false;
    bool trimmed = false;
};

// One select on one table: every column, an optional condition, an optional descending
// order and an optional row limit.
struct SelectSpec {
    const TableInfo* table = nullptr;
    std::optional<Condition> where;
    const Column* orderByDesc = nullptr;
    std::optional<qint64> limit;
    const Column* only = nullptr; // the one column read (selectIds), none: every column
};

// One count: the rows of `table` where every condition holds.
struct CountSpec {
    const TableInfo* table = nullptr;
    QList<Condition> where;
};

// What a statement of a table does, for a fault planted on the statement a test means.
enum class DbStatement { Select, Count, Insert, Update, Delete };

// The statement counter and the test fault hook of one AppDatabase, shared between the
// caller's thread and the worker.
struct DbFaultHook {
    std::atomic<qint64> statements{0}; // statements started by this instance so far
    std::atomic<qint64> failAt{0};     // the statement number that fails; 0: none

    // The engine's text the failure carries ("database or disk is full"); empty: a text
    // saying the failure is simulated.
    void setFailText(const QString& text) {
        std::lock_guard lock(m_mutex);
        m_failText = text;
    }
    QString failText() const {
        std::lock_guard lock(m_mutex);
        return m_failText;
    }

    // A fault named by what the statement does: the `nth` statement of `kind` on `table`
    // started from now fails, once. Other statements (another screen's count, a read that
    // happens to run first) pass it by, whatever order they come in.
    void failNamed(DbStatement kind, const QString& table, int nth) {
        std::lock_guard lock(m_mutex);
        m_named = Named{kind, table, std::max(1, nth)};
        m_namedArmed = true;
    }
    void clearNamed() {
        std::lock_guard lock(m_mutex);
        m_named.reset();
        m_namedArmed = false;
    }
    // Called for every statement of a table before it runs: true when it is the one named.
    bool takesNamed(DbStatement kind, const QString& table) {
        if (!m_namedArmed.load(std::memory_order_relaxed))
            return false;
        std::lock_guard lock(m_mutex);
        if (!m_named || m_named->kind != kind || m_named->table != table)
            return false;
        if (--m_named->remaining > 0)
            return false;
        m_named.reset();
        m_namedArmed = false;
        return true;
    }

private:
    struct Named {
        DbStatement kind;
        QString table;
        int remaining;
    };
    mutable std::mutex m_mutex;
    QString m_failText;
    std::optional<Named> m_named;
    std::atomic<bool> m_namedArmed{false};
};

// The side of an AppDatabase that lives on its worker thread: it owns the SQLite connection
// (a QSqlDatabase may only be used on the thread that made it), opens and migrates the file
// at the first job, and runs every statement. Every member must be called on that thread.
class DbWorker : public QObject {
public:
    // Every connection waits this long for another connection's lock before failing with the
    // engine's busy error: several instances work on the one file at once by design.
    static constexpr int kBusyTimeoutMs = 5000;

    DbWorker(QString filePath, DbFaultHook* hook);
    ~DbWorker() override;

    // Opens the file at the first call; rethrows the opening's error at every later call.
    void ensureOpen();
    // `path` is the file of a connection open in this process, or its -wal, -shm or -journal.
    // Any thread.
    static bool isOpenFile(const QString& path);
    // Closes the connection and ends the worker thread's event loop; queued jobs still run
    // before this one, later ones are refused by the job queue.
    void shutdown();

    template <typename Table>
    QList<typename Table::Row> selectRows(const Table& table, const SelectSpec& spec) {
        // Read straight from the engine: a listing of every note then costs what the raw
        // sqlite3 loop costs, not a QVariant per value on top.
        sqlite3_stmt* statement = startSelect(spec);
        // A read left active would keep its shared lock and make other connections wait.
        auto reset = qScopeGuard([statement] {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        });
        QList<typename Table::Row> rows;
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            rows.append(dbraw::readRow<typename Table::Row>(statement, table));
        if (rc != SQLITE_DONE)
            throwEngineError(rc);
        return rows;
    }
    // The `spec.only` column (an id) of every row selected, in the order read.
    QList<qint64> selectIds(const SelectSpec& spec);
    // The new row's id.
    qint64 insert(const TableInfo& table, const ColumnMap& values);
    // Every row inserted in one transaction: all are stored or none is. Gives their new ids,
    // in order.
    QList<qint64> insertAll(const TableInfo& table, const QList<ColumnMap>& rows);
    // The number of rows changed or deleted.
    qint64 update(const TableInfo& table, const ColumnMap& values,
                  const std::optional<Condition>& where);
    // Every condition must hold (joined by AND); an empty list changes every row.
    qint64 update(const TableInfo& table, const ColumnMap& values, const QList<Condition>& where);
    qint64 remove(const TableInfo& table, const std::optional<Condition>& where);
    // Every condition must hold (joined by AND); an empty list deletes every row.
    qint64 remove(const TableInfo& table, const QList<Condition>& where);
    // Deletes, for each of `keys`, the rows whose `key` equals it and where every condition of
    // `where` holds, all in one transaction: either every delete happens or none. Gives the
    // number of rows deleted.
    qint64 removeEach(const TableInfo& table, const Column& key, const QList<SqlValue>& keys,
                      const QList<Condition>& where);
    // The number of rows where every condition holds (joined by AND); every row for none.
    qint64 count(const TableInfo& table, const QList<Condition>& where);

private:
    void open();
    void refuseQuotedStringFallback();
    void useWriteAheadLog();
    QString pragmaText(const QString& sql);
    QString journalMode();
    // Throws the engine's corruption error when a page of the file is broken.
    void checkPagesSound();
    [[noreturn]] void refuseNewerFile(qint64 version);
    // Brings the file from `versionRead` (read at the opening) to the current version.
    void migrate(qint64 versionRead);
    void upgrade(qint64 from);
    qint64 userVersion();
    void rollbackQuietly();
    void release();

    QSqlQuery& cached(const QString& sql);
    // Counts the statement, applies the fault hook, runs it; throws DatabaseError on failure.
    // A statement of a table says which (a planted fault may name it); the opening's and the
    // transactions' statements are known by their number only.
    void run(QSqlQuery& query, DbStatement kind, const TableInfo& table);
    void run(QSqlQuery& query);
    void runText(const QString& sql);
    // Counts a statement about to run and throws the planted fault when it is the one meant.
    void countStatement(const std::optional<DbStatement>& kind, const TableInfo* table);
    void throwIfFailed(const QSqlQuery& query) const;
    // The select prepared (and kept), bound, counted and checked by the fault hook, ready to
    // step.
    sqlite3_stmt* startSelect(const SelectSpec& spec);
    // The statement of `sql` on the engine's handle, prepared at its first use and kept.
    sqlite3_stmt* rawStatement(const QString& sql);
    // The SELECT of `spec`, without its parameters.
    sqlite3_stmt* selectStatement(const SelectSpec& spec);
    // The INSERT of `values` into `table`, found by the table and the columns named.
    sqlite3_stmt* insertStatement(const TableInfo& table, const ColumnMap& values);
    // One parameter of a raw statement (SqlValue::binding()'s NULL, integer or text).
    void bindRaw(sqlite3_stmt* statement, int index, const QVariant& value) const;
    sqlite3* handle() const;
    [[noreturn]] void throwEngineError(int rc) const;
    // " WHERE a = ? AND b IS ?" for the conditions (checked against the table), or nothing.
    QString whereClause(const TableInfo& table, const QList<Condition>& where) const;
    void checkColumn(const TableInfo& table, const Column* column) const;

    enum class State { Unopened, Open, Failed, Closed };
    QString m_filePath;
    QString m_connectionName;
    QString m_openPath; // canonical, while open
    bool m_pagesChecked = false; // this opening ran SQLite's quick check, and it passed
    DbFaultHook* m_hook;
    State m_state = State::Unopened;
    std::exception_ptr m_openError;
    QSqlDatabase m_db;
    // Prepared statements by SQL text, kept for the life of the connection.
    QHash<QString, std::shared_ptr<QSqlQuery>> m_statements;
    // The same for selects and inserts, on the engine's handle.
    QHash<QString, sqlite3_stmt*> m_rawStatements;
    struct InsertShape {
        QString table; // by name: a table is known by it
        QStringList columns;
        sqlite3_stmt* statement; // one of m_rawStatements
    };
    QList<InsertShape> m_inserts;
    // What shapes a select's text, without its parameters.
    struct SelectShape {
        QString table;
        QString where; // the condition's column, empty for none
        bool nullSafe = false;
        bool trimmed = false;
        QString orderBy; // empty for none
        bool limit = false;
        QString only; // the one column read, empty for every column
        bool operator==(const SelectShape&) const = default;
    };
    QList<QPair<SelectShape, sqlite3_stmt*>> m_selectShapes; // statements of m_rawStatements
};
