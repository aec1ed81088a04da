#pragma once

#include "data/db_job_queue.h"

#include <qcoro/qcorotask.h>
#include <type_traits>

// The direct select, insert, update and delete statements that screens build on a table
// descriptor and its column descriptors, e.g.
//
//   co_await db.select(db.notes).where(db.notes.matricula, m).orderByDesc(db.notes.createdAt)
//       .get();
//   co_await db.update(db.notes).where(db.notes.id, id).write(companion);
//
// Values only ever reach SQL as bound parameters. A builder is a plain value: it may be
// copied, and the task its last call returns holds everything it needs (only the
// AppDatabase must outlive the task).

namespace dbdetail {
template <typename R> QCoro::Task<R> awaitJob(DbJob<R> job) {
    if constexpr (std::is_void_v<R>)
        co_await job;
    else
        co_return co_await job;
}
} // namespace dbdetail

template <typename Table> class SelectStatement {
public:
    using Row = typename Table::Row;

    SelectStatement(DbJobQueue* queue, const Table& table) : m_queue(queue), m_table(&table) {
        m_spec.table = &table;
    }
    // Only the rows whose `column` equals `value`.
    SelectStatement& where(const Column& column, SqlValue value) {
        m_spec.where = Condition{&column, std::move(value)};
        return *this;
    }
    // Only the rows whose `column`, without blanks at either end, equals `value`: a key typed
    // with a stray blank and stored so still matches the key without it.
    SelectStatement& whereTrimmed(const Column& column, SqlValue value) {
        m_spec.where = Condition{&column, std::move(value), false, true};
        return *this;
    }
    // Newest first; NULLs come after all other values.
    SelectStatement& orderByDesc(const Column& column) {
        m_spec.orderByDesc = &column;
        return *this;
    }
    SelectStatement& limit(qint64 rows) {
        m_spec.limit = rows;
        return *this;
    }
    QCoro::Task<QList<Row>> get() const {
        return dbdetail::awaitJob(m_queue->post<QList<Row>>(
            [table = m_table, spec = m_spec](DbWorker& w) { return w.selectRows(*table, spec); }));
    }
    // Only the ids of the rows get() would give, in the same order.
    QCoro::Task<QList<qint64>> ids() const {
        SelectSpec spec = m_spec;
        spec.only = &m_table->id;
        return dbdetail::awaitJob(
            m_queue->post<QList<qint64>>([spec](DbWorker& w) { return w.selectIds(spec); }));
    }

private:
    DbJobQueue* m_queue;
    const Table* m_table;
    SelectSpec m_spec;
};

template <typename Table> class InsertStatement {
public:
    using Companion = typename Table::Companion;

    InsertStatement(DbJobQueue* queue, const Table& table) : m_queue(queue), m_table(&table) {}
    // Checks the partial row, inserts its present values and gives the new row's id.
    QCoro::Task<qint64> insert(Companion row) const {
        return dbdetail::awaitJob(
            m_queue->post<qint64>([table = m_table, row = std::move(row)](DbWorker& w) {
                table->validateIntegrity(row, true);
                return w.insert(*table, row.toColumns());
            }));
    }

private:
    DbJobQueue* m_queue;
    const Table* m_table;
};

template <typename Table> class UpdateStatement {
public:
    using Companion = typename Table::Companion;

    UpdateStatement(DbJobQueue* queue, const Table& table) : m_queue(queue), m_table(&table) {}
    // Only the rows whose `column` equals `value` (replaces any condition given before).
    UpdateStatement& where(const Column& column, SqlValue value) {
        m_where = {Condition{&column, std::move(value)}};
        return *this;
    }
    // A further condition that must hold as well (AND): `column` IS `value`, which holds when
    // both are NULL. Checking a row and changing it in one statement leaves no moment in
    // which another writer could change it in between.
    UpdateStatement& andWhereIs(const Column& column, SqlValue value) {
        m_where.append(Condition{&column, std::move(value), true});
        return *this;
    }
    // Checks the partial row and writes its present values; gives the number of rows changed.
    // A row with nothing present gives 0 without running any statement.
    QCoro::Task<qint64> write(Companion row) const {
        if (!m_queue->isClosed() && row.toColumns().isEmpty())
            return dbdetail::awaitJob(DbJob<qint64>::ready(qint64(0)));
        return dbdetail::awaitJob(m_queue->post<qint64>(
            [table = m_table, where = m_where, row = std::move(row)](DbWorker& w) {
                table->validateIntegrity(row, false);
                return w.update(*table, row.toColumns(), where);
            }));
    }

private:
    DbJobQueue* m_queue;
    const Table* m_table;
    QList<Condition> m_where;
};

template <typename Table> class DeleteStatement {
public:
    DeleteStatement(DbJobQueue* queue, const Table& table) : m_queue(queue), m_table(&table) {}
    // Only the rows whose `column` equals `value` (replaces any condition given before).
    DeleteStatement& where(const Column& column, SqlValue value) {
        m_where = {Condition{&column, std::move(value)}};
        return *this;
    }
    // A further condition that must hold as well (AND). Checking a row and deleting it in one
    // statement leaves no moment in which another writer could change it in between.
    DeleteStatement& andWhere(const Column& column, SqlValue value) {
        m_where.append(Condition{&column, std::move(value)});
        return *this;
    }
    // Gives the number of rows deleted.
    QCoro::Task<qint64> go() const {
        return dbdetail::awaitJob(m_queue->post<qint64>(
            [table = m_table, where = m_where](DbWorker& w) { return w.remove(*table, where); }));
    }
    // For each of `keys`, the rows whose `key` equals it (and where the conditions given hold),
    // in one transaction: all of them go or, on a failure, none. Gives the number deleted.
    QCoro::Task<qint64> goForEach(const Column& key, QList<SqlValue> keys) const {
        return dbdetail::awaitJob(m_queue->post<qint64>(
            [table = m_table, key = &key, keys = std::move(keys), where = m_where](DbWorker& w) {
                return w.removeEach(*table, *key, keys, where);
            }));
    }

private:
    DbJobQueue* m_queue;
    const Table* m_table;
    QList<Condition> m_where;
};

template <typename Table> class CountStatement {
public:
    CountStatement(DbJobQueue* queue, const Table& table) : m_queue(queue), m_table(&table) {}
    // Only the rows whose `column` equals `value` (replaces any condition given before).
    CountStatement& where(const Column& column, SqlValue value) {
        m_where = {Condition{&column, std::move(value)}};
        return *this;
    }
    // A further condition that must hold as well (AND).
    CountStatement& andWhere(const Column& column, SqlValue value) {
        m_where.append(Condition{&column, std::move(value)});
        return *this;
    }
    // Gives the number of rows, counted by the engine without reading them.
    QCoro::Task<qint64> get() const {
        return dbdetail::awaitJob(m_queue->post<qint64>(
            [table = m_table, where = m_where](DbWorker& w) { return w.count(*table, where); }));
    }
    // The count as a spec for AppDatabase::counts().
    CountSpec spec() const { return CountSpec{m_table, m_where}; }

private:
    DbJobQueue* m_queue;
    const Table* m_table;
    QList<Condition> m_where;
};
