#include "platform/http_client.h"

#include "platform/clock.h"
#include "platform/net_rules.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QThread>
#include <memory>
#include <coroutine>
#include <optional>
#include <utility>

namespace {

// What ended a call early, shared between the coroutine and the timer and token handlers
// (which may run after the coroutine frame is gone).
struct CallState {
    bool timedOut = false;
    bool cancelled = false;
    bool tooLarge = false;
    bool writeFailed = false;
    std::chrono::milliseconds expiredLimit{0};
    HttpTimeout expiredKind = HttpTimeout::None;
    QString failureText; // for a failed write
    qint64 written = 0;  // body bytes written to the sink
    // Without a sink: the body read so far, taken as it arrives (a body of megabytes read in
    // one piece at the end held the window while it was copied).
    QByteArray kept;

    bool ended() const { return timedOut || cancelled || tooLarge || writeFailed; }
};

// A download reads and writes in pieces of this size, and Qt buffers at most this far ahead.
constexpr qint64 kDownloadChunkBytes = 256 * 1024;
constexpr qint64 kDownloadBufferBytes = 4 * 1024 * 1024;

// Waits for the reply's finished(). The wait is bound to the reply and to this coroutine frame:
// it resumes the coroutine at most once, and a frame destroyed while waiting, or a second
// finished() from a reply that was aborted, resumes nothing.
class ReplyFinished {
public:
    explicit ReplyFinished(QNetworkReply* reply) : m_reply(reply) {}
    ~ReplyFinished() { QObject::disconnect(m_connection); }

    bool await_ready() const noexcept { return !m_reply || m_reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiting) {
        m_connection = QObject::connect(
            m_reply, &QNetworkReply::finished, m_reply, [waiting] { waiting.resume(); },
            Qt::SingleShotConnection);
    }
    void await_resume() const noexcept {}

private:
    QPointer<QNetworkReply> m_reply;
    QMetaObject::Connection m_connection;
};

struct DeleteLater {
    void operator()(QObject* object) const {
        if (object)
            object->deleteLater();
    }
};

struct MediaType {
    QByteArray mime; // lower case, without parameters
    std::optional<QByteArray> charset;
};

MediaType parseMediaType(const QByteArray& value) {
    const QList<QByteArray> parts = value.split(';');
    MediaType type;
    type.mime = parts.value(0).trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray& part = parts[i];
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray charset = part.mid(eq + 1).trimmed();
        if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
            charset = charset.mid(1, charset.size() - 2);
        type.charset = charset;
        break;
    }
    return type;
}

// The given content type with its charset parameter, if any, replaced by utf-8: the body is
// always sent as UTF-8, whatever the caller named.
QByteArray withUtf8Charset(const QByteArray& contentType) {
    const QList<QByteArray> parts = contentType.split(';');
    QByteArray result = parts.value(0).trimmed();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype eq = part.indexOf('=');
        if (part.isEmpty() || (eq >= 0 && part.left(eq).trimmed().toLower() == "charset"))
            continue;
        result += "; " + part;
    }
    return result + "; charset=utf-8";
}

bool sameHeaderName(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Errors that Qt derives from the HTTP status of a complete answer: the answer itself is what
// the caller wants to see, not a failure.
bool isStatusError(QNetworkReply::NetworkError error) {
    const int code = static_cast<int>(error);
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499) ||
           error == QNetworkReply::ProtocolInvalidOperationError ||
           error == QNetworkReply::ProxyAuthenticationRequiredError;
}

} // namespace

// `answered`: a status line had arrived, so the server was reached and the answer was cut.
HttpFailure HttpClient::failureOf(QNetworkReply::NetworkError error, bool answered) {
    switch (error) {
    case QNetworkReply::NoError:
        return HttpFailure::None;
    case QNetworkReply::ConnectionRefusedError:
        return HttpFailure::Refused;
    case QNetworkReply::HostNotFoundError:
        return HttpFailure::HostNotFound;
    case QNetworkReply::TimeoutError:
        return HttpFailure::TimedOut;
    case QNetworkReply::OperationCanceledError:
        return HttpFailure::Cancelled;
    // Qt reports EHOSTUNREACH and ENETUNREACH of the socket as an unknown network error, and
    // a dropped link as a temporary failure of the network.
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return answered ? HttpFailure::Other : HttpFailure::Unreachable;
    // ECONNRESET and a close by the peer look alike here.
    case QNetworkReply::RemoteHostClosedError:
        return answered ? HttpFailure::Other : HttpFailure::Reset;
    default:
        return HttpFailure::Other;
    }
}

