/*
 * Checks how the network state becomes a list of kinds and how that list reaches subscribers. A
 * fake monitor, or a fake reachability source inside the real monitor, lets a test set the state
 * itself; the tests on the machine's own network check only what holds on any machine. A
 * subscriber gets the current list first, through the event loop, then each change once. Tests
 * therefore run the loop before they compare what was seen.
 */
#include "platform/connection_monitor.h"
#include "platform/console.h"
#include "support/run_task.h"

#include <QtTest>

using testsupport::runTask;
using testsupport::waitUntil;

namespace {
QStringList list(std::initializer_list<const char*> kinds) {
    QStringList out;
    for (const char* k : kinds)
        out << QString::fromLatin1(k);
    return out;
}
} // namespace

class TestConnectionMonitor : public QObject {
    Q_OBJECT
private slots:
    // One kind other than "none" is enough to be online, even beside "none"; an empty list counts
    // as offline.
    void onlineMeansAKindOtherThanNone_data() {
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<bool>("online");
        QTest::newRow("empty") << QStringList() << false;
        QTest::newRow("none") << list({"none"}) << false;
        QTest::newRow("wifi") << list({"wifi"}) << true;
        QTest::newRow("none and vpn") << list({"none", "vpn"}) << true;
        QTest::newRow("ethernet and wifi") << list({"ethernet", "wifi"}) << true;
    }
    void onlineMeansAKindOtherThanNone() {
        QFETCH(QStringList, kinds);
        QFETCH(bool, online);
        QCOMPARE(ConnectionMonitor::isOnline(kinds), online);
    }

    // The first delivery waits for the event loop, so a subscriber can finish its own setup before
    // its callback runs.
    void newSubscriberFirstReceivesTheCurrentList() {
        FakeConnectionMonitor monitor(list({"ethernet"}));
        QObject receiver;
        QList<QStringList> seen;
        monitor.subscribe(&receiver, [&seen](const QStringList& k) { seen << k; });
        QVERIFY(seen.isEmpty()); // posted, not called from inside subscribe()
        QVERIFY(waitUntil([&] { return !seen.isEmpty(); }));
        QCOMPARE(seen, QList<QStringList>{list({"ethernet"})});
    }

    // The list changes while the first delivery is still pending. The subscriber must see "none"
    // once, with no "wifi" before or after it; the second round of events gives a stale delivery
    // time to show up.
    void changeBeforeFirstDeliveryIsNotFollowedByTheOldList() {
        FakeConnectionMonitor monitor(list({"wifi"}));
        QObject receiver;
        QList<QStringList> seen;
        monitor.subscribe(&receiver, [&seen](const QStringList& k) { seen << k; });
        monitor.setKinds(list({"none"}));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(seen, QList<QStringList>{list({"none"})});
    }

    // Of the five calls to setKinds, the first, third and fifth repeat the list already held and
    // pass unnoticed. The subscriber sees three lists, its first one and two changes, while the
    // signal fires twice because the first delivery is not a change.
    void unchangedListIsNeverRepeated() {
        FakeConnectionMonitor monitor(list({"wifi"}));
        QObject receiver;
        QList<QStringList> seen;
        QSignalSpy signal(&monitor, &ConnectionMonitor::connectivityChanged);
        monitor.subscribe(&receiver, [&seen](const QStringList& k) { seen << k; });
        QVERIFY(waitUntil([&] { return seen.size() == 1; }));
        monitor.setKinds(list({"wifi"}));
        monitor.setKinds(list({"none"}));
        monitor.setKinds(list({"none"}));
        monitor.setKinds(list({"wifi", "ethernet"}));
        monitor.setKinds(list({"wifi", "ethernet"}));
        QCoreApplication::processEvents();
        QCOMPARE(seen,
                 (QList<QStringList>{list({"wifi"}), list({"none"}), list({"wifi", "ethernet"})}));
        QCOMPARE(signal.size(), 2);
    }

    // The receiver dies while its first delivery is still pending, so this covers both that
    // delivery and the later change. The counter is declared outside the block so that a stray
    // call would still have a valid target.
    void subscriptionEndsWithItsReceiver() {
        FakeConnectionMonitor monitor(list({"wifi"}));
        int calls = 0;
        {
            QObject receiver;
            monitor.subscribe(&receiver, [&calls](const QStringList&) { ++calls; });
        }
        QCoreApplication::processEvents();
        monitor.setKinds(list({"none"}));
        QCOMPARE(calls, 0);
    }

