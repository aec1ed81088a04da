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
#include <atomic>
#include <httplib.h>
#include <mutex>
#include <thread>

using testsupport::runTask;

namespace {
const QString kUserJson =
    QStringLiteral("{\"id\":\"u-1\",\"username\":\"ana.lopez\",\"email\":\"ana@x.mx\","
                   "\"nombre_completo\":\"Ana López\",\"rol\":\"medico\","
                   "\"campus\":\"rectoria\",\"departamento\":\"Consultorio médico\","
                   "\"activo\":true,\"fecha_creacion\":\"2025-01-01\",\"ultimo_acceso\":null}");

// A tiny sign-in endpoint on 127.0.0.1 that answers with a status and body set by the test
// and records what it was sent.
class LoginEndpoint {
public:
    LoginEndpoint() {
        server.Post("/auth/login", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            ++requests;
            lastBody = req.body;
            lastContentType = req.get_header_value("Content-Type");
            res.status = status;
            res.set_content(body, "application/json");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::yield();
    }
    ~LoginEndpoint() {
        server.stop();
        thread.join();
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
    void answer(int s, std::string b) {
        std::lock_guard lock(mutex);
        status = s;
        body = std::move(b);
    }
    int requestCount() {
        std::lock_guard lock(mutex);
        return requests;
    }
    std::string sentBody() {
        std::lock_guard lock(mutex);
        return lastBody;
    }
    std::string sentContentType() {
        std::lock_guard lock(mutex);
        return lastContentType;
    }

private:
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    int status = 200;
    std::string body;
    int requests = 0;
    std::string lastBody;
    std::string lastContentType;
};
} // namespace

class TestAuthService : public QObject {
    Q_OBJECT

    FakeClock* clock = nullptr;
    MemorySecureStore* store = nullptr;
    MemoryPreferences* prefs = nullptr;
    FakeConnectionMonitor* monitor = nullptr;
    LoginEndpoint* endpoint = nullptr;
    QStringList console;

    void useBaseUrl(const QString& url) {
        AppSettings settings;
        settings.baseUrl = url;
        settings.offlineHashSuffix = QStringLiteral("ABCDEFGHIJKLM");
        AppSettings::setCurrent(settings);
    }
    void storeSignedInUser() {
        store->values.insert(AuthService::kUserKey, kUserJson);
        store->values.insert(AuthService::kCachedPasswordKey, QStringLiteral("clave-secreta"));
        store->values.insert(AuthService::kTokenKey, QStringLiteral("token-viejo"));
    }
    QString token() const { return store->values.value(AuthService::kTokenKey); }

private slots:
    void initTestCase() { endpoint = new LoginEndpoint; }
    void cleanupTestCase() { delete endpoint; }

    void init() {
        useBaseUrl(endpoint->baseUrl());
        endpoint->answer(200, "{\"access_token\":\"token-nuevo\",\"user\":{}}");
        clock = new FakeClock;
        store = new MemorySecureStore;
        prefs = new MemoryPreferences;
        monitor = new FakeConnectionMonitor({QStringLiteral("ethernet")});
        Clock::setInstance(clock);
        SecureStore::setInstance(store);
        Preferences::setInstance(prefs);
        ConnectionMonitor::setInstance(monitor);
        console.clear();
        Console::setSink([this](const QString& line) { console.append(line); });
    }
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
        QTest::newRow("nulls are defaults, extra keys ignored")
            << "{\"extra\":1,\"username\":null,\"activo\":null,\"ultimo_acceso\":\"hoy\"}"
            << "{\"id\":\"\",\"username\":\"\",\"email\":\"\",\"nombre_completo\":\"\","
               "\"rol\":\"\",\"campus\":\"\",\"departamento\":\"\",\"activo\":true,"
               "\"fecha_creacion\":null,\"ultimo_acceso\":\"hoy\"}";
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
        QTest::newRow("empty text") << "" << false;
        QTest::newRow("backend token") << "eyJhbGciOi" << true;
        QTest::newRow("offline token") << "offline_1773133200000" << true;
    }
    void loginStateFromTheToken() {
        QFETCH(QString, token);
        QFETCH(bool, loggedIn);
        if (token != "-")
            store->values.insert(AuthService::kTokenKey, token);
        QCOMPARE(runTask(AuthService::isLoggedIn()), loggedIn);
        QCOMPARE(runTask(AuthService::getToken()),
                 token == "-" ? std::nullopt : std::optional<QString>(token));
    }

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

    void unreadableUserRecordIsNone_data() {
        QTest::addColumn<QString>("record");
        QTest::newRow("not JSON") << "{\"username\":";
        QTest::newRow("wrong kind") << "{\"rol\":3}";
        QTest::newRow("a text") << "\"ana\"";
    }
    void unreadableUserRecordIsNone() {
        QFETCH(QString, record);
        store->values.insert(AuthService::kUserKey, record);
        QCOMPARE(runTask(AuthService::getCurrentUser()), std::nullopt);
        QCOMPARE(console.size(), 1);
        QVERIFY(console.first().startsWith(QStringLiteral("❌ Error leyendo usuario guardado: ")));
    }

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
        prefs->setValue(OfflineManager::kSyncQueueKey, QStringLiteral("[{}]"));
        prefs->setValue(OfflineManager::kOfflineModeKey, true);
        monitor->setKinds({QStringLiteral("none")});
        const ConnectionInfoData info = runTask(AuthService::getConnectionInfo());
        QCOMPARE(Json::dump(info),
                 QStringLiteral("{\"hasInternet\":false,\"isOfflineMode\":true,\"cacheInfo\":"
                                "{\"hasCache\":false,\"lastLogin\":null,\"lastSync\":null,"
                                "\"pendingSync\":1,\"offlineMode\":true,"
                                "\"daysSinceLastLogin\":null}}"));
    }

