// What the backend client puts on the wire for every operation, and what each operation
// answers when the backend misbehaves.

#include "api_test_fixture.h"
#include "data/api_service.h"

using namespace apitest;
using testsupport::runTask;
using testsupport::waitUntil;

namespace {

// Rows marked "offline" store this token. The operations treat it in three ways: a card upload
// sends nothing, a note or promotion goes out without Authorization, and a vaccine or dose sends
// it as stored behind "Bearer ".
const QString kOfflineToken = QStringLiteral("offline_1773129600000");

// The two null fields matter: the row "vaccine map unchanged" compares the whole body, so null
// must arrive as null. The dose built by guardarAplicacionVacuna differs here, as it expects ""
// for the same two keys.
OJson sampleVacunacion(const char* matricula) {
    OJson v = OJson::object();
    v["matricula"] = matricula;
    v["nombreEstudiante"] = "Ana Pérez";
    v["campana"] = "Campaña 2026";
    v["vacuna"] = "Influenza";
    v["dosis"] = 1;
    v["lote"] = nullptr;
    v["aplicadoPor"] = "Enf. Soto";
    v["fechaAplicacion"] = "2026-03-10T00:00:00.000";
    v["observaciones"] = nullptr;
    return v;
}

// The operation and the expected body both use this map, so the promotion rows check that the
// client adds, drops and reorders nothing, whichever token is stored.
OJson samplePromocion() {
    OJson p = OJson::object();
    p["link"] = "https://example.org/salud";
    p["departamento"] = "Consultorio médico";
    p["categoria"] = "Alumno";
    p["programa"] = "Licenciatura";
    p["matricula"] = "2021001";
    p["destinatario"] = "alumno";
    p["autorizado"] = false;
    return p;
}

// Turns a supervisor reply into text that a table can hold. An absent reply becomes "none", the
// value that the faults table expects in every supervisor column; a present one is dumped from its
// raw JSON. The task is moved into co_await because it is consumed there.
QCoro::Task<QString> keySummary(QCoro::Task<std::optional<SupervisorKeyReply>> task) {
    const std::optional<SupervisorKeyReply> reply = co_await std::move(task);
    co_return reply ? Json::dump(reply->raw) : QStringLiteral("none");
}

// The id is taken as JSON rather than as text so that a caller can pass nullptr as well as a
// string. With nullptr the key is still written, holding null, which is not the same body as a
// card without an id.
OJson editedCard(OJson id) {
    OJson card = sampleCard();
    card["id"] = std::move(id);
    return card;
}

// Starts the named operation with its fixed inputs.
QCoro::Task<QString> startOp(const QString& op) {
    // The slash is deliberate. It must be escaped as %2F where the value is a path segment, as in
    // /notas/2021%2F001, yet stay a plain slash inside a JSON body.
    const QString nota = QStringLiteral("2021/001");
    // Used by the faults table. The matrícula 55 matches the card in the "truncated" behaviour,
    // and this lookup puts two requests on the wire at once.
    if (op == QLatin1String("byMatricula"))
        return cardSummary(ApiService::getExpedienteByMatricula(QStringLiteral("55")));
    // Collects the characters that would change the meaning of a URL if left raw: a slash, a
    // space, a question mark, a hash, a percent sign and a letter outside ASCII.
    if (op == QLatin1String("byMatricula odd"))
        return cardSummary(ApiService::getExpedienteByMatricula(QStringLiteral("A/1 ?#%ñ")));
    // The value already has the prefix, so one request is expected instead of two, and no doubled
    // "carnet:carnet:" form.
    if (op == QLatin1String("byMatricula carnet"))
        return cardSummary(ApiService::getExpedienteByMatricula(QStringLiteral("carnet:77")));
    if (op == QLatin1String("byId"))
        return cardSummary(ApiService::getExpedienteById(QStringLiteral("X1")));
    if (op == QLatin1String("byId odd"))
        return cardSummary(ApiService::getExpedienteById(QStringLiteral("X 1/2")));
    if (op == QLatin1String("byName"))
        return cardSummary(ApiService::searchExpedienteByName(QStringLiteral("José & Ana+1")));
    if (op == QLatin1String("notas"))
        return summarised(ApiService::getNotasForMatricula(nota));
    if (op == QLatin1String("citas"))
        return summarised(ApiService::getCitasByMatricula(nota));
    if (op == QLatin1String("test"))
        return summarised(ApiService::testConnection());
    if (op == QLatin1String("carnet"))
        return summarised(ApiService::pushSingleCarnet(sampleCard()));
    // An id that is present and not null turns the upload into a PUT to that id, and its slash
    // must not split the path.
    if (op == QLatin1String("carnet edit"))
        return summarised(ApiService::pushSingleCarnet(editedCard("carnet:a/b")));
    if (op == QLatin1String("carnet null id"))
        return summarised(ApiService::pushSingleCarnet(editedCard(nullptr)));
    if (op == QLatin1String("note"))
        return summarised(ApiService::pushSingleNote(nota, QStringLiteral("Consultorio médico"),
                                                     QStringLiteral("Cuerpo"),
                                                     QStringLiteral("Dra. Ruiz")));
    // Also passes the two trailing arguments that the plain note leaves out. The 250 ms are there
    // to show that milliseconds survive, as ".250" in createdAt.
    if (op == QLatin1String("note full"))
        return summarised(ApiService::pushSingleNote(
            nota, QStringLiteral("Consultorio médico"), QStringLiteral("Cuerpo"),
            QStringLiteral("Dra. Ruiz"), QStringLiteral("nota_local_7"),
            QDateTime(QDate(2026, 3, 9), QTime(8, 30, 15, 250))));
    if (op == QLatin1String("cita"))
        return summarised(ApiService::createCita(sampleCita()));
    if (op == QLatin1String("vacunacion"))
        return summarised(ApiService::createVacunacion(sampleVacunacion("M/1")));
    // Only matrícula, campaign, vaccine, date and dose number are given. The expected body
    // therefore has "" for the student's name, the batch, the person who applied it and the
    // remarks.
    if (op == QLatin1String("guardar"))
        return summarised(ApiService::guardarAplicacionVacuna(
            QStringLiteral("M/1"), QStringLiteral("Campaña 2026"), QStringLiteral("Influenza"),
            QStringLiteral("2026-03-10T00:00:00.000"), 2));
    if (op == QLatin1String("promo"))
        return summarised(ApiService::createPromocionSalud(samplePromocion()));
    if (op == QLatin1String("supervisor"))
        return keySummary(ApiService::validateSupervisorKey(QStringLiteral("clave-secreta")));
    // A misspelt operation in a table aborts the whole run here, so it cannot pass as a row that
    // happened to send nothing. It also covers the path on which no branch has returned.
    qFatal("unknown operation %s", qPrintable(op));
}

// The raw path pattern of each operation's requests (never the sign-in).
std::string patternOf(const QString& op) {
    static const QHash<QString, QString> patterns{
        {QStringLiteral("byMatricula"), QStringLiteral("/carnet/*")},
        {QStringLiteral("byId"), QStringLiteral("/carnet/*")},
        {QStringLiteral("byName"), QStringLiteral("/carnet/search?*")},
        {QStringLiteral("notas"), QStringLiteral("/notas/*")},
        {QStringLiteral("citas"), QStringLiteral("/citas/por-matricula/*")},
        {QStringLiteral("test"), QStringLiteral("/health")},
        {QStringLiteral("carnet"), QStringLiteral("/carnet")},
        {QStringLiteral("note"), QStringLiteral("/notas")},
        {QStringLiteral("cita"), QStringLiteral("/citas")},
        {QStringLiteral("vacunacion"), QStringLiteral("/carnet/*/vacunacion")},
        {QStringLiteral("guardar"), QStringLiteral("/carnet/*/vacunacion")},
        {QStringLiteral("promo"), QStringLiteral("/promociones-salud/")},
        {QStringLiteral("supervisor"), QStringLiteral("/promociones-salud/validate-supervisor")},
    };
    // An operation without an entry yields an empty pattern rather than an error, so a new row in
    // the faults table needs its pattern added above.
    return ss(patterns.value(op));
}

// Translates a fault name from the faults table into what the backend does. The names must match
// the list in faults_data() letter for letter, because an unknown one is not reported but falls
// through to the last line.
Behaviour faultBehaviour(const QString& fault) {
    // This text comes back in expected log lines such as the one for "note/500", so changing it
    // means changing those lines too.
    const OJson detail = {{"detail", "Error interno"}};
    if (fault == QLatin1String("500"))
        return Behaviour::json(500, detail);
    if (fault == QLatin1String("401"))
        return Behaviour::json(401, {{"detail", "Token inválido o expirado"}});
    if (fault == QLatin1String("403"))
        return Behaviour::json(403, {{"detail", "Sin permisos"}});
    if (fault == QLatin1String("422"))
        return Behaviour::json(422, {{"detail", "Validación fallida"}});
    if (fault == QLatin1String("dropped"))
        return Behaviour::dropped();
    // Uncut, this would be a valid card for the matrícula that "byMatricula" asks for. The
    // expected "none" therefore comes from the cut and not from a card that does not match.
    if (fault == QLatin1String("truncated"))
        return Behaviour::truncated(200, R"({"id":"carnet:55","matricula":"55"})", 12);
    if (fault == QLatin1String("not JSON 200"))
        return Behaviour::notJson(200);
    // 3 * 1024 * 1024 is 3145728 bytes, well over the 1 MB limit named in the expected
    // "carnet/huge 200" line.
    if (fault == QLatin1String("huge 200"))
        return Behaviour::huge(3 * 1024 * 1024);
    // Reached for "time-out": the backend takes the request and never answers, leaving the
    // client's own limit to end it.
    return Behaviour::hung();
}

} // namespace

