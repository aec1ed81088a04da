#include "platform/clock.h"
#include "platform/console.h"
#include "platform/preferences.h"

#include "support/run_task.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::runTask;

class TestPreferences : public QObject {
    Q_OBJECT
private:
    // One folder serves all the tests of the run, so each test takes file names of its own; a
    // reused name would bring in another test's entries.
    QTemporaryDir m_dir;
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    // A file that cannot be opened gives an empty array, the same as an empty file.
    static QByteArray fileText(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The value in the file itself (read from a copy: QSettings caches files it has read).
    QVariant fileValue(const QString& file, const char* key) const {
        // Each read gets a new file name, copy1.ini, copy2.ini and so on, because a name used
        // twice could be answered from the QSettings cache. A missing source makes an empty copy,
        // so the result is an invalid QVariant, which callers take as "not in the file".
        static int copies = 0;
        const QString copy = path("copy") + QString::number(++copies) + QStringLiteral(".ini");
        QFile out(copy);
        if (!out.open(QIODevice::WriteOnly))
            return {};
        out.write(fileText(file));
        out.close();
        return QSettings(copy, QSettings::IniFormat).value(QString::fromLatin1(key));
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
    // QSettings splits a key at each slash into groups, so a key holding one has to be encoded on
    // its way in and decoded on its way out. The test checks both ends: the raw file must hold one
    // key without a slash, while keys() must give back the original text.
    void keysCannotWalkIntoGroups() {
        QFETCH(QString, key);
        const QString file = path("walk.ini");
        QFile::remove(file);
        {
            // The inner scope matters: the store writes what is pending when it is destroyed, and
            // only then can the raw QSettings below find the key.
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
        // Removal has to encode the key the same way as setValue, or the entry would stay in the
        // list.
        again.remove(key);
        QCOMPARE(again.keys(), QStringList());
    }

    void plainKeysAreStoredUnchanged() {
        const QString file = path("plain.ini");
        SettingsPreferences prefs(file);
        prefs.setValue(QStringLiteral("cache_carnet_2021001"), QStringLiteral("x"));
        prefs.setValue(QStringLiteral("offline_mode_enabled"), true);
        prefs.flush();
        QSettings raw(file, QSettings::IniFormat);
        QVERIFY(raw.contains(QStringLiteral("cache_carnet_2021001")));
        QVERIFY(raw.contains(QStringLiteral("offline_mode_enabled")));
    }

    void encodingKeepsCaseApartWhereTheStoreFoldsIt() {
        // With folding on, capitals are escaped too: A becomes %41, the slash %2F and Ñ, beyond
        // one byte's ASCII range, %u00D1. With folding off only the slash changes, giving
        // cache_A%2FÑ. One decodeKey has to undo the folded form without being told which mode
        // made it.
        const QString folded = SettingsPreferences::encodeKey(QStringLiteral("cache_A/Ñ"), true);
        QCOMPARE(folded, QStringLiteral("cache_%41%2F%u00D1"));
        QCOMPARE(SettingsPreferences::decodeKey(folded), QStringLiteral("cache_A/Ñ"));
        QCOMPARE(SettingsPreferences::encodeKey(QStringLiteral("cache_A/Ñ"), false),
                 QStringLiteral("cache_A%2FÑ"));
        // Compared without regard to case, plain abc and ABC would be one entry; escaping the
        // capitals makes the two encoded keys differ in more than case.
        QVERIFY(SettingsPreferences::encodeKey(QStringLiteral("abc"), true) !=
                SettingsPreferences::encodeKey(QStringLiteral("ABC"), true));
    }

    // An INI file holds no types: true and 42 come back as strings, so the typed getters have to
    // parse them. An absent key gives an empty optional, whereas text that does not parse, such as
    // Ana read as a number, throws.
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
        // The text holds characters the INI format gives a meaning to: commas separate list items,
        // quotes enclose values and a line break ends an entry. Any of them left unescaped would
        // change the value on reading.
        const QString text =
            QStringLiteral("{\"data\":{\"a\":\"x, y\"},\"timestamp\":1}\n@z ñ \"q\"");
        // This temporary store is destroyed at the end of the statement, which writes the file, so
        // the next line reads from disk and not from memory.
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
        QStringList lines;
        Console::setSink([&lines](const QString& l) { lines << l; });
        SettingsPreferences prefs(blocker + QStringLiteral("/prefs.ini"));
        // The first change is accepted, as it only touches memory; the failure shows when the
        // write is tried, and commit() is what reports it.
        prefs.setValue(QStringLiteral("k"), 1);
        try {
            runTask(prefs.commit());
            QFAIL("the commit of an unwritable file succeeded");
        } catch (const PreferencesError& e) {
            QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("acceso denegado")));
        }
        Console::setSink(nullptr);
        // One failed write gives one console line, however many callers learn of it.
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith(QStringLiteral("⚠️ No se pudo escribir")));
        // The failed change is gone, and the next changes fail as long as the file cannot be
        // written.
        QCOMPARE(prefs.value(QStringLiteral("k")), std::optional<QVariant>());
        // After a failed write setValue itself throws, for state and cache keys alike, so a caller
        // is not told that a change was kept when it cannot be.
        QVERIFY_THROWS_EXCEPTION(PreferencesError, prefs.setValue(QStringLiteral("k"), 2));
        QVERIFY_THROWS_EXCEPTION(PreferencesError,
                                 prefs.setValue(QStringLiteral("cache_notas_1"), 2));
        // Once it can, changes work again.
        QVERIFY(QFile::remove(blocker));
        // The store may go on refusing for a moment after the obstacle is gone, so the change is
        // tried again until it is accepted, for five seconds at most. The blocker was a file where
        // a folder is needed, and the final read shows that the folder has been made by then.
        QVERIFY(testsupport::waitUntil(
            [&] {
                try {
                    prefs.setValue(QStringLiteral("k"), 3);
                    return true;
                } catch (const PreferencesError&) {
                    return false;
                }
            },
            std::chrono::seconds(5)));
        runTask(prefs.commit());
        QCOMPARE(SettingsPreferences(blocker + QStringLiteral("/prefs.ini"))
                     .getInt(QStringLiteral("k")),
                 std::optional<qint64>(3));
    }

    // A change of state is on disk when commit() completes; a cache entry within about a
    // second, without any commit.
    void changesReachTheDisk() {
        const QString file = path("timing.ini");
        SettingsPreferences prefs(file);
        // The key decides how soon a change is written: this one is state, the cache_ keys below
        // may wait.
        prefs.setValue(QStringLiteral("offline_mode_enabled"), true);
        prefs.setValue(QStringLiteral("cache_carnet_7"), QStringLiteral("{}"));
        runTask(prefs.commit());
        // The file is read by a plain QSettings, which knows only text, hence the string "true"
        // and not a bool.
        QCOMPARE(fileValue(file, "offline_mode_enabled"), QVariant(QStringLiteral("true")));
        prefs.setValue(QStringLiteral("cache_notas_7"), QStringLiteral("[]"));
        prefs.remove(QStringLiteral("cache_carnet_7"));
        // No commit is asked for here; the delayed write has to carry both the new entry and the
        // removal. The limit is three times the store's own delay, which leaves room for a slow
        // machine.
        QVERIFY(testsupport::waitUntil(
            [&] {
                return fileValue(file, "cache_notas_7").isValid() &&
                       !fileValue(file, "cache_carnet_7").isValid();
            },
            std::chrono::milliseconds(3 * SettingsPreferences::cacheWriteDelayMs)));
        // The reads of the store never waited for any of it.
        QCOMPARE(prefs.getString(QStringLiteral("cache_notas_7")),
                 std::optional<QString>(QStringLiteral("[]")));
    }

    // Whatever is pending is written when the store goes away.
    void everythingIsWrittenAtTheEnd() {
        const QString file = path("end.ini");
        {
            SettingsPreferences prefs(file);
            for (int i = 0; i < 50; ++i)
                prefs.setValue(QStringLiteral("cache_carnet_%1").arg(i), QString::number(i));
            prefs.remove(QStringLiteral("cache_carnet_0"));
        }
        SettingsPreferences again(file);
        // Fifty entries are set and number 0 is removed before the scope ends, so 49 remain; a
        // removal still pending has to be written as well.
        QCOMPARE(again.keys().size(), 49);
        QCOMPARE(again.getString(QStringLiteral("cache_carnet_49")),
                 std::optional<QString>(QStringLiteral("49")));
        QVERIFY(!QFile::exists(file + QStringLiteral(".saving")));
    }

    // Writes replace the file in one step: a reader at any moment finds one whole version.
    void readersNeverSeeHalfAFile() {
        const QString file = path("whole.ini");
        SettingsPreferences prefs(file);
        // Forty values of 20001 characters make a file of some 800000, large enough for reads to
        // fall within a write. The closing bar marks the end of each value, so a value cut short
        // loses its "x|".
        const QString big(20000, QLatin1Char('x'));
        for (int i = 0; i < 40; ++i)
            prefs.setValue(QStringLiteral("cache_carnet_%1").arg(i), big + QStringLiteral("|"));
        prefs.setValue(QStringLiteral("zz_last"), QStringLiteral("fin"));
        runTask(prefs.commit());
        for (int round = 0; round < 30; ++round) {
            prefs.setValue(QStringLiteral("zz_last"), QStringLiteral("fin%1").arg(round));
            // The commit is held and not yet waited for, so the five reads below can meet the file
            // before, during or after its replacement.
            auto committed = prefs.commit();
            QByteArray text;
            for (int reads = 0; reads < 5; ++reads) {
                text = fileText(file);
                // The search text fits the old version and the new one, since "fin" begins every
                // value given to this key. Either version may be found, but it must be whole, with
                // all 40 bars.
                QVERIFY(text.contains("zz_last=fin"));
                QCOMPARE(text.count("x|"), 40);
            }
            runTask(std::move(committed));
        }
    }

    // The process killed right after the operations returned: their state is on disk.
    void stateSurvivesAKill() {
        const QString file = path("killed.ini");
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(ZINTRA_PREFS_CHILD), {QStringLiteral("state"), file});
        QVERIFY(child.waitForFinished(30000));
        // The child must have ended abnormally, yet after printing "done": that line shows its
        // operations had returned before it died, so a lost value would be the store's doing.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("done"));
        SettingsPreferences prefs(file);
        QCOMPARE(prefs.getBool(QStringLiteral("offline_mode_enabled")), std::optional<bool>(true));
        QVERIFY(prefs.getString(QStringLiteral("last_sync_timestamp")).has_value());
    }

    // The application quits: every cache entry is on disk, the removed one gone.
    void cacheSurvivesQuitting() {
        const QString file = path("quit.ini");
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(ZINTRA_PREFS_CHILD),
                    {QStringLiteral("quit"), file, QStringLiteral("25")});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("done"));
        SettingsPreferences prefs(file);
        // The child is given 25 people, each with a carnet and a notas entry, which makes 50. Less
        // the two removed ones, plus the three state keys checked below, that is 51.
        QCOMPARE(prefs.keys().size(), 51);
        QVERIFY(prefs.value(QStringLiteral("cache_carnet_P24")).has_value());
        QVERIFY(prefs.value(QStringLiteral("cache_notas_P1")).has_value());
        QVERIFY(!prefs.value(QStringLiteral("cache_notas_P0")).has_value());
        // The file itself, read by a QSettings of its own, holds every change, those made
        // just before quitting included.
        const QString copy = path("quit-copy.ini");
        // QFile::copy does not overwrite, so an earlier copy has to go first.
        QFile::remove(copy);
        QVERIFY(QFile::copy(file, copy));
        QSettings raw(copy, QSettings::IniFormat);
        QCOMPARE(raw.value(QStringLiteral("offline_mode_enabled")).toString(),
                 QStringLiteral("true"));
        QCOMPARE(raw.value(QStringLiteral("last_sync_timestamp")).toString(),
                 QStringLiteral("2026-12-16T17:59:00"));
        QCOMPARE(raw.value(QStringLiteral("ultima_campana")).toString(),
                 QStringLiteral("Campaña Otoño, 2026 ñ"));
        QVERIFY(!raw.contains(QStringLiteral("cache_carnet_P1")));
        QVERIFY(!raw.contains(QStringLiteral("cache_notas_P0")));
        // Each list has its own gap: carnet lacks P1 and notas lacks P0, the two entries removed
        // by the child.
        for (int i = 0; i < 25; ++i) {
            if (i != 1)
                QVERIFY2(raw.contains(QStringLiteral("cache_carnet_P%1").arg(i)),
                         qPrintable(QString::number(i)));
            if (i != 0)
                QVERIFY2(raw.contains(QStringLiteral("cache_notas_P%1").arg(i)),
                         qPrintable(QString::number(i)));
        }
        QVERIFY(!QFile::exists(file + QStringLiteral(".saving")));
    }

    // Quitting hands the changes to the writer thread; flush() then finds them written, or
    // writes what came after, whether a write was under way at quitting or not.
    void startFlushThenFlushWritesEverything_data() {
        QTest::addColumn<bool>("writeUnderWay");
        QTest::newRow("idle writer") << false;
        QTest::newRow("a write under way") << true;
    }
    void startFlushThenFlushWritesEverything() {
        QFETCH(bool, writeUnderWay);
        const QString file = path(writeUnderWay ? "handed-busy.ini" : "handed-idle.ini");
        {
            SettingsPreferences prefs(file);
            const QString big(200000, QLatin1Char('y'));
            // Twenty values of 200000 characters, about four million in all, keep the writer busy
            // long enough for the later changes to arrive while it works.
            for (int i = 0; i < 20; ++i)
                prefs.setValue(QStringLiteral("cache_carnet_%1").arg(i), big);
            if (writeUnderWay)
                prefs.startFlush(); // the big file is being written
            prefs.setValue(QStringLiteral("offline_mode_enabled"), true);
            prefs.remove(QStringLiteral("cache_carnet_0"));
            prefs.startFlush();
            // Set after the hand-over, so startFlush() may not have included it; flush() has to
            // notice the newer change and write again before it returns.
            prefs.setValue(QStringLiteral("after"), QStringLiteral("handed"));
            prefs.flush();
            QCOMPARE(fileValue(file, "offline_mode_enabled"), QVariant(QStringLiteral("true")));
            QCOMPARE(fileValue(file, "after"), QVariant(QStringLiteral("handed")));
            QVERIFY(!fileValue(file, "cache_carnet_0").isValid());
            QCOMPARE(fileValue(file, "cache_carnet_19").toString().size(), big.size());
            // Nothing asks for this one to be written, so it is left to the destructor, and the
            // check after the scope shows that an earlier flush() does not stop the final write.
            prefs.setValue(QStringLiteral("zz_after_flush"), 1);
        }
        QCOMPARE(fileValue(file, "zz_after_flush"), QVariant(QStringLiteral("1")));
    }

    void malformedFileIsAnErrorUntilRepaired() {
        const QString file = path("broken.ini");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("\x01\xff[[[\nk\n=x\n[sec\n");
        f.close();
        SettingsPreferences prefs(file);
        QVERIFY_THROWS_EXCEPTION(PreferencesError, prefs.value(QStringLiteral("k")));
        // The same store object is used after the repair: a failed read must not be remembered, so
        // the next getter reads the file again.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("k=1\n");
        f.close();
        QCOMPARE(prefs.getInt(QStringLiteral("k")), std::optional<qint64>(1));
    }

    // At start-up an unreadable file is renamed, not deleted, so its bytes can still be recovered,
    // and the store goes on empty. Compare the test above, where without readAhead() the same kind
    // of damage makes the getters throw.
    void unreadableFileIsSetAsideAtStartUp() {
        const QString file = path("aside.ini");
        const QByteArray damaged("\x01\xff[[[\nsecreto\n=x\n[sec\n");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(damaged);
        f.close();
        // The fixed time makes the new name predictable: 10 March 2026 at 09:05:07 gives the
        // ending 20260310-090507.
        FakeClock clock(QDateTime(QDate(2026, 3, 10), QTime(9, 5, 7)));
        Clock::setInstance(&clock);
        QStringList lines;
        Console::setSink([&lines](const QString& l) { lines << l; });
        {
            SettingsPreferences prefs(file);
            prefs.readAhead();
            Clock::setInstance(nullptr);
            // The application goes on with empty preferences that work.
            QCOMPARE(prefs.keys(), QStringList());
            Console::setSink(nullptr);
            const QString aside = file + QStringLiteral(".unreadable-20260310-090507");
            QVERIFY(!QFile::exists(file));
            QCOMPARE(fileText(aside), damaged);
            QCOMPARE(lines.size(), 1);
            QVERIFY(lines.first().contains(QStringLiteral("aside.ini.unreadable-20260310-090507")));
            // The console line may name the file but must not quote its content, which can be
            // personal data.
            QVERIFY(!lines.first().contains(QStringLiteral("secreto")));
            prefs.setValue(QStringLiteral("k"), 1);
            QCOMPARE(prefs.getInt(QStringLiteral("k")), std::optional<qint64>(1));
        }
        QCOMPARE(fileValue(file, "k"), QVariant(QStringLiteral("1")));

        // A readable file is read as it is, with what it holds; no file at all is left absent.
        {
            SettingsPreferences prefs(file);
            prefs.readAhead();
            QCOMPARE(prefs.getInt(QStringLiteral("k")), std::optional<qint64>(1));
        }
        QVERIFY(!QFile::exists(file + QStringLiteral(".unreadable-20260310-090507-2")));
        {
            SettingsPreferences prefs(path("none.ini"));
            prefs.readAhead();
            QCOMPARE(prefs.keys(), QStringList());
        }
        // Reading ahead and closing without a change must not create an empty file.
        QVERIFY(!QFile::exists(path("none.ini")));
    }

    // The start-up read is the only read: the writer's first write starts from it (an entry
    // put into the file by someone else afterwards is not read back in).
    void startUpReadServesTheWriterToo() {
        const QString file = path("once.ini");
        {
            // The scope makes QSettings write its entry before the store reads the file.
            QSettings seed(file, QSettings::IniFormat);
            seed.setValue(QStringLiteral("kept"), QStringLiteral("yes"));
        }
        SettingsPreferences prefs(file);
        prefs.readAhead();
        QCOMPARE(prefs.getString(QStringLiteral("kept")), std::optional<QString>(QStringLiteral("yes")));
        {
            QSettings other(file, QSettings::IniFormat);
            other.setValue(QStringLiteral("later"), QStringLiteral("outside"));
        }
        // The write puts down the store's own picture of the file, taken at readAhead(), plus this
        // change. The key "later" is not in that picture, so it disappears from the file, which
        // the last check confirms.
        prefs.setValue(QStringLiteral("mine"), 2);
        prefs.flush();
        QCOMPARE(fileValue(file, "kept"), QVariant(QStringLiteral("yes")));
        QCOMPARE(fileValue(file, "mine"), QVariant(QStringLiteral("2")));
        QVERIFY(!fileValue(file, "later").isValid());
    }

    // The in-memory store has to answer like the one on file, with slashes in keys kept and
    // missing keys empty. Once set to fail, reading, writing, removing and listing all throw
    // PreferencesError.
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
        // The fake lives on this function's stack, so it must be withdrawn before the function
        // returns; a null pointer brings back the store on file.
        Preferences::setInstance(nullptr);
        QVERIFY(dynamic_cast<SettingsPreferences*>(&Preferences::instance()));
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "test_preferences.moc"