    void fakeChecksAndFails() {
        FakeConnectionMonitor monitor(list({"mobile"}));
        QCOMPARE(runTask(monitor.checkConnectivity()), list({"mobile"}));
        monitor.setFailing(true);
        // The failure is thrown inside the task and comes out through runTask.
        QVERIFY_THROWS_EXCEPTION(std::exception, runTask(monitor.checkConnectivity()));
    }

    // Reads the machine's real interfaces, so no particular kind can be expected. What must hold
    // anywhere is a list that is not empty, has no duplicates and uses known names, with "none"
    // standing only by itself.
    void systemMonitorGivesKnownKinds() {
        SystemConnectionMonitor monitor;
        const QStringList kinds = runTask(monitor.checkConnectivity());
        QVERIFY(!kinds.isEmpty());
        const QStringList known = list({"ethernet", "wifi", "mobile", "vpn", "bluetooth", "other"});
        if (kinds != list({"none"}))
            for (const QString& kind : kinds)
                QVERIFY2(known.contains(kind), qPrintable(kind));
        // Works on a copy, since removeDuplicates() changes the list and returns how many entries
        // it took out.
        QStringList unique = kinds;
        QCOMPARE(unique.removeDuplicates(), 0);
        QCOMPARE(monitor.lastKinds(), kinds);
    }

    // With the fake withdrawn, instance() gives a real monitor again. Which of the two classes it
    // is depends on the machine, so either is accepted.
    void instanceCanBeReplaced() {
        FakeConnectionMonitor fake;
        ConnectionMonitor::setInstance(&fake);
        QCOMPARE(&ConnectionMonitor::instance(), static_cast<ConnectionMonitor*>(&fake));
        ConnectionMonitor::setInstance(nullptr);
        ConnectionMonitor* system = &ConnectionMonitor::instance();
        QVERIFY(qobject_cast<ReachabilityConnectionMonitor*>(system) ||
                qobject_cast<SystemConnectionMonitor*>(system));
    }

    // Reachability decides first: Disconnected gives "none" even if a medium is still named. Any
    // other value, Unknown included, counts as connected and leaves the kind to the medium, where
    // an unknown one becomes "other".
    void reachabilityAndMediumGiveTheKind_data() {
        using R = QNetworkInformation::Reachability;
        using M = QNetworkInformation::TransportMedium;
        QTest::addColumn<R>("reachability");
        QTest::addColumn<M>("medium");
        QTest::addColumn<QStringList>("kinds");
        QTest::newRow("online over wifi") << R::Online << M::WiFi << list({"wifi"});
        QTest::newRow("online over ethernet") << R::Online << M::Ethernet << list({"ethernet"});
        QTest::newRow("site over cellular") << R::Site << M::Cellular << list({"mobile"});
        QTest::newRow("local over bluetooth") << R::Local << M::Bluetooth << list({"bluetooth"});
        QTest::newRow("online, medium unknown") << R::Online << M::Unknown << list({"other"});
        QTest::newRow("disconnected, wifi still named") << R::Disconnected << M::WiFi
                                                        << list({"none"});
        QTest::newRow("disconnected") << R::Disconnected << M::Unknown << list({"none"});
        QTest::newRow("reachability unknown is not a lost network")
            << R::Unknown << M::Ethernet << list({"ethernet"});
    }
    void reachabilityAndMediumGiveTheKind() {
        QFETCH(QNetworkInformation::Reachability, reachability);
        QFETCH(QNetworkInformation::TransportMedium, medium);
        QFETCH(QStringList, kinds);
        auto source = std::make_unique<FakeReachabilitySource>(reachability, medium);
        ReachabilityConnectionMonitor monitor(std::move(source));
        // Read before any check is made: the monitor takes the state from its source when it is
        // built.
        QCOMPARE(monitor.lastKinds(), kinds);
        QCOMPARE(runTask(monitor.checkConnectivity()), kinds);
    }

