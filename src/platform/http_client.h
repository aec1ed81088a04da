#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

// The one HTTP client of the process, over one long-lived QNetworkAccessManager.
// send() never throws: every failure comes back in HttpResponse::failure.
enum class HttpFailure {
    None,         // a response was received (any status)
    Refused,      // connection refused
    HostNotFound, // name resolution failed
    TimedOut,     // the deadline or the inactivity time-out ran out
    Cancelled,    // cancelled by the caller
    Other,        // any other network or protocol error (dropped connection, TLS, ...)
};

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = "GET"; // GET, POST or PUT
    QUrl url;
    HttpHeaders headers;
    // A text body, sent as UTF-8; "; charset=utf-8" is added to the given Content-Type.
    std::optional<QString> body;
    // Total time allowed from the start of the request; none: wait as long as the
    // connection does.
    std::optional<std::chrono::milliseconds> timeout;
    // Time allowed without any bytes moving; restarted by upload and download progress.
    std::optional<std::chrono::milliseconds> inactivityTimeout;
};

struct HttpResponse {
    HttpFailure failure = HttpFailure::None;
    int status = 0; // 0 when no status line was received
    HttpHeaders headers;
    QByteArray rawBody;
    // rawBody decoded: UTF-8 for "application/json" without a charset, otherwise the named
    // charset, ISO-8859-1 when none is named.
    QString body;
    // Human-readable text of the failure (empty when failure == None).
    QString errorText;

    bool ok() const { return failure == HttpFailure::None; }
    QByteArray header(const QByteArray& name) const; // case-insensitive, first match
};

class HttpClient {
public:
    static HttpClient& instance();

    QCoro::Task<HttpResponse> send(HttpRequest request);

    // Convenience: GET with an optional total time-out.
    QCoro::Task<HttpResponse> get(QUrl url,
                                  std::optional<std::chrono::milliseconds> timeout = {});
    // POST/PUT of a JSON text with Content-Type application/json plus `headers`.
    QCoro::Task<HttpResponse> sendJson(QByteArray method, QUrl url, QString json,
                                       HttpHeaders headers = {},
                                       std::optional<std::chrono::milliseconds> timeout = {},
                                       std::optional<std::chrono::milliseconds> inactivity = {});

    // Decodes a body by the rule above from its Content-Type header value.
    static QString decodeBody(const QByteArray& body, const QByteArray& contentType);

private:
    HttpClient();
    QNetworkAccessManager* manager();
    QNetworkAccessManager* m_manager = nullptr;
};

namespace Urls {
// Percent-encodes `value` as exactly one path segment: letters, digits, "-._~",
// "!$&'()*+,;=", ":" and "@" stay; everything else (UTF-8 bytes) becomes %XX.
QString encodeSegment(const QString& value);

// baseUrl + path, where `path` is already encoded (fixed text plus encodeSegment values);
// the result is not decoded again. Optional query items are form-encoded ("+" and "&"
// included).
QUrl build(const QString& baseUrl, const QString& encodedPath,
           const QList<QPair<QString, QString>>& query = {});
} // namespace Urls
