#include "data/auth_service.h"
#include "data/auth_test_fakes.h"
#include "data/offline_manager.h"
#include "platform/app_settings.h"
#include "platform/clock.h"
#include "platform/connection_monitor.h"
#include "platform/console.h"
#include "platform/preferences.h"
#include "support/run_task.h"

#include <QTcpServer>
#include <QtTest>
#include <standin_backend.h>

using testsupport::runTask;

namespace {
// Key order and spacing matter: the "full record" row expects parsing and dumping to give back
// exactly this text. The campus is also the one the renewal request must carry.
const QString kUserJson =
    QStringLiteral("{\"id\":\"u-1\",\"username\":\"ana.lopez\",\"email\":\"ana@x.mx\","
                   "\"nombre_completo\":\"Ana López\",\"rol\":\"medico\","
                   "\"campus\":\"rectoria\",\"departamento\":\"Consultorio médico\","
                   "\"activo\":true,\"fecha_creacion\":\"2025-01-01\",\"ultimo_acceso\":null}");

// The account the backend knows. Its username, password and campus agree with what
// storeSignedInUser saves, so a renewal with the seeded data is accepted.
StandinUser ana() {
    StandinUser user;
    user.id = "u-1";
    user.username = "ana.lopez";
    user.password = "clave-secreta";
    user.rol = "medico";
    user.campus = "rectoria";
    return user;
}
} // namespace

class TestAuthService : public QObject {
    Q_OBJECT

    FakeClock* clock = nullptr;
    // The raw pointers are owned by this class: init creates the fakes and cleanup deletes them,
    // so tests may use them freely but must not keep them.
    FakeSecureStore* store = nullptr;
    MemoryPreferences* prefs = nullptr;
    FakeConnectionMonitor* monitor = nullptr;
    StandinBackend* backend = nullptr;
    QStringList console;

    void useBaseUrl(const QString& url) {
        AppSettings settings;
        settings.baseUrl = url;
        settings.offlineHashSuffix = QStringLiteral("ABCDEFGHIJKLM");
        AppSettings::setCurrent(settings);
    }
    // Seeds the two entries renewal needs, user and cached password, plus an old token with a
    // known text. A test can then tell a replaced token from an untouched one.
    void storeSignedInUser() {
        store->values.insert(AuthService::kUserKey, kUserJson);
        store->values.insert(AuthService::kCachedPasswordKey, QStringLiteral("clave-secreta"));
        store->values.insert(AuthService::kTokenKey, QStringLiteral("token-viejo"));
    }
    // Reads the fake directly and so bypasses AuthService. A missing entry gives an empty string.
    QString token() const { return store->values.value(AuthService::kTokenKey); }

private slots:
    void initTestCase() {
        backend = new StandinBackend;
        backend->start();
        backend->api().addUser(ana());
    }
    void cleanupTestCase() { delete backend; }

    // Qt Test runs this before each test function and each data row. The backend is shared, so its
    // scripts and recorded requests are cleared here; otherwise request counts would include those
    // of earlier tests.
    void init() {
        useBaseUrl(QString::fromStdString(backend->baseUrl()));
        backend->clearScripts();
        backend->clearRequests();
        clock = new FakeClock;
        store = new FakeSecureStore;
        prefs = new MemoryPreferences;
        // Online by default; tests that need another network state call setKinds.
        monitor = new FakeConnectionMonitor({QStringLiteral("ethernet")});
        Clock::setInstance(clock);
        SecureStore::setInstance(store);
        Preferences::setInstance(prefs);
        ConnectionMonitor::setInstance(monitor);
        console.clear();
        // The sink captures this object and appends every console line, which lets tests compare
        // messages in order.
        Console::setSink([this](const QString& line) { console.append(line); });
    }
    // The globals are reset before the fakes are deleted, so no instance pointer ever refers to a
    // freed object.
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

