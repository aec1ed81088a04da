/*
 * Turns the calls on AppDatabase into jobs for one worker queue and gives back tasks that finish
 * with the job's result or error. Plain reads and marks go through the statement templates, while
 * operations needing several statements post one job, so no other job of this queue runs between
 * their steps. An upload starts from rowForUpload or insertForUpload, which give the row as
 * stored, and ends in markSentRow or markUnchangedAsSynced, which compare the stored row with that
 * copy before setting synced. Jobs capture the addresses of the table descriptors, not the
 * instance.
 */
#include "data/db.h"

#include "data/db_worker.h"
#include "data/record_ids.h"

AppDatabase::AppDatabase() : AppDatabase(QString()) {}

// The table members are references to descriptors that live outside the instance, so a job may
// hold their addresses.
AppDatabase::AppDatabase(QString filePath)
    : healthRecords(Tables::healthRecords()), notes(Tables::notes()), citas(Tables::citas()),
      vacunacionesPendientes(Tables::vacunacionesPendientes()), m_queue(std::move(filePath)) {}

AppDatabase::~AppDatabase() = default;

// Drops the row count, so an id that matched nothing looks the same to the caller as one that was
// updated; an error still comes through the co_await. Being static and owning its task, it needs
// nothing of the instance.
QCoro::Task<> AppDatabase::discardCount(QCoro::Task<qint64> task) {
    co_await std::move(task);
}

// The filter looks at synced alone, so a pending card that holds a cloudConflict is in the list
// too.
QCoro::Task<QList<HealthRecord>> AppDatabase::getPendingRecords() {
    return select(healthRecords).where(healthRecords.synced, false).get();
}

QCoro::Task<QList<VacunacionesPendiente>> AppDatabase::getPendingVacunaciones() {
    return select(vacunacionesPendientes).where(vacunacionesPendientes.synced, false).get();
}

QCoro::Task<QList<Cita>> AppDatabase::getPendingCitas() {
    return select(citas).where(citas.synced, false).get();
}

QCoro::Task<QList<Note>> AppDatabase::getPendingNotes() {
    return select(notes).where(notes.synced, false).get();
}

QCoro::Task<QList<qint64>> AppDatabase::getPendingNoteIds() {
    return select(notes).where(notes.synced, false).ids();
}

QCoro::Task<QList<HealthRecord>> AppDatabase::getAllRecordsWithSyncStatus() {
    return select(healthRecords).get();
}

// Sets the flag by id, whatever the row holds by then. When the row may have been edited during
// its upload, the overload taking the sent row is the one that keeps the edit pending.
QCoro::Task<> AppDatabase::markRecordAsSynced(qint64 id) {
    return discardCount(update(healthRecords).where(healthRecords.id, id).write({.synced = true}));
}

QCoro::Task<> AppDatabase::markVacunacionAsSynced(qint64 id) {
    return discardCount(update(vacunacionesPendientes)
                            .where(vacunacionesPendientes.id, id)
                            .write({.synced = true}));
}

QCoro::Task<> AppDatabase::markCitaAsSynced(qint64 id) {
    return discardCount(update(citas).where(citas.id, id).write({.synced = true}));
}

QCoro::Task<> AppDatabase::markNoteAsSynced(qint64 id) {
    return discardCount(update(notes).where(notes.id, id).write({.synced = true}));
}

// Only stores the note: no upload claim is taken and no row is read back, unlike
// insertNoteForUpload.
QCoro::Task<qint64> AppDatabase::insertNote(NotesCompanion note) {
    return into(notes).insert(std::move(note));
}

QCoro::Task<> AppDatabase::markRecordAsPending(qint64 id) {
    return discardCount(update(healthRecords).where(healthRecords.id, id).write({.synced = false}));
}

// Result i belongs to spec i. The specs move into the job, but each points to its table
// descriptor, which must still exist when the job runs.
QCoro::Task<QList<qint64>> AppDatabase::counts(QList<CountSpec> specs) {
    return dbdetail::awaitJob(m_queue.post<QList<qint64>>([specs = std::move(specs)](DbWorker& w) {
        QList<qint64> out;
        out.reserve(specs.size());
        for (const CountSpec& spec : specs)
            out.append(w.count(*spec.table, spec.where));
        return out;
    }));
}

