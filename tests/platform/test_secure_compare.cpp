/*
 * Checks two yes-or-no rules with a table each: whether two texts are equal, and whether a host
 * means this same machine. Each pair is compared in both argument orders and through both
 * overloads, QString and UTF-8 bytes, so the answer cannot depend on either. The second rule gets
 * a bare host, without scheme or port.
 */
#include "platform/net_rules.h"
#include "platform/secure_compare.h"

#include <QtTest>

// The comparison of secrets and the loopback rule, shared by the offline sign-in and the
// settings.
class TestSecureCompare : public QObject {
    Q_OBJECT
private slots:
    void comparesWholeTexts_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("same") << QStringLiteral("ab12ef") << QStringLiteral("ab12ef") << true;
        QTest::newRow("both empty") << QString() << QString() << true;
        QTest::newRow("last byte differs") << QStringLiteral("ab12ef") << QStringLiteral("ab12eg")
                                           << false;
        QTest::newRow("first byte differs") << QStringLiteral("xb12ef")
                                            << QStringLiteral("ab12ef") << false;
        // The shorter text matches up to its end, so comparing only the common length would call
        // the two equal. The next row is the same case with a common length of zero.
        QTest::newRow("prefix") << QStringLiteral("ab12") << QStringLiteral("ab12ef") << false;
        QTest::newRow("empty against text") << QString() << QStringLiteral("a") << false;
        QTest::newRow("accents as UTF-8") << QStringLiteral("ñandú") << QStringLiteral("ñandú")
                                          << true;
        QTest::newRow("case counts") << QStringLiteral("ABC") << QStringLiteral("abc") << false;
    }
    void comparesWholeTexts() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, equal);
        QCOMPARE(SecureCompare::equals(a, b), equal);
        QCOMPARE(SecureCompare::equals(b, a), equal);
        QCOMPARE(SecureCompare::equals(a.toUtf8(), b.toUtf8()), equal);
    }

    void knowsLoopbackHosts_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("localhost") << QStringLiteral("localhost") << true;
        QTest::newRow("LocalHost") << QStringLiteral("LocalHost") << true;
        QTest::newRow("127.0.0.1") << QStringLiteral("127.0.0.1") << true;
        QTest::newRow("127.8.9.10") << QStringLiteral("127.8.9.10") << true;
        QTest::newRow("::1") << QStringLiteral("::1") << true;
        // Brackets are how an IPv6 host is written inside a URL; both spellings have to be known.
        QTest::newRow("[::1]") << QStringLiteral("[::1]") << true;
        QTest::newRow("LAN address") << QStringLiteral("192.168.1.10") << false;
        // As a listening address this one means all interfaces, so it can be reached from other
        // machines.
        QTest::newRow("any address") << QStringLiteral("0.0.0.0") << false;
        QTest::newRow("name") << QStringLiteral("example.org") << false;
        // Matching only the beginning of the name would accept this host.
        QTest::newRow("localhost lookalike") << QStringLiteral("localhost.example.org") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void knowsLoopbackHosts() {
        QFETCH(QString, host);
        QFETCH(bool, loopback);
        QCOMPARE(NetRules::isLoopbackHost(host), loopback);
    }
};

QTEST_GUILESS_MAIN(TestSecureCompare)
#include "test_secure_compare.moc"
