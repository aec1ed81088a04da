#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "platform/http_cancel_token.h"

class QIODevice;
class QNetworkAccessManager;

// The one HTTP client of the process, over one long-lived QNetworkAccessManager that is
// created on first use on the main thread (the client is for the main thread only) and never
// destroyed while the application runs, so no coroutine resumed by a reply can outlive it.
// send() never throws: every failure comes back in HttpResponse::failure.
enum class HttpFailure {
    None,         // a response was received (any status)
    Refused,      // connection refused
    HostNotFound, // name resolution failed
    TimedOut,     // the deadline or the inactivity time-out ran out
    Cancelled,    // cancelled by the caller
    TooLarge,     // the answer was longer than the request's maxBodyBytes
    Other,        // any other network or protocol error (an answer cut short, TLS, ...)
    Unreachable,  // no route to the host, the network is down or unreachable
    Reset,        // the connection was reset or closed before any byte of an answer
};

// True for the failures that mean the server could not be reached at all (refused, name not
// found, unreachable, reset before answering): what a user knows as having no connection.
bool couldNotConnect(HttpFailure failure);

// Which limit of a request ran out (HttpFailure::TimedOut).
enum class HttpTimeout {
    None,
    Total,      // HttpRequest::timeout
    Inactivity, // HttpRequest::inactivityTimeout
    Connect,    // HttpRequest::connectTimeout
    Send,       // HttpRequest::sendTimeout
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
    // Time allowed without any bytes moving; restarted by the response's headers and bytes
    // and by upload progress (which Qt reports at most every 100 ms).
    std::optional<std::chrono::milliseconds> inactivityTimeout;
    // Time allowed to reach the server: from the start until the request has gone out or the
    // first body byte is sent (name lookup, connection and TLS handshake).
    std::optional<std::chrono::milliseconds> connectTimeout;
    // Time allowed to send the request body, from its first byte until all of it has gone out.
    std::optional<std::chrono::milliseconds> sendTimeout;
    // Every time-out runs on Clock::instance(), so a FakeClock drives them in tests.

    // Redirects followed before the answer counts; 0 (the default): none, a 3xx answer is
    // the response (the request, its headers and body never go to another address). A
    // redirect is followed only to an https address, or to http on a loopback host, and never
    // from https to http; any other, or one more than allowed, ends the call with
    // HttpFailure::Other. 301-303 continue as a GET without body, 307 and 308 repeat the
    // request; "Authorization" and "Cookie" go to the first origin only.
    int maxRedirects = 0;
    // Longest body accepted; a longer one (announced or received) ends the call with
    // HttpFailure::TooLarge as soon as it shows. None: no limit.
    std::optional<qint64> maxBodyBytes;

    // False: HttpResponse::body is left empty and the caller decodes rawBody where it needs
    // the text (a reply of megabytes decoded whole on the UI thread held the window).
    bool decodeText = true;

    // Optional: cancelling this token abandons the request (HttpFailure::Cancelled).
    QPointer<HttpCancelToken> cancel;
    // Optional: called on the main thread each time response bytes arrive (body bytes received
    // so far, Content-Length or -1).
    std::function<void(qint64, qint64)> onDownloadProgress;

    // A GET of `url` with a total time-out.
    static HttpRequest get(QUrl url, std::optional<std::chrono::milliseconds> timeout = {});
    // `method` with `json` as its body, sent as "application/json", with a total time-out.
    static HttpRequest json(QByteArray method, QUrl url, QString json,
                            std::optional<std::chrono::milliseconds> timeout = {});
};