// The co_await binds tighter than the comparison, so it is the number of rows that is compared
// with 0.
QCoro::Task<bool> AppDatabase::anyChanged(QCoro::Task<qint64> task) {
    co_return co_await std::move(task) > 0;
}

template <typename Table>
QCoro::Task<bool> AppDatabase::markUnchangedAsSynced(const Table& table,
                                                     const typename Table::Row& sent) {
    UpdateStatement<Table> statement = update(table);
    // Field i of the tied row is matched with column i of the table, so both lists must keep the
    // same order. The comparison is IS, not =, because in SQL NULL = NULL is not true and a row
    // with an empty column would not match. The sent copy's own synced is compared as well: a row
    // sent as pending and already marked by another path gives false.
    dbfields::forEachIndexed(Table::Row::tie(sent), [&](int i, const auto& field) {
        statement.andWhereIs(*table.columns()[i], SqlValue(field));
    });
    typename Table::Companion mark;
    mark.synced = true;
    return anyChanged(statement.write(mark));
}

QCoro::Task<bool> AppDatabase::markRecordAsSynced(const HealthRecord& sent) {
    return markUnchangedAsSynced(healthRecords, sent);
}

QCoro::Task<bool> AppDatabase::markNoteAsSynced(const Note& sent) {
    return markUnchangedAsSynced(notes, sent);
}

QCoro::Task<bool> AppDatabase::markCitaAsSynced(const Cita& sent) {
    return markUnchangedAsSynced(citas, sent);
}

QCoro::Task<bool> AppDatabase::markVacunacionAsSynced(const VacunacionesPendiente& sent) {
    return markUnchangedAsSynced(vacunacionesPendientes, sent);
}

// Same check as markUnchangedAsSynced, with an outcome that tells an edited row from a deleted
// one.
template <typename Table>
QCoro::Task<AppDatabase::MarkOutcome> AppDatabase::markSentRow(const Table& table,
                                                               const typename Table::Row& sent) {
    typename Table::Companion mark;
    mark.synced = true;
    return writeIfUnchangedRow(table, sent, std::move(mark));
}

template <typename Table>
QCoro::Task<AppDatabase::MarkOutcome>
AppDatabase::writeIfUnchangedRow(const Table& table, const typename Table::Row& read,
                                 typename Table::Companion changes) {
    // The conditions are built before the job is posted, because `read` is a reference that may be
    // gone when the worker runs; the job keeps only these values and the id.
    QList<Condition> unchanged;
    dbfields::forEachIndexed(Table::Row::tie(read), [&](int i, const auto& field) {
        unchanged.append(Condition{table.columns()[i], SqlValue(field), true});
    });
    return dbdetail::awaitJob(m_queue.post<MarkOutcome>(
        [table = &table, unchanged = std::move(unchanged), id = read.id,
         mark = std::move(changes)](DbWorker& w) {
            // Checked as an update (false), where inserts pass true; a refused change throws here,
            // before anything is written.
            table->validateIntegrity(mark, false);
            // Check and write are one UPDATE, so no edit can slip in between them.
            if (w.update(*table, mark.toColumns(), unchanged) > 0)
                return MarkOutcome::Marked;
            // Reached when no row matched. For a card with id 7 edited meanwhile, the update gives
            // 0 and this count 1: Changed. If it was deleted, both give 0: Gone.
            return w.count(*table, {Condition{&table->id, SqlValue(id)}}) > 0 ? MarkOutcome::Changed
                                                                              : MarkOutcome::Gone;
        }));
}

QCoro::Task<AppDatabase::MarkOutcome> AppDatabase::markSent(const HealthRecord& sent) {
    return markSentRow(healthRecords, sent);
}

QCoro::Task<AppDatabase::MarkOutcome>
AppDatabase::writeIfUnchanged(const HealthRecord& read, HealthRecordsCompanion changes) {
    return writeIfUnchangedRow(healthRecords, read, std::move(changes));
}

