// Automatic synchronisation: the initial state, the return of the network, the service's own
// busy flag and the shared guard, and events recorded when they arrive.

#include "data/auth_service.h"
#include "data/offline_manager.h"
#include "data/sync_service.h"
#include "data/sync_test_fixture.h"
#include "services/auto_sync_service.h"

using namespace synctest;

namespace {
// These texts must match the lines the service logs. The tests follow progress by finding and
// counting them, so rewording a message in the service makes the waits here fail even if
// synchronisation still works.
const QString kStarted = QStringLiteral("[AUTO_SYNC] 🔄 Iniciando sincronización automática...");
const QString kDone =
    QStringLiteral("[AUTO_SYNC] ✅ Sincronización automática completada exitosamente");
const QString kReturned =
    QStringLiteral("[AUTO_SYNC] 🌐 Conexión recuperada - disparando sincronización automática");
const QString kSkipped =
    QStringLiteral("[AUTO_SYNC] ⏭️ Sincronización ya en proceso, omitiendo...");
// Connection lists as the monitor delivers them. A list holding "none" counts as no connection.
const QStringList kOnline{QStringLiteral("wifi")};
const QStringList kOffline{QStringLiteral("none")};
} // namespace

// Each test shapes the fixture's database, network list and scripted backend, then starts a
// service and drives it by changing the network list. Results are read from the console lines, the
// backend's uploads, the count of pending items and the service's own flags.
class TestAutoSyncService : public QObject {
    Q_OBJECT

    SyncFixture fx;
    // Empty until a test calls startService(), which lets the test set up its notes, network and
    // offline mode first. It is dropped before the fixture is taken down.
    std::unique_ptr<AutoSyncService> service;

    void startService() {
        service.reset(new AutoSyncService());
        service->initialize();
        Fixture::settle();
    }
    // Settles after the change so that the service has reacted before the next assertion. Tests
    // call the monitor directly when no service exists yet.
    void setKinds(const QStringList& kinds) {
        fx.monitor->setKinds(kinds);
        Fixture::settle();
    }
    // The count is cumulative within a test: a second run is awaited with 2, not 1. The flag is
    // checked as well, so that the next step does not begin while the service still holds itself
    // busy.
    bool runsEnded(int count) {
        return waitUntil([&] { return fx.consoleCount(kDone) >= count && !service->m_isSyncing; });
    }

private slots:
    void initTestCase() { fx.startCase(); }
    void cleanupTestCase() { fx.endCase(); }
    void init() { fx.startSyncTest(); }
    void cleanup() {
        // The order matters: a run held by an unanswered request cannot end, so requests are
        // released first, then the run is awaited, and only then do the service and the fixture
        // go.
        fx.backend.releaseHung();
        waitUntil([this] { return !service || !service->m_isSyncing; });
        service.reset();
        fx.endSyncTest();
    }

    void initialState_data() {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("offlineMode");
        QTest::addColumn<QString>("stateLine");
        QTest::addColumn<bool>("wasOffline");
        QTest::newRow("online") << true << false
                                << "[AUTO_SYNC] 📊 Estado inicial: hasConnection=true, "
                                   "isOfflineMode=false"
                                << false;
        QTest::newRow("no connection") << false << false
                                       << "[AUTO_SYNC] 📊 Estado inicial: hasConnection=false, "
                                          "isOfflineMode=false"
                                       << true;
        QTest::newRow("offline mode left on")
            << true << true
            << "[AUTO_SYNC] 📊 Estado inicial: hasConnection=true, isOfflineMode=true" << true;
    }
    // The subscription starts after the check, and its first delivery is the current list:
    // with the network up, a start with offline mode still on uploads at once.
    void initialState() {
        QFETCH(bool, connected);
        QFETCH(bool, offlineMode);
        QFETCH(QString, stateLine);
        QFETCH(bool, wasOffline);
        fx.addNote("A1");
        if (!connected)
            fx.monitor->setKinds(kOffline);
        if (offlineMode)
            runTask(OfflineManager::enableOfflineMode());
        startService();
        QCOMPARE(fx.console.first(),
                 QStringLiteral("[AUTO_SYNC] 🚀 Inicializando servicio de sincronización "
                                "automática"));
        QVERIFY(fx.consoleHas(stateLine));
        // Only the row with both values true uploads at start. Offline mode makes the service
        // begin as having been offline, so the first delivery of a connected list counts as a
        // return. With true and false, nothing was lost and A1 stays pending.
        const bool runsAtOnce = connected && offlineMode;
        if (runsAtOnce) {
            QVERIFY(runsEnded(1));
            QVERIFY(fx.consoleHas(kReturned));
            QCOMPARE(fx.pendingTotal(), 0);
            QVERIFY(!runTask(OfflineManager::isOfflineModeEnabled()));
            // The run has switched offline mode off and the return has cleared the flag, so the
            // next run needs a new disconnect.
            QVERIFY(!service->m_wasOffline);
        } else {
            QVERIFY(!fx.consoleHas(kStarted));
            QCOMPARE(service->m_wasOffline, wasOffline);
            QCOMPARE(fx.pendingTotal(), 1);
        }

        // Down, then up again: one run.
        setKinds(kOffline);
        QVERIFY(service->m_wasOffline);
        setKinds(kOnline);
        QVERIFY(runsEnded(runsAtOnce ? 2 : 1));
        QCOMPARE(fx.consoleCount(kStarted), runsAtOnce ? 2 : 1);
        QCOMPARE(fx.pendingTotal(), 0);
        // Still one upload in each row: where A1 went out at start, the second run finds nothing
        // pending.
        QCOMPARE(fx.uploads(), QStringList({"nota A1"}));
    }