namespace {

HttpResponse failed(HttpFailure failure, QString text) {
    HttpResponse response;
    response.failure = failure;
    response.errorText = std::move(text);
    return response;
}

QNetworkReply* startRequest(QNetworkAccessManager* manager, const QByteArray& method,
                            const QNetworkRequest& request, const QByteArray& payload,
                            bool hasBody) {
    if (method == "GET" && !hasBody)
        return manager->get(request);
    if (method == "POST")
        return manager->post(request, payload);
    if (method == "PUT")
        return manager->put(request, payload);
    return manager->sendCustomRequest(request, method, payload);
}

} // namespace

QByteArray HttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (sameHeaderName(key, name))
            return value;
    return {};
}

HttpClient::HttpClient() = default;

HttpClient& HttpClient::instance() {
    static HttpClient client;
    return client;
}

QNetworkAccessManager* HttpClient::manager() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return nullptr;
    // Owned by the application object: it lives until the application ends and is never
    // deleted by this client, so no reply it made can see it go. It goes as the application
    // object starts going, before it stops delivering events: the manager's HTTP thread still
    // delivers some while the manager shuts it down, and left to the application's children it
    // went after that (a crash at exit when a reply had just ended).
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(app);
        qAddPostRoutine([] { delete HttpClient::instance().m_manager.data(); });
    }
    return m_manager;
}

QString HttpClient::timeoutText(std::chrono::milliseconds limit) {
    qint64 micros = limit.count() * 1000;
    const qint64 hours = micros / 3'600'000'000LL;
    micros %= 3'600'000'000LL;
    const qint64 minutes = micros / 60'000'000LL;
    micros %= 60'000'000LL;
    const qint64 seconds = micros / 1'000'000LL;
    micros %= 1'000'000LL;
    return QStringLiteral("TimeoutException after %1:%2:%3.%4: Future not completed")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(micros, 6, 10, QLatin1Char('0'));
}

QString HttpClient::tooLargeText(qint64 limit) {
    constexpr qint64 kMiB = 1024 * 1024;
    const QString size = limit >= kMiB && limit % kMiB == 0
                             ? QStringLiteral("%1 MB").arg(limit / kMiB)
                             : QStringLiteral("%1 bytes").arg(limit);
    return QStringLiteral("La respuesta del servidor supera el límite de ") + size;
}

QString HttpClient::decodeBody(const QByteArray& body, const QByteArray& contentType) {
    const MediaType type = parseMediaType(contentType);
    if (!type.charset) {
        if (type.mime == "application/json")
            return QString::fromUtf8(body);
        return QString::fromLatin1(body);
    }
    QStringDecoder decoder(type.charset->constData());
    if (!decoder.isValid())
        return QString::fromLatin1(body);
    return decoder.decode(body);
}

bool HttpClient::decodesAsUtf8(const QByteArray& contentType) {
    const MediaType type = parseMediaType(contentType);
    if (!type.charset)
        return type.mime == "application/json";
    return type.charset->compare("utf-8", Qt::CaseInsensitive) == 0;
}

HttpRequest HttpRequest::get(QUrl url, std::optional<std::chrono::milliseconds> timeout) {
    HttpRequest request;
    request.method = "GET";
    request.url = std::move(url);
    request.timeout = timeout;
    return request;
}

HttpRequest HttpRequest::json(QByteArray method, QUrl url, QString json,
                              std::optional<std::chrono::milliseconds> timeout) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers.append(
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    request.body = std::move(json);
    request.timeout = timeout;
    return request;
}

QCoro::Task<HttpResponse> HttpClient::get(QUrl url,
                                          std::optional<std::chrono::milliseconds> timeout) {
    co_return co_await send(HttpRequest::get(std::move(url), timeout));
}