QCoro::Task<AppDatabase::MarkOutcome>
AppDatabase::writeIfUnchanged(const VacunacionesPendiente& read,
                              VacunacionesPendientesCompanion changes) {
    return writeIfUnchangedRow(vacunacionesPendientes, read, std::move(changes));
}

QCoro::Task<AppDatabase::MarkOutcome> AppDatabase::markSent(const Note& sent) {
    return markSentRow(notes, sent);
}

QCoro::Task<AppDatabase::MarkOutcome> AppDatabase::markSent(const VacunacionesPendiente& sent) {
    return markSentRow(vacunacionesPendientes, sent);
}

// makeId is called on the worker thread, so it must not touch anything that belongs to the calling
// thread.
template <typename Table, typename MakeId>
QCoro::Task<std::optional<typename Table::Row>>
AppDatabase::rowForUpload(const Table& table, qint64 id, MakeId makeId) {
    using Row = typename Table::Row;
    return dbdetail::awaitJob(
        m_queue.post<std::optional<Row>>([table = &table, id, makeId](DbWorker& w) {
            SelectSpec spec;
            spec.table = table;
            spec.where = Condition{&table->id, SqlValue(id)};
            spec.limit = 1;
            QList<Row> rows = w.selectRows(*table, spec);
            if (rows.isEmpty())
                return std::optional<Row>();
            static_cast<void>(makeId); // unused by a table without upload ids
            // For a row type without an uploadId member this block is left out at compile time,
            // and the row goes back as first read.
            if constexpr (requires { rows.first().uploadId; }) {
                // An id already stored is kept, so sending the row again uses the same one.
                if (!rows.first().uploadId) {
                    typename Table::Companion given;
                    given.uploadId = makeId(rows.first());
                    table->validateIntegrity(given, false);
                    // Writes only while uploadId is still NULL, so an id stored by another
                    // connection since the select is not replaced.
                    w.update(*table, given.toColumns(),
                             QList<Condition>{Condition{&table->id, SqlValue(id)},
                                              Condition{&table->uploadId, SqlValue(), true}});
                    // Read again so the caller gets the id the row really holds, whichever writer
                    // set it; the row may also have gone by now.
                    rows = w.selectRows(*table, spec);
                    if (rows.isEmpty())
                        return std::optional<Row>();
                }
            }
            return std::optional<Row>(rows.first());
        }));
}

QCoro::Task<std::optional<HealthRecord>> AppDatabase::recordForUpload(qint64 id) {
    return rowForUpload(healthRecords, id, [](const HealthRecord&) { return QString(); });
}

QCoro::Task<std::optional<Note>> AppDatabase::noteForUpload(qint64 id) {
    return rowForUpload(notes, id, [](const Note&) { return RecordIds::newNoteId(); });
}

QCoro::Task<std::optional<VacunacionesPendiente>> AppDatabase::vacunacionForUpload(qint64 id) {
    return rowForUpload(vacunacionesPendientes, id, [](const VacunacionesPendiente& row) {
        return RecordIds::newDoseId(row.matricula);
    });
}

