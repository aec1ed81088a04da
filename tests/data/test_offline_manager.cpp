/*
 * Exercises the offline side of login: a salted password hash is saved in the secure store,
 * checked later against user, campus, password and age, and accompanied by times, an offline flag
 * and a sync queue kept in preferences. Before each test, fakes for the clock, store, preferences
 * and connection monitor are installed as process-wide instances, and console lines are collected
 * in a list. Tests drive the static OfflineManager calls through runTask, move the clock or alter
 * stored values, then compare the result with the exact log text. One test swaps in the real
 * system keyring instead of the fake store.
 */
#include "data/auth_test_fakes.h"
#include "data/offline_manager.h"
#include "platform/app_settings.h"
#include "platform/clock.h"
#include "platform/connection_monitor.h"
#include "platform/console.h"
#include "platform/preferences.h"
#include "support/run_task.h"

#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;
using testsupport::runTask;

namespace {
// This suffix reaches the hash through AppSettings, and the user, campus and password below feed
// it too. The Base64 hashes written out in the tests were computed from these exact values, so
// changing one of them invalidates those literals.
const QString kSuffix = QStringLiteral("ABCDEFGHIJKLM");
const QString kUser = QStringLiteral("Ana");
const QString kCampus = QStringLiteral("zintra-brenca");
const QString kPassword = QStringLiteral("secreto");
// Built without a time zone, so it is local time; the stored text "2026-03-10T09:00:00.000"
// therefore carries no zone mark and reads the same on any machine.
const QDateTime kStart(QDate(2026, 3, 10), QTime(9, 0));
} // namespace

// Qt Test runs init and cleanup around each test, and around each row of a data-driven one, so no
// row sees what another stored. Private slots run as tests, with the `_data` slot of the same name
// supplying their rows, which is why the helpers are declared outside that section.
class TestOfflineManager : public QObject {
    Q_OBJECT

    FakeClock* clock = nullptr;
    // The fakes are owned here through raw pointers: init creates them and cleanup deletes them.
    // Keeping the concrete types lets a test reach the stored values and the failReads switch
    // directly.
    FakeSecureStore* store = nullptr;
    MemoryPreferences* prefs = nullptr;
    FakeConnectionMonitor* monitor = nullptr;
    QStringList console;

    // Reads the fake's map directly, bypassing OfflineManager, so the format test sees the raw
    // text. An absent key gives an empty string.
    QString storedRecord() const {
        return store->values.value(QString::fromLatin1(OfflineManager::kPasswordHashKey));
    }
    // Matches a whole logged line, not a part of one, so a changed word, emoji or number makes the
    // check fail. Lines pile up during a test, so a hit may come from an earlier call in it.
    bool consoleHas(const QString& line) const { return console.contains(line); }

private slots:
    void init() {
        AppSettings settings;
        settings.baseUrl = QStringLiteral("http://127.0.0.1:9");
        settings.offlineHashSuffix = kSuffix;
        // Must come before any hashing, because the salt takes its suffix from the current
        // settings.
        AppSettings::setCurrent(settings);
        clock = new FakeClock(kStart);
        store = new FakeSecureStore;
        prefs = new MemoryPreferences;
        monitor = new FakeConnectionMonitor({QStringLiteral("wifi")});
        Clock::setInstance(clock);
        SecureStore::setInstance(store);
        Preferences::setInstance(prefs);
        ConnectionMonitor::setInstance(monitor);
        console.clear();
        // The sink captures this object and appends to its list, so cleanup has to detach it
        // before the next test starts afresh.
        Console::setSink([this](const QString& line) { console.append(line); });
    }

    // Detaches every global instance first and deletes the fakes afterwards, so no global is left
    // pointing at a freed object. Deleting first would open that gap.
    void cleanup() {
        Console::setSink(nullptr);
        ConnectionMonitor::setInstance(nullptr);
        Preferences::setInstance(nullptr);
        SecureStore::setInstance(nullptr);
        Clock::setInstance(nullptr);
        delete monitor;
        delete prefs;
        delete store;
        delete clock;
    }

