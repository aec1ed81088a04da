/*
 * Sends health-promotion messages and asks the backend to judge a supervisor key. Both operations
 * are coroutines that POST JSON through the shared HttpClient and turn a failure, exceptions
 * included, into a console line and an empty result. They explain an empty result differently:
 * sending a message fills `why`, mostly through judgeUpload, while the key check fills `unchecked`
 * when no verdict could be had. The key check judges the HTTP status itself and sends no bearer
 * token.
 */
#include "data/api_service.h"

#include "data/api_call.h"
#include "platform/console.h"
#include "platform/http_client.h"
#include "utils/error_text.h"

using namespace std::chrono_literals;

QCoro::Task<std::optional<OJson>> ApiService::createPromocionSalud(PromocionSaludData promocion,
                                                                   QString* why) {
    // Written before anything can throw, so that an exception while the token is read still leaves
    // a reason in `why`; judgeUpload receives the same pointer once there is a response.
    ApiCall::tell(why, failureText(0));
    try {
        // The sender's own token goes with every message, a general broadcast included, so
        // the backend can tell who sends it; without a real one the backend decides.
        const std::optional<QString> token = co_await ApiCall::storedToken();
        // Stays empty for a missing token and for an offline one alike, so both send the same
        // request without a bearer.
        std::optional<QString> bearer;
        if (token && !ApiCall::isOfflineToken(*token))
            bearer = token;
        const HttpResponse response = co_await HttpClient::instance().send(ApiCall::jsonRequest(
            "POST", ApiCall::endpoint(QStringLiteral("/promociones-salud/")), promocion, bearer,
            ApiCall::kUploadTotal, ApiCall::kUploadInactivity));
        // "201 Created" is the backend's usual answer to a new message: a success, or the
        // user would be invited to send the broadcast again.
        const ApiCall::Upload judged = ApiCall::judgeUpload(response, why);
        // Tested before the status line is printed, since without an answer there is no status to
        // report, only errorText.
        if (judged == ApiCall::Upload::NoAnswer) {
            Console::line(QStringLiteral("[PROMOCION_SALUD_CREATE][ERROR] Exception: ") +
                          response.errorText);
            co_return std::nullopt;
        }
        Console::line(QStringLiteral("[PROMOCION_SALUD_CREATE] Status: ") +
                      QString::number(response.status));
        // Taken and Html both pass this test, and the parse below separates them: a 201 carrying a
        // JSON object is returned, an HTML page ends as none.
        if (judged == ApiCall::Upload::Refused) {
            Console::line(
                QStringLiteral("[PROMOCION_SALUD_CREATE][ERROR] status=%1 body=%2")
                    .arg(QString::number(response.status), Console::quoted(response.body)));
            co_return std::nullopt;
        }
        // An HTML page in between is no JSON object either.
        std::optional<OJson> reply = Json::parse(response.body);
        // Valid JSON is not enough: a reply of [] parses but is no object, so it counts as a
        // failure.
        if (!reply || !reply->is_object()) {
            Console::line(QStringLiteral("[PROMOCION_SALUD_CREATE][ERROR] Exception: ") +
                          QStringLiteral("la respuesta no es un objeto JSON"));
            co_return std::nullopt;
        }
        co_return reply;
    } catch (...) {
        Console::line(QStringLiteral("[PROMOCION_SALUD_CREATE][ERROR] Exception: ") +
                      errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<SupervisorKeyReply>>
ApiService::validateSupervisorKey(QString key, QString* unchecked) {
    // Lets each exit give its reason without testing for a caller that passed no `unchecked`.
    const auto cannotCheck = [unchecked](const QString& why) {
        if (unchecked)
            *unchecked = why;
    };
    // Clears text left by an earlier call, because an empty `unchecked` is itself an answer: the
    // backend was reached and judged the key.
    cannotCheck(QString());
    try {
        OJson payload = OJson::object();
        payload["key"] = Json::std(key);
        const HttpResponse response = co_await HttpClient::instance().send(ApiCall::jsonRequest(
            "POST", ApiCall::endpoint(QStringLiteral("/promociones-salud/validate-supervisor")),
            payload, std::nullopt, ApiCall::kUploadTotal, ApiCall::kUploadInactivity));
        if (!response.ok()) {
            Console::line(QStringLiteral("[SUPERVISOR_VALIDATE][ERROR] Exception: ") +
                          response.errorText);
            // A cut reply is tested first because the server was reached, so "sin conexión" would
            // mislead the user.
            cannotCheck(response.cutShort
                            ? QStringLiteral("la respuesta del servidor llegó cortada")
                        : response.failure == HttpFailure::TimedOut
                            ? QStringLiteral("el servidor no respondió a tiempo")
                            : QStringLiteral("sin conexión con el servidor"));
            co_return std::nullopt;
        }
        Console::line(QStringLiteral("[SUPERVISOR_VALIDATE] Status: ") +
                      QString::number(response.status));
        if (response.status != 200) {
            // Only the status is printed, not the body as createPromocionSalud does: a reply that
            // echoed the key would put it in the console.
            Console::line(QStringLiteral("[SUPERVISOR_VALIDATE][ERROR] status=") +
                          QString::number(response.status));
            // A 503 means the key was never judged, so the caller is told; a 403 is a refusal of
            // the key and leaves `unchecked` empty.
            if (response.status >= 500)
                cannotCheck(QStringLiteral("el servidor respondió ") +
                            QString::number(response.status));
            co_return std::nullopt;
        }
        const std::optional<OJson> reply = Json::parse(response.body);
        if (!reply || !reply->is_object()) {
            Console::line(QStringLiteral("[SUPERVISOR_VALIDATE][ERROR] Exception: ") +
                          QStringLiteral("la respuesta no es un objeto JSON"));
            cannotCheck(QStringLiteral("la respuesta del servidor no se pudo leer"));
            co_return std::nullopt;
        }
        // An object without "valid", or with the string "true" there, comes back as a reply whose
        // `valid` is false, not as a failed check.
        co_return SupervisorKeyReply::fromJson(*reply);
    } catch (...) {
        Console::line(QStringLiteral("[SUPERVISOR_VALIDATE][ERROR] Exception: ") +
                      errorText(std::current_exception()));
    }
    co_return std::nullopt;
}
