// HttpClient's streamed download and its redirect rules, against the stand-in backend: what
// reaches the sink, a sink that fails, the hop limit, what a redirect keeps of the request.
#include "platform/clock.h"
#include "platform/http_client.h"
#include "standin_backend.h"
#include "support/run_task.h"

#include <QBuffer>
#include <QtTest>

using namespace std::chrono_literals;
using testsupport::runTask;
using Behaviour = ScriptedBehaviour;

namespace {

// A device that takes `room` bytes and then refuses every write.
class FullDevice final : public QIODevice {
public:
    // The device opens itself, because QIODevice refuses writes while it is closed.
    explicit FullDevice(qint64 room) : m_room(room) { open(QIODevice::WriteOnly); }
    QByteArray written;

protected:
    // QIODevice demands this override; the device is for writing only, so reading always reports
    // an error.
    qint64 readData(char*, qint64) override { return -1; }
    // A piece is taken whole or not at all. With room for 1000 bytes and 900 held, a piece of 200
    // is refused and 900 remain, so the device may end up less than full.
    qint64 writeData(const char* data, qint64 size) override {
        if (qint64(written.size()) + size > m_room) {
            // The client's error text is expected to end with this string.
            setErrorString(QStringLiteral("disco lleno"));
            return -1;
        }
        written.append(data, size);
        return size;
    }

private:
    qint64 m_room;
};

Behaviour redirectTo(const std::string& location, int status = 302) {
    return Behaviour::respond(status, "").withHeader("Location", location);
}

} // namespace

// All tests share one backend, started once. Scripts and recorded requests are cleared before each
// test, so the request counts in the checks start from zero.
class TestHttpDownload : public QObject {
    Q_OBJECT
    StandinBackend backend;
    QString base;

    HttpRequest get(const QString& path) const {
        HttpRequest request;
        request.url = QUrl(base + path);
        return request;
    }

private slots:
    void initTestCase() {
        backend.start();
        base = QString::fromStdString(backend.baseUrl());
        StandinUpdates::Installer installer;
        // These 204,800 bytes are the length the download tests expect, and far more than the
        // failing sink has room for.
        installer.generatedSize = 200 * 1024;
        backend.api().updates().addInstaller("file.bin", installer);
    }
    void cleanupTestCase() { backend.stop(); }
    void init() {
        backend.clearScripts();
        backend.clearRequests();
    }

    void streamsTheBodyAndReportsWhatWasWritten() {
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        HttpRequest request = get("/updates/files/file.bin");
        // Each progress call overwrites the pair, so after the download it holds the last report.
        auto last = std::make_shared<QPair<qint64, qint64>>(0, 0);
        request.onDownloadProgress = [last](qint64 done, qint64 total) { *last = {done, total}; };
        const HttpResponse response = runTask(HttpClient::instance().download(request, &sink));
        QVERIFY(response.ok());
        QCOMPARE(response.status, 200);
        // What went to the sink is not kept in the response as well.
        QVERIFY(response.rawBody.isEmpty());
        std::string expected;
        // The generator is called for the same range that the backend serves, which gives the
        // expected bytes without a stored file.
        StandinUpdates::generate(0, 200 * 1024, expected);
        QCOMPARE(sink.data(), QByteArray::fromStdString(expected));
        QCOMPARE(*last, (QPair<qint64, qint64>(200 * 1024, 200 * 1024)));
    }

    // The text of an error page must not end up in the file being downloaded, so only the status
    // is reported, and no progress either.
    void otherStatusesNeverReachTheSink() {
        backend.scriptOnce("GET", "/missing", Behaviour::respond(404, "no existe", "text/plain"));
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        bool progressed = false;
        HttpRequest request = get("/missing");
        request.onDownloadProgress = [&progressed](qint64, qint64) { progressed = true; };
        const HttpResponse response = runTask(HttpClient::instance().download(request, &sink));
        QCOMPARE(response.status, 404);
        QVERIFY(sink.data().isEmpty());
        QVERIFY(!progressed);
    }

    void aSinkThatFailsEndsTheCall() {
        FullDevice sink(1000);
        const HttpResponse response =
            runTask(HttpClient::instance().download(get("/updates/files/file.bin"), &sink));
        QCOMPARE(response.failure, HttpFailure::Other);
        QCOMPARE(response.errorText, QStringLiteral("No se pudo escribir el archivo: disco lleno"));
        // The sink refuses whole pieces, so the amount written depends on their sizes; only the
        // upper bound is certain.
        QVERIFY(sink.written.size() <= 1000);
    }

