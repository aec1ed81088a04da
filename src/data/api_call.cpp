/*
 * Builds the backend's addresses and requests, and sorts an answer into a small enum the caller
 * can branch on. A caller makes a URL with endpoint(), wraps it in a request, sends that through
 * the HTTP client itself and hands the response to judgeRead() or judgeUpload(), which also fill
 * in its ReadOutcome or failure text. Reads begin with startRead(), and uploads pass their token
 * through sendableToken() before they send. Nothing here sends a request; the one function that
 * suspends is storedToken(), which waits for AuthService.
 */
#include "data/api_call.h"

#include "data/auth_service.h"
#include "data/upload_session.h"
#include "platform/app_settings.h"
#include "platform/console.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "utils/error_text.h"

namespace ApiCall {

QString plain(const OJson* value) {
    return !value || value->is_null() ? QStringLiteral("null") : Json::valueText(*value);
}

QString member(const OJson& object, const char* key) {
    if (!object.is_object())
        return QStringLiteral("null");
    const auto it = object.find(key);
    return plain(it == object.end() ? nullptr : &*it);
}

bool hasNonNull(const OJson& object, const char* key) {
    if (!object.is_object())
        return false;
    const auto it = object.find(key);
    return it != object.end() && !it->is_null();
}

QUrl endpoint(const QString& encodedPath) {
    // The base address is read from the current settings at each call, so a changed setting
    // applies from the next request on.
    return Urls::build(AppSettings::current().baseUrl, encodedPath);
}

QString address(const QUrl& url) {
    return QString::fromUtf8(url.toEncoded());
}

HttpRequest getRequest(QUrl url, std::optional<std::chrono::milliseconds> timeout) {
    HttpRequest request = HttpRequest::get(std::move(url), timeout);
    request.maxBodyBytes = ApiService::maxReadReplyBytes;
    return request;
}

HttpRequest jsonTextRequest(QByteArray method, QUrl url, QString payload,
                            std::optional<QString> bearerToken,
                            std::optional<std::chrono::milliseconds> timeout,
                            std::optional<std::chrono::milliseconds> inactivity) {
    HttpRequest request =
        HttpRequest::json(std::move(method), std::move(url), std::move(payload), timeout);
    if (bearerToken)
        request.headers.append(
            qMakePair(QByteArray("Authorization"), "Bearer " + bearerToken->toUtf8()));
    request.inactivityTimeout = inactivity;
    request.maxBodyBytes = ApiService::maxUploadReplyBytes;
    return request;
}

HttpRequest jsonRequest(QByteArray method, QUrl url, const OJson& payload,
                        std::optional<QString> bearerToken,
                        std::optional<std::chrono::milliseconds> timeout,
                        std::optional<std::chrono::milliseconds> inactivity) {
    return jsonTextRequest(std::move(method), std::move(url), Json::dump(payload),
                           std::move(bearerToken), timeout, inactivity);
}

bool isSendableSegment(const QString& value) {
    return !value.isEmpty() && value != QLatin1String(".") && value != QLatin1String("..");
}

QString refusedSegmentText(const QString& what, const QString& value) {
    return QStringLiteral("%1 no válido para la dirección: \"%2\"").arg(what, value);
}

bool isHtmlReply(const HttpResponse& response) {
    // Parameters after the first ';' are dropped before the comparison, so "Text/HTML;
    // charset=utf-8" counts as HTML. A reply without the header gives an empty type and does not.
    const QByteArray type = response.header("Content-Type").split(';').value(0).trimmed();
    return type.compare("text/html", Qt::CaseInsensitive) == 0;
}

QString htmlReplyText(const HttpResponse& response) {
    return QStringLiteral("respuesta HTML con status %1 (no viene del backend)")
        .arg(response.status);
}

QCoro::Task<std::optional<QString>> storedToken() {
    std::optional<QString> token = co_await AuthService::getToken();
    if (token && token->isEmpty())
        token.reset();
    co_return token;
}

bool isOfflineToken(const QString& token) {
    return AuthService::isOfflineToken(token);
}

QString isoLocal(const QDateTime& time) {
    const QDateTime local = time.toLocalTime();
    // Qt's ISO form is the same text for a local time of a four-digit year, without the
    // pattern's walk through the locale (every upload writes one).
    const int year = local.date().year();
    if (year >= 1000 && year <= 9999)
        return local.toString(Qt::ISODateWithMs);
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

ReadOutcome& startRead(ReadOutcome* outcome, ReadOutcome& scratch) {
    ReadOutcome& how = outcome ? *outcome : scratch;
    // The reset also wipes what an earlier read left in the caller's object. `scratch` has to live
    // as long as the returned reference is used.
    how = ReadOutcome::failure();
    return how;
}

void readWithoutAnswer(ReadOutcome& how, const HttpResponse& response) {
    how.kind = response.cutShort ? ReadOutcome::Kind::Failed : ReadOutcome::Kind::Unreachable;
    // Zero even if a status line had arrived, so a status in the outcome stands for a whole answer
    // that was refused.
    how.status = 0;
    how.cutShort = response.cutShort;
}

void standInForBackend(ReadOutcome& how) {
    // The kind must be saved before the next line overwrites it; it is what still tells why the
    // backend's own answer is not there.
    how.backendFailure = how.kind;
    how.kind = ReadOutcome::Kind::Cached;
}

void tell(QString* why, const QString& text) {
    if (why)
        *why = text;
}

std::optional<QString> sendableToken(const UploadSession& session,
                                     const std::optional<QString>& token, QString* why,
                                     const QString& noTokenLine) {
    // Tested before the token: a session signed out while the token was being read must not send,
    // even though it holds one.
    if (session.signedOut()) {
        tell(why, UploadSession::signedOutText());
        return std::nullopt;
    }
    // No request is made in this case, but the reason reads as a 401 would. The empty `token` is
    // then returned below and means "do not send".
    if (!token) {
        Console::line(noTokenLine);
        tell(why, ApiService::failureText(401));
    }
    return token;
}

bool answerTooLong(const HttpResponse& response) {
    return response.failure == HttpFailure::TooLarge && response.status > 0;
}

QString noAnswerText(const HttpResponse& response) {
    // Tested before the timeout, so an answer that had begun and was then cut is described as cut,
    // whatever failure came with it.
    if (response.cutShort)
        return QStringLiteral("La respuesta del servidor llegó cortada");
    if (response.failure == HttpFailure::TimedOut)
        return QStringLiteral("El servidor no respondió a tiempo");
    return ApiService::failureText(0, true);
}

Upload judgeUpload(const HttpResponse& response, QString* why) {
    if (!response.ok()) {
        tell(why, noAnswerText(response));
        return Upload::NoAnswer;
    }
    // Other 2xx codes are refusals too: a 204 ends here with failureText(204).
    if (response.status != 200 && response.status != 201) {
        tell(why, ApiService::failureText(response.status));
        return Upload::Refused;
    }
    return isHtmlReply(response) ? Upload::Html : Upload::Taken;
}

Read judgeRead(const HttpResponse& response, ReadOutcome& how) {
    if (!response.ok()) {
        readWithoutAnswer(how, response);
        return Read::NoAnswer;
    }
    // Must come before the general status test, which would otherwise turn "there is none" into a
    // failed read.
    if (response.status == 404)
        return Read::Missing;
    if (response.status != 200) {
        how.kind = ReadOutcome::Kind::Failed;
        how.status = response.status;
        return Read::Refused;
    }
    return Read::Answered;
}

void readThrew(ReadOutcome& how, const QString& prefix) {
    // Replaces whatever the read had already put in the outcome, such as a status or a cached kind
    // set before the exception.
    how = ReadOutcome::failure();
    Console::line(prefix + errorText(std::current_exception()));
}

} // namespace ApiCall
