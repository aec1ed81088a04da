// The backend client's uploads: the health-card trace and its single token renewal, the
// per-upload token rules, and what each create operation makes of the backend's replies.

#include "api_test_fixture.h"
#include "data/api_service.h"
#include "data/cache_service.h"

using namespace apitest;
using testsupport::runTask;
using testsupport::waitUntil;

namespace {

// Turns a table cell into a scripted reply. The cut is at the first bar, so a body may hold more
// bars: `200|{"id":"v2"}` has the bar at 3 and gives status 200 with the JSON as body, while
// "201|" gives 201 with an empty body. Rows where "" means that nothing is scripted must be sorted
// out by the caller, since "" here would become status 0.
Behaviour answer(const QString& spec) {
    // "status|body" or "dropped".
    if (spec == QLatin1String("dropped"))
        return Behaviour::dropped();
    const qsizetype bar = spec.indexOf(QLatin1Char('|'));
    return Behaviour::respond(spec.left(bar).toInt(), ss(spec.mid(bar + 1)));
}

// The six lines a POST of sampleCard() writes before any reply is known. The rows of
// cardTrace_data() hold just what follows them, so a change to the sample card's matrícula or name
// has to be made here too.
QStringList cardTraceHeader(const QString& base) {
    return {"=== SINCRONIZACIÓN DE CARNET ===",
            "Método: POST",
            "URL: " + base + "/carnet",
            "Matrícula: 2021001",
            "Nombre: Ana Pérez",
            "Es edición: false"};
}

// Lines equal, but an expected line ending in "*" only fixes the start of the actual one.
bool sameLines(const QStringList& actual, const QStringList& expected) {
    // Must come first: the loop indexes both lists with one counter, and it also makes a missing
    // or surplus trace line a failure.
    if (actual.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < actual.size(); ++i) {
        const QString& e = expected[i];
        // chopped(1) takes off the star, so "❌ ERROR CRÍTICO: *" accepts whatever error text
        // follows the colon and space. An expected line that really ends in a star can't be
        // written exactly.
        if (e.endsWith(QLatin1Char('*')) ? !actual[i].startsWith(e.chopped(1)) : actual[i] != e)
            return false;
    }
    return true;
}

// Builds a dose whose matrícula can be a value, null or absent. A discarded value stands for
// absent, because null has to stay available as a value that is written into the object.
OJson vaccineFor(const OJson& matricula) {
    OJson v = OJson::object();
    if (!matricula.is_discarded())
        v["matricula"] = matricula;
    v["vacuna"] = "Influenza";
    v["dosis"] = 1;
    return v;
}

} // namespace

// Qt Test pairs each slot with the slot of the same name plus "_data" and runs it once per row,
// with init() and cleanup() around each row. A script or token set in one row is therefore
// followed by cleanup() and init() before the next row begins.
class TestApiUploads : public QObject {
    Q_OBJECT

    Fixture fx;

private slots:
    void initTestCase() { fx.startCase(); }
    void cleanupTestCase() { fx.endCase(); }
    void init() { fx.startTest(); }
    void cleanup() { fx.endTest(); }

