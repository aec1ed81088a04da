#include "platform/clock.h"
#include "platform/console.h"
#include "platform/preferences.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TestPreferences : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    static QByteArray fileText(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void keysCannotWalkIntoGroups_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("slash, backslash, percent") << QStringLiteral("cache_carnet_a/b\\c%d");
        QTest::newRow("leading and doubled slashes") << QStringLiteral("cache_notas_//x/");
        QTest::newRow("encoded-looking text") << QStringLiteral("cache_carnet_%2F%25");
        QTest::newRow("blank and non-ASCII") << QStringLiteral("cache_carnet_ Ñu ñ=;");
        QTest::newRow("group-like prefix") << QStringLiteral("General/x");
    }
    void keysCannotWalkIntoGroups() {
        QFETCH(QString, key);
        const QString file = path("walk.ini");
        QFile::remove(file);
        {
            SettingsPreferences prefs(file);
            prefs.setValue(key, QStringLiteral("valor"));
            QCOMPARE(prefs.getString(key), std::optional<QString>(QStringLiteral("valor")));
            QCOMPARE(prefs.keys(), QStringList{key});
        }
        // A fresh store on the file sees one top-level key and no group.
        QSettings raw(file, QSettings::IniFormat);
        QCOMPARE(raw.childGroups(), QStringList());
        QCOMPARE(raw.allKeys().size(), 1);
        QVERIFY(!raw.allKeys().first().contains(QLatin1Char('/')));
        SettingsPreferences again(file);
        QCOMPARE(again.keys(), QStringList{key});
        QCOMPARE(again.getString(key), std::optional<QString>(QStringLiteral("valor")));
        again.remove(key);
        QCOMPARE(again.keys(), QStringList());
    }

    void plainKeysAreStoredUnchanged() {
        const QString file = path("plain.ini");
        SettingsPreferences prefs(file);
        prefs.setValue(QStringLiteral("cache_carnet_2021001"), QStringLiteral("x"));
        prefs.setValue(QStringLiteral("offline_mode_enabled"), true);
        QSettings raw(file, QSettings::IniFormat);
        QVERIFY(raw.contains(QStringLiteral("cache_carnet_2021001")));
        QVERIFY(raw.contains(QStringLiteral("offline_mode_enabled")));
    }

    void encodingKeepsCaseApartWhereTheStoreFoldsIt() {
        const QString folded = SettingsPreferences::encodeKey(QStringLiteral("cache_A/Ñ"), true);
        QCOMPARE(folded, QStringLiteral("cache_%41%2F%u00D1"));
        QCOMPARE(SettingsPreferences::decodeKey(folded), QStringLiteral("cache_A/Ñ"));
        QCOMPARE(SettingsPreferences::encodeKey(QStringLiteral("cache_A/Ñ"), false),
                 QStringLiteral("cache_A%2FÑ"));
        QVERIFY(SettingsPreferences::encodeKey(QStringLiteral("abc"), true) !=
                SettingsPreferences::encodeKey(QStringLiteral("ABC"), true));
    }

    void valuesReadBackFromTheFileAsText() {
        const QString file = path("typed.ini");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[General]\nflag=true\noff=false\ncount=42\nname=Ana\n");
        f.close();
        SettingsPreferences prefs(file);
        QCOMPARE(prefs.getBool(QStringLiteral("flag")), std::optional<bool>(true));
        QCOMPARE(prefs.getBool(QStringLiteral("off")), std::optional<bool>(false));
        QCOMPARE(prefs.getInt(QStringLiteral("count")), std::optional<qint64>(42));
        QCOMPARE(prefs.getString(QStringLiteral("name")),
                 std::optional<QString>(QStringLiteral("Ana")));
        QCOMPARE(prefs.getBool(QStringLiteral("missing")), std::optional<bool>());
        QVERIFY_THROWS_EXCEPTION(PreferencesError, prefs.getBool(QStringLiteral("name")));
        QVERIFY_THROWS_EXCEPTION(PreferencesError, prefs.getInt(QStringLiteral("name")));
    }

    void textRoundTripsExactly() {
        const QString file = path("text.ini");
        const QString text =
            QStringLiteral("{\"data\":{\"a\":\"x, y\"},\"timestamp\":1}\n@z ñ \"q\"");
        SettingsPreferences(file).setValue(QStringLiteral("k"), text);
        QCOMPARE(SettingsPreferences(file).getString(QStringLiteral("k")),
                 std::optional<QString>(text));
    }

    void unwritableFileIsAnError() {
        // The file's folder is a plain file, so nothing can be written under it.
        const QString blocker = path("blocker");
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        SettingsPreferences prefs(blocker + QStringLiteral("/prefs.ini"));
        QVERIFY_THROWS_EXCEPTION(PreferencesError, prefs.setValue(QStringLiteral("k"), 1));
    }

    void malformedFileIsAnErrorUntilRepaired() {
        const QString file = path("broken.ini");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("\x01\xff[[[\nk\n=x\n[sec\n");
        f.close();
        SettingsPreferences prefs(file);
        QVERIFY_THROWS_EXCEPTION(PreferencesError, prefs.value(QStringLiteral("k")));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("k=1\n");
        f.close();
        QCOMPARE(prefs.getInt(QStringLiteral("k")), std::optional<qint64>(1));
    }

    void unreadableFileIsSetAsideAtStartUp() {
        const QString file = path("aside.ini");
        const QByteArray damaged("\x01\xff[[[\nsecreto\n=x\n[sec\n");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(damaged);
        f.close();
        FakeClock clock(QDateTime(QDate(2026, 3, 10), QTime(9, 5, 7)));
        Clock::setInstance(&clock);
        QStringList lines;
        Console::setSink([&lines](const QString& l) { lines << l; });
        const QString aside = SettingsPreferences::setAsideIfUnreadable(file);
        Console::setSink(nullptr);
        Clock::setInstance(nullptr);

        QCOMPARE(aside, file + QStringLiteral(".unreadable-20260310-090507"));
        QVERIFY(!QFile::exists(file));
        QCOMPARE(fileText(aside), damaged);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().contains(QStringLiteral("aside.ini.unreadable-20260310-090507")));
        QVERIFY(!lines.first().contains(QStringLiteral("secreto")));
        // The application goes on with empty preferences that work.
        SettingsPreferences prefs(file);
        QCOMPARE(prefs.keys(), QStringList());
        prefs.setValue(QStringLiteral("k"), 1);
        QCOMPARE(prefs.getInt(QStringLiteral("k")), std::optional<qint64>(1));

        // A readable file, and no file at all, are left as they are.
        QCOMPARE(SettingsPreferences::setAsideIfUnreadable(file), QString());
        QCOMPARE(prefs.getInt(QStringLiteral("k")), std::optional<qint64>(1));
        QCOMPARE(SettingsPreferences::setAsideIfUnreadable(path("none.ini")), QString());
        QVERIFY(!QFile::exists(path("none.ini")));
    }

    void memoryPreferences() {
        MemoryPreferences prefs;
        prefs.setValue(QStringLiteral("a/b"), true);
        prefs.setValue(QStringLiteral("n"), 7);
        QCOMPARE(prefs.getBool(QStringLiteral("a/b")), std::optional<bool>(true));
        QCOMPARE(prefs.getInt(QStringLiteral("n")), std::optional<qint64>(7));
        QCOMPARE(prefs.keys(), (QStringList{QStringLiteral("a/b"), QStringLiteral("n")}));
        prefs.remove(QStringLiteral("n"));
        QCOMPARE(prefs.value(QStringLiteral("n")), std::optional<QVariant>());
        prefs.setFailing(true);
        QVERIFY_THROWS_EXCEPTION(PreferencesError, prefs.value(QStringLiteral("a/b")));
        QVERIFY_THROWS_EXCEPTION(PreferencesError, prefs.setValue(QStringLiteral("x"), 1));
        QVERIFY_THROWS_EXCEPTION(PreferencesError, prefs.remove(QStringLiteral("x")));
        QVERIFY_THROWS_EXCEPTION(PreferencesError, prefs.keys());
    }

    void instanceCanBeReplaced() {
        MemoryPreferences fake;
        Preferences::setInstance(&fake);
        QCOMPARE(&Preferences::instance(), static_cast<Preferences*>(&fake));
        Preferences::setInstance(nullptr);
        QVERIFY(dynamic_cast<SettingsPreferences*>(&Preferences::instance()));
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "test_preferences.moc"