    void redirectsAreFollowedOnlyWhenAllowed() {
        // Scripted for every call, since the path is asked for twice: once with redirects off and
        // once with one allowed.
        backend.scriptAlways("GET", "/hop", redirectTo("/updates/health"));
        const HttpResponse manual = runTask(HttpClient::instance().send(get("/hop")));
        QCOMPARE(manual.status, 302); // maxRedirects 0: the 3xx is the answer
        HttpRequest request = get("/hop");
        request.maxRedirects = 1;
        const HttpResponse followed = runTask(HttpClient::instance().send(request));
        QCOMPARE(followed.status, 200);
        QCOMPARE(followed.body, QStringLiteral(R"({"status":"ok"})"));
    }

    // Reaching the last address takes three redirects, from 1 to 2, 2 to 3 and 3 to health. With
    // two allowed the third is an error, not an answer with status 302, and its target is never
    // asked.
    void hopLimit() {
        backend.scriptAlways("GET", "/loop/1", redirectTo("/loop/2"));
        backend.scriptAlways("GET", "/loop/2", redirectTo("/loop/3"));
        backend.scriptAlways("GET", "/loop/3", redirectTo("/updates/health"));
        HttpRequest request = get("/loop/1");
        request.maxRedirects = 2;
        const HttpResponse response = runTask(HttpClient::instance().send(request));
        QCOMPARE(response.failure, HttpFailure::Other);
        QCOMPARE(response.errorText, QStringLiteral("Demasiadas redirecciones (más de 2)"));
        QCOMPARE(backend.requests("GET", "/updates/health").size(), std::size_t(0));
    }

    void whatARedirectKeeps() {
        // The same server and port under the name localhost: the different host alone makes it
        // another origin, while the backend can still record what arrives.
        const std::string otherOrigin =
            "http://localhost:" + std::to_string(backend.port()) + "/updates/health";
        backend.scriptOnce("GET", "/same", redirectTo("/updates/health"));
        backend.scriptOnce("GET", "/cross", redirectTo(otherOrigin));
        backend.scriptOnce("POST", "/post303", redirectTo("/updates/health", 303));
        // The order matters: the first recorded hop comes from the same origin, the second from
        // the other one.
        for (const char* path : {"/same", "/cross"}) {
            HttpRequest request = get(QString::fromLatin1(path));
            request.maxRedirects = 1;
            request.headers = {{"Authorization", "Bearer secreto"}};
            QCOMPARE(runTask(HttpClient::instance().send(request)).status, 200);
        }
        const auto hops = backend.requests("GET", "/updates/health");
        QCOMPARE(hops.size(), std::size_t(2));
        QCOMPARE(*hops[0].header("Authorization"), std::string("Bearer secreto"));
        QVERIFY(!hops[1].header("Authorization")); // another origin never sees the token

        // A 303 turns the POST into a GET without a body. That is why the hop shows up among the
        // GET requests, as the third after the two above.
        HttpRequest post = get("/post303");
        post.method = "POST";
        post.body = QStringLiteral("{}");
        post.maxRedirects = 1;
        QCOMPARE(runTask(HttpClient::instance().send(post)).status, 200);
        QCOMPARE(backend.requests("GET", "/updates/health").size(), std::size_t(3));
        QVERIFY(backend.requests("GET", "/updates/health").back().body.empty());
    }

    void plainHttpElsewhereIsRefused() {
        backend.scriptOnce("GET", "/away", redirectTo("http://updates.example/x"));
        HttpRequest request = get("/away");
        // Five hops are allowed, so the refusal comes from the target and not from the limit. The
        // error text names scheme and host but leaves out the path.
        request.maxRedirects = 5;
        const HttpResponse response = runTask(HttpClient::instance().send(request));
        QCOMPARE(response.failure, HttpFailure::Other);
        QCOMPARE(response.errorText,
                 QStringLiteral("Redirección rechazada hacia http://updates.example"));
    }
};

QTEST_GUILESS_MAIN(TestHttpDownload)
#include "test_http_download.moc"