    // Each row fixes the whole exchange: the scripted answer, the trace it must leave and how many
    // uploads and sign-ins it may cost. The two counts catch a surplus retry or renewal that the
    // result alone would hide.
    void cardTrace_data() {
        QTest::addColumn<QString>("first"); // the answer to the first attempt ("" = backend's)
        QTest::addColumn<bool>("always");   // that answer also for the retry
        QTest::addColumn<bool>("renewal");  // stored credentials allow a renewal
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("tail"); // trace after the six header lines
        QTest::addColumn<int>("posts");
        QTest::addColumn<int>("logins");

        const QString ok = QStringLiteral("✅ ÉXITO - Carnet sincronizado correctamente");
        const QString detail = QStringLiteral(R"({"detail":"x"})");
        // The success line comes before the remark about the body: the 2xx status settles the
        // result, and a body that is not JSON only adds a line.
        QTest::newRow("201 with an empty body")
            << "201|" << false << false << true
            << QStringList{"Status HTTP: 201", "Response Body: ", ok,
                           "⚠️ Respuesta no JSON pero status 2xx - considerando éxito"}
            << 1 << 0;
        QTest::newRow("200 with the server's id")
            << R"(200|{"id":"carnet:9","matricula":"2021001"})" << false << false << true
            << QStringList{"Status HTTP: 200",
                           R"(Response Body: {"id":"carnet:9","matricula":"2021001"})", ok,
                           "ID asignado por el servidor: carnet:9"}
            << 1 << 0;
        // An object without an id is still a success; the trace just lacks the line that names the
        // server's id.
        QTest::newRow("201 object without id")
            << R"(201|{"ok":true})" << false << false << true
            << QStringList{"Status HTTP: 201", R"(Response Body: {"ok":true})", ok} << 1 << 0;
        // The five lines shared by the 401 rows, up to the announcement of the renewal. What
        // follows them depends on whether the renewal works and on what the retry gets.
        const QStringList unauthorised{"Status HTTP: 401", "Response Body: " + detail,
                                       "❌ ERROR 401 - Token expirado o sin permisos",
                                       "Respuesta: " + detail,
                                       "🔄 Intentando renovar token automáticamente..."};
        // The renewal is announced but has no credentials to use, so no sign-in request goes out
        // (0 logins) and the card is not sent again (1 post).
        QTest::newRow("401 without stored credentials")
            << "401|" + detail << false << false << false
            << unauthorised + QStringList{"❌ No se pudo renovar token - requiere login manual"} << 1
            << 0;
        // The 401 is scripted for one request, so the retry gets the backend's own 201. That makes
        // two posts with one sign-in between them.
        QTest::newRow("401, renewed, retry accepted")
            << "401|" + detail << false << true << true
            << unauthorised + QStringList{"✅ Token renovado exitosamente - reintentando...",
                                          "Status HTTP (reintento): 201",
                                          "✅ ÉXITO después de renovar token"}
            << 2 << 1;
        // With the 401 scripted for good, the retry fails as well. The counts stay at 2 posts and
        // 1 login, which shows that a second 401 starts no further renewal.
        QTest::newRow("401, renewed, retry refused again: no third try")
            << "401|" + detail << true << true << false
            << unauthorised + QStringList{"✅ Token renovado exitosamente - reintentando...",
                                          "Status HTTP (reintento): 401",
                                          "❌ Fallo después de renovar token: 401"}
            << 2 << 1;
        // Credentials for a renewal are stored here, so 0 logins shows that the 403 itself rules
        // the renewal out, not a lack of means.
        QTest::newRow("403: no renewal")
            << "403|" + detail << false << true << false
            << QStringList{"Status HTTP: 403", "Response Body: " + detail,
                           "❌ ERROR 403 - Token expirado o sin permisos", "Respuesta: " + detail}
            << 1 << 0;
        // Adds a row for a status that ends the upload at once. The trace has five fixed lines
        // plus the hint if there is one: 400 gives six lines, 409 five. Credentials are stored in
        // these rows too, so 0 logins means that none of these statuses asks for a renewal.
        const auto httpError = [&](int status, const QString& hint) {
            QStringList lines{"Status HTTP: " + QString::number(status), "Response Body: " + detail,
                              "❌ ERROR HTTP " + QString::number(status), "Body: " + detail,
                              "Este error indica:"};
            if (!hint.isEmpty())
                lines.append(hint);
            QTest::addRow("%d", status) << QString::number(status) + "|" + detail << false << true
                                        << false << lines << 1 << 0;
        };
        httpError(400, QStringLiteral("  → Datos mal formateados o inválidos"));
        httpError(422, QStringLiteral("  → Validación fallida (ej: matrícula duplicada, campos "
                                      "requeridos faltantes)"));
        // 500 and 503 below share one hint, so the text goes by the class of the error there,
        // while 400, 404 and 422 each have their own.
        httpError(404, QStringLiteral("  → Recurso no encontrado (endpoint incorrecto)"));
        httpError(500, QStringLiteral("  → Error interno del servidor"));
        httpError(503, QStringLiteral("  → Error interno del servidor"));
        // No hint is known for 409, so the trace must stop right after "Este error indica:".
        httpError(409, QString());
        // Without a reply there is no status line, and the second line names the step that failed.
        // The star leaves the network error's wording open, and -1 leaves the number of posts
        // unchecked, as cardTrace() skips negative counts.
        QTest::newRow("dropped connection")
            << "dropped" << true << true << false
            << QStringList{"❌ ERROR CRÍTICO: *",
                           "Stack trace: ApiService::pushSingleCarnet (envío del carnet)"}
            << -1 << 0;
    }

