/*
 * Runs the HTTP client's shared instance against servers on the local machine and checks what goes
 * over the wire and how each outcome is reported. One helper server answers at once from its own
 * thread and records the request; the other lives on the Qt event loop and stays silent until the
 * test writes or has it drop connections. Tests that need no step in between run the call to its
 * end with runTask. The others start it with sendInto, poll with waitUntil, and then act. Timer
 * tests install a fake clock before sending, so time passes only when they advance it.
 */
#include "platform/clock.h"
#include "platform/http_cancel_token.h"
#include "platform/http_client.h"
#include "support/run_task.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using testsupport::runTask;
using testsupport::waitUntil;

namespace {

// A cpp-httplib server on 127.0.0.1 that records what it receives (the raw request target
// included) and answers through the given handler.
class RecordingServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Handlers and routes are set and the port is bound before the thread starts, so base()
    // already gives a usable address when the constructor returns.
    explicit RecordingServer(Handler handler) : m_handler(std::move(handler)) {
        // The raw target is only seen before routing; the body only once a route reads it.
        m_server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            // This runs on the server's side while the test reads from its own thread, so every
            // access to the recorded strings takes the mutex.
            std::lock_guard lock(m_mutex);
            m_target = req.target;
            m_method = req.method;
            m_contentType = req.get_header_value("Content-Type");
            m_authorization = req.get_header_value("Authorization");
            // Unhandled lets the request go on to the routes below; Handled would end it here,
            // with neither the body recorded nor the handler run.
            return httplib::Server::HandlerResponse::Unhandled;
        });
        auto route = [this](const httplib::Request& req, httplib::Response& res) {
            {
                // The inner block releases the mutex before the handler runs, so a slow handler
                // never keeps the accessors waiting.
                std::lock_guard lock(m_mutex);
                m_body = req.body;
            }
            m_handler(req, res);
        };
        // The pattern matches every path, so a test may ask for any address; only GET, POST and
        // PUT have a route.
        m_server.Get(".*", route);
        m_server.Post(".*", route);
        m_server.Put(".*", route);
        // One request per connection: a kept-alive connection would hold the server's worker
        // (and its destructor) for the keep-alive time.
        m_server.set_keep_alive_max_count(1);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // listen_after_bind() blocks until the server is stopped, hence the thread of its own.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~RecordingServer() {
        // Stopping makes the listening call return, and only then can the join finish. The thread
        // uses this object's members, so it must have ended before they are destroyed; destroying
        // a thread that is still joinable would end the program.
        m_server.stop();
        m_thread.join();
    }

    // There is no trailing slash, so the paths appended to it begin with one.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QByteArray target() const { return locked(m_target); }
    QByteArray method() const { return locked(m_method); }
    QByteArray body() const { return locked(m_body); }
    QByteArray contentType() const { return locked(m_contentType); }
    QByteArray authorization() const { return locked(m_authorization); }

private:
    // The string comes in by reference and is read only under the lock; the caller gets a copy
    // that later requests cannot change.
    QByteArray locked(const std::string& s) const {
        std::lock_guard lock(m_mutex);
        return QByteArray::fromStdString(s);
    }

    Handler m_handler;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    // Each request overwrites these, so they describe the latest one.
    std::string m_target, m_method, m_body, m_contentType, m_authorization;
};

// A server on the Qt event loop that takes requests and answers only when the test says so
// (or drops the connection), for the time-out and failure cases.
class HoldingServer : public QObject {
public:
    HoldingServer() {
        // With no port given the system picks a free one, which url() reads back from the server.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // A newer connection takes the place of the former, so write() goes to the latest
                // one.
                m_socket = socket;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    // Headers may arrive in several pieces, so the bytes are gathered and the
                    // search for the blank line runs over all of them, not just over the last
                    // read.
                    m_received += socket->readAll();
                    if (m_dropConnections && m_received.contains("\r\n\r\n"))
                        socket->close();
                });
            }
        });
    }
    QUrl url() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(m_server.serverPort()));
    }
    // The blank line ends the request's headers; a body, if there were one, would not be waited
    // for.
    bool requestReceived() const { return m_received.contains("\r\n\r\n"); }
    void write(const QByteArray& bytes) {
        if (m_socket)
            m_socket->write(bytes);
    }
    // The flag is looked at when bytes arrive, so it has to be set before the request is sent.
    void dropConnections() { m_dropConnections = true; }