QCoro::Task<HttpResponse>
HttpClient::sendJson(QByteArray method, QUrl url, QString json, HttpHeaders headers,
                     std::optional<std::chrono::milliseconds> timeout,
                     std::optional<std::chrono::milliseconds> inactivity) {
    HttpRequest request =
        HttpRequest::json(std::move(method), std::move(url), std::move(json), timeout);
    for (auto& header : headers)
        if (!sameHeaderName(header.first, "Content-Type"))
            request.headers.append(std::move(header));
    request.inactivityTimeout = inactivity;
    co_return co_await send(std::move(request));
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
    co_return co_await perform(std::move(request), nullptr);
}

QCoro::Task<HttpResponse> HttpClient::download(HttpRequest request, QIODevice* sink) {
    if (!sink || !sink->isWritable())
        co_return failed(HttpFailure::Other,
                         QStringLiteral("No se pudo escribir el archivo: no está abierto"));
    co_return co_await perform(std::move(request), sink);
}

QCoro::Task<HttpResponse> HttpClient::perform(HttpRequest request, QIODevice* sink) {
    const qint64 startedMs = Clock::instance().nowMs();
    const std::optional<std::chrono::milliseconds> total = request.timeout;
    for (int hop = 0;; ++hop) {
        if (total) {
            // The total limit covers every hop.
            const auto spent = std::chrono::milliseconds(Clock::instance().nowMs() - startedMs);
            request.timeout = std::max(std::chrono::milliseconds(1), *total - spent);
        }
        HttpResponse response = co_await exchange(request, sink);
        if (response.failure == HttpFailure::TimedOut && response.timedOut == HttpTimeout::Total)
            response.errorText = timeoutText(*total);
        const bool redirect = response.ok() && (response.status == 301 || response.status == 302 ||
                                                response.status == 303 || response.status == 307 ||
                                                response.status == 308);
        const QByteArray location = response.header("Location");
        if (request.maxRedirects <= 0 || !redirect || location.isEmpty())
            co_return response;
        const QUrl target = request.url.resolved(QUrl::fromEncoded(location));
        if (hop >= request.maxRedirects)
            co_return failed(HttpFailure::Other,
                             QStringLiteral("Demasiadas redirecciones (más de %1)")
                                 .arg(request.maxRedirects));
        const bool downgrade =
            request.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
            target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
        if (!target.isValid() || downgrade || !NetRules::isSecureOrLoopback(target))
            co_return failed(HttpFailure::Other, QStringLiteral("Redirección rechazada hacia ") +
                                                     target.scheme() + QStringLiteral("://") +
                                                     target.host());
        // 301, 302 and 303 go on as a GET without body; 307 and 308 repeat the request. The
        // headers (a token among them) go only to the same origin.
        if (response.status <= 303 && request.method.toUpper() != "HEAD") {
            request.method = "GET";
            request.body.reset();
        }
        if (target.scheme() != request.url.scheme() || target.host() != request.url.host() ||
            target.port() != request.url.port())
            request.headers.removeIf([](const QPair<QByteArray, QByteArray>& header) {
                return sameHeaderName(header.first, "Authorization") ||
                       sameHeaderName(header.first, "Cookie");
            });
        request.url = target;
    }
}