    void cardTrace() {
        QFETCH(QString, first);
        QFETCH(bool, always);
        QFETCH(bool, renewal);
        QFETCH(bool, accepted);
        QFETCH(QStringList, tail);
        QFETCH(int, posts);
        QFETCH(int, logins);
        if (renewal)
            fx.allowRenewal();
        // A one-time script answers the first attempt and leaves the retry to the backend's own
        // logic; a permanent one answers both. This is what separates the two renewal rows.
        if (always)
            fx.backend.scriptAlways("POST", "/carnet", answer(first));
        else
            fx.backend.scriptOnce("POST", "/carnet", answer(first));

        QCOMPARE(runTask(ApiService::pushSingleCarnet(sampleCard())), accepted);
        // Header and tail together are compared with the whole trace, so a line too many anywhere
        // fails the row as surely as a missing one.
        const QStringList expected = cardTraceHeader(fx.base()) + tail;
        QVERIFY2(sameLines(fx.trace(), expected),
                 qPrintable(fx.trace().join('\n') + "\n--- expected ---\n" + expected.join('\n')));

        const auto sent = fx.requests("POST", "/carnet");
        if (posts >= 0)
            QCOMPARE(int(sent.size()), posts);
        // Counted in every row: a renewal shows up as a request to the sign-in endpoint, so 0
        // proves that none was tried over the network.
        QCOMPARE(int(fx.requests("POST", "/auth/login").size()), logins);
        if (posts == 2) {
            // The retry carries the renewed token, the one now stored.
            const QString renewed = *fx.storedToken();
            // Without this check the two header comparisons below could both hold with one and the
            // same token, and the retry with the old token would go unnoticed.
            QVERIFY(renewed != fx.realToken);
            QCOMPARE(qs(*sent[0].header("Authorization")), "Bearer " + fx.realToken);
            QCOMPARE(qs(*sent[1].header("Authorization")), "Bearer " + renewed);
            // The retry must repeat the card byte for byte; only the token may have changed.
            QCOMPARE(sent[1].body, sent[0].body);
        }
    }

    // The edit path: with this id the sample card goes out as a PUT to its own address instead of
    // a POST. The slash in the id is the hard part, since unescaped it would split the last path
    // segment in two.
    void cardEditTrace() {
        OJson card = sampleCard();
        card["id"] = "carnet:a/b";
        // The card has to exist on the backend first, because the upload is an update of it.
        fx.backend.api().seedCard(card);
        QVERIFY(runTask(ApiService::pushSingleCarnet(card)));
        // Just the six header lines are looked at; the reply's lines are covered by cardTrace().
        // Index 1 is the method, 2 the URL and 5 the edit flag.
        const QStringList header = fx.trace().mid(0, 6);
        QCOMPARE(header[1], QStringLiteral("Método: PUT"));
        QCOMPARE(header[2], "URL: " + fx.base() + "/carnet/carnet:a%2Fb");
        QCOMPARE(header[5], QStringLiteral("Es edición: true"));
        // The console shows the id as it is; the %2F belongs to the URL alone.
        QVERIFY(fx.console.contains(QStringLiteral("[CARNET] ID: carnet:a/b")));
        // Found under the id with its slash, so the backend decoded the path back to the same id
        // that the client had encoded.
        QCOMPARE(fx.backend.api().card("carnet:a/b")->at("nombreCompleto"), OJson("Ana Pérez"));
    }

