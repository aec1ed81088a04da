// Reliability of the synchronisation run against real SQLite files and the stand-in backend:
// a fault at every database statement of a full run, a backend that fails at random, and a run
// on its own instance while the application-wide instance keeps saving notes.

#include "data/api_service.h"
#include "data/sync_service.h"
#include "sync_test_fixture.h"

#include <QRandomGenerator>

using namespace synctest;

namespace {
// What the backend and one database file hold, row by row.
struct Audit {
    int rows = 0;
    int synced = 0;
    int pending = 0;
    int syncedButNotHeld = 0; // must stay 0: a row marked synced the backend does not have
    int extraDocuments = 0;   // documents beyond one per row (rows sent again after a failure)
};
} // namespace

class TestSyncReliability : public QObject {
    Q_OBJECT

    SyncFixture fx;

    Audit audit(AppDatabase& db) {
        StandinApi& api = fx.backend.api();
        Audit a;
        const auto count = [&a](bool synced, size_t held) {
            ++a.rows;
            synced ? ++a.synced : ++a.pending;
            if (synced && held == 0)
                ++a.syncedButNotHeld;
            if (held > 1)
                a.extraDocuments += int(held) - 1;
        };
        for (const HealthRecord& r : runTask(db.select(db.healthRecords).get()))
            count(r.synced, api.card("carnet:" + ss(r.matricula)) ? 1 : 0);
        for (const Note& n : runTask(db.select(db.notes).get())) {
            size_t held = 0;
            for (const OJson& doc : api.notes(ss(n.matricula)))
                held += n.uploadId && doc["id"] == ss(*n.uploadId) ? 1 : 0;
            count(n.synced, held);
        }
        for (const Cita& c : runTask(db.select(db.citas).get()))
            count(c.synced, api.citas(ss(c.matricula)).size());
        for (const VacunacionesPendiente& v : runTask(db.select(db.vacunacionesPendientes).get())) {
            size_t held = 0;
            for (const OJson& doc : api.vacunaciones(ss(v.matricula)))
                held += v.uploadId && doc["id"] == ss(*v.uploadId) ? 1 : 0;
            count(v.synced, held);
        }
        return a;
    }

    // A new file with `count` pending rows of each kind; the test's instance then uses it.
    void freshFile(const QString& name, int count) {
        runTask(fx.db->close());
        fx.db = std::make_unique<AppDatabase>(fx.dir->filePath(name));
        fx.seedAllKinds(count);
        fx.backend.api().clearData();
        fx.backend.clearRequests();
    }

    // Runs syncAll on its own instance of the test's file, with an optional statement fault.
    SyncResult runOn(qint64 failAt, qint64* statements = nullptr) {
        AppDatabase runDb(fx.db->filePath());
        runDb.failStatement(failAt);
        const SyncResult result = runTask(SyncService(&runDb).syncAll());
        if (statements)
            *statements = runDb.statementsRun();
        runTask(runDb.close());
        return result;
    }

private slots:
    void initTestCase() { fx.startCase(); }
    void cleanupTestCase() { fx.endCase(); }
    void init() { fx.startSyncTest(); }
    void cleanup() { fx.endSyncTest(); }

    void aFaultAtEveryStatementLosesNothing() {
        const int perKind = 3;
        freshFile(QStringLiteral("clean.sqlite"), perKind);
        qint64 statements = 0;
        QCOMPARE(runOn(0, &statements).totalSynced(), 4 * perKind);
        QVERIFY(statements > 4 * perKind);

        int duplicates = 0;
        int resent = 0;
        for (qint64 i = 1; i <= statements; ++i) {
            freshFile(QStringLiteral("fault_%1.sqlite").arg(i), perKind);
            const SyncResult faulty = runOn(i);
            QVERIFY2(!SyncService::isSyncing(), qPrintable(QString::number(i)));
            const Audit afterFault = audit(*fx.db);
            QCOMPARE(afterFault.rows, 4 * perKind);
            QCOMPARE(afterFault.syncedButNotHeld, 0);
            QCOMPARE(afterFault.synced, faulty.totalSynced());

            runOn(0);
            const Audit after = audit(*fx.db);
            QCOMPARE(after.rows, 4 * perKind);
            QCOMPARE(after.pending, 0);
            QCOMPARE(after.syncedButNotHeld, 0);
            duplicates += after.extraDocuments;
            // Both runs' uploads: one per row, plus every row sent a second time.
            resent += int(fx.uploads().size()) - 4 * perKind;
        }
        // A row the backend accepted but whose mark failed goes up again on the next run: notes
        // and doses (same upload id) and cards (same matrícula) replace the first copy;
        // appointments are stored twice.
        qInfo("Fault loop: %lld statements, %d rows sent again, %d duplicate documents", statements,
              resent, duplicates);
        QCOMPARE(resent, 4 * perKind);
        QCOMPARE(duplicates, perKind);
    }

