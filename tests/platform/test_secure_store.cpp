/*
 * Checks the rules that the keyring store and the in-memory store share: reading an absent key
 * gives no value, writing no value removes the entry, and removing an absent key succeeds. Every
 * operation is a coroutine task, and runTask drives it to its end, returning its value or letting
 * its exception out. The keyring tests need a working keyring in the session. The last test covers
 * the process-wide instance that can be swapped for a fake.
 */
#include "platform/memory_secure_store.h"
#include "platform/secure_store.h"
#include "support/run_task.h"

#include <QThread>
#include <QUuid>
#include <QtTest>
#include <utility>

using testsupport::runTask;

namespace {
// The thread a store's caller is resumed on once `task` ends.
QCoro::Task<QThread*> threadAfter(QCoro::Task<> task) {
    co_await std::move(task);
    // Asked after the co_await, so this is the thread the coroutine was resumed on, not the one it
    // began on.
    co_return QThread::currentThread();
}

// The store is held by reference and must outlive the task. The key comes by value, so the
// coroutine keeps its own copy while suspended.
QCoro::Task<std::pair<std::optional<QString>, QThread*>> readAndThread(KeychainSecureStore& store,
                                                                      QString key) {
    std::optional<QString> value = co_await store.read(std::move(key));
    co_return std::make_pair(std::move(value), QThread::currentThread());
}
} // namespace

class TestSecureStore : public QObject {
    Q_OBJECT
private slots:
    // Against the session's real keyring, under a service name of this run only.
    void keyringRoundTrip() {
        KeychainSecureStore store(QStringLiteral("zintra-test-") +
                                  QUuid::createUuid().toString(QUuid::WithoutBraces));
        const QString key = QStringLiteral("auth_token");
        QCOMPARE(runTask(store.read(key)), std::optional<QString>());

        // The accent checks that text beyond ASCII survives the keyring; the second write below
        // must replace the entry.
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

        // Ending with a removal also leaves no entry behind in the user's keyring.
        runTask(store.write(key, QStringLiteral("tercero")));
        runTask(store.remove(key));
        QCOMPARE(runTask(store.read(key)), std::optional<QString>());
    }

    void keyringKeepsServicesApart() {
        const QString suffix = QUuid::createUuid().toString(QUuid::WithoutBraces);
        KeychainSecureStore a(QStringLiteral("zintra-test-a-") + suffix);
        KeychainSecureStore b(QStringLiteral("zintra-test-b-") + suffix);
        // Both stores use the same key, so only the service name can keep the entry of one from
        // showing up in the other.
        runTask(a.write(QStringLiteral("k"), QStringLiteral("valor")));
        QCOMPARE(runTask(b.read(QStringLiteral("k"))), std::optional<QString>());
        runTask(a.remove(QStringLiteral("k")));
    }

    // The jobs run on the keyring's own thread, in the order they were asked for, also when
    // the caller does not wait for one before asking the next; every caller goes on on its own
    // thread.
    void keyringJobsKeepTheirOrderAndResumeTheCaller() {
        KeychainSecureStore store(QStringLiteral("zintra-test-order-") +
                                  QUuid::createUuid().toString(QUuid::WithoutBraces));
        const QString key = QStringLiteral("auth_token");
        QThread* const caller = QThread::currentThread();
        // A QCoro task starts running when it is created, so these five lines queue write, write,
        // read, remove and read before any result is awaited.
        QCoro::Task<QThread*> first = threadAfter(store.write(key, QStringLiteral("uno")));
        QCoro::Task<QThread*> second = threadAfter(store.write(key, QStringLiteral("dos")));
        auto third = readAndThread(store, key);
        QCoro::Task<QThread*> fourth = threadAfter(store.remove(key));
        auto fifth = readAndThread(store, key);
        QCOMPARE(runTask(std::move(first)), caller);
        QCOMPARE(runTask(std::move(second)), caller);
        // The read was queued after both writes and before the removal, so only "dos" fits; "uno"
        // or no value would mean that the jobs changed places. The fifth must find nothing for the
        // same reason.
        QCOMPARE(runTask(std::move(third)),
                 std::make_pair(std::optional<QString>(QStringLiteral("dos")), caller));
        QCOMPARE(runTask(std::move(fourth)), caller);
        QCOMPARE(runTask(std::move(fifth)), std::make_pair(std::optional<QString>(), caller));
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
        // The key is already gone. An exception here would fail the test, so merely returning is
        // the check.
        runTask(store.remove(QStringLiteral("k")));
    }

    void memoryStoreFailsOnRequest() {
        MemorySecureStore store;
        runTask(store.write(QStringLiteral("k"), QStringLiteral("v")));
        store.setFailing(true);
        // While failing is set, read, write and remove all throw, and the exception passes through
        // runTask to the caller.
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, runTask(store.read(QStringLiteral("k"))));
        QVERIFY_THROWS_EXCEPTION(SecureStoreError,
                                 runTask(store.write(QStringLiteral("k"), QStringLiteral("w"))));
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, runTask(store.remove(QStringLiteral("k"))));
        store.setFailing(false);
        // Still "v": neither the failed write of "w" nor the failed removal touched the stored
        // value.
        QCOMPARE(runTask(store.read(QStringLiteral("k"))),
                 std::optional<QString>(QStringLiteral("v")));
    }

    void instanceCanBeReplaced() {
        MemorySecureStore fake;
        SecureStore::setInstance(&fake);
        QCOMPARE(&SecureStore::instance(), static_cast<SecureStore*>(&fake));
        // Null brings back the keyring store, and the instance no longer points at a local object
        // of this test.
        SecureStore::setInstance(nullptr);
        QVERIFY(dynamic_cast<KeychainSecureStore*>(&SecureStore::instance()));
    }
};

QTEST_GUILESS_MAIN(TestSecureStore)
#include "test_secure_store.moc"
