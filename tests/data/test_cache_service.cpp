/*
 * Checks how CacheService keeps student cards and note lists as text entries in a preferences
 * store: their format, fifteen-minute life, size cap, removal and behaviour when the store fails.
 * init() installs a hand-driven clock, an in-memory store and a console sink, and QtTest runs it
 * before each test function and data row, so cases share no entries. Tests save through the
 * service or plant raw text in the store, move the clock, then judge by the value returned, what
 * the store holds and the lines printed. Two tests swap in another store, and put the in-memory
 * one back before theirs goes out of scope.
 */
#include "data/cache_service.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/preferences.h"
#include "support/run_task.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace std::chrono_literals;
using testsupport::runTask;

namespace {

// A store whose every operation fails, as a broken settings file would.
class FailingPreferences final : public Preferences {
public:
    std::optional<QVariant> value(const QString&) const override { fail(); }
    void setValue(const QString&, const QVariant&) override { fail(); }
    void remove(const QString&) override { fail(); }
    QStringList keys() const override { fail(); }

private:
    // Being [[noreturn]] lets value() and keys() call this without a return statement of their
    // own. The message text matters: storeFailureNeverReachesTheCaller expects each printed line
    // to end with it.
    [[noreturn]] static void fail() { throw PreferencesError("almacén no disponible"); }
};

// The insertion order counts, because entryFormat compares the stored text character by character.
// Adding, moving or renaming a field here means changing the literal there too.
OJson sampleCard() {
    OJson card = OJson::object();
    card["matricula"] = "123";
    card["nombreCompleto"] = "Ana Pérez";
    card["edad"] = 21;
    card["id"] = "carnet:123";
    return card;
}

QList<NoteData> sampleNotes() {
    OJson first = {{"departamento", "Consultorio médico"}, {"cuerpo", "Revisión"}};
    OJson second = {{"departamento", "Otra"}, {"cuerpo", "Seguimiento"}};
    return {first, second};
}

} // namespace

class TestCacheService : public QObject {
    Q_OBJECT

private:
    // Set by init() and deleted by cleanup(); the service reaches the same objects through the
    // installed instances, so moving this clock ages the entries it reads.
    FakeClock* clock = nullptr;
    MemoryPreferences* prefs = nullptr;
    // Console lines in the order printed. Tests clear it just before the step they judge, so that
    // counts and first() refer to that step alone.
    QStringList lines;

    // Reads the in-memory store directly, past the service, so looking at an entry can neither
    // expire it nor print a line. An absent key gives nullopt, which differs from an entry holding
    // empty text.
    std::optional<QString> stored(const QString& key) const {
        const auto v = prefs->value(key);
        return v ? std::optional<QString>(v->toString()) : std::nullopt;
    }

private slots:
    void init() {
        clock = new FakeClock(QDateTime(QDate(2026, 3, 10), QTime(9, 0)));
        prefs = new MemoryPreferences;
        Clock::setInstance(clock);
        Preferences::setInstance(prefs);
        lines.clear();
        Console::setSink([this](const QString& line) { lines.append(line); });
    }

    // The sink and instances are detached before the objects are deleted, so nothing installed
    // points at freed memory between two tests.
    void cleanup() {
        Console::setSink(nullptr);
        Preferences::setInstance(nullptr);
        Clock::setInstance(nullptr);
        delete prefs;
        delete clock;
    }

    void entryFormat() {
        // The fake clock moves only when told to, so this is exactly the stamp the save will
        // write.
        const qint64 savedAt = clock->nowMs();
        runTask(CacheService::saveCarnet(QStringLiteral("123"), sampleCard()));
        const auto text = stored(QStringLiteral("cache_carnet_123"));
        QVERIFY(text);
        // "data" first, then the millisecond stamp, in one entry.
        QCOMPARE(*text, QStringLiteral("{\"data\":{\"matricula\":\"123\",\"nombreCompleto\":"
                                       "\"Ana Pérez\",\"edad\":21,\"id\":\"carnet:123\"},"
                                       "\"timestamp\":%1}")
                            .arg(savedAt));
        QVERIFY(lines.contains(QStringLiteral("✅ Carnet guardado en caché para 123")));

        // A later save replaces the entry as a whole.
        OJson other = OJson::object();
        // This card lacks three of the first one's fields. Reading back exactly this object shows
        // that the save did not merge it into the older entry.
        other["matricula"] = "123";
        runTask(CacheService::saveCarnet(QStringLiteral("123"), other));
        QCOMPARE(runTask(CacheService::getCarnet(QStringLiteral("123"))), other);
    }

