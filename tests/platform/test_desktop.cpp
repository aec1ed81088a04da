/*
 * Checks what is handed to the system: paths to open, programs to start and the exit of the
 * application. Most tests install a RecordingDesktop, which notes each request and carries out
 * none; the last two use the real desktop, with a small shell script and a running event loop.
 */
#include "platform/desktop.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestDesktop : public QObject {
    Q_OBJECT
private slots:
    // Runs after failed tests too, so the next test does not start with a pointer to a recording
    // that is gone.
    void cleanup() { Desktop::setInstance(nullptr); }

    void aRecordingDesktopSeesEveryHandOff() {
        RecordingDesktop recording;
        Desktop::setInstance(&recording);
        QVERIFY(Desktop::instance().openPath(QStringLiteral("/tmp/informes")));
        // The second argument holds spaces and shell signs and must arrive as one unchanged entry.
        QVERIFY(Desktop::instance().startDetached(
            QStringLiteral("/opt/instalador"), {QStringLiteral("--silencioso"),
                                                QStringLiteral("a b; rm -rf $(x)")}));
        Desktop::instance().exitApplication(0);

        QCOMPARE(recording.opened, QList<QUrl>{QUrl::fromLocalFile("/tmp/informes")});
        QCOMPARE(recording.started.size(), 1);
        QCOMPARE(recording.started[0].program, QStringLiteral("/opt/instalador"));
        QCOMPARE(recording.started[0].arguments,
                 (QStringList{QStringLiteral("--silencioso"), QStringLiteral("a b; rm -rf $(x)")}));
        QCOMPARE(recording.exitCodes, QList<int>{0});
    }

    // A refused request is still recorded, so a test can tell a failed attempt from none.
    void aRecordingDesktopAnswersFailureWhenTold() {
        RecordingDesktop recording;
        recording.openSucceeds = false;
        recording.startSucceeds = false;
        Desktop::setInstance(&recording);
        QVERIFY(!Desktop::instance().openPath(QStringLiteral("/tmp/x.pdf")));
        QVERIFY(!Desktop::instance().startDetached(QStringLiteral("prog"), {}));
        QCOMPARE(recording.opened.size(), 1);
        QCOMPARE(recording.started.size(), 1);
    }

    void relativePathsBecomeAbsoluteFileUrls() {
        RecordingDesktop recording;
        Desktop::setInstance(&recording);
        QVERIFY(Desktop::instance().openPath(QStringLiteral("informe ñ.pdf")));
        QCOMPARE(recording.opened.value(0).toLocalFile(),
                 QDir::current().absoluteFilePath(QStringLiteral("informe ñ.pdf")));
        // An empty path is refused before it is recorded, so the count stays at one.
        QVERIFY(!Desktop::instance().openPath(QString()));
        QCOMPARE(recording.opened.size(), 1);
    }

    // The real desktop hands the arguments over as separate words, without a shell: a
    // program that writes its arguments one per line gets them back exactly.
    void theRealDesktopStartsWithoutAShell() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString out = dir.filePath(QStringLiteral("args.txt"));
        const QString tricky = QStringLiteral("a b; touch %1/hecho $(touch %1/hecho2)").arg(dir.path());
        // The script gets the output path as $0 and the other two words as "$@". It writes to a
        // temporary name and renames it, so once the file exists it is complete.
        QVERIFY(Desktop::instance().startDetached(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("printf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\""),
             out, tricky, QStringLiteral("ñ")}));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), tricky + QStringLiteral("\nñ\n"));
        // These two files would appear if a shell had run the commands inside the argument.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("hecho"))));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("hecho2"))));
        QVERIFY(!Desktop::instance().startDetached(QStringLiteral("/no/existe/programa"), {}));
    }

    void theRealExitEndsTheEventLoopWithItsCode() {
        // Posted with a zero timer because an exit asked for before the loop runs would have no
        // effect.
        QTimer::singleShot(0, [] { Desktop::instance().exitApplication(3); });
        QCOMPARE(QCoreApplication::exec(), 3);
    }
};

QTEST_GUILESS_MAIN(TestDesktop)
#include "test_desktop.moc"
