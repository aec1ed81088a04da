// Rows that change while their upload is under way, and runs that cannot read what is pending.

#include "data/api_service.h"
#include "data/offline_manager.h"
#include "data/row_upload.h"
#include "data/sync_service.h"
#include "data/sync_vacunaciones.h"
#include "support/sqlite_fixture.h"
#include "sync_test_fixture.h"

using namespace synctest;

namespace {
QCoro::Task<> wholeRun(AppDatabase* db) {
    co_await SyncService(db).syncAll();
}
} // namespace

class TestSyncChanges : public QObject {
    Q_OBJECT

    SyncFixture fx;

    // The one stored row of `table`, as text.
    QStringList row(const QString& table, const QString& columns) {
        const QList<QStringList> rows = sqlitefixture::rows(
            fx.dbPath(), QStringLiteral("SELECT %1 FROM %2;").arg(columns, table));
        return rows.value(0);
    }

private slots:
    void initTestCase() { fx.startCase(); }
    void cleanupTestCase() { fx.endCase(); }
    void init() { fx.startSyncTest(); }
    void cleanup() { fx.endSyncTest(); }

    // The user edits the row while the backend holds its upload: the run must not mark the
    // edited row as uploaded, and the next run sends the edit. The pending doses' own upload
    // marks a dose while the next one goes up: the dose after the edited one is marked all the
    // same.
    void aRowChangedDuringItsUploadStaysPending_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("pendingDoses");
        QTest::newRow("card") << "carnet"
                              << "/carnet" << false;
        QTest::newRow("note") << "nota"
                              << "/notas" << false;
        QTest::newRow("appointment") << "cita"
                                     << "/citas" << false;
        QTest::newRow("dose") << "vacuna"
                              << "/carnet/*/vacunacion" << false;
        QTest::newRow("dose, the pending doses' upload") << "vacuna"
                                                         << "/carnet/E1/vacunacion" << true;
    }
    void aRowChangedDuringItsUploadStaysPending() {
        QFETCH(QString, kind);
        QFETCH(QString, pattern);
        QFETCH(bool, pendingDoses);
        const QString m = QStringLiteral("E1");
        QString table;
        QString column;
        if (kind == QLatin1String("carnet")) {
            fx.addCard(m);
            table = QStringLiteral("health_records");
            column = QStringLiteral("nombre_completo");
        } else if (kind == QLatin1String("nota")) {
            fx.addNote(m);
            table = QStringLiteral("notes");
            column = QStringLiteral("cuerpo");
        } else if (kind == QLatin1String("cita")) {
            fx.addCita(m);
            table = QStringLiteral("citas");
            column = QStringLiteral("motivo");
        } else {
            fx.addDose(m);
            table = QStringLiteral("vacunaciones_pendientes");
            column = QStringLiteral("lote"); // NULL before the edit
        }
        if (pendingDoses)
            fx.addDose(QStringLiteral("E2"));
        const auto upload = [&](AppDatabase* db) {
            return pendingDoses ? startVoid(syncVacunacionesPendientes(db))
                                : startVoid(wholeRun(db));
        };
        fx.backend.scriptOnce("POST", ss(pattern), Behaviour::hung());
        AppDatabase runDb(fx.dbPath());
        auto run = upload(&runDb);
        QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
        sqlitefixture::exec(fx.dbPath(), {QStringLiteral("UPDATE %1 SET %2 = 'editado' WHERE "
                                                         "matricula = 'E1';")
                                              .arg(table, column)});
        fx.backend.releaseHung();
        QVERIFY(waitUntil([&] { return run->done; }));
        QVERIFY(!run->threw);
        QCOMPARE(row(table, QStringLiteral("synced")), QStringList{"0"});
        // The whole run names the row; the pending doses' upload says why in its own words.
        const QString said = pendingDoses ? QStringLiteral("E1 - ") + RowUpload::changedText()
                                          : QStringLiteral(" cambió durante el envío: queda "
                                                           "pendiente");
        QVERIFY(std::any_of(fx.console.begin(), fx.console.end(),
                            [&](const QString& l) { return l.endsWith(said); }));
        if (pendingDoses)
            QCOMPARE(sqlitefixture::rows(fx.dbPath(),
                                         QStringLiteral("SELECT synced FROM %1 WHERE matricula "
                                                        "= 'E2';")
                                             .arg(table)),
                     QList<QStringList>({{"1"}}));

        // The next run sends the edit and marks the row.
        fx.backend.clearRequests();
        auto again = upload(&runDb);
        QVERIFY(waitUntil([&] { return again->done; }));
        runTask(runDb.close());
        QCOMPARE(row(table, QStringLiteral("synced")), QStringList{"1"});
        // A card the cloud now holds goes up to its id.
        const bool card = kind == QLatin1String("carnet");
        const std::vector<RecordedRequest> sent =
            card ? fx.requests("PUT", "/carnet/carnet:E1") : fx.requests("POST", ss(pattern));
        QCOMPARE(sent.size(), std::size_t(1));
        QVERIFY2(sent.front().body.find("editado") != std::string::npos, sent.front().body.c_str());
    }

    // Rows holding NULLs are marked like any other (NULL matches NULL), one statement each.
    void unchangedRowsWithNullsAreMarked() {
        fx.addNote(QStringLiteral("N1"), std::nullopt);
        fx.addDose(QStringLiteral("N2"));
        AppDatabase runDb(fx.dbPath());
        const SyncResult result = runTask(SyncService(&runDb).syncAll());
        const qint64 statements = runDb.statementsRun();
        runTask(runDb.close());
        QCOMPARE(result.totalSynced(), 2);
        QCOMPARE(fx.pendingTotal(), 0);
        // The version read, the four listings, a read of each row once claimed (the dose,
        // stored without its upload id, is given one and read again) and two marks.
        QCOMPARE(statements, qint64(11));
    }

    // A row deleted while its upload was under way is nothing to mark and no error.
    void aRowDeletedDuringItsUploadIsNoError() {
        fx.addNote(QStringLiteral("D1"));
        fx.backend.scriptOnce("POST", "/notas", Behaviour::hung());
        AppDatabase runDb(fx.dbPath());
        auto run = start(SyncService(&runDb).syncAll());
        QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
        sqlitefixture::exec(fx.dbPath(), {QStringLiteral("DELETE FROM notes;")});
        fx.backend.releaseHung();
        QVERIFY(waitUntil([&] { return run->done; }));
        runTask(runDb.close());
        QVERIFY(run->value);
        QCOMPARE(run->value->notasFailed, 0);
        QVERIFY(!run->value->failed());
    }

    // Pending rows that cannot be read (here a table that lost its `synced` column): the run
    // fails, the background run writes no time of a last synchronisation.
    void aRunThatCannotReadIsAFailedRun() {
        fx.addNote(QStringLiteral("R1"));
        runTask(fx.db->close());
        fx.db.reset();
        sqlitefixture::exec(fx.dbPath(),
                            {QStringLiteral("DROP TABLE health_records;"),
                             QStringLiteral("CREATE TABLE health_records (id INTEGER PRIMARY "
                                            "KEY, matricula TEXT);")});
        const QString stampKey = QString::fromLatin1(OfflineManager::kLastSyncKey);
        QVERIFY(!fx.prefs->value(stampKey));

        const ForceSyncOutcome outcome = runTask(AuthService::forceSyncNow());
        QVERIFY(outcome.result);
        QVERIFY(outcome.result->failed());
        QVERIFY2(outcome.result->error.contains(QLatin1String("expedientes")),
                 qPrintable(outcome.result->error));
        // The readable kinds still went up.
        QCOMPARE(outcome.result->notasSynced, 1);
        QVERIFY(!fx.prefs->value(stampKey));
        QVERIFY(std::none_of(fx.console.begin(), fx.console.end(), [](const QString& l) {
            return l.contains(QStringLiteral("No había datos pendientes"));
        }));

        // A run that reads everything writes it.
        sqlitefixture::exec(fx.dbPath(), {QStringLiteral("DROP TABLE health_records;"),
                                          Tables::healthRecords().createSql()});
        const ForceSyncOutcome again = runTask(AuthService::forceSyncNow());
        QVERIFY(again.result && !again.result->failed());
        QVERIFY(fx.prefs->value(stampKey));
    }
};

QTEST_GUILESS_MAIN(TestSyncChanges)
#include "test_sync_changes.moc"