// Two table-driven tests carry most of the weight: requests() checks the bytes sent for each
// operation and token, and faults() checks the result and the log for each operation and failure.
// The last test covers the two reads that have no time-out. All of them share one fixture, which
// holds the token, the clock and the backend.
class TestApiRequests : public QObject {
    Q_OBJECT

    Fixture fx;

    // Any name other than "none" and "offline" stores the real token, so a misspelt token name in
    // a row acts as "real".
    void applyToken(const QString& token) {
        if (token == QLatin1String("none"))
            fx.setToken(std::nullopt);
        else if (token == QLatin1String("offline"))
            fx.setToken(kOfflineToken);
        else
            fx.setToken(fx.realToken);
    }

private slots:
    // Qt Test calls this pair once for the whole class, and the init() and cleanup() pair around
    // each data row, so every row begins with its own startTest().
    void initTestCase() { fx.startCase(); }
    void cleanupTestCase() { fx.endCase(); }
    void init() { fx.startTest(); }
    void cleanup() { fx.endTest(); }

    void requests_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QStringList>("sent"); // "METHOD raw-target", in order
        // True for just one row, the lookup by matrícula, whose two requests run in parallel and
        // may arrive either way round. Everywhere else the order is part of the check.
        QTest::addColumn<bool>("anyOrder");
        QTest::addColumn<QString>("contentType"); // "" = no such header
        QTest::addColumn<QString>("auth");        // "" = none, "real" = the stored token
        QTest::addColumn<QString>("body");        // the exact body ("" = none)