    void aSecondReturnDuringARunStartsNone() {
        fx.addNote("A1");
        fx.monitor->setKinds(kOffline);
        startService();
        // The unanswered request keeps the run open, so the network changes below fall inside it.
        fx.backend.scriptOnce("POST", "/notas", Behaviour::hung());
        setKinds(kOnline);
        QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
        setKinds({QStringLiteral("ethernet")}); // another list, still connected: not a return
        QCOMPARE(fx.consoleCount(kReturned), 1);
        setKinds(kOffline);
        setKinds(kOnline);
        // The second return is noticed, giving 2, but it meets the busy run: one skip, and the
        // started count stays at 1.
        QCOMPARE(fx.consoleCount(kReturned), 2);
        QCOMPARE(fx.consoleCount(kSkipped), 1);
        QCOMPARE(fx.consoleCount(kStarted), 1);
        fx.backend.releaseHung();
        QVERIFY(runsEnded(1));
        QCOMPARE(fx.uploads(), QStringList({"nota A1"}));
    }

    // A disconnect reported while a run is under way still counts when the network returns
    // after that run has ended.
    void aDisconnectDuringARunIsRemembered() {
        fx.addNote("A1");
        fx.monitor->setKinds(kOffline);
        startService();
        fx.backend.scriptOnce("POST", "/notas", Behaviour::hung());
        setKinds(kOnline);
        QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
        setKinds(kOffline);
        fx.backend.releaseHung();
        QVERIFY(runsEnded(1));
        // If the end of a run cleared this flag, the next connected list would not count as a
        // return and A2 would stay pending.
        QVERIFY(service->m_wasOffline);

        fx.addNote("A2");
        setKinds(kOnline);
        QVERIFY(runsEnded(2));
        QCOMPARE(fx.consoleCount(kStarted), 2);
        QCOMPARE(fx.pendingTotal(), 0);
    }

    void aReturnDuringAnotherTriggersRunStartsNone() {
        fx.addNote("A1");
        startService();
        setKinds(kOffline);
        fx.backend.scriptOnce("POST", "/notas", Behaviour::hung());
        // Started directly, not through the service, so only the guard shared by all
        // synchronisations is taken. The service's own flag stays false, and the return must be
        // skipped on the shared guard alone, before the started line is logged.
        auto screenRun = start(SyncService(fx.db.get()).syncAll());
        QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
        setKinds(kOnline);
        QCOMPARE(fx.consoleCount(kSkipped), 1);
        QVERIFY(!fx.consoleHas(kStarted));
        QVERIFY(!service->m_isSyncing);
        fx.backend.releaseHung();
        QVERIFY(waitUntil([&] { return screenRun->done; }));
        QCOMPARE(fx.uploads(), QStringList({"nota A1"}));
    }

    void aFailedForcedSyncIsReported() {
        startService();
        setKinds(kOffline);
        // Set after the start, so that only the run triggered by the return meets the failure.
        fx.prefs->setFailing(true);
        setKinds(kOnline);
        QVERIFY(waitUntil([&] {
            return fx.consoleHas(
                "[AUTO_SYNC] ⚠️ Sincronización automática falló (sin conexión o "
                "error)");
        }));
        fx.prefs->setFailing(false);
        QVERIFY(waitUntil([&] { return !service->m_isSyncing; }));
        // Both the service's flag and the shared guard must be released after a failure, or later
        // runs would be skipped.
        QVERIFY(!SyncService::isSyncing());
    }

    // Success is said only of a run that sent what it found: one that left cards and doses
    // waiting for a sign-in with internet, or whose items failed, says that instead.
    void aRunThatLeftWorkIsNoSuccess_data() {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("line");
        QTest::newRow("offline session, renewal refused")
            << "waiting"
            << "[AUTO_SYNC] ⚠️ Sincronización automática incompleta: Inicia sesión con "
               "internet "
               "para subir 1 carnet y 1 vacuna";
        QTest::newRow("items refused")
            << "refused"
            << "[AUTO_SYNC] ⚠️ Sincronización automática con errores: 1 items fallaron";
    }
    void aRunThatLeftWorkIsNoSuccess() {
        QFETCH(QString, left);
        QFETCH(QString, line);
        if (left == QLatin1String("waiting")) {
            fx.allowRenewal();
            fx.setToken(QStringLiteral("offline_1773129600000"));
            // Refusing each login keeps the session offline, so the card and the dose stay waiting
            // and the line counts one of each.
            fx.backend.scriptAlways("POST", "/auth/login",
                                    Behaviour::json(401, {{"detail", "no"}}));
            fx.addCard(QStringLiteral("W1"));
            fx.addDose(QStringLiteral("W2"));
        } else {
            // Each attempt to post a note fails, so the single note W3 gives the 1 in the expected
            // line.
            fx.backend.scriptAlways("POST", "/notas", Behaviour::json(500, {{"e", 1}}));
            fx.addNote(QStringLiteral("W3"));
        }
        startService();
        // Starting online with offline mode off triggers no run, so the drop and return are needed
        // to cause one.
        setKinds(kOffline);
        setKinds(kOnline);
        QVERIFY(waitUntil([&] { return fx.consoleHas(line); }));
        QVERIFY(waitUntil([&] { return !service->m_isSyncing; }));
        // Checked only once the service is idle, so a success line logged late in the run would be
        // caught.
        QVERIFY(!fx.consoleHas(kDone));
    }
};

QTEST_GUILESS_MAIN(TestAutoSyncService)
#include "test_auto_sync_service.moc"
