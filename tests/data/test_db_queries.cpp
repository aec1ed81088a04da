// The named queries, the direct statements, closing, and several instances on one file.
#include "data/db.h"
#include "support/run_task.h"
#include "support/sqlite_fixture.h"

#include <QTemporaryDir>
#include <QtTest>
#include <vector>

using testsupport::runTask;
namespace fx = sqlitefixture;

namespace {
// A time in March 2026 on the full hour: local(5, 9) is 5 March 2026, 09:00 local time. With no
// minutes or seconds, it still compares equal after being stored to the second.
QDateTime local(int day, int h) {
    return QDateTime(QDate(2026, 3, day), QTime(h, 0), Qt::LocalTime);
}

// Without a date the column is left absent instead of being given a value, which is how the tests
// get an undated note. The body is built from the matrícula, so "A" gives "Nota de A".
NotesCompanion note(const QString& matricula, std::optional<QDateTime> createdAt) {
    return NotesCompanion::insert(matricula, QStringLiteral("Consultorio médico"),
                                  QStringLiteral("Nota de ") + matricula, Value<QString>::absent(),
                                  createdAt ? Value<QDateTime>(*createdAt)
                                            : Value<QDateTime>::absent());
}

// Keeps the order of the rows, so comparing the result with a list checks the order of a read as
// well as its contents.
QList<qint64> ids(const QList<Note>& notes) {
    QList<qint64> out;
    for (const Note& n : notes)
        out << n.id;
    return out;
}

// The matrícula is taken by value because the coroutine goes on after its caller's temporary is
// gone; a reference would dangle at the first suspension. `db` is a plain pointer, so the instance
// must outlive the issuing of the inserts.
QCoro::Task<QList<qint64>> insertMany(AppDatabase* db, QString matricula, int count) {
    // Every insert is issued before the first result is awaited.
    std::vector<QCoro::Task<qint64>> pending;
    // A QCoro task starts when it is called, not when it is awaited, so this loop alone puts all
    // `count` inserts in flight.
    for (int i = 0; i < count; ++i)
        pending.push_back(db->insertNote(note(matricula, local(10, 9))));
    QList<qint64> out;
    // Awaited in the order of issue, so the id at position i belongs to insert i. The move hands
    // each result over once; a task is not awaited again.
    for (auto& task : pending)
        out << co_await std::move(task);
    co_return out;
}

// Issues a select while the insert before it is still unawaited, then gives the new id and the
// number of rows seen. On a new file that is "1" and "1"; a select that overtook the insert would
// give "0" as the second.
QCoro::Task<QStringList> bothInOrder(AppDatabase* db) {
    auto first = db->insertNote(note(QStringLiteral("A"), std::nullopt));
    auto count = db->select(db->notes).get();
    QStringList out;
    out << QString::number(co_await std::move(first));
    out << QString::number((co_await std::move(count)).size());
    co_return out;
}
} // namespace

