/*
 * Probes the backend's "/health" address, puts failed reads and uploads into words for the user,
 * and tells beforehand whether an upload would be refused. The two probes share the address but
 * not the flag: only wakeUpBackend reads and sets `backendAwake`. failureText is the single source
 * of most messages, and retryAdvice recognises a failure by comparing its whole text.
 */
#include "data/api_service.h"

#include "data/api_call.h"
#include "data/upload_session.h"
#include "platform/console.h"
#include "platform/http_client.h"
#include "utils/error_text.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kWakeUpTimeout = 15s;
constexpr auto kTestConnectionTimeout = 10s;

} // namespace

QCoro::Task<bool> ApiService::wakeUpBackend() {
    if (backendAwake)
        co_return true;
    try {
        Console::line(QStringLiteral("🔥 Intentando despertar backend..."));
        const HttpResponse response = co_await HttpClient::instance().send(
            ApiCall::getRequest(ApiCall::endpoint(QStringLiteral("/health")), kWakeUpTimeout));
        if (!response.ok()) {
            // The flag stays as it was: the next call probes again.
            Console::line(QStringLiteral("⚠️ Backend aún no responde: ") + response.errorText);
            co_return false;
        }
        // ok() only says that a reply arrived. A 503 therefore gets here, leaves the flag false
        // and lets the next call probe again.
        backendAwake = response.status == 200;
        if (backendAwake)
            Console::line(QStringLiteral("✅ Backend está listo"));
        co_return backendAwake;
    } catch (...) {
        Console::line(QStringLiteral("⚠️ Backend aún no responde: ") +
                      errorText(std::current_exception()));
    }
    co_return false;
}

// Asks the network on each call, even when `backendAwake` is set, so the result describes the
// present moment; a success here does not spare wakeUpBackend its own probe.
QCoro::Task<bool> ApiService::testConnection() {
    try {
        const HttpResponse response = co_await HttpClient::instance().send(ApiCall::getRequest(
            ApiCall::endpoint(QStringLiteral("/health")), kTestConnectionTimeout));
        if (!response.ok()) {
            Console::line(QStringLiteral("❌ Test de conexión falló: ") + response.errorText);
            co_return false;
        }
        co_return response.status == 200;
    } catch (...) {
        Console::line(QStringLiteral("❌ Test de conexión falló: ") +
                      errorText(std::current_exception()));
    }
    co_return false;
}

// --- Failures ---------------------------------------------------------------------------

QString ApiService::failureText(int status, bool unreachable, bool offlineSession) {
    // Both flags come with status 0, so they are tested before the status; otherwise they would
    // end as "Respuesta no válida del servidor".
    if (unreachable)
        return QStringLiteral("No se pudo conectar con el servidor");
    if (offlineSession)
        return QStringLiteral("Sesión sin conexión: inicia sesión de nuevo con internet");
    if (status == 401)
        return QStringLiteral("Sesión expirada: inicia sesión de nuevo");
    if (status == 403)
        return QStringLiteral("Sin permiso para enviarlo (403)");
    if (status > 0)
        return QStringLiteral("El servidor respondió ") + QString::number(status);
    return QStringLiteral("Respuesta no válida del servidor");
}

// Meant for a read that failed or was replaced by the cached copy: a plain Fresh outcome has
// status 0 and would be described as an invalid reply.
QString ApiService::readFailureText(const ReadOutcome& read) {
    // When the cached copy stands in, `kind` is Cached and the real cause is in `backendFailure`:
    // Cached with Unreachable gives the no-connection text.
    const ReadOutcome::Kind kind = read.backendFailure.value_or(read.kind);
    if (kind == ReadOutcome::Kind::Unreachable)
        return failureText(0, true);
    if (read.cutShort)
        return QStringLiteral("La respuesta del servidor llegó cortada");
    if (read.wrongStudent)
        return QStringLiteral("El servidor respondió con el carnet de otra matrícula");
    return failureText(read.status);
}

QString ApiService::retryAdvice(const QString& failure) {
    // The comparison needs the exact text: a failure with anything added to it falls through to
    // the general advice.
    if (failure == failureText(0, true))
        return QStringLiteral("Vuelve a intentarlo cuando haya conexión.");
    if (failure == failureText(401) || failure == failureText(0, false, true))
        return QString();
    return QStringLiteral("Vuelve a intentarlo; si se repite, avisa a soporte técnico.");
}

QCoro::Task<std::optional<QString>> ApiService::uploadRefusal(UploadSession& session) {
    std::optional<QString> token;
    // A token that cannot be read is reported as an expired session, like a missing one.
    try {
        token = co_await session.token();
    } catch (...) {
        co_return failureText(401);
    }
    // Checked after the wait for the token, during which the session may have ended, and before
    // the missing token, so that the sign-out text wins over "Sesión expirada".
    if (session.signedOut())
        co_return UploadSession::signedOutText();
    if (!token)
        co_return failureText(401);
    if (ApiCall::isOfflineToken(*token))
        co_return failureText(0, false, true);
    co_return std::nullopt;
}
