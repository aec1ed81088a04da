// scripts/demo-settings, which ./scripts/run uses to point the application at the stand-in
// backend: the settings file it leaves behind, read back the way the application reads it.
#include "platform/app_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString kBaseUrl = QStringLiteral("http://127.0.0.1:4567");

QString runScript(const QString& settings) {
    QProcess script;
    script.start(QStringLiteral(ZINTRA_DEMO_SETTINGS), {settings, kBaseUrl});
    if (!script.waitForFinished(30000) || script.exitStatus() != QProcess::NormalExit ||
        script.exitCode() != 0)
        return QString::fromUtf8(script.readAllStandardError()) + QStringLiteral(" (failed)");
    return QString();
}
} // namespace

class TestDemoSettings : public QObject {
    Q_OBJECT

private slots:
    // A newcomer can try "Editar" on a local note with the stand-in's demo key; a key the
    // user set is never replaced, and nothing else in the file changes.
    void writesTheAddressAndTheDemoKeyWhenNoneIsSet_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("key");
        QTest::newRow("no file") << QString()
                                 << "[General]\nbaseUrl=%1\nsupervisorKey=supervisor123\n"
                                 << "supervisor123";
        QTest::newRow("a key of its own")
            << "[General]\nbaseUrl=https://old.example\nsupervisorKey=Propia42\n[Otra]\nk=1\n"
            << "[General]\nbaseUrl=%1\nsupervisorKey=Propia42\n[Otra]\nk=1\n"
            << "Propia42";
        QTest::newRow("a key only in another section")
            << "[Otra]\nsupervisorKey=zz\n[General]\nofflineHashSuffix=abcdefghijklm\n"
            << "[Otra]\nsupervisorKey=zz\n[General]\nofflineHashSuffix=abcdefghijklm\n"
               "baseUrl=%1\nsupervisorKey=supervisor123\n"
            << "supervisor123";
        QTest::newRow("a key above any section") << "supervisorKey=Arriba7\n"
                                                 << "[General]\nbaseUrl=%1\nsupervisorKey=Arriba7\n"
                                                 << "Arriba7";
    }
    void writesTheAddressAndTheDemoKeyWhenNoneIsSet() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, key);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("Velmor/ZINTRA BRENCA/settings.ini"));
        if (!before.isNull()) {
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(before.toUtf8());
        }
        const QString failure = runScript(path);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), after.arg(kBaseUrl));
        const AppSettings settings = AppSettings::load(path);
        QCOMPARE(settings.baseUrl, kBaseUrl);
        QCOMPARE(settings.supervisorKey, key);
        // Replaced in one step: no temporary file is left beside it.
        QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("settings.ini")});
    }
};

QTEST_GUILESS_MAIN(TestDemoSettings)
#include "test_demo_settings.moc"