        const QString ct = QStringLiteral("application/json; charset=utf-8");
        // The escaped form of "A/1 ?#%ñ": slash to %2F, space to %20, question mark to %3F, hash
        // to %23, percent to %25, and ñ to its two UTF-8 bytes, %C3%B1. The colon of the "carnet:"
        // prefix stays unescaped in the rows.
        const QString odd = QStringLiteral("A%2F1%20%3F%23%25%C3%B1");
        QTest::newRow("card by matrícula: both forms, one segment each")
            << "byMatricula odd"
            << "real" << QStringList{"GET /carnet/" + odd, "GET /carnet/carnet:" + odd} << true
            << ""
            << ""
            << "";
        QTest::newRow("card by matrícula already carnet:")
            << "byMatricula carnet"
            << "real" << QStringList{"GET /carnet/carnet:77"} << false << ""
            << ""
            << "";
        // Unlike the lookup by matrícula, these two requests follow each other, so anyOrder is
        // false and the plain form has to come first.
        QTest::newRow("card by id: plain, then carnet: form")
            << "byId odd"
            << "real" << QStringList{"GET /carnet/X%201%2F2", "GET /carnet/carnet:X%201%2F2"}
            << false << ""
            << ""
            << "";
        // In form encoding a space becomes "+", so the real plus sign must become %2B and the
        // ampersand %26. "José & Ana+1" gives Jos%C3%A9+%26+Ana%2B1; left raw, the ampersand would
        // end the parameter.
        QTest::newRow("name search: form-encoded query")
            << "byName"
            << "real" << QStringList{"GET /carnet/search?nombre=Jos%C3%A9+%26+Ana%2B1"} << false
            << ""
            << ""
            << "";
        QTest::newRow("notes") << "notas"
                               << "real" << QStringList{"GET /notas/2021%2F001"} << false << ""
                               << ""
                               << "";
        QTest::newRow("appointments")
            << "citas"
            << "real" << QStringList{"GET /citas/por-matricula/2021%2F001"} << false << ""
            << ""
            << "";
        QTest::newRow("health") << "test"
                                << "real" << QStringList{"GET /health"} << false << ""
                                << ""
                                << "";

