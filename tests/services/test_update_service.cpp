// The update check client against the stand-in backend: the request it sends, the strict
// reading of the reply, how each failure is reported, and the health check.
#include "data/api_test_fixture.h"
#include "services/update_service.h"

#include <QtTest>

using namespace apitest;
using testsupport::runTask;
using testsupport::waitUntil;

namespace {

// Builds a latest_version object that the client accepts in full. The tests that need a broken
// reply copy it and alter the members under test, so an error points at that change.
// fullReplyIsDecoded compares the decoded fields with these same values, so a change here has to
// be made there too.
OJson latest() {
    OJson v = OJson::object();
    v["version"] = "1.2.0";
    v["build_number"] = 12;
    v["release_date"] = "2026-04-01";
    v["download_url"] = "https://updates.example/ZintraSetup.exe";
    v["file_size"] = 2048;
    v["checksum"] = "sha256:abc";
    v["is_mandatory"] = false;
    v["changelog"] = OJson::array({"Uno", "Dos"});
    return v;
}

// Wraps a version in the outer reply. Passing nullptr leaves the key latest_version in place with
// a JSON null; a test that needs the key absent has to erase it afterwards.
OJson replyWith(const OJson& latestVersion, bool available = true) {
    OJson r = OJson::object();
    r["update_available"] = available;
    r["current_version"] = "1.0.0";
    r["latest_version"] = latestVersion;
    r["message"] = "ok";
    return r;
}

// The outcome of a check as one line: "update <version>" / "no update" / "error: <text>".
QCoro::Task<QString> outcome(QString version, qint64 build) {
    // The version comes in by value because the coroutine frame must own it: a reference to the
    // caller's temporary could dangle once the check suspends. Exceptions become text here, so a
    // table row can compare successes and failures as plain strings.
    try {
        const UpdateCheckResponse r = co_await UpdateService::checkForUpdates(version, build);
        QString text = r.updateAvailable ? QStringLiteral("available") : QStringLiteral("none");
        // The flag and the version are reported independently. A reply with update_available true
        // and a null version gives "available", while one with a version gives "available 1.2.0".
        if (r.latestVersion)
            text += QLatin1Char(' ') + r.latestVersion->version;
        co_return text;
    } catch (const std::exception& e) {
        co_return QStringLiteral("error: ") + QString::fromUtf8(e.what());
    }
}

} // namespace

class TestUpdateService : public QObject {
    Q_OBJECT
    Fixture fx;

    // Checks as version 1.0.0, build 1, for the tests where only the backend's behaviour matters.
    QString check() { return runTask(outcome(QStringLiteral("1.0.0"), 1)); }

private slots:
    void initTestCase() { fx.startCase(); }
    void cleanupTestCase() { fx.endCase(); }
    // Qt Test runs init and cleanup around each data row as well as each plain test. The exact
    // console and request counts below depend on starting from empty logs.
    void init() { fx.startTest(); }
    void cleanup() { fx.endTest(); }

    void requestCarriesVersionBuildAndPlatform() {
        // Cut to 32 bits this would arrive as 705032704 (5000000000 - 4294967296), so the
        // comparisons below would expose a narrowing anywhere on the way to the body or the
        // console.
        const qint64 bigBuild = 5'000'000'000LL; // needs 64 bits
        QCOMPARE(runTask(outcome(QStringLiteral("1.0.0-beta"), bigBuild)), QStringLiteral("none"));
        const auto sent = fx.requests("POST", "/updates/check");
        QCOMPARE(sent.size(), std::size_t(1));
        const OJson body = OJson::parse(sent[0].body);
        // Compares lists, so a missing, extra or reordered key fails.
        QCOMPARE(keysOf(body),
                 (QStringList{"current_version", "current_build", "platform"}));
        QCOMPARE(body["current_version"].get<std::string>(), std::string("1.0.0-beta"));
        // The type is checked first because get<qint64>() would also convert a floating-point
        // number without complaint.
        QVERIFY(body["current_build"].is_number_integer());
        QCOMPARE(body["current_build"].get<qint64>(), bigBuild);
        QCOMPARE(body["platform"].get<std::string>(), std::string("windows"));
        // A prefix match leaves room for a charset parameter after the media type.
        QVERIFY(sent[0].header("Content-Type")->starts_with("application/json"));
        QCOMPARE(*sent[0].header("Accept"), std::string("application/json"));
        QVERIFY(!sent[0].header("Authorization"));
        QCOMPARE(fx.console.mid(0, 3),
                 (QStringList{QStringLiteral("🔍 Verificando actualizaciones..."),
                              QStringLiteral("   Versión actual: 1.0.0-beta (Build 5000000000)"),
                              QStringLiteral("   URL: ") + fx.base() + "/updates/check"}));
        QVERIFY(fx.console.contains(QStringLiteral("✅ App actualizada - versión más reciente")));
    }

