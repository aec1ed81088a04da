#pragma once

#include "data/db_companions.h"
#include "data/db_error.h"
#include "data/db_job_queue.h"
#include "data/db_rows.h"
#include "data/db_statements.h"
#include "data/db_tables.h"
#include "data/sync_guard.h"

#include <QList>
#include <QString>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

class QThread;

// The local SQLite database: the file "zintra_carnets.sqlite" in the documents folder, with
// the tables health_records, notes, citas and vacunaciones_pendientes at `schemaVersion`.
//
// Each instance has its own connection on its own worker thread. Nothing is touched until the
// first operation, which resolves the folder, creates it and the file when missing, and
// creates or upgrades the schema; operations issued meanwhile wait and then run in the order
// issued. A failed opening fails that operation and every later one with the same error. A
// file of a newer schema (written by a newer version of the program) is refused before
// anything is written to it, not even its journal mode, with a Spanish text telling the user to
// update the program; a file that is not a database, or a damaged one, is refused in Spanish
// too (both of kind Opening).
// Every operation is a task to co_await; errors (opening, the integrity check, the engine)
// arrive there as DatabaseError, and the layer writes no message of its own.
//
// Create, use and close an instance from one thread (the UI thread). The instance must outlive
// the tasks it returned; destroying it waits for the jobs already issued.
class AppDatabase {
public:
    static constexpr int schemaVersion = 9;
    static QString fileName() { return QStringLiteral("zintra_carnets.sqlite"); }

    // `path` names the file of a database open in this program, or its -wal, -shm or
    // -journal: no other code may open it (on Linux closing another descriptor of the file
    // drops the program's locks on it) nor write over it.
    static bool isOpenFile(const QString& path) { return DbWorker::isOpenFile(path); }

    AppDatabase();
    // For tests and tools: the database at `filePath` instead of the documents folder.
    explicit AppDatabase(QString filePath);
    ~AppDatabase();
    AppDatabase(const AppDatabase&) = delete;
    AppDatabase& operator=(const AppDatabase&) = delete;

    // Table descriptors, for the direct statements below; their columns are members named
    // after the fields (notes.matricula, healthRecords.timestamp, ...).
    const HealthRecordsTable& healthRecords;
    const NotesTable& notes;
    const CitasTable& citas;
    const VacunacionesPendientesTable& vacunacionesPendientes;

    // Rows whose `synced` is false, in the engine's table order.
    QCoro::Task<QList<HealthRecord>> getPendingRecords();
    QCoro::Task<QList<VacunacionesPendiente>> getPendingVacunaciones();
    QCoro::Task<QList<Cita>> getPendingCitas();
    QCoro::Task<QList<Note>> getPendingNotes();
    // The ids of the notes getPendingNotes() gives, in its order.
    QCoro::Task<QList<qint64>> getPendingNoteIds();
    // Every health card, uploaded or not.
    QCoro::Task<QList<HealthRecord>> getAllRecordsWithSyncStatus();
    // Set `synced` on the row with that id; an id that matches no row changes nothing.
    QCoro::Task<> markRecordAsSynced(qint64 id);
    QCoro::Task<> markVacunacionAsSynced(qint64 id);
    QCoro::Task<> markCitaAsSynced(qint64 id);
    QCoro::Task<> markNoteAsSynced(qint64 id);
    // Checks and inserts the note; gives its new id.
    QCoro::Task<qint64> insertNote(NotesCompanion note);
    QCoro::Task<> markRecordAsPending(qint64 id);
    // Set `synced` on the row only if it still holds exactly the values of `sent` (every
    // column, NULLs included), in one statement: a row changed while its upload was under way
    // stays pending, so the change goes up at the next run. True when the row was marked.
    QCoro::Task<bool> markRecordAsSynced(const HealthRecord& sent);
    QCoro::Task<bool> markNoteAsSynced(const Note& sent);
    QCoro::Task<bool> markCitaAsSynced(const Cita& sent);
    QCoro::Task<bool> markVacunacionAsSynced(const VacunacionesPendiente& sent);

