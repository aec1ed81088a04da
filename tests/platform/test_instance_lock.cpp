/*
 * Checks that of two lock objects on one folder only one holds the lock at a time, and that
 * releasing it lets the other in.
 */
#include "platform/instance_lock.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestInstanceLock : public QObject {
    Q_OBJECT
private slots:
    void aSecondCopyFindsTheFirst() {
        QTemporaryDir dir;
        // The folder does not exist yet, so acquire() has to create it.
        const QString folder = dir.filePath(QStringLiteral("datos"));
        InstanceLock first(folder);
        QVERIFY(first.acquire());
        QVERIFY(first.acquire()); // held already
        QVERIFY(QFileInfo::exists(QDir(folder).filePath(InstanceLock::fileName())));

        InstanceLock second(folder);
        QVERIFY(!second.acquire());
        QVERIFY(!second.isHeld());

        // Once the first has gone, the next start runs.
        first.release();
        QVERIFY(second.acquire());
        // The roles are now reversed: the former holder is refused.
        QVERIFY(!first.acquire());
    }

    void anUnwritableFolderHoldsNoLock() {
        InstanceLock none{QString()};
        QVERIFY(!none.acquire());
    }
};

QTEST_GUILESS_MAIN(TestInstanceLock)
#include "test_instance_lock.moc"
