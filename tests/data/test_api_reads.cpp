// The backend client's reads: card lookups and their normalisation, the parallel lookup by
// matrícula, the notes and appointment lists, the probes, and response decoding.

#include "api_test_fixture.h"
#include "data/api_service.h"
#include "data/cache_service.h"

using namespace apitest;
using testsupport::runTask;
using testsupport::waitUntil;

namespace {

// Tells three results apart: "none" for no card, the id itself, and "no id" for a card whose id is
// absent or not a text. The task is taken by value so that the coroutine owns it while it waits,
// and it is moved because a task cannot be copied.
QCoro::Task<QString> idOf(QCoro::Task<std::optional<CarnetData>> task) {
    const std::optional<CarnetData> card = co_await std::move(task);
    if (!card)
        co_return QStringLiteral("none");
    const auto id = card->find("id");
    co_return id != card->end() && id->is_string() ? qs(id->get<std::string>())
                                                   : QStringLiteral("no id");
}

// `_ts` is left out entirely when none is given, which the rows about choosing among several cards
// rely on. The matrícula is "55" whatever the id.
OJson card(const char* id, std::optional<int> ts = {}) {
    OJson c = OJson::object();
    c["id"] = id;
    c["matricula"] = "55";
    if (ts)
        c["_ts"] = *ts;
    return c;
}

// Compares only the start of a line, since what follows is often an error text that may vary.
bool hasLine(const QStringList& lines, const QString& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const QString& l) { return l.startsWith(prefix); });
}

} // namespace

// Most tests script an address, call ApiService and compare the value returned; many then look at
// the recorded requests to prove how it was found: from the cache, by one address or by two.
// Requests, console lines, preferences and the clock all belong to the one shared fixture, so the
// order of clearing, advancing and calling matters within a test.
class TestApiReads : public QObject {
    Q_OBJECT

    Fixture fx;

    std::optional<CarnetData> readById(const QString& body,
                                       const std::string& type = "application/json") {
        // Answers at the plain address, so the lookup by id ends with its first request and the
        // body goes straight through decoding and normalisation.
        fx.backend.scriptAlways("GET", "/carnet/N1", Behaviour::respond(200, ss(body), type));
        return runTask(ApiService::getExpedienteById(QStringLiteral("N1")));
    }

private slots:
    void initTestCase() { fx.startCase(); }
    void cleanupTestCase() { fx.endCase(); }
    void init() { fx.startTest(); }
    void cleanup() { fx.endTest(); }