    // The same, telling a row that changed from one that went (deleted meanwhile: nothing is
    // left to upload); one statement, and a count only when nothing was marked.
    enum class MarkOutcome { Marked, Changed, Gone };
    QCoro::Task<MarkOutcome> markSent(const HealthRecord& sent);
    QCoro::Task<MarkOutcome> markSent(const Note& sent);
    QCoro::Task<MarkOutcome> markSent(const VacunacionesPendiente& sent);
    // Writes `changes` to the card only if it still holds exactly `read` (every column), in
    // one statement, as the marks above: Marked when written.
    QCoro::Task<MarkOutcome> writeIfUnchanged(const HealthRecord& read,
                                              HealthRecordsCompanion changes);
    QCoro::Task<MarkOutcome> writeIfUnchanged(const VacunacionesPendiente& read,
                                              VacunacionesPendientesCompanion changes);

    // The row as it is now, read by an upload that has just taken the row's claim (so what it
    // sends is what the row holds at that moment); none when the row is gone. A note or dose
    // stored without its upload id (written by other software) is given one first, in the
    // same turn of the worker, so the id sent is the id kept.
    QCoro::Task<std::optional<HealthRecord>> recordForUpload(qint64 id);
    QCoro::Task<std::optional<Note>> noteForUpload(qint64 id);
    QCoro::Task<std::optional<VacunacionesPendiente>> vacunacionForUpload(qint64 id);

    // The doses of one visit written in one transaction (all are stored or none is; a failure
    // reaches the caller), then, in the same turn of the worker, each one's upload claim taken
    // and its row read as stored, the first thing its upload does: the registration sends a
    // dose without another trip to the worker. A dose has no claim (and no row) when another
    // upload took the row first, or when the read back failed: it is stored all the same, and
    // its upload claims and reads it the usual way. In the order given.
    template <typename Row> struct StoredForUploadOf {
        qint64 id = 0;
        std::optional<UploadClaim> claim;
        std::optional<Row> row;
    };
    using StoredForUpload = StoredForUploadOf<VacunacionesPendiente>;
    QCoro::Task<std::vector<StoredForUpload>>
    insertVacunacionesForUpload(QList<VacunacionesPendientesCompanion> rows);
    // The same for one note, as a save stores it and then uploads it: checked and inserted (a
    // failure reaches the caller), then its claim taken and the row read as stored.
    QCoro::Task<StoredForUploadOf<Note>> insertNoteForUpload(NotesCompanion note);

    // What the notes workspace shows of one student, read in one job (the page waits for the
    // worker once): the newest card whose matrícula, without blanks at either end, is
    // `matricula`, and the student's notes, newest first. Two selects, card first; either
    // failing fails the whole read.
    struct StudentRows {
        std::optional<HealthRecord> record;
        QList<Note> notes;
    };
    QCoro::Task<StudentRows> studentRows(QString matricula);

    // Direct statements (see db_statements.h).
    template <typename Table> SelectStatement<Table> select(const Table& table) {
        return SelectStatement<Table>(&m_queue, table);
    }
    template <typename Table> InsertStatement<Table> into(const Table& table) {
        return InsertStatement<Table>(&m_queue, table);
    }
    template <typename Table> UpdateStatement<Table> update(const Table& table) {
        return UpdateStatement<Table>(&m_queue, table);
    }
    template <typename Table> DeleteStatement<Table> deleteFrom(const Table& table) {
        return DeleteStatement<Table>(&m_queue, table);
    }
    template <typename Table> CountStatement<Table> count(const Table& table) {
        return CountStatement<Table>(&m_queue, table);
    }
    // Several counts (from count(...).spec()) run one after another in one job, one statement
    // each, in the order given: a screen showing several numbers waits for the worker once.
    QCoro::Task<QList<qint64>> counts(QList<CountSpec> specs);

