/*
 * Checks how settings are read from an ini file and what takes their place when the file is
 * missing, malformed or holds unusable values. Each loading test passes a path in one temporary
 * folder to AppSettings::load, then compares the fields and the console lines caught in m_lines. A
 * good file gives no line, and a bad one gives a single line however many values were refused.
 */
#include "platform/app_settings.h"
#include "platform/console.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestAppSettings : public QObject {
    Q_OBJECT
private:
    // Lives as long as the test object, so the tests share it; write() reuses one file name in it.
    QTemporaryDir m_dir;
    QStringList m_lines;

    // Truncates first, so nothing of an earlier test's file remains. The QFile closes on return,
    // which puts the content on disk before load() reads it. An empty path means the file could
    // not be opened.
    QString write(const QByteArray& content) {
        const QString file = m_dir.filePath(QStringLiteral("settings.ini"));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        f.write(content);
        return file;
    }

private slots:
    // Runs before every data row as well, so each line count starts from zero.
    void init() {
        m_lines.clear();
        Console::setSink([this](const QString& line) { m_lines << line; });
    }
    void cleanup() { Console::setSink(nullptr); }

    void defaults() {
        QCOMPARE(AppSettings::defaultOfflineHashSuffix().size(), 13);
        QVERIFY(!AppSettings::defaultBaseUrl().endsWith(QLatin1Char('/')));
        QVERIFY(AppSettings::defaultFilePath().endsWith(
            QStringLiteral("/Velmor/ZINTRA BRENCA/settings.ini")));
    }

    void readsTheThreeKeys() {
        // Both trailing slashes of the address go, and the quotes keep the comma and the space
        // inside one value.
        const QString file = write("baseUrl=https://backend.example/api//\n"
                                   "supervisorKey=\"clave, secreta\"\n"
                                   "offlineHashSuffix=ABCDEFGHIJKLM\n");
        const AppSettings s = AppSettings::load(file);
        QCOMPARE(s.baseUrl, QStringLiteral("https://backend.example/api"));
        QCOMPARE(s.supervisorKey, QStringLiteral("clave, secreta"));
        QCOMPARE(s.offlineHashSuffix, QStringLiteral("ABCDEFGHIJKLM"));
        QCOMPARE(m_lines, QStringList());
    }

    // A true flag expects the default. A false baseUrlDefault expects the local address without
    // its slash, while a false suffixDefault only leaves the suffix unchecked.
    void fallsBackToDefaultsWithOneLine_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::addColumn<bool>("baseUrlDefault");
        QTest::addColumn<bool>("suffixDefault");
        QTest::newRow("missing file") << QByteArray() << true << true;
        QTest::newRow("malformed file")
            << QByteArray("\x01\xff[[[\nbaseUrl\n=x\n[sec\n") << true << true;
        QTest::newRow("plain http to a remote host")
            << QByteArray("baseUrl=http://backend.example\n") << true << false;
        QTest::newRow("not an address") << QByteArray("baseUrl=no es una url\n") << true << false;
        QTest::newRow("suffix of the wrong length")
            << QByteArray("baseUrl=http://127.0.0.1:8080/\nofflineHashSuffix=corto\n") << false
            << true;
        QTest::newRow("unquoted comma")
            << QByteArray("offlineHashSuffix=abcdef,ghijk\n") << true << true;
    }
    void fallsBackToDefaultsWithOneLine() {
        QFETCH(QByteArray, content);
        QFETCH(bool, baseUrlDefault);
        QFETCH(bool, suffixDefault);
        const QString file =
            content.isEmpty() ? m_dir.filePath(QStringLiteral("none.ini")) : write(content);
        const AppSettings s = AppSettings::load(file);
        if (baseUrlDefault)
            QCOMPARE(s.baseUrl, AppSettings::defaultBaseUrl());
        else
            QCOMPARE(s.baseUrl, QStringLiteral("http://127.0.0.1:8080"));
        if (suffixDefault)
            QCOMPARE(s.offlineHashSuffix, AppSettings::defaultOfflineHashSuffix());
        QVERIFY(s.supervisorKey.isEmpty());
        QCOMPARE(m_lines.size(), 1);
    }

    // The suffix and the address are both unusable here, so a line is sure to be written and the
    // key's absence from it means something. Searching for the start of the key also catches a
    // shortened print.
    void supervisorKeyIsNeverLogged() {
        const QString file =
            write("supervisorKey=s3cr3t-valor\nofflineHashSuffix=x\nbaseUrl=ftp://h\n");
        const AppSettings s = AppSettings::load(file);
        QCOMPARE(s.supervisorKey, QStringLiteral("s3cr3t-valor"));
        QCOMPARE(m_lines.size(), 1);
        QVERIFY(!m_lines.first().contains(QStringLiteral("s3cr3t")));
        QVERIFY(m_lines.first().contains(QStringLiteral("baseUrl")));
    }

    void currentCanBeSet() {
        AppSettings mine{QStringLiteral("http://127.0.0.1:1"), QStringLiteral("k"),
                         QStringLiteral("1234567890123")};
        AppSettings::setCurrent(mine);
        QCOMPARE(AppSettings::current().baseUrl, mine.baseUrl);
        QCOMPARE(AppSettings::current().supervisorKey, mine.supervisorKey);
    }
};

QTEST_GUILESS_MAIN(TestAppSettings)
#include "test_app_settings.moc"