// Each slot works on database files of its own in one temporary folder, so ids start at 1 and a
// slot can run alone or in any order. Calls go through runTask, which gives the result of a task
// or throws its error.
class TestDbQueries : public QObject {
    Q_OBJECT
private:
    // Deletes the folder and the files in it when the test object is destroyed, after the
    // instances local to the slots are gone.
    QTemporaryDir m_dir;
    int m_serial = 0;
    // Raises the counter before using it, so the first name is q1.sqlite and no name comes twice.
    // It creates nothing; a test that needs the same file again must keep the returned path.
    QString newPath() { return m_dir.filePath(QStringLiteral("q%1.sqlite").arg(++m_serial)); }

private slots:
    void pendingNotes() {
        AppDatabase db(newPath());
        QCOMPARE(runTask(db.getPendingNotes()).size(), 0);
        const qint64 a = runTask(db.insertNote(note("A", local(1, 9))));
        const qint64 b = runTask(db.insertNote(note("B", local(2, 9))));
        const qint64 c = runTask(db.insertNote(note("C", local(3, 9))));
        runTask(db.markNoteAsSynced(b));
        // The expected list stands in parentheses because the preprocessor would otherwise split
        // the macro's arguments at the comma inside the braces.
        QCOMPARE(ids(runTask(db.getPendingNotes())), (QList<qint64>{a, c}));
        // Already synced, and an id that matches nothing: both complete quietly.
        runTask(db.markNoteAsSynced(b));
        runTask(db.markNoteAsSynced(9999));
        QCOMPARE(ids(runTask(db.getPendingNotes())), (QList<qint64>{a, c}));
        // The ids alone, as the run lists them, with the same rows in the same order; after a
        // full read of the same shape the statements stay apart.
        QCOMPARE(runTask(db.getPendingNoteIds()), (QList<qint64>{a, c}));
        QCOMPARE(ids(runTask(db.getPendingNotes())), (QList<qint64>{a, c}));
        runTask(db.markNoteAsSynced(a));
        QCOMPARE(runTask(db.getPendingNoteIds()), (QList<qint64>{c}));
        // Armed after the reads above, so it hits the next select on notes, which has to be the
        // one that lists the ids.
        db.failNext(DbStatement::Select, db.notes);
        try {
            runTask(db.getPendingNoteIds());
            // Reached only if nothing was thrown. QFAIL records the failure and leaves the slot,
            // so an operation that wrongly succeeds cannot pass unnoticed.
            QFAIL("the ids of a failing select were given");
        } catch (const DatabaseError& e) {
            QCOMPARE(e.kind(), DatabaseError::Kind::Injected);
        }
    }

    void recordFlagCycle() {
        AppDatabase db(newPath());
        const qint64 id = runTask(
            db.into(db.healthRecords).insert(HealthRecordsCompanion::insert("A1", "n", "c")));
        QCOMPARE(runTask(db.getPendingRecords()).size(), 1);
        runTask(db.markRecordAsSynced(id));
        QCOMPARE(runTask(db.getPendingRecords()).size(), 0);
        QList<HealthRecord> all = runTask(db.getAllRecordsWithSyncStatus());
        QCOMPARE(all.size(), 1);
        QVERIFY(all[0].synced);
        // The insert gave no attachments, so this is the value a card gets by default: an empty
        // JSON list, not a null.
        QCOMPARE(all[0].expedienteAdjuntos, std::optional<QString>("[]"));
        runTask(db.markRecordAsPending(id));
        QCOMPARE(runTask(db.getPendingRecords()).size(), 1);
        // Read again because the list holds the rows as they were before the flag was changed.
        all = runTask(db.getAllRecordsWithSyncStatus());
        QVERIFY(!all[0].synced);
    }

    // What the notes workspace reads of one student, in one job: the newest card of the
    // matrícula (one kept with blanks around it too), the student's notes newest first, and
    // nothing of another student; a failing select fails the whole read.
    void studentRowsReadsCardAndNotesTogether() {
        AppDatabase db(newPath());
        // The date is set after the companion is built, so the day alone decides which card is the
        // newest, whatever the order of insertion.
        auto card = [](const QString& matricula, const QString& nombre, int day) {
            HealthRecordsCompanion c =
                HealthRecordsCompanion::insert(matricula, nombre, QStringLiteral("c@x.mx"));
            c.timestamp = local(day, 9);
            return c;
        };
        runTask(db.into(db.healthRecords).insert(card(QStringLiteral("A1"), QStringLiteral("Vieja"), 1)));
        // The newer card of A1 is the one with blanks around its matrícula. A read that missed it
        // would give "Vieja", and one that ignored the matrícula would give "Otra", which is dated
        // later still.
        runTask(db.into(db.healthRecords).insert(card(QStringLiteral(" A1 "), QStringLiteral("Nueva"), 2)));
        runTask(db.into(db.healthRecords).insert(card(QStringLiteral("B2"), QStringLiteral("Otra"), 3)));
        const qint64 older = runTask(db.insertNote(note(QStringLiteral("A1"), local(1, 9))));
        const qint64 newer = runTask(db.insertNote(note(QStringLiteral("A1"), local(2, 9))));
        runTask(db.insertNote(note(QStringLiteral("B2"), local(3, 9))));
        // Taken after the inserts, so the difference leaves out the opening and the setup: one
        // select for the card and one for the notes.
        const qint64 before = db.statementsRun();
        const AppDatabase::StudentRows rows = runTask(db.studentRows(QStringLiteral("A1")));
        QCOMPARE(db.statementsRun() - before, qint64(2));
        QVERIFY(rows.record);
        QCOMPARE(rows.record->nombreCompleto, QStringLiteral("Nueva"));
        QCOMPARE(ids(rows.notes), (QList<qint64>{newer, older}));

        // An unknown matrícula is no error: the record is empty and so is the list.
        const AppDatabase::StudentRows none = runTask(db.studentRows(QStringLiteral("C3")));
        QVERIFY(!none.record);
        QVERIFY(none.notes.isEmpty());

        // The casts give both pointers one type, without which the braced list could not be
        // deduced. Each pass fails one of the two selects, so an error in either must reach the
        // caller and no half-filled result is given.
        for (const TableInfo* table : {static_cast<const TableInfo*>(&db.healthRecords),
                                       static_cast<const TableInfo*>(&db.notes)}) {
            db.failNext(DbStatement::Select, *table);
            try {
                runTask(db.studentRows(QStringLiteral("A1")));
                QFAIL("the read of a failing select ended");
            } catch (const DatabaseError& e) {
                QCOMPARE(e.kind(), DatabaseError::Kind::Injected);
            }
        }
    }