    void expiry_data() {
        QTest::addColumn<bool>("notes");
        // Age is the clock at reading minus the clock at saving. The limit is inclusive: 900'000
        // ms (15 × 60 × 1000) is still served and 900'001 is not. A negative age, from a clock set
        // back an hour, counts as fresh.
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("served");
        for (const bool notes : {false, true}) {
            const char* kind = notes ? "notes" : "card";
            QTest::addRow("%s 14:59.999 served", kind) << notes << qint64(899'999) << true;
            QTest::addRow("%s exactly 15 min served", kind) << notes << qint64(900'000) << true;
            QTest::addRow("%s 15 min + 1 ms expired", kind) << notes << qint64(900'001) << false;
            QTest::addRow("%s clock set back served", kind) << notes << qint64(-3'600'000) << true;
        }
    }

    void expiry() {
        QFETCH(bool, notes);
        QFETCH(qint64, ageMs);
        QFETCH(bool, served);
        const QString key =
            (notes ? QStringLiteral("cache_notas_") : QStringLiteral("cache_carnet_")) +
            QStringLiteral("A-7");
        const QDateTime start = clock->now();
        if (notes)
            runTask(CacheService::saveNotas(QStringLiteral("A-7"), sampleNotes()));
        else
            runTask(CacheService::saveCarnet(QStringLiteral("A-7"), sampleCard()));
        // Sets the time from the saved start rather than advancing, which also covers the negative
        // row.
        clock->setNow(start.addMSecs(ageMs));
        // Drops the line printed by the save, so the size check at the end counts only what the
        // read printed.
        lines.clear();

        bool hit = false;
        if (notes) {
            const auto got = runTask(CacheService::getNotas(QStringLiteral("A-7")));
            hit = got.has_value();
            if (hit)
                QCOMPARE(*got, sampleNotes());
        } else {
            const auto got = runTask(CacheService::getCarnet(QStringLiteral("A-7")));
            hit = got.has_value();
            if (hit)
                QCOMPARE(*got, sampleCard());
        }
        QCOMPARE(hit, served);
        // A read that finds an expired entry also removes it from the store, while a served entry
        // stays.
        QCOMPARE(stored(key).has_value(), served);
        const QString expiredLine = notes ? QStringLiteral("⏰ Caché de notas expirado para A-7")
                                          : QStringLiteral("⏰ Caché expirado para A-7");
        QCOMPARE(lines.contains(expiredLine), !served);
        if (served)
            QVERIFY(lines.size() == 1 && lines.first().startsWith(QStringLiteral("⚡ ")));
    }

    void unreadableEntryIsIgnoredAndLeft_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        const QString card = QStringLiteral("cache_carnet_9");
        const QString notes = QStringLiteral("cache_notas_9");
        // One minute before the 9:00 set by init(), so age cannot explain a miss: each row fails
        // only because of its shape.
        const QString stamp =
            QString::number(QDateTime(QDate(2026, 3, 10), QTime(8, 59)).toMSecsSinceEpoch());
        QTest::newRow("not JSON") << card << QVariant(QStringLiteral("{nope"));
        QTest::newRow("no timestamp") << card << QVariant(QStringLiteral("{\"data\":{}}"));
        QTest::newRow("timestamp as text")
            << card << QVariant(QStringLiteral("{\"data\":{},\"timestamp\":\"%1\"}").arg(stamp));
        // Appending .5 to the stamp gives a valid JSON number that is not an integer, and the
        // entry is refused rather than rounded.
        QTest::newRow("timestamp not whole")
            << card << QVariant(QStringLiteral("{\"data\":{},\"timestamp\":%1.5}").arg(stamp));
        QTest::newRow("card data a list")
            << card << QVariant(QStringLiteral("{\"data\":[],\"timestamp\":%1}").arg(stamp));
        QTest::newRow("notes data an object")
            << notes << QVariant(QStringLiteral("{\"data\":{},\"timestamp\":%1}").arg(stamp));
        // One bad element spoils the whole list: the valid {} before it is not returned alone.
        QTest::newRow("a note that is a number")
            << notes << QVariant(QStringLiteral("{\"data\":[{},4],\"timestamp\":%1}").arg(stamp));
        QTest::newRow("entry not text") << card << QVariant(42);
    }

    void unreadableEntryIsIgnoredAndLeft() {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        prefs->setValue(key, value);
        const bool notes = key.startsWith(QStringLiteral("cache_notas_"));
        if (notes)
            QVERIFY(!runTask(CacheService::getNotas(QStringLiteral("9"))));
        else
            QVERIFY(!runTask(CacheService::getCarnet(QStringLiteral("9"))));
        // Unlike an expired entry, an unreadable one survives the read unchanged, even as the
        // number 42 in the last row. Removing it is left to sweep(), as
        // sweepRemovesWhatExpiredOfEveryStudent shows.
        QCOMPARE(prefs->value(key), std::optional<QVariant>(value));
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith(QStringLiteral("⚠️ ")));
    }

    void emptyNotesListIsAHit() {
        runTask(CacheService::saveNotas(QStringLiteral("5"), {}));
        // Lands exactly on the inclusive limit. The result must be an engaged optional holding an
        // empty list, so callers can tell "no notes" from "not cached".
        clock->advance(15min);
        const auto got = runTask(CacheService::getNotas(QStringLiteral("5")));
        QVERIFY(got.has_value());
        QVERIFY(got->isEmpty());
    }

    void keysAreTakenAsGiven() {
        runTask(CacheService::saveCarnet(QStringLiteral("123"), sampleCard()));
        runTask(CacheService::saveCarnet(QStringLiteral("abc"), sampleCard()));
        // The number is neither trimmed nor case-folded: " 123" and "ABC" miss although "123" and
        // "abc" are stored.
        QVERIFY(!runTask(CacheService::getCarnet(QStringLiteral(" 123"))));
        QVERIFY(!runTask(CacheService::getCarnet(QStringLiteral("ABC"))));
        QVERIFY(runTask(CacheService::getCarnet(QStringLiteral("abc"))));
        // Odd characters stay part of the one key.
        runTask(CacheService::saveCarnet(QStringLiteral("a/b%c"), sampleCard()));
        QVERIFY(stored(QStringLiteral("cache_carnet_a/b%c")));
    }

    void invalidation() {
        runTask(CacheService::saveCarnet(QStringLiteral("77"), sampleCard()));
        runTask(CacheService::saveNotas(QStringLiteral("77"), sampleNotes()));
        runTask(CacheService::saveNotas(QStringLiteral("78"), sampleNotes()));
        // Planted by hand so that invalidateCarnet has an entry of this third prefix to remove.
        prefs->setValue(QStringLiteral("cache_citas_77"), QStringLiteral("[]"));

        // Invalidating notes is narrow: the card of the same student stays.
        runTask(CacheService::invalidateNotas(QStringLiteral("77")));
        QVERIFY(!stored(QStringLiteral("cache_notas_77")));
        QVERIFY(stored(QStringLiteral("cache_carnet_77")));

        // Puts back the notes entry just removed, so that the next call has all three prefixes to
        // clear. Invalidating the card takes everything of student 77, and nothing of 78.
        runTask(CacheService::saveNotas(QStringLiteral("77"), sampleNotes()));
        runTask(CacheService::invalidateCarnet(QStringLiteral("77")));
        for (const char* prefix : {"cache_carnet_", "cache_notas_", "cache_citas_"})
            QVERIFY(!stored(QString::fromLatin1(prefix) + QStringLiteral("77")));
        QVERIFY(stored(QStringLiteral("cache_notas_78")));

        // Nothing left to remove: still no failure.
        lines.clear();
        runTask(CacheService::invalidateCarnet(QStringLiteral("77")));
        QCOMPARE(lines, QStringList{QStringLiteral("🗑️ Caché invalidado para 77")});
    }

    // A list read again is given from the one kept beside its entry only while the store
    // holds that very entry: never after the entry was replaced (even by one of the same
    // length), removed or has expired.
    void aListKeptBesideItsEntryStandsOnlyForThatEntry() {
        const QString key = QStringLiteral("cache_notas_77");
        // Both texts have the same length, and the clock stands still, so the two entries will
        // also carry the same stamp. Only their content differs, which a check by length or time
        // would miss.
        const QByteArray bytesA = R"([{"departamento":"A","cuerpo":"uno"}])";
        const QByteArray bytesB = R"([{"departamento":"B","cuerpo":"dos"}])";
        const QList<NoteData> notesA = {OJson::parse(bytesA.constData())[0]};
        const QList<NoteData> notesB = {OJson::parse(bytesB.constData())[0]};
        // Hands over the entry text together with its already parsed list, which is what lets the
        // next read skip parsing.
        CacheService::storeNotas(QStringLiteral("77"),
                                 CacheService::notasEntry(bytesA, clock->nowMs()), notesA);
        auto got = runTask(CacheService::getNotas(QStringLiteral("77")));
        QVERIFY(got);
        QCOMPARE(*got, notesA);
        // isSharedWith is true only when both lists use the same buffer. Equality alone would also
        // hold for a freshly parsed copy.
        QVERIFY(got->isSharedWith(notesA)); // not parsed again

        // Replaced behind the cache's back by an entry of the same length.
        prefs->setValue(key, QString::fromUtf8(
                                 "{\"data\":" + bytesB + ",\"timestamp\":" +
                                 QByteArray::number(clock->nowMs()) + '}'));
        got = runTask(CacheService::getNotas(QStringLiteral("77")));
        QVERIFY(got);
        QCOMPARE(*got, notesB);
        // The list read is kept in turn, and still expires with its entry.
        const auto again = runTask(CacheService::getNotas(QStringLiteral("77")));
        QVERIFY(again && again->isSharedWith(*got));
        // One millisecond past the limit. The kept list must not outlive its entry, so this read
        // misses and removes the entry as well.
        clock->setNow(clock->now().addMSecs(CacheService::lifetimeMs + 1));
        lines.clear();
        QVERIFY(!runTask(CacheService::getNotas(QStringLiteral("77"))));
        QVERIFY(!stored(key));
        QVERIFY(lines.contains(QStringLiteral("⏰ Caché de notas expirado para 77")));

        // Invalidated: nothing is served, though the same text was kept.
        CacheService::storeNotas(QStringLiteral("77"),
                                 CacheService::notasEntry(bytesA, clock->nowMs()), notesA);
        runTask(CacheService::invalidateNotas(QStringLiteral("77")));
        QVERIFY(!runTask(CacheService::getNotas(QStringLiteral("77"))));
    }

    // A day of lookups, one student every 43.2 seconds, each with a card and a notes list,
    // on the real preferences file: however many students were cached, the file keeps only
    // the entries still fresh, never more than the cap, and the newest of them.
    void aDayOfStudentsLeavesTheFreshEntriesAndTheCap() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("preferences.ini"));
        auto real = std::make_unique<SettingsPreferences>(file);
        Preferences::setInstance(real.get());
        // A setting outside the cache prefix, checked at the end to show that trimming the cache
        // leaves other keys alone.
        real->setValue(QStringLiteral("offline_mode_enabled"), true);
        constexpr int kStudents = 2000;
        // 86,400,000 ms / 2000 = 43,200 ms between students.
        constexpr qint64 kStepMs = 24 * 3600 * 1000 / kStudents;
        // Save time of each key, the test's own record from which the expected survivors are
        // worked out.
        QHash<QString, qint64> written;
        for (int i = 0; i < kStudents; ++i) {
            const QString matricula = QStringLiteral("2026%1").arg(i, 4, 10, QLatin1Char('0'));
            runTask(CacheService::saveCarnet(matricula, sampleCard()));
            runTask(CacheService::saveNotas(matricula, sampleNotes()));
            written.insert(CacheService::carnetPrefix + matricula, clock->nowMs());
            written.insert(CacheService::notasPrefix + matricula, clock->nowMs());
            int cached = 0;
            // Counted after each student, not just at the end, so a file that outgrows the cap
            // midway is caught.
            for (const QString& key : real->keys())
                cached += key.startsWith(QStringLiteral("cache_"));
            QVERIFY2(cached <= CacheService::maxEntries, qPrintable(QString::number(i)));
            clock->advance(std::chrono::milliseconds(kStepMs));
        }
        // The clock already stands one step past the last save. Twenty steps back is 864,000 ms,
        // still fresh; twenty-one is 907,200 ms, expired. That leaves 20 students, or 40 entries.
        const qint64 oldestFresh = clock->nowMs() - CacheService::lifetimeMs;
        QStringList fresh;
        for (auto it = written.cbegin(); it != written.cend(); ++it)
            if (it.value() >= oldestFresh)
                fresh << it.key();
        fresh.sort();
        // Guards the comparison below: with too few fresh entries it would prove little, and with
        // more than the cap the age rule alone could not predict what is left.
        QVERIFY(fresh.size() > 10 && fresh.size() <= CacheService::maxEntries);
        real->flush();
        // Closes the first store so that the second reads what reached the disk. No cache call may
        // come before reread is installed, as the installed instance is destroyed here.
        real.reset();
        SettingsPreferences reread(file);
        QStringList left;
        // The file was written while the day went on: an entry that expired since the last
        // write is still in it, and goes at the next sweep.
        Preferences::setInstance(&reread);
        CacheService::sweep();
        left.clear();
        for (const QString& key : reread.keys())
            if (key.startsWith(QStringLiteral("cache_")))
                left << key;
        left.sort();
        QCOMPARE(left, fresh);
        QCOMPARE(reread.getBool(QStringLiteral("offline_mode_enabled")), std::optional<bool>(true));
        Preferences::setInstance(prefs);
    }

    // Many students within a few minutes: the cap holds, the oldest going first, and a list
    // kept beside a dropped entry is not served.
    void aBurstKeepsTheNewestUpToTheCap() {
        constexpr int kStudents = 100;
        for (int i = 0; i < kStudents; ++i) {
            runTask(CacheService::saveCarnet(QStringLiteral("B%1").arg(i), sampleCard()));
            runTask(CacheService::saveNotas(QStringLiteral("B%1").arg(i), sampleNotes()));
            // Reading now makes the service keep a list beside the entry, so the later misses also
            // show that the list of a dropped entry is not used.
            QVERIFY(runTask(CacheService::getNotas(QStringLiteral("B%1").arg(i))));
            // A hundred seconds in all, far below fifteen minutes, so only the cap can remove
            // entries here.
            clock->advance(1s);
        }
        QStringList left = prefs->keys();
        QCOMPARE(left.size(), CacheService::maxEntries);
        // Each student takes two entries, so a cap of 60 holds 30 students: 100 - 30 = 70, and B70
        // to B99 remain.
        const int firstKept = kStudents - CacheService::maxEntries / 2;
        for (int i = 0; i < kStudents; ++i) {
            const bool kept = i >= firstKept;
            QCOMPARE(stored(CacheService::carnetPrefix + QStringLiteral("B%1").arg(i)).has_value(),
                     kept);
            QCOMPARE(runTask(CacheService::getNotas(QStringLiteral("B%1").arg(i))).has_value(),
                     kept);
        }
        // From B30's card on, each save makes a 61st entry and drops one, hence the count of 1.
        QVERIFY(lines.contains(
            QStringLiteral("🗑️ Entradas de caché más antiguas eliminadas (máximo 60): 1")));
    }

    // At the first paint: what expired of every student goes, with what cannot be read (it has
    // no age), and nothing else of the store.
    void sweepRemovesWhatExpiredOfEveryStudent() {
        const qint64 yesterday = clock->nowMs() - 24 * 3600 * 1000;
        // Each note carries a current "timestamp" inside its data, while the entry's own is a day
        // old. A sweep that took the first stamp it found in the text would wrongly keep these.
        for (int i = 0; i < 2000; ++i)
            prefs->setValue(CacheService::notasPrefix + QString::number(i),
                            QStringLiteral("{\"data\":[{\"timestamp\":%1}],\"timestamp\":%2}")
                                .arg(clock->nowMs())
                                .arg(yesterday + i));
        // Stamp first and spaces after the colons: the sweep must accept valid JSON laid out
        // differently from what the service writes.
        prefs->setValue(QStringLiteral("cache_carnet_fresh"),
                        QStringLiteral("{\"timestamp\": %1, \"data\": {}}").arg(clock->nowMs()));
        // An hour ahead of the clock, and kept, in line with the read path, which serves entries
        // of negative age.
        prefs->setValue(QStringLiteral("cache_carnet_future"),
                        QStringLiteral("{\"data\":{},\"timestamp\":%1}")
                            .arg(clock->nowMs() + 3600 * 1000));
        prefs->setValue(QStringLiteral("cache_carnet_broken"), QStringLiteral("{nope"));
        prefs->setValue(QStringLiteral("last_sync_timestamp"), QStringLiteral("2026-03-09"));
        const CacheService::SweepOutcome out = CacheService::sweep();
        // The 2000 old notes plus the broken card, which is counted as expired. The two cards left
        // are far below the cap, so overBounds stays 0.
        QCOMPARE(out.expired, 2001);
        QCOMPARE(out.overBounds, 0);
        QStringList left = prefs->keys();
        left.sort();
        QCOMPARE(left, (QStringList{QStringLiteral("cache_carnet_fresh"),
                                    QStringLiteral("cache_carnet_future"),
                                    QStringLiteral("last_sync_timestamp")}));
        QVERIFY(lines.contains(QStringLiteral("🗑️ Entradas de caché vencidas eliminadas: 2001")));
        QVERIFY(runTask(CacheService::getCarnet(QStringLiteral("fresh"))));
    }

    void storeFailureNeverReachesTheCaller() {
        FailingPreferences failing;
        Preferences::setInstance(&failing);
        runTask(CacheService::saveCarnet(QStringLiteral("1"), sampleCard()));
        QVERIFY(!runTask(CacheService::getCarnet(QStringLiteral("1"))));
        runTask(CacheService::saveNotas(QStringLiteral("1"), sampleNotes()));
        QVERIFY(!runTask(CacheService::getNotas(QStringLiteral("1"))));
        runTask(CacheService::invalidateNotas(QStringLiteral("1")));
        runTask(CacheService::invalidateCarnet(QStringLiteral("1")));
        Preferences::setInstance(prefs);
        // Six calls, one warning each: saves and invalidations return normally, reads report a
        // miss, and the store's own message is passed on in the line.
        QCOMPARE(lines.size(), 6);
        for (const QString& line : std::as_const(lines)) {
            QVERIFY2(line.startsWith(QStringLiteral("⚠️ ")), qPrintable(line));
            QVERIFY2(line.endsWith(QStringLiteral("almacén no disponible")), qPrintable(line));
        }
    }
};

// Runs the tests under a QCoreApplication, with no display needed. The .moc include that follows
// is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestCacheService)
#include "test_cache_service.moc"