template <typename Table>
QCoro::Task<std::vector<AppDatabase::StoredForUploadOf<typename Table::Row>>>
AppDatabase::insertForUpload(const Table& table, QString claimKind,
                             QList<typename Table::Companion> rows) {
    using Row = typename Table::Row;
    using Stored = StoredForUploadOf<Row>;
    return dbdetail::awaitJob(m_queue.post<std::vector<Stored>>(
        [table = &table, claimKind = std::move(claimKind), rows = std::move(rows)](DbWorker& w) {
            // All rows are checked and converted before the first insert, so one bad row throws
            // with nothing stored.
            QList<ColumnMap> values;
            for (const typename Table::Companion& row : rows) {
                table->validateIntegrity(row, true);
                values.append(row.toColumns());
            }
            // One row is its own transaction.
            const QList<qint64> ids = values.size() == 1
                                          ? QList<qint64>{w.insert(*table, values.first())}
                                          : w.insertAll(*table, values);
            std::vector<Stored> stored;
            for (const qint64 id : ids)
                stored.push_back(Stored{id, std::nullopt, std::nullopt});
            // Stored from here: what follows may fail without the inserts being reported as
            // failed.
            for (Stored& out : stored) {
                // Each row has its own try: a failed claim or read back leaves that row without
                // both, and the others go on.
                try {
                    // The claim is keyed by the row id, which exists only after the insert.
                    if (std::optional<UploadClaim> claim = UploadClaim::tryClaim(claimKind, out.id))
                        out.claim.emplace(std::move(*claim));
                    if (out.claim) {
                        SelectSpec spec;
                        spec.table = table;
                        spec.where = Condition{&table->id, SqlValue(out.id)};
                        spec.limit = 1;
                        const QList<Row> read = w.selectRows(*table, spec);
                        // A row stored without an upload id is not handed out; it has to go
                        // through rowForUpload, which gives it one.
                        if (!read.isEmpty() && read.first().uploadId)
                            out.row = read.first();
                    }
                } catch (...) {
                    out.row.reset();
                }
                // Claim and row are given together or not at all. A claim kept without its row
                // would stand in the way of the usual upload, which takes the claim itself.
                if (!out.row)
                    out.claim.reset();
            }
            return stored;
        }));
}

// The claim kind goes with the table: ids are numbered per table, so dose 5 and note 5 need
// different kinds.
QCoro::Task<std::vector<AppDatabase::StoredForUpload>>
AppDatabase::insertVacunacionesForUpload(QList<VacunacionesPendientesCompanion> rows) {
    return insertForUpload(vacunacionesPendientes, UploadClaim::kVacunaciones, std::move(rows));
}

namespace {
// Expects exactly one row inserted; at(0) would throw on an empty list.
template <typename Stored>
QCoro::Task<Stored> onlyStored(QCoro::Task<std::vector<Stored>> inserting) {
    std::vector<Stored> stored = co_await std::move(inserting);
    co_return std::move(stored.at(0));
}
} // namespace

QCoro::Task<AppDatabase::StoredForUploadOf<Note>>
AppDatabase::insertNoteForUpload(NotesCompanion note) {
    QList<NotesCompanion> rows;
    rows.append(std::move(note));
    return onlyStored(insertForUpload(notes, UploadClaim::kNotas, std::move(rows)));
}

// `matricula` should come already trimmed, since the notes are matched to it exactly.
QCoro::Task<AppDatabase::StudentRows> AppDatabase::studentRows(QString matricula) {
    return dbdetail::awaitJob(m_queue.post<StudentRows>(
        [records = &healthRecords, notesTable = &notes, matricula](DbWorker& w) {
            StudentRows out;
            SelectSpec card;
            card.table = records;
            // A card kept with a stray blank around its matrícula is still this student's.
            card.where = Condition{&records->matricula, SqlValue(matricula), false, true};
            card.orderByDesc = &records->timestamp;
            card.limit = 1;
            const QList<HealthRecord> rows = w.selectRows(*records, card);
            if (!rows.isEmpty())
                out.record = rows.first();
            // No limit here: the whole list of notes is read, while the card select stops at the
            // newest one.
            SelectSpec listed;
            listed.table = notesTable;
            listed.where = Condition{&notesTable->matricula, SqlValue(matricula)};
            listed.orderByDesc = &notesTable->createdAt;
            out.notes = w.selectRows(*notesTable, listed);
            return out;
        }));
}

// The job is empty because the queue opens the file before running its first job; once open, this
// only waits its turn.
QCoro::Task<> AppDatabase::open() {
    return dbdetail::awaitJob(m_queue.post<void>([](DbWorker&) {}));
}

QCoro::Task<> AppDatabase::close() {
    // Nothing of `this` is touched after the suspension: the owner may already be gone.
    DbJob<void> closed = m_queue.close();
    // The job is a local of this coroutine, so it outlives the instance while the wait lasts.
    co_await closed;
}
