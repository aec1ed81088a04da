#include "platform/memory_secure_store.h"
#include "platform/secure_store.h"
#include "support/run_task.h"

#include <QUuid>
#include <QtTest>

using testsupport::runTask;

class TestSecureStore : public QObject {
    Q_OBJECT
private slots:
    // Against the session's real keyring, under a service name of this run only.
    void keyringRoundTrip() {
        KeychainSecureStore store(QStringLiteral("zintra-test-") +
                                  QUuid::createUuid().toString(QUuid::WithoutBraces));
        const QString key = QStringLiteral("auth_token");
        QCOMPARE(runTask(store.read(key)), std::optional<QString>());

        runTask(store.write(key, QStringLiteral("primero ñ")));
        QCOMPARE(runTask(store.read(key)), std::optional<QString>(QStringLiteral("primero ñ")));

        runTask(store.write(key, QStringLiteral("segundo")));
        QCOMPARE(runTask(store.read(key)), std::optional<QString>(QStringLiteral("segundo")));

        // Writing an absent value removes the entry.
        runTask(store.write(key, std::nullopt));
        QCOMPARE(runTask(store.read(key)), std::optional<QString>());

        // Removing what is not there succeeds, twice over.
        runTask(store.remove(key));
        runTask(store.write(QStringLiteral("never_written"), std::nullopt));

        runTask(store.write(key, QStringLiteral("tercero")));
        runTask(store.remove(key));
        QCOMPARE(runTask(store.read(key)), std::optional<QString>());
    }

    void keyringKeepsServicesApart() {
        const QString suffix = QUuid::createUuid().toString(QUuid::WithoutBraces);
        KeychainSecureStore a(QStringLiteral("zintra-test-a-") + suffix);
        KeychainSecureStore b(QStringLiteral("zintra-test-b-") + suffix);
        runTask(a.write(QStringLiteral("k"), QStringLiteral("valor")));
        QCOMPARE(runTask(b.read(QStringLiteral("k"))), std::optional<QString>());
        runTask(a.remove(QStringLiteral("k")));
    }

    void memoryStoreFollowsTheSameRules() {
        MemorySecureStore store;
        QCOMPARE(runTask(store.read(QStringLiteral("k"))), std::optional<QString>());
        runTask(store.write(QStringLiteral("k"), QStringLiteral("v")));
        QVERIFY(store.contains(QStringLiteral("k")));
        QCOMPARE(runTask(store.read(QStringLiteral("k"))),
                 std::optional<QString>(QStringLiteral("v")));
        runTask(store.write(QStringLiteral("k"), std::nullopt));
        QVERIFY(!store.contains(QStringLiteral("k")));
        runTask(store.remove(QStringLiteral("k")));
    }

    void memoryStoreFailsOnRequest() {
        MemorySecureStore store;
        runTask(store.write(QStringLiteral("k"), QStringLiteral("v")));
        store.setFailing(true);
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, runTask(store.read(QStringLiteral("k"))));
        QVERIFY_THROWS_EXCEPTION(SecureStoreError,
                                 runTask(store.write(QStringLiteral("k"), QStringLiteral("w"))));
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, runTask(store.remove(QStringLiteral("k"))));
        store.setFailing(false);
        QCOMPARE(runTask(store.read(QStringLiteral("k"))),
                 std::optional<QString>(QStringLiteral("v")));
    }

    void instanceCanBeReplaced() {
        MemorySecureStore fake;
        SecureStore::setInstance(&fake);
        QCOMPARE(&SecureStore::instance(), static_cast<SecureStore*>(&fake));
        SecureStore::setInstance(nullptr);
        QVERIFY(dynamic_cast<KeychainSecureStore*>(&SecureStore::instance()));
    }
};

QTEST_GUILESS_MAIN(TestSecureStore)
#include "test_secure_store.moc"