QCoro::Task<HttpResponse> HttpClient::exchange(HttpRequest request, QIODevice* sinkDevice) {
    if (request.cancel && request.cancel->isCancelled())
        co_return failed(HttpFailure::Cancelled, QStringLiteral("Solicitud cancelada"));
    QNetworkAccessManager* nam = manager();
    if (!nam)
        co_return failed(HttpFailure::Other,
                         QStringLiteral("HttpClient: solo se puede usar en el hilo principal"));

    const QByteArray method = request.method.toUpper();
    QNetworkRequest netRequest(request.url);
    QByteArray contentType;
    for (const auto& [name, value] : request.headers) {
        if (sameHeaderName(name, "Content-Type"))
            contentType = value;
        else
            netRequest.setRawHeader(name, value);
    }
    // Qt's default would follow a 307 or 308 with the same method, headers (the Bearer token)
    // and body to whatever address the answer names, plain http included. Redirects are
    // followed by perform() instead, one checked hop at a time.
    netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                            QNetworkRequest::ManualRedirectPolicy);
    QByteArray payload;
    if (request.body) {
        payload = request.body->toUtf8();
        netRequest.setRawHeader(
            "Content-Type",
            withUtf8Charset(contentType.isEmpty() ? QByteArray("text/plain") : contentType));
    } else if (!contentType.isEmpty()) {
        netRequest.setRawHeader("Content-Type", contentType);
    }

    QNetworkReply* raw = startRequest(nam, method, netRequest, payload, request.body.has_value());
    // Deleted later, never inside the finished() emission that resumes this coroutine.
    std::unique_ptr<QNetworkReply, DeleteLater> owner(raw);
    QPointer<QNetworkReply> reply(raw);
    QPointer<QIODevice> sink(sinkDevice);
    auto state = std::make_shared<CallState>();
    if (sinkDevice)
        // Bounds what Qt buffers ahead of the writes to the sink.
        raw->setReadBufferSize(kDownloadBufferBytes);

    // The timers are children of the reply, so they go with it; their handlers only touch the
    // shared state and the guarded reply.
    auto expire = [state, reply](std::chrono::milliseconds limit, HttpTimeout kind) {
        if (state->ended())
            return;
        state->timedOut = true;
        state->expiredLimit = limit;
        state->expiredKind = kind;
        if (reply)
            reply->abort();
    };
    auto limitTimer = [&](std::chrono::milliseconds limit, HttpTimeout kind) {
        QPointer<ClockTimer> timer = Clock::instance().createTimer(raw);
        QObject::connect(timer, &ClockTimer::timeout, raw,
                         [expire, limit, kind] { expire(limit, kind); });
        return timer;
    };
    QPointer<ClockTimer> deadline;
    if (request.timeout) {
        deadline = limitTimer(*request.timeout, HttpTimeout::Total);
        deadline->start(*request.timeout);
    }
    QPointer<ClockTimer> idle;
    if (request.inactivityTimeout) {
        const auto limit = *request.inactivityTimeout;
        idle = limitTimer(limit, HttpTimeout::Inactivity);
        auto restart = [timer = idle, limit] {
            if (timer && timer->isActive())
                timer->start(limit);
        };
        // readyRead, not downloadProgress: Qt emits the progress signals at most every 100 ms,
        // so a trickle of bytes could otherwise go unnoticed.
        QObject::connect(raw, &QNetworkReply::readyRead, idle, restart);
        QObject::connect(raw, &QNetworkReply::metaDataChanged, idle, restart);
        QObject::connect(raw, &QNetworkReply::uploadProgress, idle, restart);
        idle->start(limit);
    }
    QPointer<ClockTimer> connecting;
    if (request.connectTimeout) {
        connecting = limitTimer(*request.connectTimeout, HttpTimeout::Connect);
        auto reached = [timer = connecting] {
            if (timer)
                timer->stop();
        };
        QObject::connect(raw, &QNetworkReply::requestSent, connecting, reached);
        QObject::connect(raw, &QNetworkReply::metaDataChanged, connecting, reached);
        QObject::connect(raw, &QNetworkReply::uploadProgress, connecting,
                         [reached](qint64 sent, qint64) {
                             if (sent > 0)
                                 reached();
                         });
        connecting->start(*request.connectTimeout);
    }
    QPointer<ClockTimer> sending;
    if (request.sendTimeout && request.body) {
        const auto limit = *request.sendTimeout;
        sending = limitTimer(limit, HttpTimeout::Send);
        auto sent = [timer = sending] {
            if (timer)
                timer->stop();
        };
        QObject::connect(raw, &QNetworkReply::uploadProgress, sending,
                         [timer = sending, limit](qint64 done, qint64 total) {
                             if (!timer || done <= 0)
                                 return;
                             if (total >= 0 && done >= total)
                                 timer->stop();
                             else if (!timer->isActive())
                                 timer->start(limit);
                         });
        QObject::connect(raw, &QNetworkReply::requestSent, sending, sent);
        QObject::connect(raw, &QNetworkReply::metaDataChanged, sending, sent);
    }
    if (request.maxBodyBytes) {
        const qint64 limit = *request.maxBodyBytes;
        // Checked on the announced length and on what has arrived, so an oversized answer is
        // never buffered whole.
        auto check = [state, reply, limit] {
            if (!reply || state->ended())
                return;
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if ((length.isValid() && length.toLongLong() > limit) ||
                reply->bytesAvailable() + state->written + state->kept.size() > limit) {
                state->tooLarge = true;
                reply->abort();
            }
        };
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, check);
        QObject::connect(raw, &QNetworkReply::readyRead, raw, check);
    }
    // Moves what has arrived into the sink: the body of a 2xx answer is written, any other
    // is dropped.
    auto pump = [state, reply, sink] {
        if (!reply || state->ended())
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool keep = status >= 200 && status <= 299;
        while (reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(kDownloadChunkBytes);
            if (chunk.isEmpty())
                break;
            if (!keep)
                continue;
            if (!sink || sink->write(chunk) != chunk.size()) {
                state->writeFailed = true;
                state->failureText =
                    QStringLiteral("No se pudo escribir el archivo: ") +
                    (sink ? sink->errorString() : QStringLiteral("se cerró antes de terminar"));
                reply->abort();
                return;
            }
            state->written += chunk.size();
        }
    };
    if (sinkDevice)
        QObject::connect(raw, &QNetworkReply::readyRead, raw, pump);
    else
        QObject::connect(raw, &QNetworkReply::readyRead, raw, [state, reply] {
            if (reply && !state->ended())
                state->kept.append(reply->readAll());
        });
    if (request.onDownloadProgress) {
        // Without a sink the body is read only at the end, so what is buffered is what has
        // arrived; with one, what has been written.
        const bool streaming = sinkDevice != nullptr;
        QObject::connect(raw, &QNetworkReply::readyRead, raw,
                         [state, reply, streaming, progress = request.onDownloadProgress] {
                             if (!reply || state->ended())
                                 return;
                             const int status =
                                 reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                             if (streaming && (status < 200 || status > 299))
                                 return; // a body that is dropped is no progress
                             const QVariant length =
                                 reply->header(QNetworkRequest::ContentLengthHeader);
                             progress(streaming ? state->written
                                                : state->kept.size() + reply->bytesAvailable(),
                                      length.isValid() ? length.toLongLong() : -1);
                         });
    }
    if (request.cancel) {
        QObject::connect(request.cancel.data(), &HttpCancelToken::cancelled, raw, [state, reply] {
            if (state->ended())
                return;
            state->cancelled = true;
            if (reply)
                reply->abort();
        });
    }

    co_await ReplyFinished(raw);

    if (!reply)
        co_return failed(HttpFailure::Other, QStringLiteral("La respuesta HTTP se destruyó"));
    for (ClockTimer* timer : {deadline.data(), idle.data(), connecting.data(), sending.data()})
        if (timer)
            timer->stop();
    if (sinkDevice)
        pump(); // what arrived with the end of the answer
    if (state->timedOut) {
        HttpResponse response = failed(HttpFailure::TimedOut, timeoutText(state->expiredLimit));
        response.timedOut = state->expiredKind;
        co_return response;
    }
    if (state->cancelled)
        co_return failed(HttpFailure::Cancelled, QStringLiteral("Solicitud cancelada"));
    if (state->writeFailed) {
        HttpResponse response = failed(HttpFailure::Other, state->failureText);
        response.sinkFailed = true;
        co_return response;
    }
    if (state->tooLarge ||
        (request.maxBodyBytes &&
         reply->bytesAvailable() + state->written + state->kept.size() > *request.maxBodyBytes)) {
        // The status and headers, when they had arrived, say how the server took the request.
        HttpResponse response = failed(HttpFailure::TooLarge, tooLargeText(*request.maxBodyBytes));
        const QVariant statusAttribute =
            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (statusAttribute.isValid()) {
            response.status = statusAttribute.toInt();
            response.headers = reply->rawHeaderPairs();
        }
        co_return response;
    }

    // The status comes first: an answer with a status line whose only "error" is that status
    // (404, 500, ...) is a response like any other.
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    const QNetworkReply::NetworkError error = reply->error();
    if (error != QNetworkReply::NoError && !(status > 0 && isStatusError(error))) {
        HttpResponse response = failed(failureOf(error, status > 0), reply->errorString());
        response.cutShort = status > 0 && response.failure == HttpFailure::Other;
        co_return response;
    }

    HttpResponse response;
    response.status = status;
    response.headers = reply->rawHeaderPairs();
    if (!sinkDevice) {
        response.rawBody = std::move(state->kept);
        response.rawBody.append(reply->readAll());
    }
    // A connection closed before the announced length had arrived is a failure, not a shorter
    // answer: Qt reports it as an error only when the close is seen before the last read, and
    // a cut installer would otherwise be saved as complete.
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 received = sinkDevice ? state->written : response.rawBody.size();
    const bool bodyKept = !sinkDevice || (status >= 200 && status <= 299);
    // A compressed answer announces its compressed length; Qt hands over the body decoded.
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    const bool plain = encoding.isEmpty() || encoding == "identity";
    // No body follows a HEAD, a 1xx, a 204 or a 304, whatever length the headers name.
    const bool bodyless = method == "HEAD" || status < 200 || status == 204 || status == 304;
    if (bodyKept && plain && !bodyless && announced.isValid() &&
        received < announced.toLongLong()) {
        HttpResponse cut = failed(HttpFailure::Other,
                                  QStringLiteral("La conexión se cerró antes de recibir toda la "
                                                 "respuesta (%1 de %2 bytes)")
                                      .arg(received)
                                      .arg(announced.toLongLong()));
        cut.cutShort = true;
        co_return cut;
    }
    if (!sinkDevice && request.decodeText)
        response.body = decodeBody(response.rawBody, reply->rawHeader("Content-Type"));
    co_return response;
}