    void hashMatchesTheIteratedSha256() {
        // Reference values computed independently: 10,000 rounds of SHA-256, Base64.
        const QString salt = OfflineManager::saltFor(kUser, kCampus);
        // The salt is user, colon, campus, then the suffix with no separator: "Ana" + ":" +
        // "zintra-brenca" + "ABCDEFGHIJKLM". Hashes already stored depend on this layout, so
        // altering it would make them stop matching.
        QCOMPARE(salt, QStringLiteral("Ana:zintra-brencaABCDEFGHIJKLM"));
        QCOMPARE(OfflineManager::hashPassword(kPassword, salt),
                 QStringLiteral("DXUIQ4jayaZ/2paKBX8yqVgcEx0GLpffq2cN3856xrA="));
        // A password with a non-ASCII letter pins how text is turned into bytes before hashing; an
        // ASCII password alone would not reveal a change of encoding.
        QCOMPARE(OfflineManager::hashPassword(QStringLiteral("contraseña"), salt),
                 QStringLiteral("Bx1PnsVQ3MB3f/89vejojDI6w3fuTswh+oyw7ZXdZn4="));
    }

    void hashDependsOnUserAndCampus() {
        const QString base =
            OfflineManager::hashPassword(kPassword, OfflineManager::saltFor(kUser, kCampus));
        const QString otherCampus = OfflineManager::hashPassword(
            kPassword, OfflineManager::saltFor(kUser, QStringLiteral("rectoria")));
        // Only the case of the user name differs, which shows that the name enters the salt
        // without being folded to one case.
        const QString otherCase =
            OfflineManager::hashPassword(kPassword, OfflineManager::saltFor("ana", kCampus));
        // SHA-256 yields 32 bytes. Base64 turns the first 30 into 40 characters and the last 2
        // into three characters plus one "=", giving 44 in total.
        QCOMPARE(base.size(), 44);
        QVERIFY(base.endsWith(QLatin1Char('=')));
        QVERIFY(base != otherCampus);
        QVERIFY(base != otherCase);
    }

    void savedRecordHasTheStoredFormat() {
        runTask(OfflineManager::savePasswordHash(kUser, kPassword, kCampus));
        const QString text = storedRecord();
        // Compares the text itself rather than parsed JSON, so key order, the lack of spaces and
        // the three-digit milliseconds are all part of the expected format.
        QCOMPARE(text, QStringLiteral("{\"username\":\"Ana\",\"campus\":\"zintra-brenca\","
                                      "\"hash\":\"DXUIQ4jayaZ/2paKBX8yqVgcEx0GLpffq2cN3856xrA=\","
                                      "\"timestamp\":\"2026-03-10T09:00:00.000\"}"));
        // Saving a hash also records the login time in preferences, with the same text as the
        // record's own timestamp.
        QCOMPARE(prefs->getString(OfflineManager::kLastLoginKey),
                 std::optional<QString>(QStringLiteral("2026-03-10T09:00:00.000")));
        QVERIFY(consoleHas(
            QStringLiteral("💾 [CACHE] Guardando hash para usuario: Ana, campus: zintra-brenca")));
        QVERIFY(consoleHas(QStringLiteral("✅ [CACHE] Hash guardado exitosamente")));
    }