    void reachabilityChangesReachEverySubscriber() {
        using R = QNetworkInformation::Reachability;
        using M = QNetworkInformation::TransportMedium;
        auto owned = std::make_unique<FakeReachabilitySource>(R::Online, M::Ethernet);
        // The monitor owns the source from here on. This plain pointer only steers it and is valid
        // as long as the monitor lives.
        FakeReachabilitySource* source = owned.get();
        ReachabilityConnectionMonitor monitor(std::move(owned));
        QObject early;
        QList<QStringList> seen;
        monitor.subscribe(&early, [&seen](const QStringList& k) { seen << k; });
        QVERIFY(waitUntil([&] { return seen.size() == 1; }));
        // The cable is pulled while a bridge stays up: the system says disconnected.
        source->set(R::Disconnected, M::Unknown);
        // The same state again must add nothing: the early subscriber's list below holds "none"
        // once.
        source->set(R::Disconnected, M::Unknown);
        // A late subscriber first receives the list as it stands now.
        QObject late;
        QList<QStringList> lateSeen;
        monitor.subscribe(&late, [&lateSeen](const QStringList& k) { lateSeen << k; });
        QVERIFY(waitUntil([&] { return lateSeen.size() == 1; }));
        source->set(R::Online, M::WiFi);
        QCoreApplication::processEvents();
        QCOMPARE(seen, (QList<QStringList>{list({"ethernet"}), list({"none"}), list({"wifi"})}));
        // The late subscriber starts with "none", the state when it joined, and never sees the
        // earlier "ethernet".
        QCOMPARE(lateSeen, (QList<QStringList>{list({"none"}), list({"wifi"})}));
    }

    void theSystemMonitorIsChosenByWhatLoads_data() {
        QTest::addColumn<bool>("sourceLoads");
        QTest::newRow("a network service answers") << true;
        QTest::newRow("none does: the interface poll") << false;
    }
    // createSystemMonitor is handed the function that loads the source, so both outcomes can be
    // forced on any machine. A null source makes it fall back to polling the interfaces.
    void theSystemMonitorIsChosenByWhatLoads() {
        QFETCH(bool, sourceLoads);
        QStringList lines;
        Console::setSink([&lines](const QString& l) { lines << l; });
        std::unique_ptr<ConnectionMonitor> monitor =
            createSystemMonitor([sourceLoads]() -> std::unique_ptr<ReachabilitySource> {
                if (!sourceLoads)
                    return nullptr;
                return std::make_unique<FakeReachabilitySource>(
                    QNetworkInformation::Reachability::Disconnected,
                    QNetworkInformation::TransportMedium::Unknown);
            });
        // Taken away before the first check, because a failed check returns at once and the sink
        // refers to the local list of lines.
        Console::setSink(nullptr);
        // The choice is announced in exactly one line, whichever way it goes.
        QCOMPARE(lines.size(), 1);
        if (sourceLoads) {
            QVERIFY(qobject_cast<ReachabilityConnectionMonitor*>(monitor.get()));
            QVERIFY(lines.first().contains(QStringLiteral("según el sistema (prueba)")));
            QCOMPARE(runTask(monitor->checkConnectivity()), list({"none"}));
        } else {
            QVERIFY(qobject_cast<SystemConnectionMonitor*>(monitor.get()));
            QVERIFY(lines.first().contains(QStringLiteral("sondeo de interfaces")));
            QCOMPARE(runTask(monitor->checkConnectivity()), SystemConnectionMonitor::currentKinds());
        }
    }

    // Uses the real backend and is skipped where none loads.
    void qtSourceGivesKnownValuesWhereItLoads() {
        std::unique_ptr<ReachabilitySource> source = QtReachabilitySource::load();
        if (!source)
            QSKIP("no network information backend on this machine");
        // Asked before the move below, which leaves this pointer null.
        QVERIFY(!source->name().isEmpty());
        ReachabilityConnectionMonitor monitor(std::move(source));
        const QStringList kinds = runTask(monitor.checkConnectivity());
        // One medium gives one kind, unlike the interface poll, which can list several.
        QCOMPARE(kinds.size(), 1);
        QVERIFY(list({"ethernet", "wifi", "mobile", "bluetooth", "other", "none"})
                    .contains(kinds.first()));
    }
};

QTEST_GUILESS_MAIN(TestConnectionMonitor)
#include "test_connection_monitor.moc"
