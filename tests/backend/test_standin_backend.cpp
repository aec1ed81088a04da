#include "models/carnet_options.h"
#include "standin_backend.h"
#include "support/run_task.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// Plain copy of a finished reply, so that a test can go on reading it after collect() has given
// the QNetworkReply up for deletion.
struct Answer {
    // Qt also sets an error for HTTP answers such as 401 or 404. Tests of ordinary answers
    // therefore compare `status`, and look at `error` only when the connection itself is meant to
    // break.
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0; // 0: no status line received
    QByteArray contentType;
    // Kept as the raw header text, so that the announced length can be compared with the bytes
    // that really came in.
    QByteArray contentLength;
    QByteArray body;

    // The `false` turns parse exceptions off: text that is not JSON, an empty body included, gives
    // a discarded value. Calling at() on such a value throws, so a test expecting bad JSON asks
    // is_discarded() first.
    Json json() const { return Json::parse(body.toStdString(), nullptr, false); }
};

} // namespace

// QtTest runs the private slots in the order they are declared. A slot with a `_data` partner runs
// once per row, and init() comes before every row, so rows cannot build on each other.
class TestStandinBackend : public QObject {
    Q_OBJECT

private:
    // Started once for the whole class. Scripts, recorded requests, stored data and tokens outlive
    // a single test, which is why a new kind of state here also needs a reset in init().
    StandinBackend m_backend;
    // Owns the replies it creates: replacing it in init() also destroys a reply that a failed test
    // left uncollected.
    std::unique_ptr<QNetworkAccessManager> m_manager;

    // Takes a target that is already percent-encoded and keeps it so: "/carnet/a%2Fb" must reach
    // the server with its %2F, not as two segments. Strict mode gives an invalid URL for malformed
    // input instead of repairing it.
    QUrl url(const QByteArray& encodedPathAndQuery) const {
        return QUrl::fromEncoded(
            QByteArray::fromStdString(m_backend.baseUrl()) + encodedPathAndQuery, QUrl::StrictMode);
    }

    // Returns at once with the request still under way; the caller passes the reply to collect().
    // Tests that need a request to stay pending call this directly, the others use fetch().
    QNetworkReply* send(const QByteArray& method, const QByteArray& target,
                        const QByteArray& body = {}, const QByteArray& token = {}) {
        QNetworkRequest request(url(target));
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // With an empty token the header is left out altogether, which lets a test tell a missing
        // token from a wrong one.
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token);
        // The verb is passed as text, so one helper covers GET, POST and PUT, with or without a
        // body.
        return m_manager->sendCustomRequest(request, method, body);
    }

    // Waits for the reply, copies it and schedules its deletion, so the caller must not touch the
    // pointer afterwards. The reply can finish only while Qt events are processed; a plain sleep
    // here would never see it end.
    static Answer collect(QNetworkReply* reply) {
        // QVERIFY cannot be used in a function that returns a value, because on failure it
        // executes a bare `return`. Aborting the whole run also keeps a half-received answer from
        // being compared as if it were complete.
        if (!testsupport::waitUntil([reply] { return reply->isFinished(); }, 20s))
            qFatal("the stand-in backend did not answer");
        Answer answer;
        answer.error = reply->error();
        // Without a status line the attribute is an invalid QVariant, which toInt() turns into 0.
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.contentType = reply->rawHeader("Content-Type");
        answer.contentLength = reply->rawHeader("Content-Length");
        // Reading drains the reply, so this copy is the only one; a second readAll() would give
        // nothing.
        answer.body = reply->readAll();
        reply->deleteLater();
        return answer;
    }

    // Blocks until the answer is complete. A request scripted to hang must not go through here:
    // nothing could release it during the wait, and collect() would abort after 20 seconds.
    Answer fetch(const QByteArray& method, const QByteArray& target, const QByteArray& body = {},
                 const QByteArray& token = {}) {
        return collect(send(method, target, body, token));
    }

    // Gives the access token, or an empty array for any status but 200, so callers check
    // isEmpty(). The arguments are pasted into the JSON unescaped and must not hold quotes or
    // backslashes. Having parameters, this overload is not run as a test, unlike the signIn() slot
    // below.
    QByteArray signIn(const QByteArray& username, const QByteArray& password) {
        const Answer answer = fetch("POST", "/auth/login",
                                    R"({"username":")" + username + R"(","password":")" + password +
                                        R"(","campus":"zintra-brenca"})");
        if (answer.status != 200)
            return {};
        return QByteArray::fromStdString(answer.json().at("access_token").get<std::string>());
    }

