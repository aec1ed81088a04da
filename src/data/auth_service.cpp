/*
 * Keeps the login state in the secure store and renews its token against the backend. Token, user
 * record and cached password lie under separate keys: the login check looks at the token alone,
 * while a renewal joins record and password into a new login request and stores the token it
 * receives. A sign-out is noted in UploadSession, whose count a running renewal compares to learn
 * that its session has ended. Role and campus questions are passed on to AuthRoles.
 */
#include "data/auth_service.h"

#include "data/offline_manager.h"
#include "data/sync_service.h"
#include "data/upload_session.h"
#include "platform/app_settings.h"
#include "platform/console.h"
#include "platform/secure_store.h"

namespace {
QString key(const char* name) {
    return QString::fromLatin1(name);
}

// The text form of a failed renewal request. The request body (it holds the password) is
// never part of it.
QString failureText(const HttpResponse& response) {
    // A timeout gets a fixed text whatever errorText holds; other failures show errorText, or
    // "error de red" when it is empty.
    if (response.failure == HttpFailure::TimedOut)
        return QStringLiteral("TimeoutException: Timeout renovando token");
    return response.errorText.isEmpty() ? QStringLiteral("error de red") : response.errorText;
}
} // namespace

QCoro::Task<std::optional<QString>> AuthService::getToken() {
    co_return co_await SecureStore::instance().read(key(kTokenKey));
}

QCoro::Task<bool> AuthService::isLoggedIn() {
    const std::optional<QString> token = co_await SecureStore::instance().read(key(kTokenKey));
    // Tests presence only, not whether the backend still accepts the token. An empty stored text
    // counts as signed out.
    co_return token.has_value() && !token->isEmpty();
}