    // The age is counted in whole days and refused once that count exceeds 7. A record of 7 days
    // 23 hours still counts as 7 and passes, as does one a millisecond short of 8 days; exactly 8
    // days is the first age refused.
    void sevenDayRule_data() {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("line");
        const qint64 hour = 3'600'000, day = 24 * hour;
        QTest::newRow("just saved") << 0LL << true
                                    << QStringLiteral("⏰ [CACHE] Cache válido (0 días desde "
                                                      "último login)");
        QTest::newRow("7 days 23 h") << 7 * day + 23 * hour << true
                                     << QStringLiteral("⏰ [CACHE] Cache válido (7 días desde "
                                                       "último login)");
        QTest::newRow("8 days less 1 ms") << 8 * day - 1 << true
                                          << QStringLiteral("⏰ [CACHE] Cache válido (7 días "
                                                            "desde último login)");
        QTest::newRow("exactly 8 days")
            << 8 * day << false
            << QStringLiteral("❌ [CACHE] Cache expirado: 8 días sin conexión (máximo: 7)");
        QTest::newRow("30 days")
            << 30 * day << false
            << QStringLiteral("❌ [CACHE] Cache expirado: 30 días sin conexión (máximo: 7)");
        // A clock moved back before the save gives a negative age. Since -9 is not above 7, the
        // record is accepted and the log shows the negative count.
        QTest::newRow("clock set back 9 days")
            << -9 * day << true
            << QStringLiteral("⏰ [CACHE] Cache válido (-9 días desde último login)");
    }
    void sevenDayRule() {
        QFETCH(qint64, ageMs);
        QFETCH(bool, valid);
        QFETCH(QString, line);
        runTask(OfflineManager::savePasswordHash(kUser, kPassword, kCampus));
        // Moves the clock only after the save, so the record keeps kStart as its time and ageMs
        // becomes its exact age.
        clock->setNow(kStart.addMSecs(ageMs));
        QCOMPARE(runTask(OfflineManager::validateOfflineCredentials(kUser, kPassword, kCampus)),
                 valid);
        QVERIFY2(consoleHas(line), qPrintable(console.join('\n')));
        // The success line is expected only for accepted rows; an expired record is refused even
        // though user, campus and password all match.
        if (valid)
            QVERIFY(consoleHas(QStringLiteral("✅ [CACHE] Hash válido - credenciales correctas")));
    }