    // Appointments and doses go through the same cycle as notes: pending once inserted, no longer
    // listed once marked. Each is marked by the id its own insert returned.
    void citasAndDosesFlags() {
        AppDatabase db(newPath());
        const qint64 cita = runTask(db.into(db.citas).insert(
            {.matricula = "A", .inicio = local(5, 9), .fin = local(5, 10), .motivo = "m"}));
        const qint64 dose = runTask(db.into(db.vacunacionesPendientes)
                                        .insert({.matricula = "A",
                                                 .campana = "Campana",
                                                 .vacuna = "Influenza",
                                                 .dosis = 2,
                                                 .fechaAplicacion = "2026-03-05",
                                                 .createdAt = local(5, 9),
                                                 .synced = false}));
        QCOMPARE(runTask(db.getPendingCitas()).size(), 1);
        QCOMPARE(runTask(db.getPendingVacunaciones()).size(), 1);
        runTask(db.markCitaAsSynced(cita));
        runTask(db.markVacunacionAsSynced(dose));
        QCOMPARE(runTask(db.getPendingCitas()).size(), 0);
        QCOMPARE(runTask(db.getPendingVacunaciones()).size(), 0);
    }

    // A save's insert takes the new note's upload claim and reads the row back in the same
    // job: no other upload can take the note meanwhile, and what it holds is the row as stored.
    void insertedNoteComesClaimedAndReadBack() {
        AppDatabase db(newPath());
        NotesCompanion row = note(QStringLiteral("A"), local(4, 9));
        // Copied before the row is moved into the insert, after which its fields can't be relied
        // on. note() sets no upload id, so the value comes from building the companion.
        const std::optional<QString> uploadId = row.uploadId.value();
        // Kept in an optional so that the claim inside it can be given up by reset() half-way
        // through the test.
        std::optional<AppDatabase::StoredForUploadOf<Note>> stored;
        stored.emplace(runTask(db.insertNoteForUpload(std::move(row))));
        const qint64 id = stored->id;
        QVERIFY(id > 0);
        QVERIFY(stored->claim);
        QVERIFY(stored->row);
        QCOMPARE(stored->row->id, stored->id);
        QCOMPARE(stored->row->matricula, QStringLiteral("A"));
        QCOMPARE(stored->row->cuerpo, QStringLiteral("Nota de A"));
        QVERIFY(uploadId);
        QCOMPARE(stored->row->uploadId, uploadId);
        QVERIFY(!stored->row->synced);
        // The claim is held by `stored`, so a second one on the same note is refused. After the
        // reset the same call succeeds, which shows that the claim lasts as long as the result
        // that carries it.
        QVERIFY(!UploadClaim::tryClaim(UploadClaim::kNotas, id));
        stored.reset();
        QVERIFY(UploadClaim::tryClaim(UploadClaim::kNotas, id));
        // Claiming and releasing do not count as uploading: the note is still pending.
        QCOMPARE(ids(runTask(db.getPendingNotes())), QList<qint64>{id});
    }