        const QString card = Json::dump(sampleCard());
        QTest::newRow("new card") << "carnet"
                                  << "real" << QStringList{"POST /carnet"} << false << ct << "real"
                                  << card;
        QTest::newRow("edited card: PUT to its id")
            << "carnet edit"
            << "real" << QStringList{"PUT /carnet/carnet:a%2Fb"} << false << ct << "real"
            << Json::dump(editedCard("carnet:a/b"));
        // A null id counts as no id when choosing the method, but the body is not tidied up: the
        // key must still go out with its null.
        QTest::newRow("null id: POST with the id kept")
            << "carnet null id"
            << "real" << QStringList{"POST /carnet"} << false << ct << "real"
            << Json::dump(editedCard(nullptr));
        // With no request expected, the header and body columns are never compared, so their empty
        // values are just fillers.
        QTest::newRow("card, offline token: nothing sent")
            << "carnet"
            << "offline" << QStringList{} << false << ""
            << ""
            << "";
        QTest::newRow("card, no token: nothing sent") << "carnet"
                                                      << "none" << QStringList{} << false << ""
                                                      << ""
                                                      << "";

        // Left without its closing brace on purpose: the plain rows append "}", and the full row
        // first appends id and createdAt. This also fixes the key order, since bodies are compared
        // as text.
        const QString note = QStringLiteral(R"({"matricula":"2021/001","departamento":)"
                                            R"("Consultorio médico","cuerpo":"Cuerpo",)"
                                            R"("tratante":"Dra. Ruiz")");
        QTest::newRow("note") << "note"
                              << "real" << QStringList{"POST /notas"} << false << ct << "real"
                              << note + "}";
        QTest::newRow("note with id and creation time")
            << "note full"
            << "real" << QStringList{"POST /notas"} << false << ct << "real"
            << note + R"(,"id":"nota_local_7","createdAt":"2026-03-09T08:30:15.250"})";
        QTest::newRow("note, offline token: sent without Authorization")
            << "note"
            << "offline" << QStringList{"POST /notas"} << false << ct << "" << note + "}";
        QTest::newRow("note, no token: sent without Authorization")
            << "note"
            << "none" << QStringList{"POST /notas"} << false << ct << "" << note + "}";

