#include "platform/connection_monitor.h"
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

    void newSubscriberFirstReceivesTheCurrentList() {
        FakeConnectionMonitor monitor(list({"ethernet"}));
        QObject receiver;
        QList<QStringList> seen;
        monitor.subscribe(&receiver, [&seen](const QStringList& k) { seen << k; });
        QVERIFY(seen.isEmpty()); // posted, not called from inside subscribe()
        QVERIFY(waitUntil([&] { return !seen.isEmpty(); }));
        QCOMPARE(seen, QList<QStringList>{list({"ethernet"})});
    }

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
        QVERIFY_THROWS_EXCEPTION(std::exception, runTask(monitor.checkConnectivity()));
    }

    void systemMonitorGivesKnownKinds() {
        SystemConnectionMonitor monitor;
        const QStringList kinds = runTask(monitor.checkConnectivity());
        QVERIFY(!kinds.isEmpty());
        const QStringList known = list({"ethernet", "wifi", "mobile", "vpn", "bluetooth", "other"});
        if (kinds != list({"none"}))
            for (const QString& kind : kinds)
                QVERIFY2(known.contains(kind), qPrintable(kind));
        QStringList unique = kinds;
        QCOMPARE(unique.removeDuplicates(), 0);
        QCOMPARE(monitor.lastKinds(), kinds);
    }

    void instanceCanBeReplaced() {
        FakeConnectionMonitor fake;
        ConnectionMonitor::setInstance(&fake);
        QCOMPARE(&ConnectionMonitor::instance(), static_cast<ConnectionMonitor*>(&fake));
        ConnectionMonitor::setInstance(nullptr);
        QVERIFY(qobject_cast<SystemConnectionMonitor*>(&ConnectionMonitor::instance()));
    }
};

QTEST_GUILESS_MAIN(TestConnectionMonitor)
#include "test_connection_monitor.moc"