    // The same with a row the check refuses: nothing is stored and the reason reaches the
    // caller.
    void refusedNoteIsNotStoredForUpload() {
        AppDatabase db(newPath());
        NotesCompanion row = note(QStringLiteral("A"), std::nullopt);
        // Takes away a value the row must have. The test asks for any std::exception, so it fixes
        // that the insert fails but not the kind of error.
        row.matricula = Value<QString>::absent();
        QVERIFY_THROWS_EXCEPTION(std::exception, runTask(db.insertNoteForUpload(std::move(row))));
        QCOMPARE(runTask(db.getPendingNotes()).size(), 0);
    }

    void idsNeverReused() {
        AppDatabase db(newPath());
        const qint64 a = runTask(db.insertNote(note("A", std::nullopt)));
        const qint64 b = runTask(db.insertNote(note("A", std::nullopt)));
        QVERIFY(b > a);
        // Removes the row with the highest id. With plain rowids SQLite would hand out the highest
        // id plus one, so after ids 1 and 2 and the loss of 2 the next would be 2 again; here it
        // must be greater.
        QCOMPARE(runTask(db.deleteFrom(db.notes).where(db.notes.id, b).go()), 1);
        const qint64 c = runTask(db.insertNote(note("A", std::nullopt)));
        QVERIFY(c > b);
    }

    void newestFirstWithUndatedLast() {
        AppDatabase db(newPath());
        // Stored in an order that is not the order of dates: undated, day 1, another student's day
        // 4, day 3. SQLite sorts NULL below every value, so descending order puts the undated note
        // last.
        const qint64 undated = runTask(db.insertNote(note("A", std::nullopt)));
        const qint64 old = runTask(db.insertNote(note("A", local(1, 9))));
        runTask(db.insertNote(note("B", local(4, 9))));
        const qint64 recent = runTask(db.insertNote(note("A", local(3, 9))));
        const QList<Note> listed = runTask(db.select(db.notes)
                                               .where(db.notes.matricula, "A")
                                               .orderByDesc(db.notes.createdAt)
                                               .get());
        QCOMPARE(ids(listed), (QList<qint64>{recent, old, undated}));
        // The limit applies after the sort and the filter: the one row is day 3, neither the first
        // stored nor the other student's day 4.
        const QList<Note> newest = runTask(db.select(db.notes)
                                               .where(db.notes.matricula, "A")
                                               .orderByDesc(db.notes.createdAt)
                                               .limit(1)
                                               .get());
        QCOMPARE(ids(newest), (QList<qint64>{recent}));
        QCOMPARE(runTask(db.select(db.notes).where(db.notes.matricula, "Z").get()).size(), 0);
    }

    // Values never become SQL text: a quote-laden matrícula is just a value.
    void boundParametersOnly() {
        const QString path = newPath();
        AppDatabase db(path);
        // Pasted into a statement, this text would close the literal, make the condition true for
        // other rows and add a second statement. Bound as a value, it matches its own row alone,
        // so select and delete both count 1 with two notes stored.
        const QString hostile = QStringLiteral("x' OR '1'='1\"; DROP TABLE notes; --");
        runTask(db.insertNote(note(hostile, std::nullopt)));
        runTask(db.insertNote(note("B", std::nullopt)));
        QCOMPARE(runTask(db.select(db.notes).where(db.notes.matricula, hostile).get()).size(), 1);
        QCOMPARE(runTask(db.deleteFrom(db.notes).where(db.notes.matricula, hostile).go()), 1);
        // Read from the file by the fixture helper, apart from the instance under test: the table
        // still exists and the other note is still in it.
        QCOMPARE(fx::rows(path, "SELECT matricula FROM notes;"), (QList<QStringList>{{"B"}}));
    }