// A received response, whatever its status: a 4xx or 5xx answer with a body is a normal
// response (failure None). When failure is not None, the body is empty, and so are status and
// headers but for TooLarge, even if part of an answer had arrived (a body cut short is never
// handed on as if it were whole).
struct HttpResponse {
    HttpFailure failure = HttpFailure::None;
    int status = 0; // 0 when no status line was received
    HttpHeaders headers;
    QByteArray rawBody;
    // rawBody decoded: UTF-8 for "application/json" without a charset, otherwise the named
    // charset, ISO-8859-1 when none is named (or the named one is unknown).
    QString body;
    // Text of the failure, empty when failure == None:
    //  TimedOut by a deadline of this client: "TimeoutException after H:MM:SS.ffffff: Future not
    //    completed", with the time-out that ran out (e.g. "0:00:30.000000" for 30 s);
    //  Cancelled by the caller's token: "Solicitud cancelada";
    //  TooLarge: tooLargeText(maxBodyBytes) (the one failure that keeps the status and
    //    headers, when they had arrived: the server took the request, only the body is unread);
    //  a refused redirect: "Redirección rechazada hacia " and the refused address's scheme and
    //    host;
    //  a sink that could not be written (download()): "No se pudo escribir el archivo: " and
    //    the device's error;
    //  any other failure: Qt's description of the network error (QNetworkReply::errorString()).
    QString errorText;
    HttpTimeout timedOut = HttpTimeout::None; // which limit ran out, for HttpFailure::TimedOut
    // download(): the answer arrived but `sink` refused it (a full disk, say), which is no
    // failure of the network (failure is Other).
    bool sinkFailed = false;
    // The server was reached and began to answer (a status line arrived), but the answer was
    // cut short (failure Other): no failure to connect.
    bool cutShort = false;

    bool ok() const { return failure == HttpFailure::None; }
    QByteArray header(const QByteArray& name) const; // case-insensitive, first match
};

class HttpClient {
public:
    static HttpClient& instance();

    QCoro::Task<HttpResponse> send(HttpRequest request);
    // As send(), but the body of a 2xx answer is written to `sink` (open for writing) as it
    // arrives and never kept whole: rawBody and body stay empty, and onDownloadProgress is
    // given the bytes written so far. The body of any other status is read and dropped. The
    // caller owns `sink` and decides what a failure leaves of it.
    QCoro::Task<HttpResponse> download(HttpRequest request, QIODevice* sink);

    // Convenience: GET with an optional total time-out.
    QCoro::Task<HttpResponse> get(QUrl url, std::optional<std::chrono::milliseconds> timeout = {});
    // POST/PUT of a JSON text with Content-Type application/json plus `headers`.
    QCoro::Task<HttpResponse> sendJson(QByteArray method, QUrl url, QString json,
                                       HttpHeaders headers = {},
                                       std::optional<std::chrono::milliseconds> timeout = {},
                                       std::optional<std::chrono::milliseconds> inactivity = {});

    // The failure a Qt network error stands for; `answered`: a status line had arrived.
    static HttpFailure failureOf(QNetworkReply::NetworkError error, bool answered);

    // Decodes a body by the rule above from its Content-Type header value.
    static QString decodeBody(const QByteArray& body, const QByteArray& contentType);
    // Whether that rule reads the body as UTF-8: then a valid UTF-8 rawBody holds exactly the
    // text of body, and a parser can take the bytes without a round trip through UTF-16.
    static bool decodesAsUtf8(const QByteArray& contentType);

    // The text errorText holds when a time-out of `limit` ran out.
    static QString timeoutText(std::chrono::milliseconds limit);
    // The text errorText holds when an answer passed a limit of `limit` bytes.
    static QString tooLargeText(qint64 limit);

private:
    HttpClient();
    // Follows redirects as HttpRequest::maxRedirects allows, one exchange() per hop.
    QCoro::Task<HttpResponse> perform(HttpRequest request, QIODevice* sink);
    QCoro::Task<HttpResponse> exchange(HttpRequest request, QIODevice* sink);
    // Null when called off the main thread or without a QCoreApplication.
    QNetworkAccessManager* manager();
    QPointer<QNetworkAccessManager> m_manager;
};

namespace Urls {
// Percent-encodes `value` as exactly one path segment: letters, digits, "-._~",
// "!$&'()*+,;=", ":" and "@" stay; everything else (UTF-8 bytes) becomes %XX.
QString encodeSegment(const QString& value);

// baseUrl + path, where `path` is already encoded (fixed text plus encodeSegment values);
// the result is not decoded again ("%2F" inside a segment stays "%2F" on the wire). Optional
// query items are form-encoded: letters, digits and "-._~" stay, a space becomes "+", every
// other byte (including "+", "&" and "=") becomes %XX. An address that does not parse gives an
// invalid QUrl, which send() reports as a failure.
QUrl build(const QString& baseUrl, const QString& encodedPath,
           const QList<QPair<QString, QString>>& query = {});
// One query value (or name) as build() encodes it.
QString formEncode(const QString& value);
} // namespace Urls