    void fullReplyIsDecoded() {
        fx.backend.scriptOnce("POST", "/updates/check", Behaviour::json(200, replyWith(latest())));
        const UpdateCheckResponse r =
            runTask(UpdateService::checkForUpdates(QStringLiteral("1.0.0"), 1));
        QVERIFY(r.updateAvailable);
        // A failed QVERIFY returns from the test, so the dereference below is not reached with an
        // empty optional.
        QVERIFY(r.latestVersion);
        const VersionInfo& v = *r.latestVersion;
        QCOMPARE(v.version, QStringLiteral("1.2.0"));
        QCOMPARE(v.buildNumber, 12);
        QCOMPARE(v.releaseDate, QStringLiteral("2026-04-01"));
        QCOMPARE(v.downloadUrl, QStringLiteral("https://updates.example/ZintraSetup.exe"));
        // Comparing with a filled optional checks presence and value together.
        QCOMPARE(v.fileSize, std::optional<qint64>(2048));
        QCOMPARE(v.checksum, std::optional<QString>(QStringLiteral("sha256:abc")));
        QVERIFY(!v.isMandatory);
        QCOMPARE(v.changelog, (QStringList{"Uno", "Dos"}));
        QVERIFY(fx.console.contains(QStringLiteral("✅ Actualización disponible: 1.2.0")));
    }