private slots:
    // Must come before any use of url(), which asks the running backend for its base URL.
    void initTestCase() { m_backend.start(); }
    void cleanupTestCase() { m_backend.stop(); }

    void init() {
        // A fresh client per test: no connection kept alive from a scripted fault before.
        m_manager = std::make_unique<QNetworkAccessManager>();
        // A proxy set on the machine would stand between client and backend and could answer in
        // its place, hiding dropped or truncated connections.
        m_manager->setProxy(QNetworkProxy::NoProxy);
        m_backend.clearScripts();
        // Several tests compare exact request counts, so nothing recorded by an earlier test may
        // remain.
        m_backend.clearRequests();
        // A request still held from a test that failed midway would otherwise add to hungCount()
        // in the next one.
        m_backend.releaseHung();
        m_backend.api().clearData();
        m_backend.api().revokeAllTokens();
        // Comes after the clearing calls, so that the demo accounts are there whenever a test
        // signs in.
        m_backend.api().addDemoUsers();
    }

    // The demo cards hold only values the health-card form offers: "Editar carnet" on a demo
    // student saves without picking a choice again.
    void demoCardsUseTheFormsChoices_data() {
        // Each row pairs a card's JSON key with the list of choices the form offers for it; two
        // keys share the yes/no list.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("sexo") << "sexo" << CarnetOptions::sexo();
        QTest::newRow("categoria") << "categoria" << CarnetOptions::categoria();
        QTest::newRow("programa") << "programa" << CarnetOptions::programa();
        QTest::newRow("discapacidad") << "discapacidad" << CarnetOptions::siNo();
        QTest::newRow("tipoSangre") << "tipoSangre" << CarnetOptions::tipoSangre();
        QTest::newRow("unidadMedica") << "unidadMedica" << CarnetOptions::unidadMedica();
        QTest::newRow("usoSeguroUniversitario") << "usoSeguroUniversitario"
                                                << CarnetOptions::usoSeguro();
        QTest::newRow("donante") << "donante" << CarnetOptions::siNo();
    }
    void demoCardsUseTheFormsChoices() {
        QFETCH(QString, key);
        QFETCH(QStringList, options);
        // init() puts back only the demo users; the demo cards have to be asked for.
        m_backend.api().addDemoRecords();
        const std::vector<Json> cards = m_backend.api().cards();
        // Without this check an empty list would skip the loop and the test would pass having
        // compared nothing.
        QVERIFY(cards.size() >= 3);
        for (const Json& card : cards) {
            // A card without the key reads as "", which passes only if the form itself offers an
            // empty choice.
            const QString value = QString::fromStdString(card.value(key.toStdString(), ""));
            QVERIFY2(options.contains(value),
                     qPrintable(QString::fromStdString(card.value("matricula", "")) + ": " + key +
                                " = " + value));
        }
    }

    void recordsRawTargetHeadersAndBodyBytes() {
        const QByteArray body = R"({"nombre":"Tavío Ñúñez","nota":"a\u0000b"})";
        // One target with the cases that decoding can get wrong: an encoded slash and space in the
        // path, and a UTF-8 letter and a "+" in the query.
        QNetworkRequest request(url("/carnet/a%2Fb%20c/x?nombre=Tav%C3%ADo+R&k=1"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json; charset=utf-8");
        request.setRawHeader("X-Prueba", "uno");
        collect(m_manager->put(request, body));

        const auto recorded = m_backend.requests();
        QCOMPARE(recorded.size(), std::size_t(1));
        const RecordedRequest& r = recorded.front();
        QCOMPARE(r.method, std::string("PUT"));
        QCOMPARE(r.target, std::string("/carnet/a%2Fb%20c/x?nombre=Tav%C3%ADo+R&k=1"));
        // The path stops before the "?" and stays encoded.
        QCOMPARE(r.path(), std::string("/carnet/a%2Fb%20c/x"));
        // The path is split first and decoded afterwards: "a%2Fb%20c" becomes the single segment
        // "a/b c". Decoding first would give four segments instead of three.
        QCOMPARE(r.pathSegments(), (std::vector<std::string>{"carnet", "a/b c", "x"}));
        // In a query "+" means a space, so "Tav%C3%ADo+R" reads "Tavío R".
        QCOMPARE(r.queryValue("nombre"), std::optional<std::string>("Tavío R"));
        // A missing parameter gives no value, which differs from one that is present but empty.
        QCOMPARE(r.queryValue("falta"), std::optional<std::string>());
        // Header names are found whatever their case: "X-Prueba" was sent, "x-prueba" is asked
        // for.
        QCOMPARE(r.header("x-prueba"), std::optional<std::string>("uno"));
        QCOMPARE(r.header("CONTENT-TYPE"),
                 std::optional<std::string>("application/json; charset=utf-8"));
        QVERIFY(r.header("Accept-Encoding").has_value()); // kept although answers go unzipped
        // The client never sent this name, so it must not turn up among the recorded headers.
        QVERIFY(!r.header("REMOTE_ADDR").has_value());
        QCOMPARE(QByteArray::fromStdString(r.body), body);

        QCOMPARE(m_backend.requests("PUT", "/carnet/*").size(), std::size_t(1));
        QCOMPARE(m_backend.requests("GET", "/carnet/*").size(), std::size_t(0));
        QCOMPARE(m_backend.requests("*", "/carnet/*?*k=1").size(),
                 std::size_t(1)); // "?": whole target
        m_backend.clearRequests();
        QCOMPARE(m_backend.requestCount(), std::size_t(0));
    }

    void routesOnRawPathDecodedPerSegment_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::newRow("encoded slash stays in its segment")
            << QByteArray("/carnet/carnet:a%2Fb") << 200;
        // Three segments, "carnet", "carnet:a" and "b", so the card whose id is "carnet:a/b" is
        // not reached.
        QTest::newRow("plain slash makes another segment")
            << QByteArray("/carnet/carnet:a/b") << 404;
        // A bare matrícula answers with an array, an id with the "carnet:" prefix with a single
        // object; the test accepts both shapes.
        QTest::newRow("by matrícula gives the list") << QByteArray("/carnet/a%2Fb") << 200;
        QTest::newRow("unknown card") << QByteArray("/carnet/carnet:zz") << 404;
        QTest::newRow("unknown path") << QByteArray("/nada") << 404;
    }
    void routesOnRawPathDecodedPerSegment() {
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        // Seeded without an id: the backend makes it from the matrícula, here "carnet:a/b".
        m_backend.api().seedCard(Json{{"matricula", "a/b"}, {"nombreCompleto", "Ana Bel"}});
        const Answer answer = fetch("GET", target);
        QCOMPARE(answer.status, status);
        // Checked before looking at the status, so the 404 answers have to be labelled JSON as
        // well.
        QCOMPARE(answer.contentType, QByteArray("application/json"));
        if (status == 200) {
            Json card = answer.json();
            // Assignment takes its argument by value, so the element is copied out before the
            // array holding it is replaced.
            if (card.is_array())
                card = card.at(0);
            QCOMPARE(card.at("id"), Json("carnet:a/b"));
            QVERIFY(card.at("_ts").is_number_integer());
        }
    }

    void scriptedAnswers_data() {
        // Selects the ScriptedBehaviour factory in the test's switch: 0 respond, 1 notJson, 2
        // wrongCharset with its default label, 3 wrongCharset with the label given.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("status and body")
            << 0 << 503 << QByteArray("application/json") << QByteArray(R"({"detail":"dormido"})");
        QTest::newRow("empty 201") << 0 << 201 << QByteArray("application/json") << QByteArray();
        // The empty body here is not compared: for this kind the test asks only that the answer
        // does not parse.
        QTest::newRow("not JSON") << 1 << 200 << QByteArray("text/html") << QByteArray();
        // The byte 0xED is "í" in ISO-8859-1. The literal is split after it because "a" is also a
        // hex digit, and `\xEDa` would be read as one longer escape.
        QTest::newRow("ISO-8859-1 labelled UTF-8")
            << 2 << 200 << QByteArray("application/json; charset=utf-8")
            << QByteArray("{\"n\":\"Mar\xED"
                          "a\"}");
        // Split for the same reason: the "a" after 0xF1, the "ñ" of this charset, would otherwise
        // join the escape.
        QTest::newRow("named charset") << 3 << 200 << QByteArray("text/plain; charset=iso-8859-1")
                                       << QByteArray("Espa\xF1"
                                                     "a");
    }
    void scriptedAnswers() {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        ScriptedBehaviour behaviour;
        switch (kind) {
        case 0:
            behaviour = ScriptedBehaviour::respond(status, body.toStdString());
            break;
        case 1:
            behaviour = ScriptedBehaviour::notJson(status);
            break;
        case 2:
            // The text is given in UTF-8, where "í" takes two bytes, C3 AD. The expected body has
            // the single byte ED, so it is the backend that converts it while the label still says
            // UTF-8.
            behaviour = ScriptedBehaviour::wrongCharset(status, "{\"n\":\"María\"}");
            break;
        case 3:
            behaviour =
                ScriptedBehaviour::wrongCharset(status, "España", contentType.toStdString());
            break;
        }
        // Scripted after the behaviour is chosen and before the first request; the script serves
        // that request alone.
        m_backend.scriptOnce("GET", "/health", behaviour);

        const Answer scripted = fetch("GET", "/health");
        QCOMPARE(scripted.status, status);
        QCOMPARE(scripted.contentType, contentType);
        if (kind == 1)
            QVERIFY(scripted.json().is_discarded());
        else
            QCOMPARE(scripted.body, body);

        // Used once: the next request gets the normal answer.
        const Answer normal = fetch("GET", "/health");
        QCOMPARE(normal.status, 200);
        QCOMPARE(normal.json(), (Json{{"status", "ok"}}));
    }

    void scriptsCountAndPrecedence() {
        m_backend.scriptAlways("GET", "/notas/*", ScriptedBehaviour::respond(500, "{}"));
        // Registered after the general script and limited to two uses. Requests 100 and 101 match
        // both patterns and take this one; 102 finds it used up and falls back to the general 500.
        m_backend.script("GET", "/notas/1*", ScriptedBehaviour::respond(401, "{}"), 2);
        m_backend.scriptAlways("*", "/notas/2*", ScriptedBehaviour::respond(418, "{}"));
        QCOMPARE(fetch("GET", "/notas/100").status, 401);
        QCOMPARE(fetch("GET", "/notas/101").status, 401);
        QCOMPARE(fetch("GET", "/notas/102").status, 500); // counted script used up
        QCOMPARE(fetch("GET", "/notas/200").status, 418); // latest persistent one wins
        // "/notas" has nothing after it to match "/notas/…", so even the script for any method
        // leaves it alone. The normal handler answers and refuses the empty object.
        QCOMPARE(fetch("POST", "/notas", "{}").status, 422);
        m_backend.clearScripts();
        // With the scripts gone the normal handler answers, and a matrícula without notes gives
        // 200, not 404.
        QCOMPARE(fetch("GET", "/notas/100").status, 200);
    }

    void hugeBodyArrivesWhole() {
        // 8 * 1024 * 1024 is 8,388,608 bytes. The body may be somewhat longer, as it must also be
        // a complete JSON array.
        m_backend.scriptOnce("GET", "/notas/*", ScriptedBehaviour::huge(8 * 1024 * 1024));
        const Answer answer = fetch("GET", "/notas/1");
        QCOMPARE(answer.status, 200);
        QVERIFY(answer.body.size() >= 8 * 1024 * 1024);
        // Equal lengths show that the client got everything announced, not just enough to pass the
        // minimum.
        QCOMPARE(answer.contentLength, QByteArray::number(answer.body.size()));
        QVERIFY(answer.json().is_array());
    }

    void droppedConnectionSendsNothing() {
        // Scripted for every request: a single drop would be hidden by Qt's resend, as the next
        // test shows.
        m_backend.scriptAlways("GET", "/health", ScriptedBehaviour::dropped());
        const Answer answer = fetch("GET", "/health");
        QCOMPARE(answer.error, QNetworkReply::RemoteHostClosedError);
        QCOMPARE(answer.status, 0);
        QVERIFY(answer.body.isEmpty());
    }

    void singleDropIsHiddenByQtResend() {
        // Qt sends the request again when a connection closes before any byte of the answer;
        // a one-shot drop therefore reaches the client as the normal answer.
        m_backend.scriptOnce("GET", "/health", ScriptedBehaviour::dropped());
        const Answer answer = fetch("GET", "/health");
        QCOMPARE(answer.status, 200);
        // The dropped request is recorded as well, so the drop and the resend count as two.
        QCOMPARE(m_backend.requests("GET", "/health").size(), std::size_t(2));
    }

    void truncatedBodyEndsInError() {
        const std::string full = R"({"id":"carnet:1","matricula":"1","nombreCompleto":"X"})";
        m_backend.scriptOnce("GET", "/carnet/*", ScriptedBehaviour::truncated(200, full, 10));
        const Answer answer = fetch("GET", "/carnet/carnet:1");
        // Status and headers arrive before the body breaks off, so the client sees 200 and an
        // error together. Checking the status alone would take a cut body for a good one.
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.contentLength, QByteArray::number(qsizetype(full.size())));
        QVERIFY(answer.error != QNetworkReply::NoError);
        // Only a shorter body is required, not an exact size, since how much the client has read
        // when the connection ends is not fixed; what did arrive must be the start of the full
        // text.
        QVERIFY(answer.body.size() < qsizetype(full.size()));
        QVERIFY(QByteArray::fromStdString(full).startsWith(answer.body));
    }

    void delayHoldsTheAnswerInRealTime() {
        m_backend.scriptOnce("GET", "/health", ScriptedBehaviour::delayed(150ms));
        QElapsedTimer timer;
        // Started before the request is sent, so the whole delay falls inside the measurement.
        // There is no upper limit, because a busy machine may take longer.
        timer.start();
        const Answer answer = fetch("GET", "/health");
        QCOMPARE(answer.status, 200);
        QVERIFY(timer.elapsed() >= 150);
    }

    void hungRequestWaitsForRelease() {
        m_backend.scriptOnce("POST", "/citas",
                             ScriptedBehaviour::hung(ScriptedBehaviour::respond(201, "{}")));
        // Uses send(), not fetch(), because the answer comes only after the release further down.
        QNetworkReply* hung = send("POST", "/citas", R"({"matricula":"1","inicio":"a","fin":"b"})");
        // Waits until the backend really holds the request. Releasing before it arrived would free
        // nothing, and the request would then hang with nobody left to release it.
        QVERIFY(testsupport::waitUntil([&] { return m_backend.hungCount() == 1; }));
        // Other requests are answered meanwhile.
        QCOMPARE(fetch("GET", "/health").status, 200);
        QVERIFY(!hung->isFinished());
        // A running total on the shared backend, which earlier tests may have raised; hence the
        // comparison with this value plus one.
        const std::size_t released = m_backend.releasedCount();
        m_backend.releaseHung();
        const Answer answer = collect(hung);
        QCOMPARE(answer.status, 201);
        QCOMPARE(m_backend.hungCount(), std::size_t(0));
        // Counted once it was handled: requests never held are not counted.
        QCOMPARE(m_backend.releasedCount(), released + 1);
    }

    void stopDropsHungRequestsAndCanRestart() {
        // A backend of its own, so that stopping it leaves the shared one running for the tests
        // that follow.
        StandinBackend backend;
        backend.start();
        backend.scriptAlways("GET", "/health", ScriptedBehaviour::hung());
        // Built by hand because url() points to the shared backend.
        QNetworkRequest request(QUrl(QString::fromStdString(backend.baseUrl() + "/health")));
        // Becomes null if the reply is deleted elsewhere, instead of dangling.
        QPointer<QNetworkReply> reply = m_manager->get(request);
        QVERIFY(testsupport::waitUntil([&] { return backend.hungCount() == 1; }));
        backend.stop(); // returns although the request is still held
        QVERIFY(!backend.isRunning());
        // The client sees the held request end as a broken connection: an error and no status
        // line.
        const Answer answer = collect(reply);
        QVERIFY(answer.error != QNetworkReply::NoError);
        QCOMPARE(answer.status, 0);

        // The script applies to every request on this path, so if it were left in place the check
        // after the restart could hang too.
        backend.clearScripts();
        backend.start();
        // The base URL is asked for again after start(), so the test does not depend on getting
        // the same port twice.
        QNetworkRequest again(QUrl(QString::fromStdString(backend.baseUrl() + "/health")));
        QCOMPARE(collect(m_manager->get(again)).status, 200);
    }

    void signIn_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // Empty where the text is not compared.
        QTest::addColumn<QString>("detail");
        QTest::newRow("demo user")
            << QByteArray(R"({"username":"psicologia","password":"psicologia123",)"
                          R"("campus":"fac-medicina"})")
            << 200 << QString();
        QTest::newRow("wrong password")
            << QByteArray(R"({"username":"medico","password":"x","campus":"zintra-brenca"})") << 401
            << QStringLiteral("Usuario o contraseña incorrectos");
        // Same status and text as for a wrong password, so the answer does not tell whether the
        // username exists.
        QTest::newRow("unknown user")
            << QByteArray(R"({"username":"nadie","password":"x","campus":"zintra-brenca"})") << 401
            << QStringLiteral("Usuario o contraseña incorrectos");
        // The password is right, so this shows that an inactive account gets 403 with its own
        // message, not 401.
        QTest::newRow("inactive user")
            << QByteArray(R"({"username":"baja","password":"baja123","campus":"zintra-brenca"})")
            << 403 << QStringLiteral("Usuario inactivo");
        QTest::newRow("not JSON") << QByteArray("username=medico") << 422 << QString();
    }
    void signIn() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, detail);
        // Added for each row before the login; only the "inactive user" row uses it.
        StandinUser inactive;
        inactive.username = "baja";
        inactive.password = "baja123";
        inactive.rol = "medico";
        inactive.activo = false;
        m_backend.api().addUser(inactive);

        const Answer answer = fetch("POST", "/auth/login", body);
        QCOMPARE(answer.status, status);
        const Json json = answer.json();
        QVERIFY(json.is_object());
        if (!detail.isEmpty())
            QCOMPARE(QString::fromStdString(json.at("detail").get<std::string>()), detail);
        // Refused logins end here: they carry no token or user to check.
        if (status != 200)
            return;
        const std::string token = json.at("access_token").get<std::string>();
        QVERIFY(m_backend.api().isTokenValid(token));
        // A reference into `json`, which therefore has to outlive it.
        const Json& user = json.at("user");
        QCOMPARE(user.at("username"), Json("psicologia"));
        QCOMPARE(user.at("rol"), Json("psicologia"));
        QCOMPARE(user.at("campus"), Json("zintra-brenca")); // the user's, not the one sent
        QCOMPARE(user.at("activo"), Json(true));
        // Every one of these must be present and a string; null would fail. The key is the failure
        // message, so the log names the field at fault.
        for (const char* key :
             {"id", "email", "nombre_completo", "departamento", "fecha_creacion", "ultimo_acceso"})
            QVERIFY2(user.at(key).is_string(), key);
    }

    void demoUsersCoverEveryRole() {
        const std::vector<StandinUser> users = StandinUser::demoUsers();
        std::vector<std::string> roles;
        for (const StandinUser& user : users) {
            roles.push_back(user.rol);
            QCOMPARE(user.campus, std::string("zintra-brenca"));
            // Each demo account has to sign in with its listed password; an empty token means that
            // it was refused.
            QVERIFY(!signIn(QByteArray::fromStdString(user.username),
                            QByteArray::fromStdString(user.password))
                         .isEmpty());
        }
        // Compares order and number as well as names, so adding, removing or moving a demo user
        // means changing this list.
        QCOMPARE(roles, (std::vector<std::string>{"admin", "medico", "nutricion", "psicologia",
                                                  "odontologia", "enfermeria", "recepcion",
                                                  "servicios_estudiantiles", "lectura"}));
    }

    void uploadsAndTheirToken_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("needsToken");
        // Status expected for the first accepted upload; repeats may give another one.
        QTest::addColumn<int>("status");
        // The null id must count as no id: the stored card still has to come back with a string
        // there.
        QTest::newRow("new card") << QByteArray("POST") << QByteArray("/carnet")
                                  << QByteArray(R"({"matricula":"9/9","nombreCompleto":"N",)"
                                                R"("id":null})")
                                  << true << 201;
        QTest::newRow("card edit") << QByteArray("PUT") << QByteArray("/carnet/carnet:7")
                                   << QByteArray(R"({"matricula":"7","nombreCompleto":"M",)"
                                                 R"("id":"carnet:7"})")
                                   << true << 200;
        QTest::newRow("vaccine dose")
            << QByteArray("POST") << QByteArray("/carnet/7/vacunacion")
            << QByteArray(R"({"id":"vacuna_7_1","matricula":"7","vacuna":"Influenza"})") << true
            << 201;
        QTest::newRow("note") << QByteArray("POST") << QByteArray("/notas")
                              << QByteArray(R"({"matricula":"7","departamento":"Otra",)"
                                            R"("cuerpo":"c","tratante":"t"})")
                              << false << 201;
        QTest::newRow("appointment")
            << QByteArray("POST") << QByteArray("/citas")
            << QByteArray(R"({"matricula":"7","inicio":"2030-01-01T09:00:00.000Z",)"
                          R"("fin":"2030-01-01T09:30:00.000Z","motivo":"m",)"
                          R"("departamento":"d","estado":"programada"})")
            << false << 201;
        QTest::newRow("promotion")
            << QByteArray("POST") << QByteArray("/promociones-salud/")
            << QByteArray(R"({"link":"l","departamento":"d","categoria":"c","programa":"p",)"
                          R"("matricula":"","destinatario":"general","autorizado":true})")
            << true << 201;
    }
    void uploadsAndTheirToken() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(bool, needsToken);
        QFETCH(int, status);
        // Gives the edit and dose rows an existing card with matrícula 7 to work on.
        m_backend.api().seedCard(Json{{"matricula", "7"}, {"nombreCompleto", "Siete"}});
        const QByteArray token = signIn("medico", "medico123");
        QVERIFY(!token.isEmpty());

        if (needsToken) {
            // Refused uploads must store nothing. Had one of these saved the new card or the dose,
            // the accepted upload below would replace it and give 200 instead of the expected 201.
            QCOMPARE(fetch(method, target, body).status, 401);
            QCOMPARE(fetch(method, target, body, "standin.forged").status, 401);
        }
        // The token is left out where none is needed, which shows that those routes really are
        // open.
        Answer answer = fetch(method, target, body, needsToken ? token : QByteArray());
        QCOMPARE(answer.status, status);
        const Json stored = answer.json();
        QVERIFY(stored.at("id").is_string());
        QVERIFY(stored.at("_ts").is_number_integer());

        // A revoked token is refused, and a new sign-in gives one that works again.
        m_backend.api().revokeAllTokens();
        // An open route ignores the revoked token and gives its usual status; a protected one goes
        // back to 401.
        QCOMPARE(fetch(method, target, body, token).status, needsToken ? 401 : status);
        const QByteArray renewed = signIn("medico", "medico123");
        // A new sign-in must not hand out the revoked token again.
        QVERIFY(renewed != token);
        // A card (by matrícula) and a dose (by its id) sent again replace their first copy.
        QCOMPARE(fetch(method, target, body, renewed).status,
                 method == "POST" && (target == "/carnet" || target.endsWith("/vacunacion"))
                     ? 200
                     : status);
    }

    void storedDocumentsAreReadBack() {
        const QByteArray token = signIn("admin", "admin123");
        const Answer created = fetch(
            "POST", "/carnet", R"({"matricula":"2020/1","nombreCompleto":"Élida Sur"})", token);
        QCOMPARE(created.status, 201);
        // The slash of the matrícula goes into the id as it is.
        QCOMPARE(created.json().at("id"), Json("carnet:2020/1"));
        QVERIFY(m_backend.api().card("carnet:2020/1").has_value());

        // The query decodes to "Élida sur" while the stored name is "Élida Sur", so the search has
        // to ignore case.
        const Answer found = fetch("GET", "/carnet/search?nombre=%C3%89lida+sur");
        QCOMPARE(found.status, 200);
        QCOMPARE(found.json().at(0).at("matricula"), Json("2020/1"));
        // No match is an empty array, not an error.
        QCOMPARE(fetch("GET", "/carnet/search?nombre=nadie").json(), Json::array());

        // This answer is not looked at; the read that follows shows whether the note was stored,
        // with the id and creation time the client sent.
        fetch("POST", "/notas",
              R"({"matricula":"2020/1","departamento":"Otra","cuerpo":"b","tratante":"t",)"
              R"("id":"nota_local_4","createdAt":"2024-05-01T10:00:00.000"})");
        // The slash in "2020/1" must be sent as %2F, or the route would see one segment too many.
        const Json notes = fetch("GET", "/notas/2020%2F1").json();
        QCOMPARE(notes.size(), std::size_t(1));
        QCOMPARE(notes.at(0).at("id"), Json("nota_local_4"));
        QCOMPARE(notes.at(0).at("createdAt"), Json("2024-05-01T10:00:00.000"));

        fetch("POST", "/citas", R"({"matricula":"2020/1","inicio":"a","fin":"b"})");
        QCOMPARE(fetch("GET", "/citas/por-matricula/2020%2F1").json().size(), std::size_t(1));

        fetch("POST", "/carnet/2020%2F1/vacunacion", R"({"vacuna":"Hepatitis B","dosis":1})",
              token);
        // Read straight from the backend's store, so here the matrícula is written plain, not
        // encoded.
        const auto doses = m_backend.api().vacunaciones("2020/1");
        QCOMPARE(doses.size(), std::size_t(1));
        QCOMPARE(doses.at(0).at("vacuna"), Json("Hepatitis B"));
    }

    // A note sent again with its id replaces the stored one in place; one without an id, or
    // with another, is a new note; clearing the data forgets every id.
    void notesAreFoundByTheirId() {
        // Builds the JSON by hand. With a null `id` the key is left out completely, which is how a
        // note without an id is sent; the texts must need no escaping.
        const auto post = [this](const char* id, const char* body) {
            return fetch("POST", "/notas",
                         QByteArray(R"({"matricula":"N1","departamento":"D","tratante":"t",)") +
                             R"("cuerpo":")" + body + '"' +
                             (id ? QByteArray(R"(,"id":")") + id + '"' : QByteArray()) + "}");
        };
        QCOMPARE(post("nota_local_1", "uno").status, 201);
        QCOMPARE(post("nota_local_2", "dos").status, 201);
        QCOMPARE(post(nullptr, "sin id").status, 201);
        const Answer again = post("nota_local_1", "uno bis");
        QCOMPARE(again.status, 200);
        QCOMPARE(again.json().at("cuerpo"), Json("uno bis"));
        const Json notes = fetch("GET", "/notas/N1").json();
        // Four uploads were accepted but one replaced an earlier note, so three remain.
        QCOMPARE(notes.size(), std::size_t(3));
        QCOMPARE(notes.at(0).at("id"), Json("nota_local_1")); // kept in its place
        QCOMPARE(notes.at(0).at("cuerpo"), Json("uno bis"));
        QCOMPARE(notes.at(1).at("id"), Json("nota_local_2"));
        m_backend.api().clearData();
        // 201 rather than 200: an id still remembered from before the clearing would make this a
        // replacement.
        QCOMPARE(post("nota_local_1", "otra vez").status, 201);
        QCOMPARE(fetch("GET", "/notas/N1").json().size(), std::size_t(1));
    }

    void supervisorKeyCheck_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("valid");
        QTest::newRow("right key") << QByteArray(R"({"key":"clave-1"})") << 200 << true;
        // A wrong key is still a 200, so a client has to read `valid` and cannot go by the status.
        QTest::newRow("wrong key") << QByteArray(R"({"key":"clave-2"})") << 200 << false;
        QTest::newRow("no key") << QByteArray("{}") << 422 << false;
    }
    void supervisorKeyCheck() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(bool, valid);
        // Set before the request, as this is the key that the rows are compared with.
        m_backend.api().setSupervisorKey("clave-1");
        const Answer answer = fetch("POST", "/promociones-salud/validate-supervisor", body);
        QCOMPARE(answer.status, status);
        if (status == 200) {
            QCOMPARE(answer.json().at("valid"), Json(valid));
            QVERIFY(answer.json().at("message").is_string());
        }
        // Without the final "/" the promotion path does not exist.
        QCOMPARE(fetch("POST", "/promociones-salud", "{}").status, 404);
    }

    void programServesDemoDataUntilSigterm() {
        // The program is looked up relative to the directory named by the variable; if it is not
        // there, the test is skipped, not failed.
        const QString program = qEnvironmentVariable("ZINTRA_TEST_BIN") +
                                QStringLiteral("/../backend/zintra_standin_backend");
        if (!QFileInfo::exists(program))
            QSKIP("zintra_standin_backend is not built");
        QTemporaryDir dir;
        const QString portFile = dir.filePath(QStringLiteral("port"));
        QProcess process;
        // The program writes its port to this file, so the test needs no fixed port that might be
        // in use.
        process.start(program, {QStringLiteral("--port-file"), portFile});
        QVERIFY(process.waitForStarted());
        // Waits for content, not just existence, as a file can exist before anything is written to
        // it. A new QFileInfo each time avoids a cached size.
        QVERIFY(testsupport::waitUntil([&] { return QFileInfo(portFile).size() > 0; }));
        QFile file(portFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray port = file.readAll().trimmed();
        // toInt() gives 0 for text that is not a number, so this also rejects a malformed file.
        QVERIFY(port.toInt() > 0);

        QNetworkRequest login(
            QUrl(QStringLiteral("http://127.0.0.1:%1/auth/login").arg(QString::fromLatin1(port))));
        login.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        const Answer signedIn = collect(m_manager->post(
            login, R"({"username":"admin","password":"admin123","campus":"zintra-brenca"})"));
        QCOMPARE(signedIn.status, 200);
        // Sent without a token: reading a card needs none, even after the sign-in above.
        QNetworkRequest card(QUrl(QStringLiteral("http://127.0.0.1:%1/carnet/carnet:2021001")
                                      .arg(QString::fromLatin1(port))));
        QCOMPARE(collect(m_manager->get(card)).json().at("nombreCompleto"), Json("Tavio Runel"));

        process.terminate(); // SIGTERM
        // If a check fails before this point, the QProcess destructor kills the program, so it is
        // not left running.
        QVERIFY(process.waitForFinished(10000));
        // A process ended by an unhandled SIGTERM is reported as CrashExit, so this passes only if
        // the program catches the signal and leaves by itself, with code 0.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // Read after the exit, when all the output has arrived; a read while it runs could miss
        // the line.
        QVERIFY(process.readAllStandardOutput().contains(
            "Backend de prueba escuchando en http://127.0.0.1:" + port));
    }
};

// Creates a QCoreApplication, which gives the network classes their event loop without needing a
// display. The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestStandinBackend)
#include "test_standin_backend.moc"
