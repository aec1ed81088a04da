// Kill test: a child process saving notes (insert, upload, mark) is killed with SIGKILL at
// random moments. After each kill the file passes SQLite's integrity check and every note
// whose insert had returned is still there; at the end one more child uploads what is left.
//
// CI runs 12 kills; ZINTRA_KILL_ROUNDS sets another number (e.g. 200 for a long run) and
// ZINTRA_KILL_SEED the random seed.

#include "standin_backend.h"
#include "support/sqlite_fixture.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <csignal>

class TestSyncKill : public QObject {
    Q_OBJECT

    StandinBackend backend;
    std::string token;

    // Starts a child saving `count` notes on `path`.
    void startChild(QProcess& child, const QString& path, int count) {
        child.setProgram(QStringLiteral(ZINTRA_KILL_CHILD));
        child.setArguments({path, QString::fromStdString(backend.baseUrl()),
                            QString::fromStdString(token), QString::number(count)});
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start();
    }

    // The next line the child wrote; empty when it ended first.
    static QString nextLine(QProcess& child) {
        while (!child.canReadLine()) {
            if (child.state() == QProcess::NotRunning)
                return {};
            child.waitForReadyRead(50);
        }
        return QString::fromUtf8(child.readLine()).trimmed();
    }

private slots:
    void initTestCase() {
        backend.start();
        backend.setRecording(false);
        backend.api().addDemoUsers();
        token = backend.api().issueToken("medico");
    }
    void cleanupTestCase() { backend.stop(); }

    void killedAtRandomMoments() {
        const int rounds = qEnvironmentVariableIsSet("ZINTRA_KILL_ROUNDS")
                               ? qEnvironmentVariableIntValue("ZINTRA_KILL_ROUNDS")
                               : 12;
        const quint32 seed = qEnvironmentVariableIsSet("ZINTRA_KILL_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("ZINTRA_KILL_SEED"))
                                 : QRandomGenerator::global()->generate();
        qInfo("Kill test: %d rounds, seed %u", rounds, seed);
        QRandomGenerator random(seed);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("zintra_carnets.sqlite"));

        QSet<QString> inserted;
        for (int round = 0; round < rounds; ++round) {
            QProcess child;
            startChild(child, path, 1000);
            QVERIFY(child.waitForStarted());
            // Kill after a random number of reported lines, then a random moment more (the
            // child is then anywhere in an insert, an upload or a mark).
            const int lines = int(random.bounded(1, 30));
            for (int i = 0; i < lines; ++i) {
                const QString line = nextLine(child);
                QVERIFY2(!line.isEmpty() && !line.startsWith(QLatin1String("error")),
                         qPrintable(QStringLiteral("round %1: %2").arg(round).arg(line)));
                if (line.startsWith(QLatin1String("inserted ")))
                    inserted.insert(line.mid(9));
            }
            QThread::usleep(random.bounded(3000u));
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished());
            // A line written just before the kill still counts.
            while (child.canReadLine()) {
                const QString line = QString::fromUtf8(child.readLine()).trimmed();
                if (line.startsWith(QLatin1String("inserted ")))
                    inserted.insert(line.mid(9));
            }

            QCOMPARE(sqlitefixture::rows(path, QStringLiteral("PRAGMA integrity_check;")),
                     QList<QStringList>({{QStringLiteral("ok")}}));
            QSet<QString> present;
            for (const QStringList& row :
                 sqlitefixture::rows(path, QStringLiteral("SELECT id FROM notes;")))
                present.insert(row.first());
            const QSet<QString> missing = inserted - present;
            QVERIFY2(missing.isEmpty(),
                     qPrintable(QStringLiteral("round %1 lost notes: %2")
                                    .arg(round)
                                    .arg(QStringList(missing.values()).join(", "))));
        }

        // A last child uploads what the killed ones left pending.
        QProcess last;
        startChild(last, path, 0);
        QVERIFY(last.waitForFinished(60000));
        QCOMPARE(last.exitCode(), 0);
        const QList<QStringList> pending =
            sqlitefixture::rows(path, QStringLiteral("SELECT id FROM notes WHERE synced = 0;"));
        QVERIFY2(pending.isEmpty(), qPrintable(QString::number(pending.size())));
        for (const QString& id : inserted) {
            bool held = false;
            for (int i = 0; i < 30 && !held; ++i)
                for (const auto& note : backend.api().notes("K" + std::to_string(i)))
                    held = held || note["id"] == "nota_local_" + id.toStdString();
            QVERIFY2(held, qPrintable(id));
        }
    }
};

QTEST_GUILESS_MAIN(TestSyncKill)
#include "test_sync_kill.moc"