    void replyReading_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        // Serialises the body at once, so the row keeps the reply as it was at this point. The
        // expected text is in the form that outcome() returns.
        auto row = [](const char* name, const OJson& body, const QString& expected) {
            QTest::newRow(name) << Json::dumpBytes(body) << expected;
        };
        // Absent and null are separate cases for the reader: this row erases the key, the next one
        // sends it as null, and both must read as no version.
        OJson noLatest = replyWith(nullptr, false);
        noLatest.erase("latest_version");
        row("no update, no latest_version", noLatest, "none");
        row("latest_version null", replyWith(nullptr, false), "none");
        // The flag is taken as sent, even with no version to offer.
        row("available without latest version", replyWith(nullptr, true), "available");
        OJson optional = latest();
        optional["file_size"] = nullptr;
        optional.erase("checksum");
        row("file_size null, checksum absent", replyWith(optional), "available 1.2.0");
        OJson emptyChanges = latest();
        emptyChanges["changelog"] = OJson::array();
        row("empty changelog", replyWith(emptyChanges), "available 1.2.0");
        // The message is required although outcome() does not use it.
        OJson noMessage = replyWith(nullptr, false);
        noMessage.erase("message");
        row("message missing", noMessage, "error: falta la clave \"message\"");
        OJson numericVersion = replyWith(nullptr, false);
        numericVersion["current_version"] = 1;
        row("current_version a number", numericVersion,
            "error: la clave \"current_version\" debe ser texto");
        OJson textFlag = replyWith(nullptr, false);
        textFlag["update_available"] = "true";
        row("update_available as text", textFlag,
            "error: la clave \"update_available\" debe ser booleana");
        // The wrong element comes second, so a reader that looks at just the first one would let
        // it through.
        OJson numberInChanges = latest();
        numberInChanges["changelog"] = OJson::array({"Uno", 2});
        row("number in changelog", replyWith(numberInChanges),
            "error: cada elemento de \"changelog\" debe ser texto");
        OJson textBuild = latest();
        textBuild["build_number"] = "12";
        row("build_number as text", replyWith(textBuild),
            "error: la clave \"build_number\" debe ser un número entero");
        // A fraction must be refused, not rounded or cut to 1.
        OJson decimalSize = latest();
        decimalSize["file_size"] = 1.5;
        row("file_size decimal", replyWith(decimalSize),
            "error: la clave \"file_size\" debe ser un número entero");
        OJson noMandatory = latest();
        noMandatory.erase("is_mandatory");
        row("is_mandatory missing", replyWith(noMandatory),
            "error: falta la clave \"is_mandatory\"");
        OJson latestText = replyWith(nullptr);
        latestText["latest_version"] = "1.2.0";
        row("latest_version text", latestText,
            "error: la clave \"latest_version\" debe ser un objeto");
        // This body is valid JSON of the wrong shape, and its error differs from the "not JSON"
        // row in failures_data.
        row("top level array", OJson::array(),
            "error: la respuesta de actualizaciones no es un objeto JSON");
    }
    void replyReading() {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        fx.backend.scriptOnce("POST", "/updates/check",
                              Behaviour::respond(200, body.toStdString()));
        QCOMPARE(check(), expected);
        // The console shows the same text behind another prefix. mid(7) drops the seven characters
        // of "error: ", leaving for instance "falta la clave \"message\"".
        if (expected.startsWith(QLatin1String("error: ")))
            QCOMPARE(fx.console.last(), QStringLiteral("❌ Error inesperado: ") + expected.mid(7));
    }

    // A kind of 200 or more is the HTTP status to answer with; 1 is a body that is not JSON, 2 a
    // dropped connection and 3 a truncated answer. An empty line means the last console line is
    // not compared.
    void failures_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("line");
        QTest::newRow("status 500") << 500
                                    << "error: Exception: Error al verificar actualizaciones: 500"
                                    << "❌ Error inesperado: Exception: Error al verificar "
                                       "actualizaciones: 500";
        QTest::newRow("status 204") << 204
                                    << "error: Exception: Error al verificar actualizaciones: 204"
                                    << "";
        QTest::newRow("status 304") << 304
                                    << "error: Exception: Error al verificar actualizaciones: 304"
                                    << "";
        QTest::newRow("not JSON") << 1 << "error: la respuesta de actualizaciones no es JSON válido"
                                  << "❌ Error inesperado: la respuesta de actualizaciones no es "
                                     "JSON válido";
        // Closed before a byte of the answer: as with a reset, the server was not reached.
        QTest::newRow("dropped") << 2 << "error: Exception: No hay conexión a internet"
                                 << "⚠️ Sin conexión a internet";
        QTest::newRow("cut short") << 3 << "error: Exception: Error de conexión con el servidor"
                                   << "⚠️ Error de red";
    }
    void failures() {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        QFETCH(QString, line);
        // Status rows carry a well-formed reply, so the status alone causes the error, even for
        // 204. The drop is scripted for all requests, so a repeated attempt could not succeed
        // either.
        if (kind >= 200)
            fx.backend.scriptOnce("POST", "/updates/check",
                                  Behaviour::json(kind, replyWith(nullptr, false)));
        else if (kind == 1)
            fx.backend.scriptOnce("POST", "/updates/check", Behaviour::notJson());
        else if (kind == 2)
            fx.backend.scriptAlways("POST", "/updates/check", Behaviour::dropped());
        else
            fx.backend.scriptOnce("POST", "/updates/check",
                                  Behaviour::truncated(200, Json::dump(replyWith(latest()))
                                                                .toStdString(), 20));
        QCOMPARE(check(), expected);
        if (!line.isEmpty())
            QCOMPARE(fx.console.last(), line);
        // Searched for anywhere in the console because another line can follow it: for 500 the
        // last line is the "Error inesperado" one.
        if (kind >= 200)
            QVERIFY(fx.console.contains(QStringLiteral("❌ Error al verificar actualizaciones: ") +
                                        QString::number(kind)));
    }

    void noConnection() {
        AppSettings settings = AppSettings::current();
        fx.backend.stop();
        QCOMPARE(check(), QStringLiteral("error: Exception: No hay conexión a internet"));
        QCOMPARE(fx.console.last(), QStringLiteral("⚠️ Sin conexión a internet"));
        // The health check reports an unreachable server as false, where the update check throws.
        QVERIFY(!runTask(UpdateService::checkServiceHealth()));
        fx.backend.start();
        // The address is read again after the restart because start() is called without a port, so
        // the old one may no longer hold.
        settings.baseUrl = fx.base();
        AppSettings::setCurrent(settings);
    }

    void timeOutPassesOnUnchanged() {
        fx.backend.scriptOnce("POST", "/updates/check", Behaviour::hung());
        // Shared ownership keeps the result's storage alive for the running task even if a failed
        // check leaves this function early.
        auto out = std::make_shared<Outcome>();
        driveInto(outcome(QStringLiteral("1.0.0"), 1), out);
        // The request must be held by the backend before the fake clock moves; otherwise the time
        // could pass before the client's wait has begun.
        QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
        // Stops at 9.999 s, where the check must still be waiting; the last millisecond then
        // brings it to exactly 10 s.
        fx.clock.advance(10s - 1ms);
        Fixture::settle();
        QVERIFY(!out->done);
        fx.clock.advance(1ms);
        QVERIFY(Fixture::waitDone(out));
        QCOMPARE(out->result,
                 QStringLiteral("error: TimeoutException after 0:00:10.000000: Future not completed"));
        QCOMPARE(fx.console.last(), QStringLiteral("❌ Error inesperado: TimeoutException after "
                                                   "0:00:10.000000: Future not completed"));
    }

    void plainHttpToAnotherHostIsRefused() {
        const AppSettings saved = AppSettings::current();
        AppSettings settings = saved;
        settings.baseUrl = QStringLiteral("http://updates.example");
        AppSettings::setCurrent(settings);
        QVERIFY(check().startsWith(QStringLiteral("error: Exception: ")));
        QVERIFY(!runTask(UpdateService::checkServiceHealth()));
        // Restored before the final comparison, since a failure there would return and leave the
        // foreign address set.
        AppSettings::setCurrent(saved);
        QCOMPARE(fx.requests().size(), std::size_t(0));
    }

    void health_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QString>("line");
        QTest::newRow("ok") << 200 << QByteArray(R"({"status":"ok"})") << true
                            << "✅ Servicio de actualizaciones: ok";
        // The comparison with "ok" is case-sensitive, yet the console line repeats whatever status
        // was sent. The line and the result are therefore separate expectations.
        QTest::newRow("OK upper case") << 200 << QByteArray(R"({"status":"OK"})") << false
                                       << "✅ Servicio de actualizaciones: OK";
        // The body says ok, so the false result comes from the HTTP status, and nothing is logged.
        QTest::newRow("503") << 503 << QByteArray(R"({"status":"ok"})") << false << "";
        QTest::newRow("not JSON") << 200 << QByteArray("<html></html>") << false
                                  << "⚠️ Servicio de actualizaciones no disponible";
        QTest::newRow("no members") << 200 << QByteArray("{}") << false
                                    << "⚠️ Servicio de actualizaciones no disponible";
    }
    void health() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, expected);
        QFETCH(QString, line);
        fx.backend.scriptOnce("GET", "/updates/health",
                              Behaviour::respond(status, body.toStdString()));
        QCOMPARE(runTask(UpdateService::checkServiceHealth()), expected);
        // Compares the whole console, so an additional line fails too; an empty expectation means
        // no output at all.
        QCOMPARE(fx.console, line.isEmpty() ? QStringList() : QStringList{line});
        const auto sent = fx.requests("GET", "/updates/health");
        QCOMPARE(sent.size(), std::size_t(1));
        QVERIFY(!sent[0].header("Authorization"));
    }

    void healthTimesOutAfterFiveSeconds() {
        fx.backend.scriptOnce("GET", "/updates/health", Behaviour::hung());
        auto out = std::make_shared<Outcome>();
        // summarised() turns the bool into text, so it fits the same Outcome that the update check
        // uses.
        driveInto(summarised(UpdateService::checkServiceHealth()), out);
        QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
        // Half the wait of the update check, and running out gives false with a console line
        // instead of an exception.
        fx.clock.advance(5s);
        QVERIFY(Fixture::waitDone(out));
        QCOMPARE(out->result, QStringLiteral("false"));
        QCOMPARE(fx.console.last(), QStringLiteral("⚠️ Servicio de actualizaciones no disponible"));
    }

    void standinOffersANewerBuildOnly() {
        StandinUpdates::Installer installer;
        // Ten bytes of content, which is where the expected file size of 10 comes from.
        installer.content = "instalador";
        fx.backend.api().updates().addInstaller("Setup.exe", installer);
        StandinUpdates::Offer offer;
        offer.version = "1.1.0";
        offer.buildNumber = 2;
        offer.releaseDate = "2026-04-01";
        // Names the installer added above; the download address, size and checksum in the reply
        // are those of that file.
        offer.fileName = "Setup.exe";
        fx.backend.api().updates().setOffer(offer);
        const UpdateCheckResponse r =
            runTask(UpdateService::checkForUpdates(QStringLiteral("1.0.0"), 1));
        QVERIFY(r.updateAvailable && r.latestVersion);
        QCOMPARE(r.latestVersion->downloadUrl, fx.base() + "/updates/files/Setup.exe");
        QCOMPARE(r.latestVersion->fileSize, std::optional<qint64>(10));
        // Only the prefix is compared, as "sha256:" is seven characters long; the digest itself is
        // not checked here.
        QCOMPARE(r.latestVersion->checksum->left(7), QStringLiteral("sha256:"));
        // Asking with the offered version and build 2 gives no update: an equal build does not
        // count as newer.
        QCOMPARE(runTask(outcome(QStringLiteral("1.1.0"), 2)), QStringLiteral("none"));
    }
};

QTEST_GUILESS_MAIN(TestUpdateService)
#include "test_update_service.moc"
