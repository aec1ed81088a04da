#include "platform/clock.h"
#include "platform/console.h"
#include "platform/folders.h"
#include "support/run_task.h"
#include "utils/sync_logger.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::runTask;

class TestSyncLogger : public QObject {
    Q_OBJECT

    FakeClock* clock = nullptr;
    QStringList console;

private slots:
    // Stored lines outlive a test, so they are cleared here. The sink goes in last, with the list
    // already empty, so a test sees only its own lines.
    void init() {
        clock = new FakeClock(QDateTime(QDate(2026, 3, 10), QTime(9, 5, 3, 7)));
        Clock::setInstance(clock);
        SyncLogger::clear();
        console.clear();
        Console::setSink([this](const QString& line) { console.append(line); });
    }
    void cleanup() {
        // The sink holds a pointer to this object, and Clock one to the fake clock. Both are taken
        // out before the clock is deleted.
        Console::setSink(nullptr);
        Folders::setOverride(Folders::Kind::Documents, {});
        Clock::setInstance(nullptr);
        delete clock;
    }

    void linesCarryTheTimeOfDay() {
        QCOMPARE(SyncLogger::getAllLogs(), QString());
        SyncLogger::log(QStringLiteral("[CARNET] Status HTTP: 401"));
        // Moving the clock between the calls shows that a line keeps the time at which it was
        // logged: the first still reads 09:05:03.007 when the text is fetched at 17:00.
        clock->setNow(QDateTime(QDate(2026, 3, 10), QTime(17, 0, 0, 0)));
        SyncLogger::log(QStringLiteral("segunda"));
        QCOMPARE(
            SyncLogger::getAllLogs(),
            QStringLiteral("[09:05:03.007] [CARNET] Status HTTP: 401\n[17:00:00.000] segunda"));
        QCOMPARE(console, (QStringList{QStringLiteral("[09:05:03.007] [CARNET] Status HTTP: 401"),
                                       QStringLiteral("[17:00:00.000] segunda")}));
        SyncLogger::clear();
        QCOMPARE(SyncLogger::getAllLogs(), QString());
    }

    void oldestLinesGoBeyondTheCap() {
        // Two lines over the cap push out the two oldest, "0" and "1", so the first one left is
        // "2".
        for (int i = 0; i < SyncLogger::maxLines + 2; ++i)
            SyncLogger::log(QString::number(i));
        // The size check also rules out a trailing newline, which would add an empty last entry.
        const QStringList lines = SyncLogger::getAllLogs().split('\n');
        QCOMPARE(lines.size(), SyncLogger::maxLines);
        QCOMPARE(lines.first(), QStringLiteral("[09:05:03.007] 2"));
    }

    void savedFile_data() {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("body");
        QTest::newRow("empty trace") << QStringList() << QString();
        QTest::newRow("two lines") << QStringList{"uno", "dos ñ"}
                                   << QStringLiteral("[09:05:03.007] uno\n[09:05:03.007] dos ñ");
    }
    void savedFile() {
        QFETCH(QStringList, messages);
        QFETCH(QString, body);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Folders::setOverride(Folders::Kind::Documents, dir.path());
        for (const QString& m : messages)
            SyncLogger::log(m);
        const QString expectedPath = dir.path() + QStringLiteral("/sync_log_20260310_090503.txt");
        // A file of that name already exists. Its text must be replaced: the comparison of the
        // whole content fails if the log is appended to it.
        QFile stale(expectedPath);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("contenido anterior, más largo que nada de lo que sigue .................");
        stale.close();

        QCOMPARE(runTask(SyncLogger::saveToFile()), std::optional<QString>(expectedPath));
        QFile file(expectedPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString eq(80, '=');
        const QString expected = eq + "\nZINTRA CARNETS - LOG DE SINCRONIZACIÓN\n" +
                                 "Generado: 2026-03-10 09:05:03\n" + eq + "\n\n" + body + "\n\n" +
                                 eq + "\nFIN DEL LOG\n" + eq + "\n";
        QCOMPARE(QString::fromUtf8(file.readAll()), expected);
    }

    void unwritableFolderGivesNone() {
        QTemporaryDir dir;
        // Neither level of this path exists, and saving is expected to fail rather than create
        // them.
        Folders::setOverride(Folders::Kind::Documents, dir.path() + QStringLiteral("/no/existe"));
        QCOMPARE(runTask(SyncLogger::saveToFile()), std::nullopt);
        // The size is checked first because first() needs a non-empty list. The error line starts
        // with its own text, without the time prefix of logged lines.
        QCOMPARE(console.size(), 1);
        QVERIFY(console.first().startsWith(QStringLiteral("Error guardando log: ")));
    }
};

QTEST_GUILESS_MAIN(TestSyncLogger)
#include "test_sync_logger.moc"
