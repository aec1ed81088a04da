/*
 * Asks the backend whether a newer version exists and whether its update service is up, with one
 * HTTP request per call. Both calls build their address from the current settings and refuse an
 * insecure one before sending. They differ in how they fail: checkForUpdates() turns problems into
 * exceptions whose text can be shown to the user, while checkServiceHealth() reduces bad replies
 * to false.
 */
#include "services/update_service.h"

#include "data/api_service.h"
#include "platform/app_settings.h"
#include "platform/console.h"
#include "platform/http_client.h"
#include "platform/net_rules.h"
#include "utils/app_exception.h"

#include <stdexcept>

namespace {

// Reads the base address on each call, so a changed setting applies from the next request.
QUrl updateEndpoint(const char* path) {
    return Urls::build(AppSettings::current().baseUrl, QString::fromLatin1(path));
}

// A failure of the HTTP client, kept apart from the errors that pass on unchanged.
struct ClientFailure {
    // The whole reply is carried along because the handler picks its message by the kind of
    // failure. The struct has no std::exception base, so the general handler does not catch it.
    HttpResponse response;
};

} // namespace

QCoro::Task<UpdateCheckResponse> UpdateService::checkForUpdates(QString currentVersion,
                                                                qint64 currentBuild) {
    const QUrl url = updateEndpoint("/updates/check");
    // Sends for example {"current_version":"2.1.0","current_build":45,"platform":"windows"}; the
    // platform is fixed.
    OJson body = OJson::object();
    body["current_version"] = Json::std(currentVersion);
    body["current_build"] = currentBuild;
    body["platform"] = "windows";

    Console::line(QStringLiteral("🔍 Verificando actualizaciones..."));
    Console::line(QStringLiteral("   Versión actual: %1 (Build %2)")
                      .arg(currentVersion)
                      .arg(currentBuild));
    Console::line(QStringLiteral("   URL: ") + QString::fromUtf8(url.toEncoded()));

    try {
        if (!NetRules::isSecureOrLoopback(url))
            throw AppException(
                QStringLiteral("La dirección del servicio de actualizaciones no es segura"));
        HttpRequest request = HttpRequest::json("POST", url, Json::dump(body), checkTimeout);
        request.headers.append(
            {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
        // Bounds how much of a reply is accepted, whatever the server sends.
        request.maxBodyBytes = ApiService::maxReadReplyBytes;
        const HttpResponse response = co_await HttpClient::instance().send(std::move(request));
        // Must precede the general failure test, which would replace the time-out's own text with
        // the connection message.
        if (response.failure == HttpFailure::TimedOut)
            throw std::runtime_error(response.errorText.toStdString());
        if (!response.ok())
            throw ClientFailure{response};
        // ok() covers the exchange, not the status: a 404 gets this far and is reported with its
        // number.
        if (response.status != 200) {
            Console::line(QStringLiteral("❌ Error al verificar actualizaciones: ") +
                          QString::number(response.status));
            throw AppException(QStringLiteral("Error al verificar actualizaciones: ") +
                               QString::number(response.status));
        }
        const std::optional<OJson> json = Json::parse(response.rawBody);
        if (!json)
            throw std::invalid_argument("la respuesta de actualizaciones no es JSON válido");
        UpdateCheckResponse result = UpdateCheckResponse::fromJson(*json);
        // The flag can be set without a version, hence the "null" in the log.
        if (result.updateAvailable)
            Console::line(QStringLiteral("✅ Actualización disponible: ") +
                          (result.latestVersion ? result.latestVersion->version
                                                : QStringLiteral("null")));
        else
            Console::line(QStringLiteral("✅ App actualizada - versión más reciente"));
        co_return result;
    } catch (const ClientFailure& failure) {
        if (couldNotConnect(failure.response.failure)) {
            Console::line(QStringLiteral("⚠️ Sin conexión a internet"));
            throw AppException(QStringLiteral("No hay conexión a internet"));
        }
        Console::line(QStringLiteral("⚠️ Error de red"));
        throw AppException(QStringLiteral("Error de conexión con el servidor"));
    } catch (const std::exception& error) {
        Console::line(QStringLiteral("❌ Error inesperado: ") + QString::fromUtf8(error.what()));
        // Rethrows the same object, so its type and text reach the caller intact.
        throw;
    }
}

QCoro::Task<bool> UpdateService::checkServiceHealth() {
    const QUrl url = updateEndpoint("/updates/health");
    if (!NetRules::isSecureOrLoopback(url)) {
        Console::line(QStringLiteral("⚠️ Servicio de actualizaciones no disponible"));
        co_return false;
    }
    HttpRequest request = HttpRequest::get(url, healthTimeout);
    request.maxBodyBytes = ApiService::maxReadReplyBytes;
    const HttpResponse response = co_await HttpClient::instance().send(std::move(request));
    // Returns without a console line, unlike the other failures here.
    if (response.ok() && response.status != 200)
        co_return false;
    // A failed request is treated like unparseable JSON, so one test covers both, along with a
    // non-object and an empty object.
    const std::optional<OJson> json = response.ok() ? Json::parse(response.rawBody) : std::nullopt;
    if (!json || !json->is_object() || json->empty()) {
        Console::line(QStringLiteral("⚠️ Servicio de actualizaciones no disponible"));
        co_return false;
    }
    const auto status = json->find("status");
    const QString shown = status == json->end() ? QStringLiteral("null")
                          : status->is_string() ? Json::qt(status->get<std::string>())
                                                : Json::dump(*status);
    Console::line(QStringLiteral("✅ Servicio de actualizaciones: ") + shown);
    // The comparison is exact: "OK", a number or a missing field all give false, though the line
    // above still logs what came.
    co_return status != json->end() && status->is_string() && status->get<std::string>() == "ok";
}