private:
    QTcpServer m_server;
    // QPointer turns null when the socket is destroyed, and write() then does nothing.
    QPointer<QTcpSocket> m_socket;
    QByteArray m_received;
    bool m_dropConnections = false;
};

using Outcome = std::shared_ptr<std::optional<HttpResponse>>;

// Starts a request without waiting for it, so that the test can act while it is under way. Both
// parameters are taken by value: the coroutine keeps its own request and a share of the result,
// even if the test returns early. The optional stays empty until the response is in, so
// has_value() doubles as the sign of completion.
QCoro::Task<> sendInto(HttpRequest request, Outcome out) {
    *out = co_await HttpClient::instance().send(std::move(request));
}

// Installs the fake clock for one test and takes it away in the destructor, which also runs when a
// failed check returns early. Declare it first in the test, so that it is destroyed after the
// server and request that come later.
struct FakeClockScope {
    FakeClock clock;
    FakeClockScope() { Clock::setInstance(&clock); }
    ~FakeClockScope() { Clock::setInstance(nullptr); }
};

} // namespace

Q_DECLARE_METATYPE(HttpFailure)

class TestHttpClient : public QObject {
    Q_OBJECT
private slots:
    void decodesBodyByContentType_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("expected");
        const QByteArray utf8 = QStringLiteral("ñandú").toUtf8();
        const QByteArray latin1 = QStringLiteral("ñandú").toLatin1();
        // Both ñ and ú take two bytes in UTF-8, so the five letters become seven characters when
        // each byte is read alone. This is the expected text wherever the fallback applies.
        const QString asLatin1 = QString::fromLatin1(utf8); // UTF-8 bytes read as ISO-8859-1
        QTest::newRow("json without charset is UTF-8")
            << utf8 << QByteArray("application/json") << QStringLiteral("ñandú");
        // The leading and trailing spaces and the capitals must not hide the JSON type.
        QTest::newRow("json type is case-insensitive")
            << utf8 << QByteArray(" Application/JSON ") << QStringLiteral("ñandú");
        // A named charset wins over JSON's default: here ñ is the single byte F1, which would not
        // decode as UTF-8 in this text.
        QTest::newRow("json with named latin1 charset")
            << latin1 << QByteArray("application/json; charset=iso-8859-1")
            << QStringLiteral("ñandú");
        QTest::newRow("text with utf-8 charset")
            << utf8 << QByteArray("text/plain;charset=UTF-8") << QStringLiteral("ñandú");
        QTest::newRow("quoted charset")
            << utf8 << QByteArray("text/html; charset=\"utf-8\"") << QStringLiteral("ñandú");
        // Byte 80 is the euro sign in windows-1252 but a control character in ISO-8859-1, so this
        // row tells the two apart; F1 is ñ in both.
        QTest::newRow("windows-1252 charset")
            << QByteArray("\x80 \xf1") << QByteArray("text/plain; charset=windows-1252")
            << QStringLiteral("€ ñ");
        QTest::newRow("text without charset is ISO-8859-1")
            << utf8 << QByteArray("text/plain") << asLatin1;
        // The UTF-8 default belongs to application/json alone; a +json suffix does not earn it.
        QTest::newRow("json-like type without charset is ISO-8859-1")
            << utf8 << QByteArray("application/problem+json") << asLatin1;
        QTest::newRow("no content type is ISO-8859-1") << utf8 << QByteArray() << asLatin1;
        // A charset that cannot be found leads to ISO-8859-1 even for JSON, not back to the type's
        // own UTF-8 default.
        QTest::newRow("unknown charset falls back to ISO-8859-1")
            << utf8 << QByteArray("application/json; charset=no-such-set") << asLatin1;
        QTest::newRow("empty body") << QByteArray() << QByteArray("application/json") << QString();
    }
    void decodesBodyByContentType() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, expected);
        QCOMPARE(HttpClient::decodeBody(body, contentType), expected);
    }

    // Each row fills either the segment or the nombre; an empty nombre makes the test build the
    // path form, otherwise the query form.
    void serverReceivesTheEncodedAddressUnchanged_data() {
        QTest::addColumn<QString>("segment");
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("reserved characters stay in one segment")
            << QStringLiteral("a/b?c#d% e") << QString()
            << QByteArray("/carnet/carnet:a%2Fb%3Fc%23d%25%20e");
        // These characters may stand unescaped in a path segment. The doubled "carnet:" is right:
        // the first belongs to the path, the second to the value.
        QTest::newRow("segment characters stay")
            << QStringLiteral("carnet:123@x!$&'()*+,;=") << QString()
            << QByteArray("/carnet/carnet:carnet:123@x!$&'()*+,;=");
        // The percent sign of the value is itself encoded, giving %252F, so the server decodes it
        // back to the literal text %2F and not to a slash.
        QTest::newRow("UTF-8 and an encoded-looking value")
            << QStringLiteral("ñ%2F") << QString() << QByteArray("/carnet/carnet:%C3%B1%252F");
        // Form encoding writes a space as +, so a real plus must become %2B; & and = are escaped
        // too, or they would split the value into further parameters.
        QTest::newRow("form-encoded query")
            << QString() << QStringLiteral("Tavio Runel+&=ñ")
            << QByteArray("/carnet/search?nombre=Tavio+Runel%2B%26%3D%C3%B1");
    }
    void serverReceivesTheEncodedAddressUnchanged() {
        QFETCH(QString, segment);
        QFETCH(QString, nombre);
        QFETCH(QByteArray, target);
        RecordingServer server([](const httplib::Request&, httplib::Response& res) {
            res.set_content("{}", "application/json");
        });
        const QUrl url =
            nombre.isEmpty()
                ? Urls::build(server.base(), "/carnet/carnet:" + Urls::encodeSegment(segment))
                : Urls::build(server.base(), QStringLiteral("/carnet/search"),
                              {{QStringLiteral("nombre"), nombre}});
        const HttpResponse response = runTask(HttpClient::instance().get(url, 10s));
        QCOMPARE(response.failure, HttpFailure::None);
        QCOMPARE(response.status, 200);
        // The raw target is compared because a decoded path would look the same for several
        // different encodings.
        QCOMPARE(server.target(), target);
    }

    void sendsTextBodyAsUtf8WithCharset_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("POST") << QByteArray("POST");
        QTest::newRow("PUT") << QByteArray("PUT");
    }
    void sendsTextBodyAsUtf8WithCharset() {
        QFETCH(QByteArray, method);
        RecordingServer server([](const httplib::Request&, httplib::Response& res) {
            res.status = 201;
            res.set_content("{\"nombre\":\"Ñuño\"}", "application/json");
        });
        // The ñ takes two bytes and the euro sign three in UTF-8, and the euro sign has no place
        // in ISO-8859-1, so a wrong encoding shows up in the recorded body.
        const QString json = QStringLiteral("{\"cuerpo\":\"dolor leve, ñ €\"}");
        const HttpResponse response =
            runTask(HttpClient::instance().sendJson(method, QUrl(server.base() + "/notas"), json,
                                                    {{"Authorization", "Bearer t0k3n"}}, 10s));
        QCOMPARE(response.failure, HttpFailure::None);
        QCOMPARE(response.status, 201);
        // The server names no charset here, so this also passes through the JSON default of UTF-8.
        QCOMPARE(response.body, QStringLiteral("{\"nombre\":\"Ñuño\"}"));
        QCOMPARE(server.method(), method);
        QCOMPARE(server.contentType(), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(server.authorization(), QByteArray("Bearer t0k3n"));
        QCOMPARE(server.body(), json.toUtf8());
    }

    void givenCharsetIsReplacedByUtf8() {
        RecordingServer server([](const httplib::Request&, httplib::Response& res) {
            res.set_content("ok", "text/plain");
        });
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(server.base() + "/x");
        // The header name is in lower case and still has to be recognised as the content type, or
        // a second one would be added beside it.
        request.headers = {{"content-type", "text/plain; charset=latin1; format=flowed"}};
        request.body = QStringLiteral("ñ");
        const HttpResponse response = runTask(HttpClient::instance().send(request));
        QCOMPARE(response.failure, HttpFailure::None);
        // Only the charset is replaced: the other parameter survives, and the new charset goes to
        // the end.
        QCOMPARE(server.contentType(), QByteArray("text/plain; format=flowed; charset=utf-8"));
        QCOMPARE(server.body(), QByteArray("\xc3\xb1"));
    }

    void errorStatusWithBodyIsAResponse_data() {
        QTest::addColumn<int>("status");
        for (int status : {400, 401, 403, 404, 409, 500, 503})
            QTest::newRow(QByteArray::number(status).constData()) << status;
    }
    // An HTTP error with an answer is no transport failure: failure stays None, ok() is true and
    // errorText is empty. Callers must therefore look at the status as well; ok() does not mean
    // 2xx.
    void errorStatusWithBodyIsAResponse() {
        QFETCH(int, status);
        RecordingServer server([status](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content("{\"error\":\"sin acceso\"}", "application/json");
            res.set_header("X-Trace", "abc");
        });
        const HttpResponse response =
            runTask(HttpClient::instance().get(QUrl(server.base() + "/carnet/1"), 10s));
        QCOMPARE(response.failure, HttpFailure::None);
        QVERIFY(response.ok());
        QCOMPARE(response.status, status);
        QCOMPARE(response.body, QStringLiteral("{\"error\":\"sin acceso\"}"));
        // The server sent the name as X-Trace, so the lookup has to ignore case.
        QCOMPARE(response.header("x-trace"), QByteArray("abc"));
        QVERIFY(response.errorText.isEmpty());
    }

    // A body of megabytes arrives in many pieces: it is handed on whole and in order, with
    // the limit on its length counted over all of them, and left undecoded when asked.
    void longBodyArrivesWholeAndUndecodedWhenAsked() {
        QByteArray big;
        // The running number makes every element different, so a piece lost, repeated or out of
        // place changes the whole.
        for (int i = 0; big.size() < 3 * 1024 * 1024; ++i)
            big += "{\"n\":" + QByteArray::number(i) + ",\"t\":\"ñandú\"},";
        RecordingServer server([big](const httplib::Request&, httplib::Response& res) {
            res.set_content(big.toStdString(), "application/json");
        });
        HttpRequest request = HttpRequest::get(QUrl(server.base() + "/notas/1"), 30s);
        // Asks for an uncompressed answer, so that the bytes on the wire are those of big and the
        // limits below can be exact.
        request.headers.append(qMakePair(QByteArray("Accept-Encoding"), QByteArray("identity")));
        // Without decoding, the bytes stay in rawBody and the text body remains empty.
        request.decodeText = false;
        HttpResponse response = runTask(HttpClient::instance().send(request));
        QVERIFY(response.ok());
        QVERIFY(response.rawBody == big);
        QVERIFY(response.body.isEmpty());

        request.decodeText = true;
        // One byte below the real length must fail, and the exact length set further down must
        // pass: the limit is inclusive.
        request.maxBodyBytes = big.size() - 1;
        response = runTask(HttpClient::instance().send(request));
        QCOMPARE(response.failure, HttpFailure::TooLarge);
        request.maxBodyBytes = big.size();
        response = runTask(HttpClient::instance().send(request));
        QVERIFY(response.ok());
        QCOMPARE(response.body, QString::fromUtf8(big));
    }

    void deadlineRunsOnTheClock() {
        FakeClockScope scope;
        HoldingServer server;
        HttpRequest request;
        request.url = server.url();
        request.timeout = 30s;
        auto out = std::make_shared<std::optional<HttpResponse>>();
        auto task = sendInto(request, out);
        // The request must be under way before the clock moves; otherwise the time would be spent
        // before the deadline is set.
        QVERIFY(waitUntil([&] { return server.requestReceived(); }));
        // One millisecond short of 30 s, nothing may have happened; the next advance reaches the
        // limit exactly.
        scope.clock.advance(29'999ms);
        QVERIFY(!out->has_value());
        scope.clock.advance(1ms);
        QVERIFY(waitUntil([&] { return out->has_value(); }));
        QCOMPARE((*out)->failure, HttpFailure::TimedOut);
        // The limit is written as hours, minutes, seconds and six decimals, so 30 s reads
        // 0:00:30.000000.
        QCOMPARE((*out)->errorText,
                 QStringLiteral("TimeoutException after 0:00:30.000000: Future not completed"));
        QCOMPARE((*out)->status, 0);
        // A timer left behind would still be counted here and could fire into a finished request.
        QCOMPARE(scope.clock.activeTimers(), 0);
    }

    void inactivityTimeoutRestartsWhileBytesArrive() {
        FakeClockScope scope;
        HoldingServer server;
        HttpRequest request;
        request.url = server.url();
        request.inactivityTimeout = 5s;
        // The counters are shared with the callback, which is copied along with the request, so
        // they live as long as any copy of it.
        auto received = std::make_shared<qint64>(0);
        auto total = std::make_shared<qint64>(0);
        request.onDownloadProgress = [received, total](qint64 bytes, qint64 length) {
            *received = bytes;
            *total = length;
        };
        auto out = std::make_shared<std::optional<HttpResponse>>();
        auto task = sendInto(request, out);
        QVERIFY(waitUntil([&] { return server.requestReceived(); }));

        // Ten bytes are announced but only two sent, so the reply stays open and the progress
        // callback already knows the total.
        server.write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 10\r\n\r\nab");
        // The clock may move only after the client has seen the bytes, since their arrival is what
        // restarts the wait.
        QVERIFY(waitUntil([&] { return *received >= 2; }));
        QCOMPARE(*total, 10);
        scope.clock.advance(4s);
        server.write("cd");
        QVERIFY(waitUntil([&] { return *received >= 4; }));
        scope.clock.advance(4s); // 8 s since the start, 4 s since the last bytes
        QVERIFY(!out->has_value());
        // Now 5 s have passed since "cd" arrived, which is the limit, although 9 s have passed
        // since the start.
        scope.clock.advance(1s);
        QVERIFY(waitUntil([&] { return out->has_value(); }));
        QCOMPARE((*out)->failure, HttpFailure::TimedOut);
        QCOMPARE((*out)->errorText, HttpClient::timeoutText(5s));
        // The body was cut short: nothing of it is handed on.
        QCOMPARE((*out)->status, 0);
        QVERIFY((*out)->rawBody.isEmpty());
    }

    void completedRequestStopsItsTimers() {
        FakeClockScope scope;
        RecordingServer server([](const httplib::Request&, httplib::Response& res) {
            res.set_content("hola", "text/plain");
        });
        HttpRequest request;
        request.url = QUrl(server.base() + "/health");
        request.timeout = 10s;
        request.inactivityTimeout = 5s;
        const HttpResponse response = runTask(HttpClient::instance().send(request));
        QCOMPARE(response.failure, HttpFailure::None);
        QCOMPARE(response.body, QStringLiteral("hola"));
        // Both the overall and the inactivity timer must be gone once the response is delivered.
        QCOMPARE(scope.clock.activeTimers(), 0);
        scope.clock.advance(60s); // a late timer must not disturb anything
    }

    void userCancelIsToldApartFromTimeOut() {
        FakeClockScope scope;
        HoldingServer server;
        // The request holds only a pointer to the token, so the token is declared first and
        // outlives it.
        HttpCancelToken token;
        HttpRequest request;
        request.url = server.url();
        request.timeout = 30s;
        request.cancel = &token;
        auto out = std::make_shared<std::optional<HttpResponse>>();
        auto task = sendInto(request, out);
        QVERIFY(waitUntil([&] { return server.requestReceived(); }));
        token.cancel();
        // The outcome is waited for through the event loop rather than expected inside cancel().
        QVERIFY(waitUntil([&] { return out->has_value(); }));
        QCOMPARE((*out)->failure, HttpFailure::Cancelled);
        QCOMPARE((*out)->errorText, QStringLiteral("Solicitud cancelada"));
        // This goes past the 30 s limit: the late deadline must not turn the cancellation into a
        // time-out.
        scope.clock.advance(60s);
        QCOMPARE((*out)->failure, HttpFailure::Cancelled);

        // A token cancelled beforehand sends nothing.
        const HttpResponse again = runTask(HttpClient::instance().send(request));
        // The request still points to the cancelled token, and the fake clock stands still, so a
        // time-out cannot be the cause.
        QCOMPARE(again.failure, HttpFailure::Cancelled);
    }

    // The server reads the full request headers and closes without a status line. That counts as a
    // reset and, for couldNotConnect(), as never having been reached.
    void droppedConnectionIsReset() {
        HoldingServer server;
        server.dropConnections();
        HttpRequest request;
        request.url = server.url();
        request.timeout = 30s;
        const HttpResponse response = runTask(HttpClient::instance().send(request));
        QCOMPARE(response.failure, HttpFailure::Reset);
        QVERIFY(couldNotConnect(response.failure));
        QCOMPARE(response.status, 0);
        QVERIFY(!response.errorText.isEmpty());
    }

    // The socket's "no route to host" and "network unreachable" reach the client as Qt's
    // unknown network error; a reset as a closed connection. Either, before any answer, means
    // the server was never reached; once a status line came, the answer was cut short.
    void networkErrorsBeforeAndAfterAnAnswer_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<int>("failure");
        QTest::addColumn<bool>("noConnection");
        using E = QNetworkReply;
        // The enums go through as int because the columns are declared so; the test casts them
        // back and compares numbers.
        const auto row = [](const char* name, E::NetworkError e, bool answered, HttpFailure f,
                            bool none) {
            QTest::newRow(name) << int(e) << answered << int(f) << none;
        };
        row("refused", E::ConnectionRefusedError, false, HttpFailure::Refused, true);
        row("host not found", E::HostNotFoundError, false, HttpFailure::HostNotFound, true);
        row("no route or network unreachable", E::UnknownNetworkError, false,
            HttpFailure::Unreachable, true);
        row("network dropped", E::TemporaryNetworkFailureError, false, HttpFailure::Unreachable,
            true);
        // This row and the next carry the same network error; only whether an answer had begun
        // decides between a reset and a plain failure.
        row("reset before answering", E::RemoteHostClosedError, false, HttpFailure::Reset, true);
        row("closed during the answer", E::RemoteHostClosedError, true, HttpFailure::Other, false);
        // A failed handshake and a time-out are not taken as "no connection", unlike the rows
        // above them.
        row("TLS refused", E::SslHandshakeFailedError, false, HttpFailure::Other, false);
        row("time-out", E::TimeoutError, false, HttpFailure::TimedOut, false);
    }
    void networkErrorsBeforeAndAfterAnAnswer() {
        QFETCH(int, error);
        QFETCH(bool, answered);
        QFETCH(int, failure);
        QFETCH(bool, noConnection);
        const HttpFailure got =
            HttpClient::failureOf(QNetworkReply::NetworkError(error), answered);
        QCOMPARE(int(got), failure);
        QCOMPARE(couldNotConnect(got), noConnection);
    }

    void refusedPortIsRefused() {
        quint16 port = 0;
        {
            // The probe is given a free port and closes it at the end of the block, so the request
            // meets a port where nothing listens any more.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        const HttpResponse response = runTask(
            HttpClient::instance().get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))));
        QCOMPARE(response.failure, HttpFailure::Refused);
        QVERIFY(!response.ok());
        QVERIFY(!response.errorText.isEmpty());
    }

    // An empty address has to come back as a failed response with a text; an exception would break
    // out of runTask instead.
    void invalidAddressFailsWithoutThrowing() {
        const HttpResponse response = runTask(HttpClient::instance().get(QUrl()));
        QCOMPARE(response.failure, HttpFailure::Other);
        QVERIFY(!response.errorText.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "test_http_client.moc"