// An absent record gives none silently, while invalid JSON or a record of the wrong shape is
// logged first. Only AuthUserFormatError is caught here, so another exception from the store or
// the decoding reaches the caller.
QCoro::Task<std::optional<AuthUser>> AuthService::getCurrentUser() {
    const std::optional<QString> text = co_await SecureStore::instance().read(key(kUserKey));
    if (!text)
        co_return std::nullopt;
    const std::optional<OJson> json = Json::parse(*text);
    if (!json) {
        Console::line(QStringLiteral("❌ Error leyendo usuario guardado: no es JSON válido"));
        co_return std::nullopt;
    }
    try {
        co_return AuthUser::fromJson(*json);
    } catch (const AuthUserFormatError& e) {
        Console::line(QStringLiteral("❌ Error leyendo usuario guardado: ") +
                      QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

bool AuthService::isOfflineToken(const QString& token) {
    return token.startsWith(QLatin1String(kOfflineTokenPrefix));
}

QCoro::Task<> AuthService::logout() {
    Console::line(QStringLiteral("🚪 Cerrando sesión..."));
    // Before the token goes: every session under way ends here (a run stops before its next
    // upload, a renewal in flight stores nothing).
    UploadSession::noteSignOut();
    SyncService::forgetWaiting();
    // With the token gone isLoggedIn() turns false, while getCurrentUser() still finds its record.
    co_await SecureStore::instance().remove(key(kTokenKey));
    Console::line(
        QStringLiteral("✅ Sesión cerrada (datos de usuario preservados para modo offline)"));
}

QCoro::Task<bool> AuthService::isOfflineMode() {
    co_return co_await OfflineManager::isOfflineModeEnabled();
}

QCoro::Task<ConnectionInfoData> AuthService::getConnectionInfo() {
    // The three answers are awaited one after another, so they need not describe the same instant.
    const bool hasInternet = co_await OfflineManager::hasInternetConnection();
    const bool offlineMode = co_await OfflineManager::isOfflineModeEnabled();
    CacheInfoData cacheInfo = co_await OfflineManager::getCacheInfo();
    ConnectionInfoData info = OJson::object();
    info["hasInternet"] = hasInternet;
    info["isOfflineMode"] = offlineMode;
    info["cacheInfo"] = std::move(cacheInfo);
    co_return info;
}

// The texts are taken by value so that the coroutine owns them while it is suspended, even if the
// caller's strings are gone by then.
QCoro::Task<HttpResponse> AuthService::sendLoginRequest(QString username, QString password,
                                                        QString campus,
                                                        std::chrono::milliseconds timeout) {
    OJson body = OJson::object();
    body["username"] = Json::std(username);
    body["password"] = Json::std(password);
    body["campus"] = Json::std(campus);
    HttpRequest request = HttpRequest::json(
        "POST", Urls::build(AppSettings::current().baseUrl, QStringLiteral("/auth/login")),
        Json::dump(body), timeout);
    // Has to be set before send(), which takes the request over by move.
    request.maxBodyBytes = kMaxLoginReplyBytes;
    co_return co_await HttpClient::instance().send(std::move(request));
}

// Makes no expiry test of its own: with stored credentials and a connection, a call sends a login
// request, so the caller decides when a renewal is due. Every failure ends in false, with the
// stored token not replaced.
QCoro::Task<bool> AuthService::renewTokenIfExpired() {
    Console::line(QStringLiteral("🔄 Verificando si el token necesita renovación..."));
    // The session being renewed is the one signed in now: a sign-out from here on ends it, and
    // nothing is sent or stored for it afterwards.
    const quint64 signOuts = UploadSession::signOuts();
    // Captures the count taken at the start by value and compares for inequality, so one or
    // several sign-outs in between both end the renewal.
    const auto signedOutMeanwhile = [signOuts] {
        if (UploadSession::signOuts() == signOuts)
            return false;
        Console::line(QStringLiteral("⏹️ Sesión cerrada: el token no se renueva"));
        return true;
    };
    try {
        const std::optional<AuthUser> user = co_await getCurrentUser();
        const std::optional<QString> password =
            co_await SecureStore::instance().read(key(kCachedPasswordKey));
        // Both halves are needed for the request. The user is also missing when its record exists
        // but could not be decoded.
        if (!user || !password) {
            Console::line(QStringLiteral("❌ No hay credenciales guardadas para renovar token"));
            co_return false;
        }
        if (!co_await OfflineManager::hasInternetConnection()) {
            Console::line(QStringLiteral("📴 Sin conexión - no se puede renovar token"));
            co_return false;
        }

        // The awaits above may have let a logout() run, so the count is checked right before the
        // password is sent.
        if (signedOutMeanwhile())
            co_return false;
        Console::line(QStringLiteral("🔐 Renovando token para usuario: ") + user->username);
        // The campus of the stored user record, whatever was chosen on the login screen.
        const HttpResponse response =
            co_await sendLoginRequest(user->username, *password, user->campus, kRenewTimeout);
        if (!response.ok()) {
            Console::line(QStringLiteral("❌ Excepción renovando token: ") + failureText(response));
            co_return false;
        }
        // Only exactly 200 goes on; a 204, for example, is a failed renewal too.
        if (response.status != 200) {
            Console::line(QStringLiteral("❌ Error renovando token: ") +
                          QString::number(response.status));
            co_return false;
        }

        // A 200 reply without a text token is a failure: storing nothing would sign the user
        // out while reporting a renewal.
        const std::optional<OJson> reply = Json::parse(response.body);
        if (!reply || !reply->is_object()) {
            Console::line(
                QStringLiteral("❌ Excepción renovando token: FormatException: la respuesta no "
                               "es un objeto JSON"));
            co_return false;
        }
        const auto token = reply->find("access_token");
        // The order of the tests matters: the end iterator must not be dereferenced, and
        // get<std::string>() throws on a value that is not a string. A reply of {"access_token":
        // 123} therefore stops at is_string().
        if (token == reply->end() || !token->is_string() || token->get<std::string>().empty()) {
            Console::line(
                QStringLiteral("❌ Excepción renovando token: la respuesta no trae access_token"));
            co_return false;
        }
        // The request can take up to ten seconds. Without this second check, a logout() during
        // that time would be undone by the write below, and isLoggedIn() would be true again.
        if (signedOutMeanwhile())
            co_return false;
        // Replaces whatever token was stored, an "offline_" one included. The user record stays as
        // it was, whatever else the reply contains.
        co_await SecureStore::instance().write(key(kTokenKey), Json::qt(token->get<std::string>()));
        Console::line(QStringLiteral("✅ Token renovado exitosamente"));
        co_return true;
    } catch (const std::exception& e) {
        Console::line(QStringLiteral("❌ Excepción renovando token: ") +
                      QString::fromUtf8(e.what()));
    } catch (...) {
        // Catches what does not derive from std::exception, so that nothing thrown in the block
        // leaves the coroutine.
        Console::line(QStringLiteral("❌ Excepción renovando token: error desconocido"));
    }
    co_return false;
}

QCoro::Task<bool> AuthService::hasPermission(QString permission) {
    // Read from the store on each call, so a newly stored role counts from the next check on. The
    // token plays no part: the answer follows the user record, which logout() keeps.
    const std::optional<AuthUser> user = co_await getCurrentUser();
    if (!user)
        co_return false;
    co_return AuthRoles::roleHasPermission(user->rol, permission);
}

// Unlike hasPermission(), answers for the role it is given, without reading the store or
// suspending.
bool AuthService::roleHasPermission(const QString& rol, const QString& permission) {
    return AuthRoles::roleHasPermission(rol, permission);
}

QString AuthService::formatRoleName(const QString& rol) {
    return AuthRoles::formatRoleName(rol);
}

QString AuthService::formatCampusName(const QString& campus) {
    return AuthRoles::formatCampusName(campus);
}

// Hands on the reference to the static list in AuthRoles, without a copy.
const QList<CampusOption>& AuthService::campusOptions() {
    return AuthRoles::campusOptions();
}

QString AuthService::defaultCampus() {
    return AuthRoles::defaultCampus();
}