    void directUpdateAndDelete() {
        AppDatabase db(newPath());
        const qint64 id = runTask(db.insertNote(note("A", local(1, 9))));
        runTask(db.markNoteAsSynced(id));
        // The local edit: three columns present, the rest untouched.
        QCOMPARE(runTask(db.update(db.notes)
                             .where(db.notes.id, id)
                             .write({.departamento = QStringLiteral("Otra"),
                                     .tratante = QStringLiteral("Dr. Paz"),
                                     .cuerpo = QStringLiteral("Editada")})),
                 1);
        // A copy, because the list that get() returned is gone at the end of the line.
        const Note edited = runTask(db.select(db.notes).where(db.notes.id, id).get()).front();
        QCOMPARE(edited.cuerpo, QStringLiteral("Editada"));
        QCOMPARE(edited.matricula, QStringLiteral("A"));
        QCOMPARE(edited.createdAt, local(1, 9));
        QVERIFY(edited.synced);

        const qint64 before = db.statementsRun();
        QCOMPARE(runTask(db.update(db.notes).where(db.notes.id, id).write({})), 0);
        QCOMPARE(db.statementsRun(), before); // nothing present: no statement at all
        // Zero for another reason than above: a value is present, but no row has this id.
        QCOMPARE(runTask(db.update(db.notes).where(db.notes.id, 777).write({.cuerpo = "x"})), 0);

        // The cleaner: synced notes, deleted one at a time.
        runTask(db.insertNote(note("B", std::nullopt)));
        // The edit left the flag alone, so the edited note is still found as synced, while "B" is
        // not.
        const QList<Note> synced = runTask(db.select(db.notes).where(db.notes.synced, true).get());
        QCOMPARE(ids(synced), (QList<qint64>{id}));
        QCOMPARE(runTask(db.deleteFrom(db.notes).where(db.notes.id, id).go()), 1);
        // Deleting a row that is already gone is not an error; the count of 0 tells it apart.
        QCOMPARE(runTask(db.deleteFrom(db.notes).where(db.notes.id, id).go()), 0);
        QCOMPARE(runTask(db.select(db.notes).get()).size(), 1);
    }

    // The column belongs to citas but the select reads notes. The refusal comes as an engine error
    // when the task is run.
    void foreignColumnRefused() {
        AppDatabase db(newPath());
        try {
            runTask(db.select(db.notes).where(db.citas.motivo, "x").get());
            QFAIL("a column of another table was accepted");
        } catch (const DatabaseError& e) {
            QCOMPARE(e.kind(), DatabaseError::Kind::Engine);
        }
    }

    // A fault named by kind and table hits that statement only, whatever else runs first, and
    // only once.
    void aNamedFaultTakesTheStatementItNames() {
        AppDatabase db(newPath());
        runTask(db.getPendingNotes()); // opened
        // Counts inserts into notes from here on: "A" is the first and passes, "B" is the second
        // and fails. The health record inserted in between does not count.
        db.failNext(DbStatement::Insert, db.notes, 2);
        // Other kinds and other tables pass, however many run before it.
        QCOMPARE(runTask(db.count(db.notes).get()), qint64(0));
        QCOMPARE(runTask(db.select(db.notes).get()).size(), 0);
        runTask(db.into(db.healthRecords)
                    .insert(HealthRecordsCompanion::insert(
                        QStringLiteral("A"), QStringLiteral("Ana"), QStringLiteral("a@x.mx"))));
        const qint64 first = runTask(db.insertNote(note("A", local(1, 9))));
        try {
            runTask(db.insertNote(note("B", local(1, 10))));
            QFAIL("the second note insert ran");
        } catch (const DatabaseError& e) {
            QCOMPARE(e.kind(), DatabaseError::Kind::Injected);
            QCOMPARE(e.text(), QStringLiteral("Fallo simulado en INSERT de notes."));
        }
        // Once: the next insert is stored.
        const qint64 third = runTask(db.insertNote(note("C", local(1, 11))));
        QCOMPARE(ids(runTask(db.select(db.notes).get())).size(), 2);
        // Only greater, not exactly one more, so the test does not depend on whether the failed
        // insert used up an id.
        QVERIFY(third > first);

        // With the engine's words, and removed before it fired.
        db.failNext(DbStatement::Delete, db.notes, 1, QStringLiteral("database is locked"));
        try {
            runTask(db.deleteFrom(db.notes).where(db.notes.id, first).go());
            QFAIL("the delete ran");
        } catch (const DatabaseError& e) {
            QCOMPARE(e.text(), QStringLiteral("database is locked"));
        }
        // Marking a note as synced is an update of notes, so this fault would hit the call below
        // if it were not cleared. That the note can be marked also shows that the failed delete
        // left it in place.
        db.failNext(DbStatement::Update, db.notes);
        db.clearFaults();
        runTask(db.markNoteAsSynced(first));
        QCOMPARE(runTask(db.select(db.notes).where(db.notes.synced, true).get()).size(), 1);
    }