    void aBackendFailingAtRandomLosesNothing() {
        const int perKind = 75;
        freshFile(QStringLiteral("random.sqlite"), perKind);
        const quint32 seed = qEnvironmentVariableIsSet("ZINTRA_SYNC_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("ZINTRA_SYNC_SEED"))
                                 : 20260310u;
        QRandomGenerator random(seed);
        int hangs = 0;
        // One counted script per upload attempt, used in order. A dropped connection is
        // scripted three times over: Qt sends a request again twice when the connection closes
        // before any byte of the answer.
        for (int k = 0; k < 4 * perKind; ++k) {
            const int roll = int(random.bounded(100));
            if (roll < 50)
                fx.backend.script("POST", "*", Behaviour::normal(), 1);
            else if (roll < 65)
                fx.backend.script("POST", "*", Behaviour::respond(500, R"({"detail":"x"})"), 1);
            else if (roll < 75)
                fx.backend.script("POST", "*", Behaviour::notJson(502), 1);
            else if (roll < 87)
                fx.backend.script("POST", "*", Behaviour::dropped(), 3);
            else {
                fx.backend.script("POST", "*", Behaviour::hung(), 1);
                ++hangs;
            }
        }

        AppDatabase runDb(fx.db->filePath());
        auto run = start(SyncService(&runDb).syncAll());
        // A hung upload ends by its client time-out on the fake clock; the backend then stores
        // the document after the client has given up (accepted, but not known to be).
        while (!run->done) {
            waitUntil([&] { return run->done || fx.backend.hungCount() > 0; });
            if (fx.backend.hungCount() > 0) {
                fx.clock.advance(std::chrono::seconds(ApiService::uploadInactivitySeconds + 1));
                Fixture::settle();
                fx.backend.releaseHung();
            }
        }
        runTask(runDb.close());
        QVERIFY(!run->threw);
        const SyncResult result = *run->value;
        QCOMPARE(result.totalPending(), 4 * perKind);
        QVERIFY(result.totalFailed() > 0);
        QVERIFY(!SyncService::isSyncing());

        const Audit afterFaults = audit(*fx.db);
        QCOMPARE(afterFaults.rows, 4 * perKind);
        QCOMPARE(afterFaults.syncedButNotHeld, 0);
        QCOMPARE(afterFaults.synced, result.totalSynced());

        fx.backend.clearScripts();
        runOn(0);
        const Audit after = audit(*fx.db);
        qInfo("Random backend (seed %u): %d synced at first, %d failed, %d hung; %d duplicate "
              "documents after the clean run",
              seed, result.totalSynced(), result.totalFailed(), hangs, after.extraDocuments);
        QCOMPARE(after.rows, 4 * perKind);
        QCOMPARE(after.pending, 0);
        QCOMPARE(after.syncedButNotHeld, 0);
    }

    // Two connections to one file, each on its own worker: writes wait for each other's
    // locks instead of failing.
    void aRunOnItsOwnInstanceBesideSavingNotes() {
        for (int i = 0; i < 150; ++i)
            fx.addNote(QStringLiteral("P%1").arg(i));
        AppDatabase runDb(fx.dbPath());
        auto run = start(SyncService(&runDb).syncAll());

        int saved = 0;
        int failed = 0;
        QString firstError;
        while (!run->done || saved < 150) {
            try {
                runTask(fx.db->insertNote(NotesCompanion::insert(
                    QStringLiteral("N%1").arg(saved), QStringLiteral("Consultorio médico"),
                    QStringLiteral("cuerpo"), QStringLiteral("Dr. X"), at(4, 9))));
                ++saved;
            } catch (const std::exception& e) {
                ++failed;
                if (firstError.isEmpty())
                    firstError = QString::fromUtf8(e.what());
                if (failed > 5)
                    break;
            }
        }
        QVERIFY(waitUntil([&] { return run->done; }));
        runTask(runDb.close());
        QVERIFY2(failed == 0, qPrintable(firstError));
        QCOMPARE(run->value->notasFailed, 0);
        QVERIFY(run->value->notasSynced >= 150);
        const QList<Note> pending = runTask(fx.db->getPendingNotes());
        QCOMPARE(int(runTask(fx.db->select(fx.db->notes).get()).size()), 150 + saved);
        QCOMPARE(int(pending.size()), 150 + saved - run->value->notasSynced);
        for (const Note& note : pending)
            QVERIFY(note.matricula.startsWith(QLatin1Char('N')));
    }
};

QTEST_GUILESS_MAIN(TestSyncReliability)
#include "test_sync_reliability.moc"