    void normalisation_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected"); // JSON of the member, or "absent"
        // Puts one member into a minimal card: "edad text 21" becomes
        // {"id":"carnet:1","edad":"21"}. The expected value is JSON text, so 21 means a number,
        // while a text would appear with its quotes.
        const auto row = [](const char* name, const QString& member, const char* key,
                            const char* expected) {
            QTest::newRow(name) << QStringLiteral("{\"id\":\"carnet:1\",%1}").arg(member)
                                << QString::fromLatin1(key) << QString::fromUtf8(expected);
        };
        row("edad text 21", R"("edad":"21")", "edad", "21");
        row("edad text with blanks", R"("edad":" 21 ")", "edad", "21");
        // A text must be a whole number. "21.5" becomes null, although a fraction that arrives as
        // a number is rounded.
        row("edad text not whole", R"("edad":"21.5")", "edad", "null");
        row("edad text not a number", R"("edad":"veinte")", "edad", "null");
        // Halves go away from zero: 20.5 gives 21 and -20.5 gives -21. Rounding halves to the
        // nearest even number would give 20 and fail here.
        row("edad 20.5 rounds up", R"("edad":20.5)", "edad", "21");
        row("edad -20.5 rounds away from zero", R"("edad":-20.5)", "edad", "-21");
        row("edad 20.4 rounds down", R"("edad":20.4)", "edad", "20");
        row("edad integer kept", R"("edad":19)", "edad", "19");
        row("edad null kept", R"("edad":null)", "edad", "null");
        // Only texts and numbers are converted; other kinds pass through as they came.
        row("edad of another kind kept", R"("edad":true)", "edad", "true");
        row("edad absent stays absent", R"("x":1)", "edad", "absent");
        // An attachments text is trimmed and parsed, and only a list is accepted from it. Empty,
        // broken or other JSON ends as an empty list.
        row("adjuntos \"[]\" with blanks", R"("expedienteAdjuntos":"  []  ")", "expedienteAdjuntos",
            "[]");
        row("adjuntos empty text", R"("expedienteAdjuntos":"")", "expedienteAdjuntos", "[]");
        // Two levels of escaping: after the compiler's, the reply holds "[{\"n\":\"a.pdf\"}]", a
        // JSON text that itself contains a JSON list.
        row("adjuntos JSON list text", "\"expedienteAdjuntos\":\"[{\\\"n\\\":\\\"a.pdf\\\"}]\"",
            "expedienteAdjuntos", R"([{"n":"a.pdf"}])");
        row("adjuntos bad JSON", "\"expedienteAdjuntos\":\"[{\"", "expedienteAdjuntos", "[]");
        row("adjuntos text of a number", R"("expedienteAdjuntos":"5")", "expedienteAdjuntos", "[]");
        row("adjuntos text of an object", "\"expedienteAdjuntos\":\"{\\\"a\\\":1}\"",
            "expedienteAdjuntos", "[]");
        row("adjuntos list kept", R"("expedienteAdjuntos":[1,"b"])", "expedienteAdjuntos",
            R"([1,"b"])");
        row("adjuntos object", R"("expedienteAdjuntos":{"a":1})", "expedienteAdjuntos", "[]");
        row("adjuntos number", R"("expedienteAdjuntos":7)", "expedienteAdjuntos", "[]");
        // Null is kept, unlike a number or an object, which are replaced by an empty list.
        row("adjuntos null kept", R"("expedienteAdjuntos":null)", "expedienteAdjuntos", "null");
        row("adjuntos absent stays absent", R"("x":1)", "expedienteAdjuntos", "absent");
        row("snake_case fallback", R"("nombre_completo":"Ana")", "nombreCompleto", R"("Ana")");
        // A camelCase member that is present but null counts as having no value, so the snake_case
        // one fills it.
        row("camelCase null takes snake_case", R"("tipoSangre":null,"tipo_sangre":"O+")",
            "tipoSangre", R"("O+")");
        row("camelCase wins", R"("tipoSangre":"A-","tipo_sangre":"O+")", "tipoSangre", R"("A-")");
        // The members with a fallback are added even when the reply has neither form, so callers
        // find null instead of nothing.
        row("neither gives null", R"("x":1)", "emergenciaTelefono", "null");
        // The value is copied to the camelCase name, not moved: the snake_case member is still
        // there afterwards.
        row("snake_case stays", R"("numero_afiliacion":"9")", "numero_afiliacion", R"("9")");
        // The fallback covers a fixed set of names, and this one is not in it, so nothing is
        // added.
        row("no fallback for other members", R"("emergencia_contacto":"Mamá")",
            "emergenciaContacto", "absent");
    }

    void normalisation() {
        QFETCH(QString, input);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const std::optional<CarnetData> got = readById(input);
        QVERIFY(got);
        const auto it = got->find(ss(key));
        // Keeps a member that is not there apart from one that is null: the first reads "absent",
        // the second "null". Several rows differ in just that.
        QCOMPARE(it == got->end() ? QStringLiteral("absent") : Json::dump(*it), expected);
    }

    void normalisationKeepsOrderAndUnknownMembers() {
        const auto got = readById(
            QStringLiteral(R"({"id":"carnet:1","nombre_completo":"Ana","edad":"21","zeta":true})"));
        QVERIFY(got);
        // The comparison is on text, so order counts. "edad" is changed where it stood, "zeta" is
        // left alone, and the six members with a fallback come after the reply's own,
        // "nombreCompleto" filled and the other five null.
        QCOMPARE(Json::dump(*got),
                 QStringLiteral(R"({"id":"carnet:1","nombre_completo":"Ana","edad":21,)"
                                R"("zeta":true,"nombreCompleto":"Ana","tipoSangre":null,)"
                                R"("enfermedadCronica":null,"numeroAfiliacion":null,)"
                                R"("usoSeguroUniversitario":null,"emergenciaTelefono":null})"));
        // The line reports the age after conversion: the reply held the text "21".
        QVERIFY(fx.console.contains(QStringLiteral("[DRY-RUN] Tipo edad: int = 21")));
        QVERIFY(fx.console.contains(QStringLiteral("[DRY-RUN] ID: carnet:1")));
    }

    void charsetDecoding_data() {
        QTest::addColumn<QString>("contentType");
        // True sends the body as ISO-8859-1 bytes whatever the header says; false sends it as
        // UTF-8. A row can thus make header and bytes agree or disagree.
        QTest::addColumn<bool>("latin1Bytes");
        QTest::addColumn<QString>("expected");
        const QString name = QStringLiteral("José Ñandú");
        QTest::newRow("JSON without charset: UTF-8") << "application/json" << false << name;
        QTest::newRow("named ISO-8859-1") << "application/json; charset=iso-8859-1" << true << name;
        QTest::newRow("quoted charset")
            << "application/json; charset=\"ISO-8859-1\"" << true << name;
        // The header is believed. Each of the three accented letters is one byte that is not valid
        // UTF-8, and each becomes one U+FFFD; the plain letters and the blank between them
        // survive.
        QTest::newRow("label says UTF-8, bytes are Latin-1")
            << "application/json; charset=utf-8" << true
            << QStringLiteral("Jos\uFFFD \uFFFDand\uFFFD");
        // The bytes are UTF-8 but are read one by one, so é becomes "Ã©". The 10 characters of the
        // name turn into 13.
        QTest::newRow("other type without charset: ISO-8859-1")
            << "text/plain" << false << QString::fromLatin1(name.toUtf8());
        // A charset that is named but not known does not fall back to JSON's UTF-8 but to
        // ISO-8859-1.
        QTest::newRow("unknown charset: ISO-8859-1")
            << "application/json; charset=x-desconocido" << true << name;
    }

    void charsetDecoding() {
        QFETCH(QString, contentType);
        QFETCH(bool, latin1Bytes);
        QFETCH(QString, expected);
        const std::string body = R"({"id":"carnet:1","nombreCompleto":"José Ñandú"})";
        fx.backend.scriptAlways("GET", "/carnet/N1",
                                latin1Bytes ? Behaviour::wrongCharset(200, body, ss(contentType))
                                            : Behaviour::respond(200, body, ss(contentType)));
        const auto got = runTask(ApiService::getExpedienteById(QStringLiteral("N1")));
        QVERIFY(got);
        QCOMPARE(qs(got->at("nombreCompleto").get<std::string>()), expected);
    }

    // A notes list is cached as the text it came in: whatever its form, the cache gives back
    // the same notes the reply gave.
    void notesReplyCachedAsReceived_data() {
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<bool>("latin1Bytes");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        const QString name = QStringLiteral("José Ñandú");
        const QString one = QStringLiteral(R"([{"cuerpo":"José Ñandú","n":1}])");
        QTest::newRow("UTF-8") << "application/json" << false << one << name;
        // The mark in front of the list must not spoil parsing, neither on arrival nor when the
        // cached text is read again.
        QTest::newRow("byte-order mark")
            << "application/json" << false << QStringLiteral("\uFEFF") + one << name;
        QTest::newRow("spaced over lines")
            << "application/json" << false
            << QStringLiteral("[\n  {\n    \"cuerpo\" : \"José Ñandú\",\n    \"n\" : 1\n  }\n]\n")
            << name;
        QTest::newRow("escaped") << "application/json" << false
                                 << QStringLiteral(R"([{"cuerpo":"Jos\u00e9 \u00d1and\u00fa"}])")
                                 << name;
        QTest::newRow("named ISO-8859-1")
            << "application/json; charset=iso-8859-1" << true << one << name;
        // The replacement characters arise once, on arrival. The cached copy must hold the same
        // ones and not be decoded a second time with another result.
        QTest::newRow("label says UTF-8, bytes are Latin-1")
            << "application/json; charset=utf-8" << true << one
            << QStringLiteral("Jos\uFFFD \uFFFDand\uFFFD");
    }

    void notesReplyCachedAsReceived() {
        QFETCH(QString, contentType);
        QFETCH(bool, latin1Bytes);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        fx.backend.scriptAlways("GET", "/notas/N1",
                                latin1Bytes
                                    ? Behaviour::wrongCharset(200, ss(body), ss(contentType))
                                    : Behaviour::respond(200, ss(body), ss(contentType)));
        const QList<NoteData> fetched = runTask(ApiService::getNotasForMatricula("N1"));
        QCOMPARE(fetched.size(), 1);
        // Checks the decoding on its own first. Comparing only the two lists would also pass if
        // both were wrong in the same way.
        QCOMPARE(qs(fetched[0].at("cuerpo").get<std::string>()), expected);
        const QList<NoteData> cached = runTask(ApiService::getNotasForMatricula("N1"));
        // Still one request after the second call, so `cached` did come from the cache. The
        // comparison below covers whole notes, "n" included.
        QCOMPARE(fx.backend.requests("GET", "/notas/N1").size(), std::size_t(1));
        QCOMPARE(cached, fetched);
    }

    void lookupByMatricula_data() {
        QTest::addColumn<QString>("answerA"); // "" = the backend's own answer (404 here)
        QTest::addColumn<QString>("answerB");
        QTest::addColumn<QString>("expected");
        // A perfectly good card for B in most rows, so that refusing A's answer shows as
        // "carnet:B".
        const QString b = Json::dump(card("carnet:B"));
        QTest::newRow("A's object with id") << Json::dump(card("carnet:A")) << b << "carnet:A";
        // This lookup needs an id in the answer; the lookup by id further down does not.
        QTest::newRow("A's object without id: B")
            << R"({"matricula":"55","nombreCompleto":"Sin id"})" << b << "carnet:B";
        QTest::newRow("A's empty object: B") << "{}" << b << "carnet:B";
        // An item with "inicio" or "fin" is an appointment, even when its id starts with
        // "carnet:".
        QTest::newRow("A's list of appointments only: B")
            << R"([{"id":"carnet:x","inicio":"2026-03-11T10:00:00"},{"id":"carnet:y","fin":1}])"
            << b << "carnet:B";
        QTest::newRow("A's empty list: B") << "[]" << b << "carnet:B";
        // An unreadable answer from A does not end the search, as it does in the lookup by id: B
        // still counts.
        QTest::newRow("A not JSON: B") << "<html>" << b << "carnet:B";
        // A list is accepted from B just as from A.
        QTest::newRow("A missing: B's list") << ""
                                             << "[" + b + "]"
                                             << "carnet:B";
        // "nota:1" has the wrong kind of id, 999 belongs to an appointment, 800 has a null id, and
        // 7 is no object. That leaves 100, 250 and a card without `_ts`, so 250 wins although
        // higher values are in the list.
        QTest::newRow("list: largest _ts among cards")
            << Json::dump(OJson::array({card("carnet:old", 100),
                                        card("carnet:new", 250),
                                        card("carnet:nots"),
                                        card("nota:1", 900),
                                        {{"id", "carnet:cita"}, {"inicio", "x"}, {"_ts", 999}},
                                        {{"id", nullptr}, {"_ts", 800}},
                                        7}))
            << b << "carnet:new";
        // The card without `_ts` comes first in the list, so taking the first one found would give
        // the wrong answer.
        QTest::newRow("list: a card without _ts loses to any positive one")
            << Json::dump(OJson::array({card("carnet:nots"), card("carnet:one", 1)})) << b
            << "carnet:one";
        QTest::newRow("neither") << ""
                                 << ""
                                 << "none";
    }

    void lookupByMatricula() {
        QFETCH(QString, answerA);
        QFETCH(QString, answerB);
        QFETCH(QString, expected);
        // A is the plain address and B the one with "carnet:" before the matrícula. An address
        // left unscripted gets the backend's own 404.
        if (!answerA.isEmpty())
            fx.backend.scriptAlways("GET", "/carnet/55", Behaviour::respond(200, ss(answerA)));
        if (!answerB.isEmpty())
            fx.backend.scriptAlways("GET", "/carnet/carnet:55",
                                    Behaviour::respond(200, ss(answerB)));
        const QString got = runTask(idOf(ApiService::getExpedienteByMatricula("55")));
        QCOMPARE(got, expected);
        // Both addresses are asked in every row. The result may be ready before B's request has
        // been recorded, hence the wait instead of a plain comparison.
        QVERIFY(waitUntil([&] { return fx.backend.requestCount() == 2; }));
        const bool found = expected != QLatin1String("none");
        // A card that was found is stored under the matrícula. A failed search leaves no entry, so
        // it will ask again.
        QCOMPARE(fx.prefs->value(QStringLiteral("cache_carnet_55")).has_value(), found);
        QCOMPARE(fx.console.contains(
                     QStringLiteral("[PARALELO] ❌ No se encontró carnet válido para matrícula")),
                 !found);
        if (found) {
            // Cached: the next lookup within 15 minutes sends nothing.
            fx.backend.clearRequests();
            // Exactly 15 minutes still counts as fresh; the single millisecond added further down
            // makes the entry stale.
            fx.clock.advance(15min);
            QCOMPARE(runTask(idOf(ApiService::getExpedienteByMatricula("55"))), expected);
            QCOMPARE(fx.backend.requestCount(), std::size_t(0));
            fx.clock.advance(1ms);
            runTask(ApiService::getExpedienteByMatricula("55"));
            // Both forms are asked again (the unused one may still be on its way).
            QVERIFY(waitUntil([&] { return fx.backend.requestCount() == 2; }));
        }
    }

    // A matrícula that already begins with "carnet:" has just one address to ask, so no second
    // request with a doubled prefix may go out.
    void lookupByMatriculaIsNormalisedAndCachedAsGiven() {
        OJson seeded = card("carnet:carnet:77");
        seeded["matricula"] = "carnet:77";
        seeded["edad"] = "30";
        seeded["expedienteAdjuntos"] = "[]";
        fx.backend.api().seedCard(seeded);
        const auto got = runTask(ApiService::getExpedienteByMatricula("carnet:77"));
        QVERIFY(got);
        QCOMPARE(got->at("edad"), OJson(30));
        QCOMPARE(got->at("expedienteAdjuntos"), OJson::array());
        QCOMPARE(fx.requestLines(), QStringList{"GET /carnet/carnet:77"});
        // The cached card is compared with the normalised one: it holds the age as the number 30,
        // not the text "30" that the backend sent.
        const auto cached = runTask(CacheService::getCarnet(QStringLiteral("carnet:77")));
        QVERIFY(cached);
        QCOMPARE(*cached, *got);
    }

    // A answers after B: A is still the one that counts, and both were under way together.
    void lookupWaitsForAFirst() {
        // A's answer is held back until releaseHung, while B's is free to go at once.
        fx.backend.scriptOnce("GET", "/carnet/55",
                              Behaviour::hung(Behaviour::json(200, card("carnet:A"))));
        fx.backend.scriptOnce("GET", "/carnet/carnet:55", Behaviour::json(200, card("carnet:B")));
        auto out = std::make_shared<Outcome>();
        auto running = driveInto(idOf(ApiService::getExpedienteByMatricula("55")), out);
        // A is held and B's request has arrived while A is still open. Had the two been sent one
        // after the other, this would time out.
        QVERIFY(waitUntil([&] {
            return fx.backend.hungCount() == 1 && fx.requests("GET", "/carnet/carnet:55").size();
        }));
        Fixture::settle();
        // B's usable card alone must not finish the lookup, because A could still bring a better
        // one.
        QVERIFY(!out->done);
        fx.backend.releaseHung();
        QVERIFY(Fixture::waitDone(out));
        QCOMPARE(out->result, QStringLiteral("carnet:A"));
    }

    // A answers while B is still under way: A's card is returned without waiting for B.
    void lookupDoesNotWaitForBOnceAAnswers() {
        fx.backend.scriptOnce("GET", "/carnet/55", Behaviour::json(200, card("carnet:A")));
        fx.backend.scriptOnce("GET", "/carnet/carnet:55",
                              Behaviour::hung(Behaviour::json(200, card("carnet:B"))));
        auto out = std::make_shared<Outcome>();
        auto running = driveInto(idOf(ApiService::getExpedienteByMatricula("55")), out);
        // The lookup has to finish without releaseHung being called, which is what shows that B is
        // not waited for.
        QVERIFY(Fixture::waitDone(out));
        QCOMPARE(out->result, QStringLiteral("carnet:A"));
        // B was started too and is still held (it may reach the server after A's answer).
        QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
    }

    // A answers late with nothing usable: B's earlier answer is used.
    void lookupFallsBackToAnEarlierB() {
        // The held answer is a 404, so A ends late and empty-handed.
        fx.backend.scriptOnce("GET", "/carnet/55", Behaviour::hung(Behaviour::json(404, {})));
        fx.backend.scriptOnce("GET", "/carnet/carnet:55", Behaviour::json(200, card("carnet:B")));
        auto out = std::make_shared<Outcome>();
        auto running = driveInto(idOf(ApiService::getExpedienteByMatricula("55")), out);
        QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
        QVERIFY(waitUntil([&] { return fx.requests("GET", "/carnet/carnet:55").size() == 1; }));
        // Gives B's answer time to be taken in before A is released. Otherwise B might come in
        // second, and this would not test a result that has to be remembered.
        Fixture::settle();
        fx.backend.releaseHung();
        QVERIFY(Fixture::waitDone(out));
        QCOMPARE(out->result, QStringLiteral("carnet:B"));
    }

    void lookupById() {
        // Not found under the id: the "carnet:" form is tried.
        fx.backend.api().seedCard(card("carnet:X1"));
        QCOMPARE(runTask(idOf(ApiService::getExpedienteById(QStringLiteral("X1")))),
                 QStringLiteral("carnet:X1"));
        // The two forms are asked one after the other, in this order, and not side by side as in
        // the lookup by matrícula.
        QCOMPARE(fx.requestLines(), (QStringList{"GET /carnet/X1", "GET /carnet/carnet:X1"}));

        // A list answer is no card: on to the other form, then nothing.
        fx.backend.clearRequests();
        // The list holds an object with an id, yet it is refused: here only a plain object is a
        // card.
        fx.backend.scriptAlways("GET", "/carnet/Y1", Behaviour::respond(200, "[{\"id\":\"a\"}]"));
        QCOMPARE(runTask(idOf(ApiService::getExpedienteById(QStringLiteral("Y1")))),
                 QStringLiteral("none"));
        QCOMPARE(fx.backend.requestCount(), std::size_t(2));
        QVERIFY(fx.console.contains(QStringLiteral("[DRY-RUN] No se encontró carnet válido")));

        // No "id" is required of the answer.
        fx.backend.scriptAlways("GET", "/carnet/Z1",
                                Behaviour::respond(200, R"({"matricula":"Z1"})"));
        QCOMPARE(runTask(idOf(ApiService::getExpedienteById(QStringLiteral("Z1")))),
                 QStringLiteral("no id"));
    }

    // A 404 or a list leads on to the "carnet:" form, but a broken connection or an unreadable
    // reply ends the lookup. The caller gets the same empty result, so the requests are what tell
    // the cases apart.
    void lookupByIdStopsAfterAFailedRequest() {
        fx.backend.scriptAlways("GET", "/carnet/X1", Behaviour::dropped());
        QCOMPARE(runTask(idOf(ApiService::getExpedienteById(QStringLiteral("X1")))),
                 QStringLiteral("none"));
        QVERIFY(fx.requests("GET", "/carnet/carnet:X1").empty());
        QVERIFY(hasLine(fx.console, QStringLiteral("Error en getExpedienteById: ")));

        fx.backend.scriptAlways("GET", "/carnet/W1", Behaviour::notJson(200));
        QCOMPARE(runTask(idOf(ApiService::getExpedienteById(QStringLiteral("W1")))),
                 QStringLiteral("none"));
        QVERIFY(fx.requests("GET", "/carnet/carnet:W1").empty());
    }

    void searchByName_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first item of a list, no id needed")
            << R"([{"matricula":"123","nombreCompleto":"Ana"},{"id":"carnet:9"}])"
            << "[BUSCAR-NOMBRE] ✅ Encontrado: Ana - 123";
        // The name arrives in snake_case and still appears in the console line, so normalisation
        // has run before the line is written.
        QTest::newRow("an object") << R"({"matricula":"124","nombre_completo":"Eva"})"
                                   << "[BUSCAR-NOMBRE] ✅ Encontrado: Eva - 124";
        // The first item decides: the valid object after it is not used. "none" in this row means
        // that no console line is checked.
        QTest::newRow("first item not an object") << R"([5,{"matricula":"1"}])"
                                                  << "none";
        QTest::newRow("empty list") << "[]"
                                    << "[BUSCAR-NOMBRE] ❌ No se encontró expediente";
        QTest::newRow("empty object") << "{}"
                                      << "[BUSCAR-NOMBRE] ❌ No se encontró expediente";
    }

    void searchByName() {
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        fx.backend.scriptAlways("GET", "/carnet/search?*", Behaviour::respond(200, ss(answer)));
        const auto got = runTask(ApiService::searchExpedienteByName(QStringLiteral("Ana")));
        // Whether a card is expected is read from the mark in the expected line, which saves a
        // column. "none" has no mark, so it also expects no card.
        QCOMPARE(got.has_value(), expected.contains(QStringLiteral("✅")));
        if (expected != QLatin1String("none"))
            QVERIFY2(fx.console.contains(expected), qPrintable(fx.console.join('\n')));
    }

    void notesListIsCachedWhenItIsAList() {
        // The slash must reach the backend as part of the matrícula and not split the path;
        // otherwise the two notes would not be found.
        fx.backend.api().seedNote(
            {{"matricula", "N/1"}, {"departamento", "Otra"}, {"cuerpo", "uno"}, {"tratante", "A"}});
        fx.backend.api().seedNote(
            {{"matricula", "N/1"}, {"departamento", "Otra"}, {"cuerpo", "dos"}, {"tratante", "B"}});
        const QList<NoteData> notes = runTask(ApiService::getNotasForMatricula("N/1"));
        // The notes come back in the order in which they were stored.
        QCOMPARE(notes.size(), 2);
        QCOMPARE(notes[0].at("cuerpo"), OJson("uno"));
        QCOMPARE(notes[1].at("cuerpo"), OJson("dos"));
        QVERIFY(fx.console.contains(QStringLiteral("Status notas: 200")));
        fx.backend.clearRequests();
        // The second answer must equal the first in content and order, and the zero count shows
        // that it needed no request.
        QCOMPARE(runTask(ApiService::getNotasForMatricula("N/1")), notes);
        QCOMPARE(fx.backend.requestCount(), std::size_t(0));

        // An empty list is cached too, and served as a hit.
        QVERIFY(runTask(ApiService::getNotasForMatricula("vacia")).isEmpty());
        QVERIFY(fx.prefs->value(QStringLiteral("cache_notas_vacia")));
        fx.backend.clearRequests();
        QVERIFY(runTask(ApiService::getNotasForMatricula("vacia")).isEmpty());
        QCOMPARE(fx.backend.requestCount(), std::size_t(0));
    }

    void notesAnswerThatIsNoListIsNotCached_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("line");
        // A list wrapped in "data" is refused for notes, although the appointment list accepts
        // that form.
        QTest::newRow("object") << R"({"data":[]})"
                                << "La respuesta de la API no es una lista";
        // One item of the wrong kind discards the whole list; the good note beside it is not
        // returned.
        QTest::newRow("item not an object") << R"([{"cuerpo":"a"},3])"
                                            << "Error en getNotasForMatricula: ";
        QTest::newRow("not JSON") << "<html>"
                                  << "Error en getNotasForMatricula: ";
    }

    void notesAnswerThatIsNoListIsNotCached() {
        QFETCH(QString, answer);
        QFETCH(QString, line);
        fx.backend.scriptAlways("GET", "/notas/7", Behaviour::respond(200, ss(answer)));
        QVERIFY(runTask(ApiService::getNotasForMatricula("7")).isEmpty());
        // Caching such an answer would hide the real notes until the entry expired.
        QVERIFY(!fx.prefs->value(QStringLiteral("cache_notas_7")));
        QVERIFY(hasLine(fx.console, line));
    }

    void appointmentList_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("count");
        QTest::newRow("list") << R"([{"motivo":"a"},{"motivo":"b"}])" << 2;
        QTest::newRow("object with a data list") << R"({"data":[{"motivo":"a"}]})" << 1;
        QTest::newRow("object with another member") << R"({"items":[{"motivo":"a"}]})" << 0;
        // As with the notes, one bad item empties the list instead of being skipped.
        QTest::newRow("item not an object") << R"([{"motivo":"a"},"b"])" << 0;
        QTest::newRow("null") << "null" << 0;
    }

    void appointmentList() {
        QFETCH(QString, answer);
        QFETCH(int, count);
        fx.backend.scriptAlways("GET", "/citas/por-matricula/7",
                                Behaviour::respond(200, ss(answer)));
        const QList<CitaData> citas = runTask(ApiService::getCitasByMatricula("7"));
        QCOMPARE(citas.size(), count);
        // The rows that expect nothing have no first item to look at.
        if (count)
            QCOMPARE(citas[0].at("motivo"), OJson("a"));
    }

    // The wake-up flag lives for the whole run, so its whole life is one test.
    void wakeUpProbesUntilOneAnswer200() {
        // A failed probe must leave the flag unset. The later steps depend on it, since a set flag
        // would stop the requests they count.
        fx.backend.scriptAlways("GET", "/health", Behaviour::dropped());
        QVERIFY(!runTask(ApiService::wakeUpBackend()));
        QVERIFY(hasLine(fx.console, QStringLiteral("⚠️ Backend aún no responde: ")));
        fx.backend.clearScripts();
        fx.backend.scriptAlways("GET", "/health", Behaviour::json(503, {}));
        fx.backend.clearRequests();
        QVERIFY(!runTask(ApiService::wakeUpBackend()));
        // An answer other than 200 is a plain no, and the call does not try again by itself.
        QCOMPARE(fx.backend.requestCount(), std::size_t(1));

        fx.backend.clearScripts();
        fx.backend.scriptOnce("GET", "/health", Behaviour::hung());
        auto out = std::make_shared<Outcome>();
        auto running = driveInto(summarised(ApiService::wakeUpBackend()), out);
        QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
        // One millisecond short of the 15 s limit the probe is still waiting; the next millisecond
        // ends it with false. The clock is moved only after the request is held, so the whole
        // limit runs while it is open.
        fx.clock.advance(15s - 1ms);
        Fixture::settle();
        QVERIFY(!out->done);
        fx.clock.advance(1ms);
        QVERIFY(Fixture::waitDone(out));
        QCOMPARE(out->result, QStringLiteral("false"));
        fx.backend.releaseHung();

        fx.backend.clearScripts();
        // With the scripts cleared, the backend gives its own answer. This is the first success,
        // and it sets the flag.
        QVERIFY(runTask(ApiService::wakeUpBackend()));
        QVERIFY(fx.console.contains(QStringLiteral("✅ Backend está listo")));
        // The backend would now drop a probe, so a true result with no request can only come from
        // the flag.
        fx.backend.scriptAlways("GET", "/health", Behaviour::dropped());
        fx.backend.clearRequests();
        QVERIFY(runTask(ApiService::wakeUpBackend()));
        QCOMPARE(fx.backend.requestCount(), std::size_t(0));
        // The connection test does not read the flag.
        QVERIFY(!runTask(ApiService::testConnection()));
    }
};

// A main without a GUI. The slots run in the order of their declaration, so the wake-up test,
// which leaves its flag set, comes last.
QTEST_GUILESS_MAIN(TestApiReads)
#include "test_api_reads.moc"