    void cardNeedsARealToken_data() {
        // The optional keeps two cases apart: no token at all, and a token that is there but
        // empty. Both must end in the same refusal.
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<QString>("line");
        QTest::newRow("none") << std::optional<QString>()
                              << "[CARNET] ⚠️ No hay token JWT, no se puede sincronizar";
        QTest::newRow("empty") << std::optional<QString>(QString())
                               << "[CARNET] ⚠️ No hay token JWT, no se puede sincronizar";
        // (With the network up an offline sign-in's session is first renewed, which needs the
        // credentials this test does not store.)
        QTest::newRow("offline")
            << std::optional<QString>(QStringLiteral("offline_1773129600000"))
            << "[CARNET] ℹ️ Modo offline detectado - marcando como NO sincronizado (pendiente)";
    }

    // The upload has to stop before its first trace line and before any request. So the trace
    // stays empty, and the reason appears on the console instead.
    void cardNeedsARealToken() {
        QFETCH(std::optional<QString>, token);
        QFETCH(QString, line);
        fx.setToken(token);
        QVERIFY(!runTask(ApiService::pushSingleCarnet(sampleCard())));
        QCOMPARE(fx.backend.requestCount(), std::size_t(0));
        QVERIFY(fx.trace().isEmpty());
        QCOMPARE(fx.console.last(), line);
        // Filtered by tag, because an offline session may bring lines of its renewal attempt as
        // well. Among the card's own lines the refusal must be the only one.
        QCOMPARE(fx.console.filter(QStringLiteral("[CARNET]")), QStringList{line});
    }

    // With the token unreadable, each of the four uploads must report failure in its normal
    // result. An exception that got out of one of them would end the case here.
    void storeFailureIsAFailedUpload() {
        fx.store->setFailing(true);
        QVERIFY(!runTask(ApiService::pushSingleCarnet(sampleCard())));
        // value(0) gives an empty string if the trace is empty, so a missing trace fails the check
        // instead of reading past the list.
        QVERIFY(fx.trace().value(0).startsWith(QStringLiteral("❌ ERROR CRÍTICO: ")));
        // The words in brackets name the step: here reading the token, in the dropped-connection
        // row sending the card. They are what tells the two failures apart in a trace.
        QCOMPARE(fx.trace().value(1),
                 QStringLiteral("Stack trace: ApiService::pushSingleCarnet (lectura del token)"));
        QVERIFY(!runTask(ApiService::pushSingleNote("1", "Otra", "c", "t")));
        QVERIFY(!runTask(ApiService::createVacunacion(vaccineFor("1"))));
        QVERIFY(!runTask(ApiService::guardarAplicacionVacuna("1", "C", "V", "2026-03-10", 1)));
        QCOMPARE(fx.backend.requestCount(), std::size_t(0));
        // The store's error text follows these prefixes and is not fixed, so a line that starts
        // with the prefix is enough.
        for (const char* prefix :
             {"[SYNC] ❌ Error en pushSingleNote: ", "[VACUNACION] Error al crear vacunación: ",
              "[VACUNACION] ❌ Exception: "})
            QVERIFY2(std::any_of(fx.console.begin(), fx.console.end(),
                                 [&](const QString& l) { return l.startsWith(prefix); }),
                     prefix);
    }