    void userFromJson_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("roundTrip"); // "" when fromJson must throw
        QTest::newRow("full record") << kUserJson << kUserJson;
        QTest::newRow("empty object: defaults")
            << "{}"
            << "{\"id\":\"\",\"username\":\"\",\"email\":\"\",\"nombre_completo\":\"\","
               "\"rol\":\"\",\"campus\":\"\",\"departamento\":\"\",\"activo\":true,"
               "\"fecha_creacion\":null,\"ultimo_acceso\":null}";
        // An explicit null counts the same as a missing key: "username" becomes empty text and
        // "activo" becomes true. The unknown key "extra" is not written back.
        QTest::newRow("nulls are defaults, extra keys ignored")
            << "{\"extra\":1,\"username\":null,\"activo\":null,\"ultimo_acceso\":\"hoy\"}"
            << "{\"id\":\"\",\"username\":\"\",\"email\":\"\",\"nombre_completo\":\"\","
               "\"rol\":\"\",\"campus\":\"\",\"departamento\":\"\",\"activo\":true,"
               "\"fecha_creacion\":null,\"ultimo_acceso\":\"hoy\"}";
        // From here on the kind is wrong, not absent. Nothing is converted, so 7 is not accepted
        // as "7" nor "true" as a boolean.
        QTest::newRow("number id") << "{\"id\":7}"
                                   << "";
        QTest::newRow("text activo") << "{\"activo\":\"true\"}"
                                     << "";
        QTest::newRow("number fecha") << "{\"fecha_creacion\":20250101}"
                                      << "";
        QTest::newRow("a list") << "[]"
                                << "";
    }
    void userFromJson() {
        QFETCH(QString, json);
        QFETCH(QString, roundTrip);
        // The parse result is dereferenced without a check, so each row must be valid JSON. Broken
        // JSON is covered by unreadableUserRecordIsNone.
        const OJson parsed = *Json::parse(json);
        if (roundTrip.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(AuthUserFormatError, AuthUser::fromJson(parsed));
            return;
        }
        QCOMPARE(Json::dump(AuthUser::fromJson(parsed).toJson()), roundTrip);
    }

    void loginStateFromTheToken_data() {
        QTest::addColumn<QString>("token"); // "-" for absent
        QTest::addColumn<bool>("loggedIn");
        QTest::newRow("absent") << "-" << false;
        // An empty token is stored but does not count as a login: isLoggedIn is false while
        // getToken still returns the empty text and not nullopt.
        QTest::newRow("empty text") << "" << false;
        QTest::newRow("backend token") << "eyJhbGciOi" << true;
        // A token with the offline prefix is as good as a backend one for isLoggedIn.
        QTest::newRow("offline token") << "offline_1773133200000" << true;
    }
    void loginStateFromTheToken() {
        QFETCH(QString, token);
        QFETCH(bool, loggedIn);
        // The dash stands for an absent entry because the empty string is itself a case under
        // test.
        if (token != "-")
            store->values.insert(AuthService::kTokenKey, token);
        QCOMPARE(runTask(AuthService::isLoggedIn()), loggedIn);
        QCOMPARE(runTask(AuthService::getToken()),
                 token == "-" ? std::nullopt : std::optional<QString>(token));
    }

    // Four entries go in, three seeded and one offline record, and logout removes only the token.
    // The user can still be read and offline mode stays on, which offline use depends on.
    void logoutKeepsTheUserRecord() {
        storeSignedInUser();
        store->values.insert(OfflineManager::kPasswordHashKey, QStringLiteral("{}"));
        prefs->setValue(OfflineManager::kOfflineModeKey, true);
        runTask(AuthService::logout());
        QVERIFY(!runTask(AuthService::isLoggedIn()));
        const std::optional<AuthUser> user = runTask(AuthService::getCurrentUser());
        QVERIFY(user);
        QCOMPARE(user->username, QStringLiteral("ana.lopez"));
        QCOMPARE(store->values.size(), 3); // user record, cached password, offline record
        QVERIFY(runTask(AuthService::isOfflineMode()));
        QCOMPARE(console, (QStringList{
                              QStringLiteral("🚪 Cerrando sesión..."),
                              QStringLiteral("✅ Sesión cerrada (datos de usuario preservados "
                                             "para modo offline)"),
                          }));
    }

    // Three ways to be unreadable: cut-off JSON, a field of the wrong kind, and valid JSON that is
    // not an object.
    void unreadableUserRecordIsNone_data() {
        QTest::addColumn<QString>("record");
        QTest::newRow("not JSON") << "{\"username\":";
        QTest::newRow("wrong kind") << "{\"rol\":3}";
        QTest::newRow("a text") << "\"ana\"";
    }
    void unreadableUserRecordIsNone() {
        QFETCH(QString, record);
        store->values.insert(AuthService::kUserKey, record);
        // A bad record is reported as no user plus one console line. It does not throw, unlike a
        // store that cannot be read.
        QCOMPARE(runTask(AuthService::getCurrentUser()), std::nullopt);
        QCOMPARE(console.size(), 1);
        QVERIFY(console.first().startsWith(QStringLiteral("❌ Error leyendo usuario guardado: ")));
    }

    // The plain getters let SecureStoreError through, so callers must handle it. Renewal is the
    // exception: it catches the error, logs its text and answers false.
    void storeFailuresReachTheCaller() {
        store->failReads = true;
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, runTask(AuthService::getToken()));
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, runTask(AuthService::isLoggedIn()));
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, runTask(AuthService::getCurrentUser()));
        QVERIFY(!runTask(AuthService::renewTokenIfExpired()));
        QVERIFY(console.contains(
            QStringLiteral("❌ Excepción renovando token: el llavero está bloqueado")));
    }

    void connectionInfoMap() {
        // A queue with one empty object is enough to make pendingSync 1. No login was ever saved,
        // so the dates and the day count stay null.
        prefs->setValue(OfflineManager::kSyncQueueKey, QStringLiteral("[{}]"));
        prefs->setValue(OfflineManager::kOfflineModeKey, true);
        monitor->setKinds({QStringLiteral("none")});
        const ConnectionInfoData info = runTask(AuthService::getConnectionInfo());
        // Comparing the dumped text checks the order of the keys as well as their values.
        QCOMPARE(Json::dump(info),
                 QStringLiteral("{\"hasInternet\":false,\"isOfflineMode\":true,\"cacheInfo\":"
                                "{\"hasCache\":false,\"lastLogin\":null,\"lastSync\":null,"
                                "\"pendingSync\":1,\"offlineMode\":true,"
                                "\"daysSinceLastLogin\":null}}"));
    }

    void renewalStoresTheNewToken() {
        storeSignedInUser();
        QVERIFY(runTask(AuthService::renewTokenIfExpired()));
        QVERIFY(token() != QStringLiteral("token-viejo"));
        // Being different from the old token is not enough; the backend must also recognise the
        // stored one as issued by it.
        QVERIFY(backend->api().isTokenValid(token().toStdString()));
        const std::vector<RecordedRequest> sent = backend->requests();
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent[0].method, std::string("POST"));
        QCOMPARE(sent[0].target, std::string("/auth/login"));
        QCOMPARE(sent[0].header("Content-Type"),
                 std::optional<std::string>("application/json; charset=utf-8"));
        // The campus of the stored record, keys in this order.
        QCOMPARE(sent[0].body, std::string("{\"username\":\"ana.lopez\","
                                           "\"password\":\"clave-secreta\","
                                           "\"campus\":\"rectoria\"}"));
        // Only the token changed.
        QCOMPARE(store->values.value(AuthService::kUserKey), kUserJson);
        // Still the three seeded entries: the token was overwritten in place, and nothing was
        // added to the store or the preferences.
        QCOMPARE(store->values.size(), 3);
        QVERIFY(prefs->keys().isEmpty());
        // The whole list is compared, so an extra, missing or reordered line fails. The network
        // kind shown comes from the monitor set up in init.
        QCOMPARE(console, (QStringList{
                              QStringLiteral("🔄 Verificando si el token necesita renovación..."),
                              QStringLiteral("🌐 [CONNECTIVITY] Conectividad de red: true "
                                             "(ethernet)"),
                              QStringLiteral("🔐 Renovando token para usuario: ana.lopez"),
                              QStringLiteral("✅ Token renovado exitosamente"),
                          }));
    }

    // The first three rows are refused before any request leaves; the other five reach the backend
    // and fail on its answer. An empty "missing" removes nothing, and "normal" leaves the backend
    // unscripted.
    void renewalRefusals_data() {
        QTest::addColumn<QString>("missing"); // store entry removed before the call
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<QString>("answer"); // how the backend answers, see below
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("line");
        const QStringList online{"wifi"};
        QTest::newRow("no cached password")
            << AuthService::kCachedPasswordKey << online << "normal" << false
            << QStringLiteral("❌ No hay credenciales guardadas para renovar token");
        QTest::newRow("no stored user")
            << AuthService::kUserKey << online << "normal" << false
            << QStringLiteral("❌ No hay credenciales guardadas para renovar token");
        QTest::newRow("no network") << "" << QStringList{"none"} << "normal" << false
                                    << QStringLiteral("📴 Sin conexión - no se puede renovar "
                                                      "token");
        // No script is needed here: the cached password is replaced by a wrong one and the backend
        // itself refuses the login.
        QTest::newRow("401 (password changed)") << "" << online << "wrong password" << true
                                                << QStringLiteral("❌ Error renovando token: 401");
        QTest::newRow("500") << "" << online << "500" << true
                             << QStringLiteral("❌ Error renovando token: 500");
        QTest::newRow("200 not JSON")
            << "" << online << "not json" << true
            << QStringLiteral("❌ Excepción renovando token: FormatException: la respuesta no "
                              "es un objeto JSON");
        QTest::newRow("200 without a token")
            << "" << online << "no token" << true
            << QStringLiteral("❌ Excepción renovando token: la respuesta no trae access_token");
        // A token of the wrong kind gets the same message as a missing one; the number 5 is not
        // turned into text.
        QTest::newRow("200 with a number token")
            << "" << online << "number token" << true
            << QStringLiteral("❌ Excepción renovando token: la respuesta no trae access_token");
    }
    void renewalRefusals() {
        QFETCH(QString, missing);
        QFETCH(QStringList, kinds);
        QFETCH(QString, answer);
        QFETCH(bool, sent);
        QFETCH(QString, line);
        // Seed first, then damage: removing an entry or changing the password only has an effect
        // once the full set is in place.
        storeSignedInUser();
        if (!missing.isEmpty())
            store->values.remove(missing);
        monitor->setKinds(kinds);
        if (answer == "wrong password")
            store->values.insert(AuthService::kCachedPasswordKey, QStringLiteral("otra-clave"));
        else if (answer == "500")
            backend->scriptOnce("POST", "/auth/login", ScriptedBehaviour::respond(500, "{}"));
        else if (answer == "not json")
            backend->scriptOnce("POST", "/auth/login", ScriptedBehaviour::notJson(200));
        else if (answer == "no token")
            backend->scriptOnce("POST", "/auth/login",
                                ScriptedBehaviour::json(200, {{"user", OJson::object()}}));
        else if (answer == "number token")
            backend->scriptOnce("POST", "/auth/login",
                                ScriptedBehaviour::json(200, {{"access_token", 5}}));
        QVERIFY(!runTask(AuthService::renewTokenIfExpired()));
        // The count separates a local refusal (0) from a rejected request (1), and also shows that
        // a failed answer is not retried.
        QCOMPARE(backend->requestCount(), size_t(sent ? 1 : 0));
        // Whatever the reason for the failure, the old token must survive it.
        QCOMPARE(token(), QStringLiteral("token-viejo"));
        QVERIFY2(console.contains(line), qPrintable(console.join('\n')));
    }

    void renewalTimesOutAfterTenSeconds() {
        storeSignedInUser();
        backend->scriptOnce("POST", "/auth/login", ScriptedBehaviour::hung());
        // The result is shared with the coroutine because a failed QVERIFY returns from this
        // function while the coroutine may still be waiting. The pointer is passed as a parameter,
        // which is copied into the coroutine frame, whereas a capture would live in the lambda and
        // die with it.
        auto out = std::make_shared<std::optional<bool>>();
        // runTask would wait for an answer that cannot come until the clock is moved, so the task
        // is started here and left running while the test goes on.
        auto driver = [](std::shared_ptr<std::optional<bool>> result) -> QCoro::Task<> {
            *result = co_await AuthService::renewTokenIfExpired();
        }(out);
        // The request has to be pending at the backend before time moves, or the test would not be
        // measuring a wait for the answer.
        QVERIFY(testsupport::waitUntil([this] { return backend->hungCount() == 1; }));
        // The limit is checked from both sides: at 9999 ms there must be no result, and 1 ms
        // later, at 10000, there must be one. The fake clock spares the real ten seconds.
        clock->advance(std::chrono::milliseconds(9999));
        // Lets queued events run, so a timeout that fired too early would show up in the next
        // check.
        QCoreApplication::processEvents();
        QVERIFY(!out->has_value());
        clock->advance(std::chrono::milliseconds(1));
        QVERIFY(testsupport::waitUntil([&] { return out->has_value(); }));
        backend->releaseHung();
        QCOMPARE(**out, false);
        QCOMPARE(token(), QStringLiteral("token-viejo"));
        QCOMPARE(console.last(),
                 QStringLiteral("❌ Excepción renovando token: TimeoutException: Timeout "
                                "renovando token"));
    }

    void renewalOverADroppedConnectionAnswersFalse() {
        storeSignedInUser();
        // The script stays in place for repeated requests, so a second attempt could not succeed
        // and hide the drop. The next init clears it.
        backend->scriptAlways("POST", "/auth/login", ScriptedBehaviour::dropped());
        QVERIFY(!runTask(AuthService::renewTokenIfExpired()));
        QCOMPARE(token(), QStringLiteral("token-viejo"));
        // Only the prefix is compared, as the rest of the message depends on the network error.
        QVERIFY(console.last().startsWith(QStringLiteral("❌ Excepción renovando token: ")));
    }

    void renewalWithNoServerAnswersFalse() {
        storeSignedInUser();
        // A port that was free a moment ago: the connection is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        // Read before close, because a server that is not listening reports port 0.
        const quint16 port = probe.serverPort();
        probe.close();
        // Applies to this test only, since init sets the backend's address again.
        useBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
        QVERIFY(!runTask(AuthService::renewTokenIfExpired()));
        QCOMPARE(token(), QStringLiteral("token-viejo"));
        QVERIFY(console.last().startsWith(QStringLiteral("❌ Excepción renovando token: ")));
    }

    // Walks through a successful renewal, a refused one and a logout, so the lines of all three
    // are searched for both passwords and both tokens.
    void noSecretReachesTheConsole() {
        storeSignedInUser();
        runTask(AuthService::renewTokenIfExpired());
        // The new token is kept because logout removes it from the store, and it is one of the
        // texts to look for.
        const QString renewed = token();
        store->values.insert(AuthService::kCachedPasswordKey, QStringLiteral("otra-clave"));
        runTask(AuthService::renewTokenIfExpired());
        runTask(AuthService::logout());
        // as_const keeps the loop from detaching the shared list, which a range-for over a
        // non-const Qt container can do.
        for (const QString& l : std::as_const(console)) {
            QVERIFY2(!l.contains("clave-secreta") && !l.contains("otra-clave") &&
                         !l.contains("token-viejo") && !l.contains(renewed),
                     qPrintable(l));
        }
    }
};

// Runs with a QCoreApplication and no GUI, which gives the coroutines and sockets the event loop
// they need without a display.
QTEST_GUILESS_MAIN(TestAuthService)
#include "test_auth_service.moc"