bool couldNotConnect(HttpFailure failure) {
    switch (failure) {
    case HttpFailure::Refused:
    case HttpFailure::HostNotFound:
    case HttpFailure::Unreachable:
    case HttpFailure::Reset:
        return true;
    default:
        return false;
    }
}

namespace Urls {

namespace {
bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void appendEscaped(QByteArray& out, uchar byte) {
    static const char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[byte >> 4];
    out += hex[byte & 0x0F];
}
} // namespace

QString encodeSegment(const QString& value) {
    static const QByteArrayView kept("-._~!$&'()*+,;=:@");
    const QByteArray utf8 = value.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (isAsciiAlnum(c) || (c != '\0' && kept.contains(c)))
            out += c;
        else
            appendEscaped(out, static_cast<uchar>(c));
    }
    return QString::fromLatin1(out);
}

QString formEncode(const QString& value) {
    static const QByteArrayView kept("-._~");
    const QByteArray utf8 = value.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (isAsciiAlnum(c) || (c != '\0' && kept.contains(c)))
            out += c;
        else if (c == ' ')
            out += '+';
        else
            appendEscaped(out, static_cast<uchar>(c));
    }
    return QString::fromLatin1(out);
}

QUrl build(const QString& baseUrl, const QString& encodedPath,
           const QList<QPair<QString, QString>>& query) {
    // The base goes through QUrl once so a host with non-ASCII letters is put in its ASCII
    // form; the path and query are already encoded and are taken byte for byte. The base's
    // form is kept for the next address of the same base (every request builds one).
    thread_local std::optional<std::pair<QString, QByteArray>> lastBase; // base, its form
    if (!lastBase || lastBase->first != baseUrl)
        lastBase.emplace(baseUrl, QUrl(baseUrl).toEncoded());
    QByteArray text = lastBase->second + encodedPath.toUtf8();
    for (qsizetype i = 0; i < query.size(); ++i) {
        text += i == 0 ? '?' : '&';
        text +=
            formEncode(query[i].first).toLatin1() + '=' + formEncode(query[i].second).toLatin1();
    }
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

} // namespace Urls