    // The cached notes may go only once the backend has taken the new note. After a refused upload
    // they are still the best copy to show, so the 500 must leave them alone.
    void noteUploadDropsTheNotesCache() {
        runTask(CacheService::saveNotas(QStringLiteral("N1"), {}));
        // Saved as a control: the same matrícula's card must survive the successful note upload.
        runTask(CacheService::saveCarnet(QStringLiteral("N1"), sampleCard()));
        fx.backend.scriptOnce("POST", "/notas", Behaviour::json(500, {}));
        QVERIFY(!runTask(ApiService::pushSingleNote("N1", "Otra", "c", "t")));
        QVERIFY(fx.prefs->value(QStringLiteral("cache_notas_N1")));
        QVERIFY(runTask(ApiService::pushSingleNote("N1", "Otra", "c", "t")));
        QVERIFY(!fx.prefs->value(QStringLiteral("cache_notas_N1")));
        QVERIFY(fx.prefs->value(QStringLiteral("cache_carnet_N1")));
        // One note, though the call ran twice: the scripted 500 stored nothing, and the second
        // call stored its note once.
        QCOMPARE(fx.backend.api().notes("N1").size(), std::size_t(1));
    }

    // The rules in these rows: the status must be 200 or 201, and a reply object counts as created
    // if it has an id or _etag, at the top or under data, or the status "created". An object with
    // none of these gives no result. A body that can't be read that way gives a made-up
    // {"status":"created"} and a warning.
    void appointmentReplies_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("line"); // "" = no further line
        const QString done = QStringLiteral("[CITAS] ✅ Cita creada exitosamente");
        const QString notJson = QStringLiteral("[CITAS] ⚠️ Respuesta no JSON pero status OK");
        const QString created = QStringLiteral(R"({"status":"created"})");
        QTest::newRow("id") << R"(201|{"id":"cita_1"})"
                            << R"({"id":"cita_1"})" << done;
        QTest::newRow("data.id") << R"(200|{"data":{"id":"c"}})"
                                 << R"({"data":{"id":"c"}})" << done;
        QTest::newRow("_etag") << R"(201|{"_etag":"e"})"
                               << R"({"_etag":"e"})" << done;
        QTest::newRow("data._etag") << R"(201|{"data":{"_etag":"e"}})"
                                    << R"({"data":{"_etag":"e"}})" << done;
        QTest::newRow("status created, no id") << R"(201|{"status":"created"})"
                                               << R"({"status":"created"})" << done;
        // Readable but without any proof of creation: no result, and no line on the console
        // either.
        QTest::newRow("empty object") << "201|{}"
                                      << "none"
                                      << "";
        // A null id counts as no id, and "pending" is not "created".
        QTest::newRow("null id, other status") << R"(201|{"id":null,"status":"pending"})"
                                               << "none"
                                               << "";
        // The id settles the matter before data is looked into, so the number there does no harm.
        // In the row with the list under data there is no id, and the reply ends as unreadable.
        QTest::newRow("id wins over an odd data") << R"(201|{"id":"c","data":5})"
                                                  << R"({"id":"c","data":5})" << done;
        QTest::newRow("data not an object") << R"(201|{"data":[1]})" << created << notJson;
        QTest::newRow("plain text") << "200|Cita creada" << created << notJson;
        QTest::newRow("empty body") << "201|" << created << notJson;
        QTest::newRow("a list") << R"(201|[{"id":"c"}])" << created << notJson;
        // The id in the body doesn't help: the status is judged first, and 202 is not among the
        // accepted ones.
        QTest::newRow("202 is refused") << R"(202|{"id":"c"})"
                                        << "none"
                                        << "[CITAS] ❌ Error: 202";
    }

    void appointmentReplies() {
        QFETCH(QString, reply);
        QFETCH(QString, expected);
        QFETCH(QString, line);
        fx.backend.scriptOnce("POST", "/citas", answer(reply));
        OJson cita = {{"matricula", "1"}, {"inicio", "a"}, {"fin", "b"}};
        QCOMPARE(summary(runTask(ApiService::createCita(cita))), expected);
        // The whole console is compared, so a row without a line also proves that nothing else was
        // written.
        QCOMPARE(fx.console, line.isEmpty() ? QStringList{} : QStringList{line});
    }

    void vaccineMap_data() {
        QTest::addColumn<OJson>("vacuna");
        QTest::addColumn<QString>("reply"); // "" = nothing may be sent
        QTest::addColumn<QString>("expected");
        // Tells vaccineFor() to leave the key out, which a null could not do since null is a case
        // of its own.
        const OJson missing = OJson(OJson::value_t::discarded);
        QTest::newRow("empty matrícula") << vaccineFor("") << ""
                                         << "none";
        QTest::newRow("null matrícula") << vaccineFor(nullptr) << ""
                                        << "none";
        QTest::newRow("no matrícula") << vaccineFor(missing) << ""
                                      << "none";
        QTest::newRow("201 empty body") << vaccineFor("1") << "201|"
                                        << "none";
        QTest::newRow("201 null") << vaccineFor("1") << "201|null"
                                  << "none";
        QTest::newRow("201 list") << vaccineFor("1") << "201|[]"
                                  << "none";
        QTest::newRow("201 object") << vaccineFor("1") << R"(201|{"id":"v1"})"
                                    << R"({"id":"v1"})";
        QTest::newRow("200 object") << vaccineFor("1") << R"(200|{"id":"v2"})"
                                    << R"({"id":"v2"})";
    }

    void vaccineMap() {
        QFETCH(OJson, vacuna);
        QFETCH(QString, reply);
        QFETCH(QString, expected);
        if (!reply.isEmpty())
            fx.backend.scriptOnce("POST", "/carnet/*/vacunacion", answer(reply));
        QCOMPARE(summary(runTask(ApiService::createVacunacion(vacuna))), expected);
        // Counts requests of all kinds: none when the matrícula is missing, and exactly one
        // otherwise, so an unusable 201 is not followed by a second attempt.
        QCOMPARE(fx.backend.requestCount(), std::size_t(reply.isEmpty() ? 0 : 1));
        if (reply.isEmpty())
            QCOMPARE(fx.console, QStringList{"[VACUNACION] ⚠️ Matrícula requerida"});
    }

    // The dose is judged by its status alone: "<html>" with a 200 counts as stored, while the
    // refused rows differ in the line that explains them.
    void vaccineDose_data() {
        QTest::addColumn<QString>("reply"); // "" = the backend's own answer
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("line");
        QTest::newRow("backend stores it") << "" << true << "";
        QTest::newRow("200, body not read") << "200|<html>" << true << "";
        QTest::newRow("404")
            << "404|{}" << false
            << "[VACUNACION] ⚠️ Endpoint no existe, se guardó solo localmente";
        QTest::newRow("401") << "401|{}" << false
                             << "[VACUNACION] ⚠️ Token expirado o inválido, se guardó solo "
                                "localmente";
        QTest::newRow("500") << "500|fallo" << false << "[VACUNACION] ❌ Error 500: fallo";
    }

    // guardarAplicacionVacuna() makes the id itself, so the test reads it back from the first
    // console line and checks that the payload carries the same one.
    void vaccineDose() {
        QFETCH(QString, reply);
        QFETCH(bool, stored);
        QFETCH(QString, line);
        if (!reply.isEmpty())
            fx.backend.scriptOnce("POST", "/carnet/*/vacunacion", answer(reply));
        QCOMPARE(runTask(ApiService::guardarAplicacionVacuna(
                     "2021001", "Campaña 2026", "Influenza", "2026-03-10T00:00:00.000", 1,
                     QStringLiteral("Ana"), std::nullopt, QStringLiteral("Enf. Soto"))),
                 stored);
        // "vacuna_" + matrícula + "_" + 128 random bits: no other dose anywhere has it.
        const QString id = fx.console.value(0).mid(17);
        // "[VACUNACION] ID: " is 17 characters long, so mid(17) leaves the id. With an empty
        // console it leaves "", and the pattern fails with a message instead of a crash.
        QVERIFY2(QRegularExpression(QStringLiteral("^vacuna_2021001_[0-9a-f]{32}$"))
                     .match(id)
                     .hasMatch(),
                 qPrintable(fx.console.value(0)));
        // Cutting 17 characters says nothing about what they were; this puts the prefix back and
        // compares the whole line.
        QCOMPARE(fx.console.value(0), "[VACUNACION] ID: " + id);
        QVERIFY(fx.console.value(1).startsWith("[VACUNACION] Payload: {\"id\":\"" + id + "\""));
        // (A 401 first asks for a renewal of the session, which writes its own lines.)
        if (!line.isEmpty())
            QVERIFY2(fx.console.contains(line), qPrintable(fx.console.join('\n')));
        // Looked up only where the backend answered by itself, since a scripted reply doesn't show
        // what the backend would have kept.
        if (reply.isEmpty())
            QCOMPARE(fx.backend.api().vacunaciones("2021001").size(), std::size_t(1));
    }

    // Both vaccine uploads refuse without a token before any request, each with its own line, so a
    // caller can keep the dose locally.
    void vaccineDoseWithoutToken() {
        fx.setToken(std::nullopt);
        QVERIFY(!runTask(ApiService::guardarAplicacionVacuna("1", "C", "V", "2026-03-10", 1)));
        QVERIFY(!runTask(ApiService::createVacunacion(vaccineFor("1"))));
        QCOMPARE(fx.backend.requestCount(), std::size_t(0));
        QVERIFY(fx.console.contains(
            QStringLiteral("[VACUNACION] ⚠️ No hay token JWT, guardando solo localmente")));
        QVERIFY(fx.console.contains(
            QStringLiteral("[VACUNACION] ⚠️ No hay token JWT para crear vacunación")));
    }

    // A promotion needs a 200 or 201 and an object as body. "object" in the expected column stands
    // for a reply whose content the backend chooses.
    void promotionReplies_data() {
        QTest::addColumn<QString>("reply"); // "" = the backend's own answer
        QTest::addColumn<QString>("expected");
        QTest::newRow("backend accepts (200)") << ""
                                               << "object";
        QTest::newRow("201 Created is a success") << R"(201|{"id":"p"})"
                                                  << R"({"id":"p"})";
        QTest::newRow("202 is refused") << R"(202|{"id":"p"})"
                                        << "none";
        QTest::newRow("200 list") << "200|[1]"
                                  << "none";
        QTest::newRow("200 object") << R"(200|{"id":"p"})"
                                    << R"({"id":"p"})";
    }

    void promotionReplies() {
        QFETCH(QString, reply);
        QFETCH(QString, expected);
        if (!reply.isEmpty())
            fx.backend.scriptOnce("POST", "/promociones-salud/", answer(reply));
        OJson promo = {{"link", "l"},        {"departamento", "d"},    {"categoria", "c"},
                       {"programa", "p"},    {"matricula", "2021001"}, {"destinatario", "alumno"},
                       {"autorizado", false}};
        const auto got = runTask(ApiService::createPromocionSalud(promo));
        // The backend picks the id of its own reply, so only its presence can be checked; scripted
        // replies are compared in full.
        if (expected == QLatin1String("object"))
            QVERIFY(got && got->contains("id"));
        else
            QCOMPARE(summary(got), expected);
        // The status line comes first in each row, the refused ones included.
        QVERIFY(
            fx.console.value(0).startsWith(QStringLiteral("[PROMOCION_SALUD_CREATE] Status: ")));
    }

    // The expected text joins the flag and the message with a slash: "false/m" is an invalid key
    // with message m, and "-" stands for no message. "none" means that the reply gave no verdict
    // at all, which is not the same as an invalid key.
    void supervisorKey_data() {
        QTest::addColumn<QString>("reply");    // "" = the backend's own check
        QTest::addColumn<QString>("expected"); // "none", or valid flag and message
        QTest::newRow("backend: right key") << ""
                                            << "true/Clave válida";
        QTest::newRow("valid true") << R"(200|{"valid":true})"
                                    << "true/-";
        // Only a JSON true may open the way; the text "true" has to count as false.
        QTest::newRow("valid as text is not valid") << R"(200|{"valid":"true","message":"m"})"
                                                    << "false/m";
        QTest::newRow("no message") << R"(200|{"valid":false})"
                                    << "false/-";
        // 201 is accepted for a new promotion but not here, even with valid set to true.
        QTest::newRow("201 is refused") << R"(201|{"valid":true})"
                                        << "none";
        QTest::newRow("not an object") << "200|true"
                                       << "none";
    }

    void supervisorKey() {
        QFETCH(QString, reply);
        QFETCH(QString, expected);
        // The Ñ makes the key cross the wire as more than ASCII, so a wrong encoding would fail
        // the row in which the backend checks it.
        const QString key = QStringLiteral("clave-Ñ-7731");
        fx.backend.api().setSupervisorKey(ss(key));
        if (!reply.isEmpty())
            fx.backend.scriptOnce("POST", "/promociones-salud/validate-supervisor", answer(reply));
        const auto got = runTask(ApiService::validateSupervisorKey(key));
        QString text = QStringLiteral("none");
        if (got)
            text = QStringLiteral("%1/%2").arg(got->valid ? "true" : "false",
                                               got->message.value_or(QStringLiteral("-")));
        QCOMPARE(text, expected);
        for (const QString& line : std::as_const(fx.console))
            QVERIFY2(!line.contains(key), qPrintable(line));
    }

    // Every upload, a refused card and its renewal included: the console and the trace never
    // show the tokens, the password or the supervisor key.
    void noSecretInTheConsoleOrTrace() {
        // Lets the 401 scripted below lead to a renewal, so that a second token comes into play
        // and the sign-in request with the password is part of the run.
        fx.allowRenewal();
        fx.backend.api().setSupervisorKey("clave-super-9");
        fx.backend.scriptOnce("POST", "/carnet", Behaviour::json(401, {{"detail", "x"}}));
        QVERIFY(runTask(ApiService::pushSingleCarnet(sampleCard())));
        QVERIFY(runTask(ApiService::pushSingleNote("1", "Otra", "c", "t")));
        QVERIFY(runTask(ApiService::guardarAplicacionVacuna("1", "C", "V", "2026-03-10", 1)));
        QVERIFY(runTask(ApiService::createVacunacion(vaccineFor("1"))));
        QVERIFY(runTask(ApiService::validateSupervisorKey("clave-super-9")));
        // A dropped connection takes the error path, whose text could also carry request data. The
        // result doesn't matter here, just the lines.
        fx.backend.scriptOnce("POST", "/notas", Behaviour::dropped());
        runTask(ApiService::pushSingleNote("1", "Otra", "c", "t"));

        const QString renewed = *fx.storedToken();
        QVERIFY(renewed != fx.realToken);
        const QStringList seen = fx.console + fx.trace();
        // Guards against an empty pass: with hardly any lines collected, the search below would
        // find no secret and prove nothing.
        QVERIFY(seen.size() > 20);
        for (const QString& secret :
             {fx.realToken, renewed, QStringLiteral("medico123"), QStringLiteral("clave-super-9")})
            for (const QString& line : seen)
                QVERIFY2(!line.contains(secret), qPrintable(line));
    }
};

// Runs the slots with a QCoreApplication and no GUI. The .moc file has to be included after it,
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestApiUploads)
#include "test_api_uploads.moc"