        // The real token is stored and the header must still be absent, which is why auth is empty
        // in a row marked "real".
        QTest::newRow("appointment never carries the token")
            << "cita"
            << "real" << QStringList{"POST /citas"} << false << ct << ""
            << Json::dump(sampleCita());

        const QString vacuna = Json::dump(sampleVacunacion("M/1"));
        QTest::newRow("vaccine map unchanged")
            << "vacunacion"
            << "real" << QStringList{"POST /carnet/M%2F1/vacunacion"} << false << ct << "real"
            << vacuna;
        // The auth column holds the complete header value here, because only the word "real" is
        // expanded by requests().
        QTest::newRow("vaccine, offline token sent as stored")
            << "vacunacion"
            << "offline" << QStringList{"POST /carnet/M%2F1/vacunacion"} << false << ct
            << "Bearer " + kOfflineToken << vacuna;
        QTest::newRow("vaccine, no token: nothing sent") << "vacunacion"
                                                         << "none" << QStringList{} << false << ""
                                                         << ""
                                                         << "";

        // Everything but the random part is compared exactly, the timestamp included, so these
        // rows depend on the test clock reading 09:00 on that day. The slash in the id is not
        // escaped, as this is a body and not a path.
        const QString dose =
            // The id's random part, a new one at every call, is compared as "<random>".
            QStringLiteral(R"({"id":"vacuna_M/1_<random>","matricula":"M/1","nombreEstudiante":"",)"
                           R"("campana":"Campaña 2026","vacuna":"Influenza","dosis":2,"lote":"",)"
                           R"("aplicadoPor":"","fechaAplicacion":"2026-03-10T00:00:00.000",)"
                           R"("observaciones":"","timestamp":"2026-03-10T09:00:00.000"})");
        QTest::newRow("dose built in order, absent texts as \"\"")
            << "guardar"
            << "real" << QStringList{"POST /carnet/M%2F1/vacunacion"} << false << ct << "real"
            << dose;
        QTest::newRow("dose, offline token sent as stored")
            << "guardar"
            << "offline" << QStringList{"POST /carnet/M%2F1/vacunacion"} << false << ct
            << "Bearer " + kOfflineToken << dose;
        QTest::newRow("dose, no token: nothing sent") << "guardar"
                                                      << "none" << QStringList{} << false << ""
                                                      << ""
                                                      << "";