    void operationsRunInIssueOrder() {
        AppDatabase db(newPath());
        QCOMPARE(runTask(bothInOrder(&db)), (QStringList{"1", "1"}));
    }

    void closing() {
        const QString path = newPath();
        // Held by pointer so that the instance can be destroyed in the middle of the slot.
        auto db = std::make_unique<AppDatabase>(path);
        // Issued before the close: still runs.
        auto pending = db->insertNote(note("A", std::nullopt));
        runTask(db->close());
        QCOMPARE(runTask(std::move(pending)), 1);
        QVERIFY(db->isClosed());
        try {
            runTask(db->getPendingNotes());
            QFAIL("an operation ran on a closed instance");
        } catch (const DatabaseError& e) {
            QCOMPARE(e.kind(), DatabaseError::Kind::Closed);
        }
        try {
            // On an open instance an empty update gives 0 without running a statement; on a closed
            // one it must fail like the rest, so the closed state is checked even when there is
            // nothing to write.
            runTask(db->update(db->notes).write({}));
            QFAIL("an empty update on a closed instance succeeded");
        } catch (const DatabaseError& e) {
            QCOMPARE(e.kind(), DatabaseError::Kind::Closed);
        }
        runTask(db->close()); // again: nothing
        db.reset();

        // Closing an instance never used opens nothing; dropping one with work in flight
        // lets that work finish.
        AppDatabase unused(m_dir.filePath("never.sqlite"));
        runTask(unused.close());
        QVERIFY(!QFile::exists(m_dir.filePath("never.sqlite")));
        auto dropped = std::make_unique<AppDatabase>(path);
        auto last = dropped->insertNote(note("B", std::nullopt));
        auto closeTask = dropped->close();
        // The instance goes away with an insert and a close still unawaited; both tasks must still
        // finish. The id 2 shows that the note was stored in the same file, after the "A" of the
        // first instance.
        dropped.reset();
        runTask(std::move(closeTask));
        QCOMPARE(runTask(std::move(last)), 2);
    }

    // Two instances on one new file, each issuing many writes at once: the creation does not
    // collide and no write is lost to the other connection's lock.
    void twoInstancesWriteAtOnce() {
        const QString path = newPath();
        AppDatabase first(path);
        AppDatabase second(path);
        // Neither instance has opened the file yet, so both first inserts have to create it, and
        // 120 writes are then in flight over two connections.
        auto a = insertMany(&first, QStringLiteral("A"), 60);
        auto b = insertMany(&second, QStringLiteral("B"), 60);
        const QList<qint64> idsA = runTask(std::move(a));
        const QList<qint64> idsB = runTask(std::move(b));
        QCOMPARE(idsA.size(), 60);
        QCOMPARE(idsB.size(), 60);
        // A set drops duplicates, so 120 members from two lists of 60 means that no id was given
        // twice.
        QSet<qint64> all(idsA.begin(), idsA.end());
        all.unite(QSet<qint64>(idsB.begin(), idsB.end()));
        QCOMPARE(all.size(), 120);
        // The first instance also sees the rows written by the second, so all 120 were committed
        // to the shared file.
        QCOMPARE(runTask(first.getPendingNotes()).size(), 120);
        QCOMPARE(fx::userVersion(path), AppDatabase::schemaVersion);
        // Separate threads are what makes the two instances compete for the file; on one thread
        // their writes could not overlap.
        QVERIFY(first.workerThread() != second.workerThread());
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDbQueries)
#include "test_db_queries.moc"