    void renewalStoresTheNewToken() {
        storeSignedInUser();
        endpoint->answer(200, "{\"access_token\":\"token-nuevo\",\"user\":{\"campus\":\"x\"}}");
        const int before = endpoint->requestCount();
        QVERIFY(runTask(AuthService::renewTokenIfExpired()));
        QCOMPARE(endpoint->requestCount(), before + 1);
        QCOMPARE(token(), QStringLiteral("token-nuevo"));
        // The campus of the stored record, keys in this order.
        QCOMPARE(endpoint->sentBody(), std::string("{\"username\":\"ana.lopez\","
                                                   "\"password\":\"clave-secreta\","
                                                   "\"campus\":\"rectoria\"}"));
        QVERIFY(QString::fromStdString(endpoint->sentContentType())
                    .startsWith(QStringLiteral("application/json")));
        // Only the token changed.
        QCOMPARE(store->values.value(AuthService::kUserKey), kUserJson);
        QCOMPARE(store->values.size(), 3);
        QVERIFY(prefs->keys().isEmpty());
        QCOMPARE(console, (QStringList{
                              QStringLiteral("🔄 Verificando si el token necesita renovación..."),
                              QStringLiteral("🌐 [CONNECTIVITY] Conectividad de red: true "
                                             "(ethernet)"),
                              QStringLiteral("🔐 Renovando token para usuario: ana.lopez"),
                              QStringLiteral("✅ Token renovado exitosamente"),
                          }));
    }

    void renewalRefusals_data() {
        QTest::addColumn<QString>("missing"); // store entry removed before the call
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("line");
        const QStringList online{"wifi"};
        QTest::newRow("no cached password")
            << AuthService::kCachedPasswordKey << online << 200 << "" << false
            << QStringLiteral("❌ No hay credenciales guardadas para renovar token");
        QTest::newRow("no stored user")
            << AuthService::kUserKey << online << 200 << "" << false
            << QStringLiteral("❌ No hay credenciales guardadas para renovar token");
        QTest::newRow("no network") << "" << QStringList{"none"} << 200 << "" << false
                                    << QStringLiteral("📴 Sin conexión - no se puede renovar "
                                                      "token");
        QTest::newRow("401") << "" << online << 401 << "{\"detail\":\"no\"}" << true
                             << QStringLiteral("❌ Error renovando token: 401");
        QTest::newRow("500") << "" << online << 500 << "oops" << true
                             << QStringLiteral("❌ Error renovando token: 500");
        QTest::newRow("200 not JSON")
            << "" << online << 200 << "<html>" << true
            << QStringLiteral("❌ Excepción renovando token: FormatException: la respuesta no "
                              "es un objeto JSON");
        QTest::newRow("200 without a token")
            << "" << online << 200 << "{\"user\":{}}" << true
            << QStringLiteral("❌ Excepción renovando token: la respuesta no trae access_token");
        QTest::newRow("200 with a number token")
            << "" << online << 200 << "{\"access_token\":5}" << true
            << QStringLiteral("❌ Excepción renovando token: la respuesta no trae access_token");
    }
    void renewalRefusals() {
        QFETCH(QString, missing);
        QFETCH(QStringList, kinds);
        QFETCH(int, status);
        QFETCH(QString, reply);
        QFETCH(bool, sent);
        QFETCH(QString, line);
        storeSignedInUser();
        if (!missing.isEmpty())
            store->values.remove(missing);
        monitor->setKinds(kinds);
        endpoint->answer(status, reply.toStdString());
        const int before = endpoint->requestCount();
        QVERIFY(!runTask(AuthService::renewTokenIfExpired()));
        QCOMPARE(endpoint->requestCount(), before + (sent ? 1 : 0));
        QCOMPARE(token(), QStringLiteral("token-viejo"));
        QVERIFY2(console.contains(line), qPrintable(console.join('\n')));
    }

    void renewalWithNoServerAnswersFalse() {
        storeSignedInUser();
        // A port that was free a moment ago: the connection is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        useBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
        QVERIFY(!runTask(AuthService::renewTokenIfExpired()));
        QCOMPARE(token(), QStringLiteral("token-viejo"));
        QVERIFY(console.last().startsWith(QStringLiteral("❌ Excepción renovando token: ")));
    }

    void noSecretReachesTheConsole() {
        storeSignedInUser();
        runTask(AuthService::renewTokenIfExpired());
        endpoint->answer(401, "{}");
        runTask(AuthService::renewTokenIfExpired());
        runTask(AuthService::logout());
        for (const QString& l : std::as_const(console)) {
            QVERIFY2(!l.contains("clave-secreta") && !l.contains("token-"), qPrintable(l));
        }
    }
};

QTEST_GUILESS_MAIN(TestAuthService)
#include "test_auth_service.moc"