        QTest::newRow("promotion: final slash, the sender's token")
            << "promo"
            << "real" << QStringList{"POST /promociones-salud/"} << false << ct << "real"
            << Json::dump(samplePromocion());
        // A token that cannot be used does not hold a promotion back as it does a card; the
        // request goes out without the header.
        QTest::newRow("promotion, offline token: sent without Authorization")
            << "promo"
            << "offline" << QStringList{"POST /promociones-salud/"} << false << ct << ""
            << Json::dump(samplePromocion());
        QTest::newRow("promotion, no token: sent without Authorization")
            << "promo"
            << "none" << QStringList{"POST /promociones-salud/"} << false << ct << ""
            << Json::dump(samplePromocion());
        QTest::newRow("supervisor key")
            << "supervisor"
            << "real" << QStringList{"POST /promociones-salud/validate-supervisor"} << false << ct
            << ""
            << R"({"key":"clave-secreta"})";
    }

    void requests() {
        QFETCH(QString, op);
        QFETCH(QString, token);
        QFETCH(QStringList, sent);
        QFETCH(bool, anyOrder);
        QFETCH(QString, contentType);
        QFETCH(QString, auth);
        QFETCH(QString, body);
        applyToken(token);

        // The result's value is not compared in this test, only that the operation did not end in
        // an exception. What each operation answers is checked in faults().
        const QString result = runTask(startOp(op));
        QVERIFY(result != QLatin1String("THREW"));

        QStringList got = fx.requestLines();
        // Both lists are sorted, so the comparison still catches a missing, extra or repeated
        // request and ignores only the order of arrival.
        if (anyOrder) {
            got.sort();
            sent.sort();
        }
        QCOMPARE(got, sent);
        // Every request of a row is held to the same headers and body. That works for the lookups
        // with two requests because both are expected to carry none.
        for (const RecordedRequest& request : fx.requests()) {
            const auto type = request.header("Content-Type");
            // An absent header becomes a null QString, which compares equal to the "" in the
            // table.
            QCOMPARE(type ? qs(*type) : QString(), contentType);
            const auto authorization = request.header("Authorization");
            // Only "real" is expanded, to "Bearer " plus the stored token. Any other value is
            // taken as the literal header, so "" means that none may be sent.
            const QString expectedAuth =
                auth == QLatin1String("real") ? "Bearer " + fx.realToken : auth;
            QCOMPARE(authorization ? qs(*authorization) : QString(), expectedAuth);
            // Matches an underscore, 32 lowercase hex digits and the closing quote of a JSON
            // string, so an id such as "nota_local_7" is left alone. Bodies without a match are
            // compared unchanged.
            static const QRegularExpression randomPart(QStringLiteral("_[0-9a-f]{32}\""));
            QCOMPARE(qs(request.body).replace(randomPart, QStringLiteral("_<random>\"")), body);
        }
    }

    void faults_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("line"); // a console or trace line that must start so

        // The position in this list is the link to the table below: results[i] belongs to
        // faults[i]. A fault added or moved here needs the same change in every row, and a row
        // that is too short would be read past its end.
        const QStringList faults{"500",       "401",          "403",      "422",     "dropped",
                                 "truncated", "not JSON 200", "huge 200", "time-out"};
        const QString none = QStringLiteral("none");
        const QString f = QStringLiteral("false");
        // In the "test" row, a 200 counts as a working connection even when its body is not JSON
        // or is huge, while a dropped or truncated answer does not.
        const QString t = QStringLiteral("true");
        // The summary of an empty list. A failed read of notes or appointments thus looks the same
        // as having none, and only the logged line tells them apart.
        const QString l0 = QStringLiteral("list:0");
        // One expected result per fault, in the order above ("" = not applicable).
        const QList<QPair<QString, QStringList>> table{
            {"byMatricula", {none, none, none, none, none, none, none, none, none}},
            {"byId", {none, none, none, none, none, none, none, none, ""}},
            {"byName", {none, none, none, none, none, none, none, "card", none}},
            {"notas", {l0, l0, l0, l0, l0, l0, l0, "list:some", l0}},
            {"citas", {l0, l0, l0, l0, l0, l0, l0, "list:some", ""}},
            {"test", {f, f, f, f, f, f, t, t, f}},
            // An HTML page (a captive portal) is no upload answer; one over 1 MB (the backend
            // echoing a long card) is judged by its status, its body unread.
            {"carnet", {f, f, f, f, f, f, f, t, f}},
            {"note", {f, f, f, f, f, f, f, f, f}},
            {"cita", {none, none, none, none, none, none, none, none, none}},
            {"vacunacion", {none, none, none, none, none, none, none, none, none}},
            {"guardar", {f, f, f, f, f, f, f, f, f}},
            {"promo", {none, none, none, none, none, none, none, none, none}},
            {"supervisor", {none, none, none, none, none, none, none, none, none}},
        };
        // Keyed by "operation/fault", the same text as the row name. A pair without an entry gets
        // no log check, and a key that matches no row is silently ignored. The texts are prefixes,
        // so a changing tail such as an exception message may follow.
        const QHash<QString, QString> lines{
            {"byMatricula/500", "[PARALELO] ❌ No se encontró carnet válido para matrícula"},
            {"byMatricula/time-out", "[PARALELO] ⚠️ Petición fallida"},
            {"byMatricula/dropped", "[PARALELO] ⚠️ Petición fallida"},
            {"byId/dropped", "Error en getExpedienteById: "},
            {"byName/500", "[BUSCAR-NOMBRE] ❌ No se encontró expediente"},
            {"byName/truncated", "Error en searchExpedienteByName: "},
            {"notas/500", "Error al consultar notas: Status 500"},
            {"notas/not JSON 200", "Error en getNotasForMatricula: "},
            {"citas/500", "[CITAS_FETCH][ERROR] status=500 url=" + fx.base()},
            {"citas/dropped", "[CITAS_FETCH][ERROR] Exception: "},
            {"test/time-out", "❌ Test de conexión falló: TimeoutException after 0:00:10.000000"},
            {"carnet/401", "❌ Fallo después de renovar token: 401"},
            {"carnet/500", "  → Error interno del servidor"},
            {"carnet/dropped", "❌ ERROR CRÍTICO: "},
            {"carnet/time-out", "❌ ERROR CRÍTICO: TimeoutException after 0:02:00.000000"},
            {"carnet/huge 200",
             "Response Body: (no leída: La respuesta del servidor supera el límite de 1 MB)"},
            {"carnet/not JSON 200", "❌ ERROR: respuesta HTML con status 200"},
            {"note/500", "[SYNC] ❌ Error del servidor: 500 - {\"detail\":\"Error interno\"}"},
            {"note/time-out",
             "[SYNC] ❌ Error en pushSingleNote: Timeout: El servidor no respondió en 30 segundos"},
            {"note/dropped", "[SYNC] ❌ Error en pushSingleNote: "},
            {"cita/500", "[CITAS] ❌ Error: 500"},
            {"cita/not JSON 200", "[CITAS] ❌ Error: respuesta HTML con status 200"},
            {"cita/dropped", "[CITAS] ❌ Error en createCita: "},
            {"vacunacion/500", "[VACUNACION] Error HTTP 500: {\"detail\":\"Error interno\"}"},
            {"vacunacion/not JSON 200", "[VACUNACION] Error al crear vacunación: "},
            {"guardar/401",
             "[VACUNACION] ⚠️ Token expirado o inválido, se guardó solo localmente"},
            {"guardar/422", "[VACUNACION] ❌ Error 422: {\"detail\":\"Validación fallida\"}"},
            {"guardar/time-out", "[VACUNACION] ❌ Exception: TimeoutException after 0:01:00"},
            {"promo/500",
             "[PROMOCION_SALUD_CREATE][ERROR] status=500 body={\"detail\":\"Error interno\"}"},
            {"promo/huge 200", "[PROMOCION_SALUD_CREATE][ERROR] Exception: "},
            {"promo/dropped", "[PROMOCION_SALUD_CREATE][ERROR] Exception: "},
            {"supervisor/422", "[SUPERVISOR_VALIDATE][ERROR] status=422"},
            {"supervisor/not JSON 200", "[SUPERVISOR_VALIDATE][ERROR] Exception: "},
        };
        for (const auto& [op, results] : table) {
            for (int i = 0; i < faults.size(); ++i) {
                // Skips the time-out column of "byId" and "citas", which have no time-out;
                // readsWithoutTimeOutKeepWaiting() covers that case.
                if (results[i].isEmpty())
                    continue;
                const QString name = op + QLatin1Char('/') + faults[i];
                QTest::newRow(qPrintable(name))
                    << op << faults[i] << results[i] << lines.value(name);
            }
        }
    }

    void faults() {
        QFETCH(QString, op);
        QFETCH(QString, fault);
        QFETCH(QString, expected);
        QFETCH(QString, line);
        // Each operation's time-out in seconds, matching the durations in the expected log lines:
        // 120 appears there as 0:02:00. An operation missing here reads as 0, so each one with a
        // time-out row needs an entry.
        static const QHash<QString, int> limits{
            {"byMatricula", 60}, {"byName", 60}, {"notas", 60},      {"test", 10},
            {"carnet", 120},     {"note", 30},   {"cita", 120},      {"vacunacion", 60},
            {"guardar", 60},     {"promo", 120}, {"supervisor", 120}};
        fx.allowRenewal(); // a 401 on a card goes through one renewal and one retry
        // Scripted before the operation starts and for every matching request, so a retry meets
        // the same fault. The sign-in path matches none of the patterns, which lets a renewal
        // succeed while the card upload keeps getting 401.
        fx.backend.scriptAlways("*", patternOf(op), faultBehaviour(fault));

        auto out = std::make_shared<Outcome>();
        auto running = driveInto(startOp(op), out);
        if (fault == QLatin1String("time-out")) {
            // The lookup by matrícula has two requests open at once, and both must have reached
            // the backend before the clock moves.
            const std::size_t parallel = op == QLatin1String("byMatricula") ? 2 : 1;
            QVERIFY(waitUntil([&] { return fx.backend.hungCount() == parallel; }));
            Fixture::settle();
            // Stops one millisecond short of the limit to prove that the operation does not give
            // up early. For "test" that is 9.999 s, and the 1 ms added below makes it exactly 10
            // s.
            fx.clock.advance(std::chrono::seconds(limits.value(op)) - 1ms);
            Fixture::settle();
            QVERIFY2(!out->done, "gave up before its time-out");
            fx.clock.advance(1ms);
            // An inactivity time-out restarts on upload progress, which a loaded machine may
            // deliver only after the first advance; then the request gives up one period later.
            for (int i = 0; i < limits.value(op) + 1 && !out->done; ++i) {
                // Pending events run before done is read again, so the clock moves only if the
                // operation is still waiting. The loop is bounded, at 11 steps of one second for
                // "test", so a request that never gives up fails at waitDone() instead of looping
                // forever.
                Fixture::settle();
                if (!out->done)
                    fx.clock.advance(1s);
            }
        }
        QVERIFY(Fixture::waitDone(out));
        QCOMPARE(out->result, expected);
        if (!line.isEmpty()) {
            // Messages may land on the console or in the trace, and the table does not say which,
            // so both are searched together.
            const QStringList seen = fx.console + fx.trace();
            QVERIFY2(std::any_of(seen.begin(), seen.end(),
                                 [&](const QString& l) { return l.startsWith(line); }),
                     qPrintable("missing: " + line + "\n" + seen.join('\n').left(4000)));
        }
        if (op == QLatin1String("carnet") && fault == QLatin1String("401")) {
            // One renewal, one retry, never a third attempt.
            QCOMPARE(fx.requests("POST", "/carnet").size(), std::size_t(2));
            // Exactly one sign-in shows that the second upload followed a renewal and that the
            // second 401 did not start another.
            QCOMPARE(fx.requests("POST", "/auth/login").size(), std::size_t(1));
        }
    }

    // These are the two operations whose time-out entry is empty in the faults table.
    void readsWithoutTimeOutKeepWaiting_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("expected");
        QTest::newRow("card by id") << "byId"
                                    << "none";
        QTest::newRow("appointments") << "citas"
                                      << "list:0";
    }

    void readsWithoutTimeOutKeepWaiting() {
        QFETCH(QString, op);
        QFETCH(QString, expected);
        // Only one request is made to hang. The script has to be in place before the operation
        // starts.
        fx.backend.scriptOnce("GET", patternOf(op), Behaviour::hung());
        auto out = std::make_shared<Outcome>();
        auto running = driveInto(startOp(op), out);
        QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
        // One hour is far beyond the longest limit of the other operations, 120 s, so a time-out
        // added to these reads by mistake would show up as done.
        fx.clock.advance(1h);
        Fixture::settle();
        QVERIFY(!out->done);
        // Letting go of the held request must let the operation finish with its usual failure
        // value, which shows that it was waiting and not stuck.
        fx.backend.releaseHung();
        QVERIFY(Fixture::waitDone(out));
        QCOMPARE(out->result, expected);
    }
};

// Runs the tests on a QCoreApplication, so there is an event loop but no display is needed. The
// .moc include after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestApiRequests)
#include "test_api_requests.moc"
