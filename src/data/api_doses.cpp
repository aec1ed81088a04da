/*
 * Sends vaccination records to a student's /carnet/.../vacunacion endpoint. One route posts a JSON
 * record supplied by the caller and hands back the backend's reply; the other builds the JSON from
 * a pending dose and reports plain success or failure. The dose route can share an UploadSession
 * for its token and an UploadWait for its time limit across calls, and repeats a request once
 * after renewing a token. Both put a failure text in why before starting, then replace it as more
 * is known.
 */
#include "data/api_service.h"

#include "data/api_call.h"
#include "data/record_ids.h"
#include "data/upload_session.h"
#include "data/upload_wait.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/http_client.h"
#include "utils/error_text.h"

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// Limit for a whole upload; for a dose it is also the ceiling when its UploadWait would allow
// longer.
constexpr auto kVaccineUploadTimeout = 60s;

} // namespace

// Checks the token first, then the matrícula, and builds a request only when both are usable. The
// record is sent as given, and its matricula member also supplies the path segment of the URL.
QCoro::Task<std::optional<OJson>> ApiService::createVacunacion(VacunacionData vacunacion,
                                                               QString* why) {
    ApiCall::tell(why, failureText(0));
    try {
        // Whatever token is stored goes out, an offline one included: the backend decides.
        const std::optional<QString> token = co_await ApiCall::storedToken();
        // A missing token is reported with the text for status 401, although no request has been
        // made.
        if (!token) {
            Console::line(
                QStringLiteral("[VACUNACION] ⚠️ No hay token JWT para crear vacunación"));
            ApiCall::tell(why, failureText(401));
            co_return std::nullopt;
        }
        // A missing or null member becomes an empty string, so the check below handles absent and
        // blank values alike.
        const QString matricula = ApiCall::hasNonNull(vacunacion, "matricula")
                                      ? ApiCall::member(vacunacion, "matricula")
                                      : QString();
        if (matricula.isEmpty()) {
            Console::line(QStringLiteral("[VACUNACION] ⚠️ Matrícula requerida"));
            co_return std::nullopt;
        }
        if (!ApiCall::isSendableSegment(matricula)) {
            Console::line(QStringLiteral("[VACUNACION] ❌ ") +
                          ApiCall::refusedSegmentText(QStringLiteral("Matrícula"), matricula));
            co_return std::nullopt;
        }
        const QUrl url =
            ApiCall::endpoint(QStringLiteral("/carnet/") + Urls::encodeSegment(matricula) +
                              QStringLiteral("/vacunacion"));
        const HttpResponse response = co_await HttpClient::instance().send(ApiCall::jsonRequest(
            "POST", url, vacunacion, token, kVaccineUploadTimeout, std::nullopt));
        switch (ApiCall::judgeUpload(response, why)) {
        case ApiCall::Upload::NoAnswer:
            Console::line(QStringLiteral("[VACUNACION] Error al crear vacunación: ") +
                          response.errorText);
            co_return std::nullopt;
        case ApiCall::Upload::Refused:
            Console::line(
                QStringLiteral("[VACUNACION] Error HTTP %1: %2")
                    .arg(QString::number(response.status), Console::quoted(response.body)));
            co_return std::nullopt;
        case ApiCall::Upload::Html:
            Console::line(QStringLiteral("[VACUNACION] Error al crear vacunación: ") +
                          ApiCall::htmlReplyText(response));
            co_return std::nullopt;
        case ApiCall::Upload::Taken:
            break;
        }
        std::optional<OJson> reply = Json::parse(response.body);
        // A literal null body ends without a console line, while invalid JSON, an array or a
        // scalar is logged first. Each of them gives nullopt even though the upload was accepted,
        // so a caller holding a value can rely on it being a JSON object.
        if (reply && reply->is_null())
            co_return std::nullopt;
        if (!reply || !reply->is_object()) {
            Console::line(QStringLiteral("[VACUNACION] Error al crear vacunación: ") +
                          QStringLiteral("la respuesta no es un objeto JSON"));
            co_return std::nullopt;
        }
        co_return reply;
    } catch (...) {
        Console::line(QStringLiteral("[VACUNACION] Error al crear vacunación: ") +
                      errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

namespace {
// `payload`: the dose's JSON text, made once for the console line and the request.
QCoro::Task<HttpResponse> postDose(const QUrl& url, const QString& payload,
                                   std::optional<QString> token,
                                   std::chrono::milliseconds timeout) {
    // url and payload are references used by a coroutine, so the caller must keep both alive until
    // the await completes. sendDose does so by awaiting at once on its own locals.
    co_return co_await HttpClient::instance().send(
        ApiCall::jsonTextRequest("POST", url, payload, token, timeout, std::nullopt));
}

// Why a dose was not sent when the time its work could wait for the backend was spent.
QString noTimeLeftText() {
    return QStringLiteral("El servidor no respondió a tiempo");
}

// A dose's request under `wait`: its time-out, none when nothing more may be sent.
std::optional<std::chrono::milliseconds> doseTimeout(const UploadWait* wait) {
    if (!wait)
        return std::chrono::milliseconds(kVaccineUploadTimeout);
    // The shorter limit wins: with 25 s left the request gets 25 s, with 90 s left it gets 60 s.
    if (const std::optional<std::chrono::milliseconds> left = wait->next())
        return std::min<std::chrono::milliseconds>(*left, kVaccineUploadTimeout);
    return std::nullopt;
}
} // namespace

// The dose is taken by value, so the coroutine owns it across its awaits; session, why and wait
// are plain pointers and must stay valid until it finishes. Without a session, a private one
// lasting for this call supplies the token.
QCoro::Task<bool> ApiService::sendDose(VacunacionesPendiente dose, UploadSession* session,
                                       QString* why, UploadWait* wait) {
    ApiCall::tell(why, failureText(0));
    UploadSession ownSession;
    UploadSession& tokens = session ? *session : ownSession;
    try {
        // Optional fields without a value are sent as empty strings, so the payload has the same
        // set of keys for every dose.
        const QString id = dose.uploadId.value_or(QString());
        VacunacionData dosisData = VacunacionData::object();
        dosisData["id"] = Json::std(id);
        dosisData["matricula"] = Json::std(dose.matricula);
        dosisData["nombreEstudiante"] = Json::std(dose.nombreEstudiante.value_or(QString()));
        dosisData["campana"] = Json::std(dose.campana);
        dosisData["vacuna"] = Json::std(dose.vacuna);
        dosisData["dosis"] = dose.dosis;
        dosisData["lote"] = Json::std(dose.lote.value_or(QString()));
        dosisData["aplicadoPor"] = Json::std(dose.aplicadoPor.value_or(QString()));
        dosisData["fechaAplicacion"] = Json::std(dose.fechaAplicacion);
        dosisData["observaciones"] = Json::std(dose.observaciones.value_or(QString()));
        // The registration's own time, so a retry sends exactly what the first attempt sent.
        dosisData["timestamp"] = Json::std(ApiCall::isoLocal(dose.createdAt));
        Console::line(QStringLiteral("[VACUNACION] ID: ") + id);
        const QString payload = Json::dump(dosisData);
        Console::line(QStringLiteral("[VACUNACION] Payload: ") + payload);

        // Whatever token is stored goes out, an offline one included: the backend decides.
        const std::optional<QString> token = ApiCall::sendableToken(
            tokens, co_await tokens.token(), why,
            QStringLiteral("[VACUNACION] ⚠️ No hay token JWT, guardando solo localmente"));
        if (!token)
            co_return false;
        if (!ApiCall::isSendableSegment(dose.matricula)) {
            Console::line(QStringLiteral("[VACUNACION] ❌ ") +
                          ApiCall::refusedSegmentText(QStringLiteral("Matrícula"), dose.matricula));
            co_return false;
        }
        const QUrl url =
            ApiCall::endpoint(QStringLiteral("/carnet/") + Urls::encodeSegment(dose.matricula) +
                              QStringLiteral("/vacunacion"));
        // Worked out after the token await and again before a resend, so each request gets a limit
        // taken just before it leaves. No limit means the dose is not sent.
        std::optional<std::chrono::milliseconds> timeout = doseTimeout(wait);
        if (!timeout) {
            ApiCall::tell(why, noTimeLeftText());
            co_return false;
        }
        HttpResponse response = co_await postDose(url, payload, token, *timeout);
        // An expired session is renewed once per run, as a card's is; an offline sign-in's
        // token is no session to renew.
        if (response.ok() && response.status == 401 && !ApiCall::isOfflineToken(*token)) {
            if (const std::optional<QString> renewed = co_await tokens.afterUnauthorized(*token)) {
                timeout = doseTimeout(wait);
                if (!timeout) {
                    ApiCall::tell(why, noTimeLeftText());
                    co_return false;
                }
                response = co_await postDose(url, payload, renewed, *timeout);
            }
        }
        // Checked after the resend, so a time-out of either attempt is reported to the shared wait
        // before the failure exit below.
        if (response.failure == HttpFailure::TimedOut && wait)
            wait->ranOut();
        if (!response.ok()) {
            Console::line(QStringLiteral("[VACUNACION] ❌ Exception: ") + response.errorText);
            ApiCall::tell(why, ApiCall::noAnswerText(response));
            co_return false;
        }
        // why is filled from the status ahead of the switch, so the failing cases below need only
        // log. An HTML page sent with 200 or 201 is the exception and overwrites it.
        ApiCall::tell(why, failureText(response.status, false,
                                       ApiCall::isOfflineToken(*token) && response.status == 401));
        switch (response.status) {
        case 200:
        case 201:
            // The body is not parsed; a 200 or 201 that isn't HTML is enough. Any other status,
            // 204 included, ends in false.
            if (!ApiCall::isHtmlReply(response))
                co_return true;
            ApiCall::tell(why, failureText(0));
            Console::line(QStringLiteral("[VACUNACION] ❌ Error: ") +
                          ApiCall::htmlReplyText(response));
            break;
        case 401:
            Console::line(QStringLiteral(
                "[VACUNACION] ⚠️ Token expirado o inválido, se guardó solo localmente"));
            break;
        case 404:
            Console::line(QStringLiteral(
                "[VACUNACION] ⚠️ Endpoint no existe, se guardó solo localmente"));
            break;
        default:
            Console::line(
                QStringLiteral("[VACUNACION] ❌ Error %1: %2")
                    .arg(QString::number(response.status), Console::quoted(response.body)));
        }
    } catch (...) {
        Console::line(QStringLiteral("[VACUNACION] ❌ Exception: ") +
                      errorText(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<bool> ApiService::guardarAplicacionVacuna(
    QString matricula, QString campana, QString vacuna, QString fechaAplicacion, int dosis,
    std::optional<QString> nombreEstudiante, std::optional<QString> lote,
    std::optional<QString> aplicadoPor, std::optional<QString> observaciones) {
    VacunacionesPendiente dose;
    // The id has to be made before the next line moves matricula away.
    dose.uploadId = RecordIds::newDoseId(matricula);
    dose.matricula = std::move(matricula);
    dose.nombreEstudiante = nombreEstudiante.value_or(QString());
    dose.campana = std::move(campana);
    dose.vacuna = std::move(vacuna);
    dose.dosis = dosis;
    dose.lote = lote.value_or(QString());
    dose.aplicadoPor = aplicadoPor.value_or(QString());
    dose.fechaAplicacion = std::move(fechaAplicacion);
    dose.observaciones = observaciones.value_or(QString());
    // Fixed once here and sent as the dose's timestamp, so it records the registration and not the
    // moment of sending.
    dose.createdAt = Clock::instance().now();
    co_return co_await sendDose(std::move(dose), nullptr);
}