    // Each row departs from the saved login in a single field, so the expected line shows which
    // comparison refused it. User and campus mismatches quote the stored value first and the given
    // one second; the password line quotes neither.
    void validationRefusals_data() {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("campus");
        QTest::addColumn<QString>("line");
        QTest::newRow("other case of the user name")
            << "ana" << kPassword << kCampus
            << QStringLiteral("❌ [CACHE] Usuario no coincide: \"Ana\" vs \"ana\"");
        QTest::newRow("other user")
            << "Beto" << kPassword << kCampus
            << QStringLiteral("❌ [CACHE] Usuario no coincide: \"Ana\" vs \"Beto\"");
        QTest::newRow("other campus")
            << kUser << kPassword << "rectoria"
            << QStringLiteral("❌ [CACHE] Campus no coincide: \"zintra-brenca\" vs \"rectoria\"");
        QTest::newRow("wrong password")
            << kUser << "Secreto" << kCampus
            << QStringLiteral("❌ [CACHE] Hash inválido - contraseña incorrecta");
    }
    void validationRefusals() {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, campus);
        QFETCH(QString, line);
        runTask(OfflineManager::savePasswordHash(kUser, kPassword, kCampus));
        QVERIFY(!runTask(OfflineManager::validateOfflineCredentials(username, password, campus)));
        QVERIFY2(consoleHas(line), qPrintable(console.join('\n')));
        // The line announcing the found record is expected even on refusal, since the record is
        // read and reported before its fields are compared.
        QVERIFY(consoleHas(
            QStringLiteral("📦 [CACHE] Cache encontrado - Usuario: Ana, Campus: zintra-brenca")));
    }

    // Covers records that cannot be used: the validation has to answer false and log the reason,
    // instead of letting the exception reach the caller.
    void brokenRecordsAnswerFalse_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("failReads");
        QTest::addColumn<QString>("line");
        QTest::newRow("no record")
            << QString() << false << QStringLiteral("❌ [CACHE] No hay cache guardado");
        // Cut off in the middle of the hash on purpose: the leading characters are those the loop
        // at the end of the test searches for, so an error message quoting the bad text would be
        // caught.
        QTest::newRow("not JSON") << "{\"hash\":\"DXUIQ4jayaZ" << false
                                  << QStringLiteral("❌ [CACHE] Error validando credenciales "
                                                    "offline: FormatException: el registro de "
                                                    "credenciales no es JSON válido");
        // The hash "x" could not match either, yet the expected line is about the timestamp, so
        // the time has to be examined before the password verdict is given.
        QTest::newRow("timestamp missing")
            << "{\"username\":\"Ana\",\"campus\":\"zintra-brenca\",\"hash\":\"x\"}" << false
            << QStringLiteral("❌ [CACHE] Error validando credenciales offline: FormatException: "
                              "el registro de credenciales no tiene \"timestamp\" de texto");
        QTest::newRow("timestamp not a date")
            << "{\"username\":\"Ana\",\"campus\":\"zintra-brenca\",\"hash\":\"x\","
               "\"timestamp\":\"ayer\"}"
            << false
            << QStringLiteral("❌ [CACHE] Error validando credenciales offline: FormatException: "
                              "\"timestamp\" no es una fecha válida");
        QTest::newRow("store fails") << QString() << true
                                     << QStringLiteral("❌ [CACHE] Error validando credenciales "
                                                       "offline: el llavero está bloqueado");
    }
    void brokenRecordsAnswerFalse() {
        QFETCH(QString, record);
        QFETCH(bool, failReads);
        QFETCH(QString, line);
        // An empty record means nothing is inserted at all, which is how the "no record" row
        // differs from a stored but unreadable text.
        if (!record.isEmpty())
            store->values.insert(OfflineManager::kPasswordHashKey, record);
        // Set after the insert and applied to reads, so the failure happens inside the validation
        // and not while the test is preparing its data.
        store->failReads = failReads;
        QVERIFY(!runTask(OfflineManager::validateOfflineCredentials(kUser, kPassword, kCampus)));
        QVERIFY2(consoleHas(line), qPrintable(console.join('\n')));
        // The stored text (it holds the hash) never reaches the console.
        for (const QString& l : std::as_const(console))
            QVERIFY2(!l.contains(QStringLiteral("DXUIQ4jayaZ")), qPrintable(l));
    }

    // Runs a save, an accepted login and a refused one, then scans everything logged. The search
    // is by substring, so a new log message containing the ordinary words "secreto" or "otra"
    // would fail here too.
    void noSecretReachesTheConsole() {
        runTask(OfflineManager::savePasswordHash(kUser, kPassword, kCampus));
        runTask(OfflineManager::validateOfflineCredentials(kUser, kPassword, kCampus));
        runTask(OfflineManager::validateOfflineCredentials(kUser, "otra", kCampus));
        const QString hash = QStringLiteral("DXUIQ4jayaZ/2paKBX8yqVgcEx0GLpffq2cN3856xrA=");
        for (const QString& l : std::as_const(console)) {
            QVERIFY2(!l.contains(kPassword) && !l.contains(hash) && !l.contains("otra"),
                     qPrintable(l));
        }
    }

    void cachedCredentialsIgnoreAge() {
        QVERIFY(!runTask(OfflineManager::hasCachedCredentials(kUser, kCampus)));
        QVERIFY(consoleHas(QStringLiteral("❌ [CACHE] No existe cache")));
        runTask(OfflineManager::savePasswordHash(kUser, kPassword, kCampus));
        // At 40 days the record is well past the limit. The lookup still says it exists for this
        // user and campus, while the validation a few lines below refuses it, so a true answer
        // here does not mean an offline login will succeed.
        clock->setNow(kStart.addDays(40));
        QVERIFY(runTask(OfflineManager::hasCachedCredentials(kUser, kCampus)));
        QVERIFY(consoleHas(QStringLiteral("✅ [CACHE] Cache coincide")));
        QVERIFY(!runTask(OfflineManager::validateOfflineCredentials(kUser, kPassword, kCampus)));
        QVERIFY(!runTask(OfflineManager::hasCachedCredentials(kUser, "rectoria")));
        QVERIFY(!runTask(OfflineManager::hasCachedCredentials("ana", kCampus)));
        // Both preceding mismatches, campus and user, would log this same line, so the check
        // confirms that at least one did; the two return values are what cover each case.
        QVERIFY(consoleHas(QStringLiteral("❌ [CACHE] Cache NO coincide")));
        store->failReads = true;
        QVERIFY(!runTask(OfflineManager::hasCachedCredentials(kUser, kCampus)));
        QVERIFY(consoleHas(
            QStringLiteral("❌ [CACHE] Error verificando cache: el llavero está bloqueado")));
    }

    // The campus is given only to the exact user name stored. An empty store, another spelling and
    // a failing read all yield no value, and the log line is what sets the failure apart.
    void cachedCampusBelongsToTheUser() {
        QCOMPARE(runTask(OfflineManager::getCachedCampusForUser(kUser)), std::nullopt);
        runTask(OfflineManager::savePasswordHash(kUser, kPassword, QStringLiteral("rectoria")));
        QCOMPARE(runTask(OfflineManager::getCachedCampusForUser(kUser)),
                 std::optional<QString>(QStringLiteral("rectoria")));
        QCOMPARE(runTask(OfflineManager::getCachedCampusForUser("ana")), std::nullopt);
        store->failReads = true;
        QCOMPARE(runTask(OfflineManager::getCachedCampusForUser(kUser)), std::nullopt);
        QVERIFY(consoleHas(
            QStringLiteral("❌ [CACHE] Error obteniendo campus: el llavero está bloqueado")));
    }

    void realKeyringRoundTrip() {
        // Uses a service name of its own, so the test record stays apart from entries kept under
        // other names. This local object is installed as the global instance, so the fake must be
        // put back on both paths before it goes out of scope.
        KeychainSecureStore keyring(QStringLiteral("zintra-brenca-test-offline"));
        SecureStore::setInstance(&keyring);
        try {
            runTask(OfflineManager::savePasswordHash(kUser, kPassword, kCampus));
            // Results are kept in variables and verified only after the entry is removed and the
            // fake restored. A failing QVERIFY returns from the function at once and would skip
            // that tidying up.
            const bool ok =
                runTask(OfflineManager::validateOfflineCredentials(kUser, kPassword, kCampus));
            const bool wrong =
                runTask(OfflineManager::validateOfflineCredentials(kUser, "mala", kCampus));
            runTask(keyring.remove(OfflineManager::kPasswordHashKey));
            SecureStore::setInstance(store);
            QVERIFY(ok);
            QVERIFY(!wrong);
        } catch (...) {
            SecureStore::setInstance(store);
            throw;
        }
    }

    void offlineModeStreamDeliversEveryCall() {
        QCOMPARE(runTask(OfflineManager::isOfflineModeEnabled()), false);
        // The spy is attached after the first read and before the first change, so its count
        // covers just the enable and disable calls.
        QSignalSpy spy(&OfflineManager::offlineModeStream(), &OfflineModeStream::valueAdded);
        runTask(OfflineManager::enableOfflineMode());
        runTask(OfflineManager::enableOfflineMode());
        QCOMPARE(runTask(OfflineManager::isOfflineModeEnabled()), true);
        runTask(OfflineManager::disableOfflineMode());
        QCOMPARE(runTask(OfflineManager::isOfflineModeEnabled()), false);
        // Enabling twice emits twice: the stream reports every call, not only changes, giving
        // true, true, false. Compare the connectivity stream below, which drops repeats.
        QCOMPARE(spy.count(), 3);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(spy.at(1).at(0).toBool(), true);
        QCOMPARE(spy.at(2).at(0).toBool(), false);
        // Disabling stores an explicit false and does not remove the key, so the preference
        // differs from one that was never set.
        QCOMPARE(prefs->getBool(OfflineManager::kOfflineModeKey), std::optional<bool>(false));
    }

    // The answer comes from the kinds of connection the monitor reports, so the rows need no real
    // network. No kinds, or just "none", count as offline, and the log shows the kinds joined by a
    // comma and a space.
    void internetConnection_data() {
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("line");
        QTest::newRow("empty") << QStringList() << false
                               << QStringLiteral("🌐 [CONNECTIVITY] Conectividad de red: false ()");
        QTest::newRow("none only")
            << QStringList{"none"} << false
            << QStringLiteral("🌐 [CONNECTIVITY] Conectividad de red: false (none)");
        QTest::newRow("wifi") << QStringList{"wifi"} << true
                              << QStringLiteral("🌐 [CONNECTIVITY] Conectividad de red: true "
                                                "(wifi)");
        QTest::newRow("vpn and ethernet")
            << QStringList{"vpn", "ethernet"} << true
            << QStringLiteral("🌐 [CONNECTIVITY] Conectividad de red: true (vpn, ethernet)");
    }
    void internetConnection() {
        QFETCH(QStringList, kinds);
        QFETCH(bool, online);
        QFETCH(QString, line);
        monitor->setKinds(kinds);
        QCOMPARE(runTask(OfflineManager::hasInternetConnection()), online);
        QVERIFY2(consoleHas(line), qPrintable(console.join('\n')));
    }

    void connectivityStreamDropsRepeats() {
        // The stream is the installed monitor itself, not a wrapper around it. The cast gives both
        // pointers the same type, which QCOMPARE needs.
        QCOMPARE(&OfflineManager::connectivityStream(), static_cast<ConnectionMonitor*>(monitor));
        QSignalSpy spy(&OfflineManager::connectivityStream(),
                       &ConnectionMonitor::connectivityChanged);
        // The monitor starts at wifi, so ethernet is a change and is signalled, the second
        // ethernet is dropped, and the empty list is signalled again: two signals from three
        // calls.
        monitor->setKinds({"ethernet"});
        monitor->setKinds({"ethernet"});
        monitor->setKinds({});
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toStringList(), QStringList());
    }

    void dateTimeText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime t(QDate(2026, 3, 10), QTime(9, 5, 3, 7));
        QTest::newRow("milliseconds") << "2026-03-10T09:05:03.007" << t;
        // Digits beyond the millisecond are lost: .007250 is read as 7 ms, the same instant as the
        // row above.
        QTest::newRow("microseconds") << "2026-03-10T09:05:03.007250" << t;
        QTest::newRow("no fraction") << "2026-03-10T09:05:03" << t.addMSecs(-7);
        // Texts with a zone are converted to local time, and the expected values go through
        // toLocalTime as well, so these rows hold whatever zone the machine is in. With -06:00,
        // 09:05:03.007 is 15:05:03.007 UTC.
        QTest::newRow("UTC mark") << "2026-03-10T09:05:03.007Z"
                                  << QDateTime(t.date(), t.time(), Qt::UTC).toLocalTime();
        QTest::newRow("offset")
            << "2026-03-10T09:05:03.007-06:00"
            << QDateTime(t.date(), t.time(), Qt::OffsetFromUTC, -6 * 3600).toLocalTime();
        // An invalid QDateTime as the expected value marks a text that the parser must reject.
        QTest::newRow("not a date") << "10/03/2026" << QDateTime();
        QTest::newRow("month 13") << "2026-13-10T09:00:00.000" << QDateTime();
    }
    void dateTimeText() {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const std::optional<QDateTime> parsed = OfflineManager::parseLocalDateTime(text);
        if (!expected.isValid()) {
            QVERIFY(!parsed);
            return;
        }
        QVERIFY(parsed);
        QCOMPARE(parsed->toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
        // Checked separately because equal milliseconds since the epoch prove only the same
        // instant, not that the result is expressed in local time.
        QCOMPARE(parsed->timeSpec(), Qt::LocalTime);
    }

    void timestampsRoundTrip() {
        QCOMPARE(runTask(OfflineManager::getLastSyncTimestamp()), std::nullopt);
        // The 60 milliseconds check the zero padding: they must be written as ".060", since ".60"
        // would read back as 600.
        clock->setNow(QDateTime(QDate(2026, 1, 2), QTime(23, 4, 5, 60)));
        runTask(OfflineManager::updateLastSyncTimestamp());
        runTask(OfflineManager::updateLastLoginTimestamp());
        QCOMPARE(prefs->getString(OfflineManager::kLastSyncKey),
                 std::optional<QString>(QStringLiteral("2026-01-02T23:04:05.060")));
        QCOMPARE(runTask(OfflineManager::getLastSyncTimestamp()), std::optional(clock->now()));
        QCOMPARE(runTask(OfflineManager::getLastLoginTimestamp()), std::optional(clock->now()));
        // An absent time gives no value, but a stored text that is not a date throws, so callers
        // of the getter have to be ready for OfflineDataError.
        prefs->setValue(OfflineManager::kLastSyncKey, QStringLiteral("nunca"));
        QVERIFY_THROWS_EXCEPTION(OfflineDataError, runTask(OfflineManager::getLastSyncTimestamp()));
    }

    // The queue must be a JSON list whose elements are objects. An absent key counts as an empty
    // queue, while broken text, a bare object or a list of numbers is an error and not a count of
    // zero.
    void syncQueue_data() {
        QTest::addColumn<QString>("stored"); // "-" for absent
        QTest::addColumn<int>("count");      // -1: the read fails
        QTest::newRow("absent") << "-" << 0;
        QTest::newRow("empty list") << "[]" << 0;
        QTest::newRow("two objects") << "[{\"a\":1},{\"b\":\"x\"}]" << 2;
        QTest::newRow("not JSON") << "[{" << -1;
        QTest::newRow("an object, not a list") << "{\"a\":1}" << -1;
        QTest::newRow("a list of numbers") << "[1,2]" << -1;
    }
    void syncQueue() {
        QFETCH(QString, stored);
        QFETCH(int, count);
        if (stored != "-")
            prefs->setValue(OfflineManager::kSyncQueueKey, stored);
        if (count < 0) {
            QVERIFY_THROWS_EXCEPTION(OfflineDataError,
                                     runTask(OfflineManager::getSyncQueueCount()));
            // The cache summary includes the queue length, so an unreadable queue makes the whole
            // summary throw too.
            QVERIFY_THROWS_EXCEPTION(OfflineDataError, runTask(OfflineManager::getCacheInfo()));
            return;
        }
        QCOMPARE(runTask(OfflineManager::getSyncQueueCount()), count);
        const QList<OJson> queue = runTask(OfflineManager::getSyncQueue());
        QCOMPARE(queue.size(), count);
        // Looking up "b" in the second element shows that the stored order is kept and the
        // contents survive, which the size alone would not.
        if (count == 2)
            QCOMPARE(queue.at(1).at("b"), OJson("x"));
    }

    void cacheInfoWithNothingStored() {
        const CacheInfoData info = runTask(OfflineManager::getCacheInfo());
        // Missing times appear as null, and so does the day count derived from the login, rather
        // than 0, which would mean a login today. The comparison is on text, so key order matters.
        QCOMPARE(Json::dump(info),
                 QStringLiteral("{\"hasCache\":false,\"lastLogin\":null,\"lastSync\":null,"
                                "\"pendingSync\":0,\"offlineMode\":false,"
                                "\"daysSinceLastLogin\":null}"));
    }

    void cacheInfoWithEverythingStored() {
        runTask(OfflineManager::savePasswordHash(kUser, kPassword, kCampus));
        clock->setNow(kStart.addDays(2).addSecs(3600));
        runTask(OfflineManager::updateLastSyncTimestamp());
        runTask(OfflineManager::enableOfflineMode());
        prefs->setValue(OfflineManager::kSyncQueueKey, QStringLiteral("[{},{},{}]"));
        // One second short of three days after the login counts as 2 whole days. The sync time was
        // written earlier, at two days and one hour, hence 2026-03-12T10:00.
        clock->setNow(kStart.addDays(3).addSecs(-1));
        const CacheInfoData info = runTask(OfflineManager::getCacheInfo());
        QCOMPARE(Json::dump(info),
                 QStringLiteral("{\"hasCache\":true,\"lastLogin\":\"2026-03-10T09:00:00.000\","
                                "\"lastSync\":\"2026-03-12T10:00:00.000\",\"pendingSync\":3,"
                                "\"offlineMode\":true,\"daysSinceLastLogin\":2}"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include has to follow
// the class, because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestOfflineManager)
#include "test_offline_manager.moc"