    // Opens the file now, as the first operation would, and does nothing else: the opening's
    // error arrives here (start-up asks at once, so a file that cannot be opened is told).
    QCoro::Task<> open();

    // Ends the connection and the worker after the operations already issued; later
    // operations fail with a Closed error. Closing again does nothing. The instance may be
    // destroyed while the task is pending.
    QCoro::Task<> close();
    bool isClosed() const { return m_queue.isClosed(); }

    // The database file (empty until the first operation when it comes from the documents
    // folder).
    QString filePath() const { return m_queue.filePath(); }

    // --- Test hooks
    // Fault hook: the statement with this 1-based number fails with a DatabaseError of kind
    // Injected instead of running; 0 removes it. Statements are counted per instance from its
    // first one, opening included: "PRAGMA user_version;", then, when the file needs creating
    // or upgrading, "BEGIN IMMEDIATE;", the version again, each CREATE/ALTER (and, on an
    // upgrade, the UPDATEs giving stored notes and doses their upload ids, and pending notes
    // the ids older versions sent them under), the version write
    // and "COMMIT;"; then one statement per select, count, insert, update or delete
    // (none for an update with nothing present, or a failed integrity check; a batch delete
    // runs "BEGIN IMMEDIATE;", one delete per key and "COMMIT;"). A fault loop runs once
    // clean, reads statementsRun(), then fails each number in turn on fresh instances. A test
    // that means one statement of a flow names it with failNext() instead: its number moves
    // whenever other work (a count, a refresh) reaches the database first.
    // `engineText`, when given, is the failure's text in place of the simulated one (for the
    // words SQLite uses: "database or disk is full", "database is locked").
    void failStatement(qint64 number, const QString& engineText = {}) {
        m_queue.faultHook().setFailText(engineText);
        m_queue.faultHook().failAt = number;
        if (number == 0)
            m_queue.faultHook().clearNamed();
    }
    // Fault hook by what the statement does: the `nth` statement of `kind` on `table` issued
    // from now fails (once) with a DatabaseError of kind Injected; other statements run, in
    // whatever order they come. For a test that means one statement of a flow while other
    // work (a screen's counts, a refresh) may reach the same database first.
    void failNext(DbStatement kind, const TableInfo& table, int nth = 1,
                  const QString& engineText = {}) {
        m_queue.faultHook().setFailText(engineText);
        m_queue.faultHook().failNamed(kind, table.name(), nth);
    }
    // Removes every planted fault.
    void clearFaults() { failStatement(0); }
    qint64 statementsRun() { return m_queue.faultHook().statements.load(); }
    // The worker thread (null before the first operation).
    QThread* workerThread() const { return m_queue.thread(); }

private:
    static QCoro::Task<> discardCount(QCoro::Task<qint64> task);
    static QCoro::Task<bool> anyChanged(QCoro::Task<qint64> task);
    template <typename Table>
    QCoro::Task<bool> markUnchangedAsSynced(const Table& table, const typename Table::Row& sent);
    template <typename Table>
    QCoro::Task<MarkOutcome> markSentRow(const Table& table, const typename Table::Row& sent);
    template <typename Table>
    QCoro::Task<MarkOutcome> writeIfUnchangedRow(const Table& table,
                                                 const typename Table::Row& read,
                                                 typename Table::Companion changes);
    template <typename Table, typename MakeId>
    QCoro::Task<std::optional<typename Table::Row>> rowForUpload(const Table& table, qint64 id,
                                                                 MakeId makeId);
    template <typename Table>
    QCoro::Task<std::vector<StoredForUploadOf<typename Table::Row>>>
    insertForUpload(const Table& table, QString claimKind,
                    QList<typename Table::Companion> rows);

    DbJobQueue m_queue;
};
