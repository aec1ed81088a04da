// The backend client against answers no real backend sends: replies nested without end,
// redirects to elsewhere, HTML pages from a portal, answers that trickle or never stop, and
// path values that the address would swallow.

#include "api_test_fixture.h"
#include "data/api_service.h"
#include "data/cache_service.h"

using namespace apitest;
using testsupport::runTask;
using testsupport::waitUntil;

namespace {

OJson dose(const QString& matricula) {
    OJson v = OJson::object();
    v["matricula"] = ss(matricula);
    v["campana"] = "Campaña 2026";
    v["vacuna"] = "Influenza";
    v["dosis"] = 1;
    v["fechaAplicacion"] = "2026-03-10T00:00:00.000";
    return v;
}

// The named operation with `value` where its path (or body) takes one.
QCoro::Task<QString> startOp(const QString& op, const QString& value = QStringLiteral("2021001")) {
    // Nothing is awaited here: the function returns the task of the chosen wrapper. Card lookups
    // go through cardSummary and the rest through summarised, so one QString column can hold the
    // expected result of any operation, such as "none", "list:0" or "false". "carnet" and "cita"
    // ignore `value`.
    if (op == QLatin1String("byMatricula"))
        return cardSummary(ApiService::getExpedienteByMatricula(value));
    if (op == QLatin1String("byId"))
        return cardSummary(ApiService::getExpedienteById(value));
    if (op == QLatin1String("notas"))
        return summarised(ApiService::getNotasForMatricula(value));
    if (op == QLatin1String("citas"))
        return summarised(ApiService::getCitasByMatricula(value));
    if (op == QLatin1String("carnet"))
        return summarised(ApiService::pushSingleCarnet(sampleCard()));
    if (op == QLatin1String("carnet edit")) {
        // For an edit, the value under test is the card's id. The sample card is a local copy, so
        // other operations still get the unchanged sample.
        OJson card = sampleCard();
        card["id"] = ss(value);
        return summarised(ApiService::pushSingleCarnet(card));
    }
    if (op == QLatin1String("note"))
        return summarised(ApiService::pushSingleNote(value, QStringLiteral("Consultorio médico"),
                                                     QStringLiteral("Cuerpo"),
                                                     QStringLiteral("Dra. Ruiz")));
    if (op == QLatin1String("cita"))
        return summarised(ApiService::createCita(sampleCita()));
    if (op == QLatin1String("vacunacion"))
        return summarised(ApiService::createVacunacion(dose(value)));
    if (op == QLatin1String("guardar"))
        return summarised(ApiService::guardarAplicacionVacuna(
            value, QStringLiteral("Campaña 2026"), QStringLiteral("Influenza"),
            QStringLiteral("2026-03-10T00:00:00.000"), 1));
    // A misspelt operation in a data row ends the whole test program instead of failing one row.
    // qFatal does not return, so no value is needed after it.
    qFatal("unknown operation %s", qPrintable(op));
}

QString run(const QString& op, const QString& value = QStringLiteral("2021001")) {
    // Blocks until the operation is done, for tests that need nothing to happen midway. The
    // trickling upload calls startOp itself, because it has to move the clock while the request is
    // open.
    return runTask(startOp(op, value));
}

std::string deepArrays(int depth) {
    // Balanced brackets are valid JSON: depth 3 gives "[[[]]]". The depth is therefore the one
    // reason to refuse the text. It is put together as a string because a JSON value nested this
    // far would itself be a risk to build, print and destroy.
    return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']');
}

} // namespace

// Each test scripts the backend's answer, runs one operation by name and compares its summary
// text; several also check what reached the wire, the console or the cache. QTest pairs a slot X
// with X_data and runs X once per row. All tests share one fixture, which is started and ended
// around each row.
class TestApiHostileReplies : public QObject {
    Q_OBJECT

    Fixture fx;

    // Looks through the console and the trace together and matches the start of a line, so the
    // rest of the line, such as an error's details, may vary.
    bool consoleHas(const QString& start) const {
        const QStringList seen = fx.console + fx.trace();
        return std::any_of(seen.begin(), seen.end(),
                           [&](const QString& l) { return l.startsWith(start); });
    }

private slots:
    void initTestCase() { fx.startCase(); }
    void cleanupTestCase() { fx.endCase(); }
    void init() {
        // QTest calls init before every data row as well as before every plain test, so the
        // renewal allowance is given afresh each time.
        fx.startTest();
        fx.allowRenewal();
    }
    void cleanup() { fx.endTest(); }

    // A reply nested 60,000 levels deep is an unreadable reply, not a crash.
    void deepRepliesAreUnreadable_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("shape"); // the reply, DEEP standing for the deep value
        // Apart from the nested value, these shapes are what the operations accept: an object with
        // a "carnet:" id, or a list of objects. DEEP stands without quotes so that it becomes an
        // array and not a text.
        const QString card = QStringLiteral(R"({"id":"carnet:2021001","matricula":"2021001",)"
                                            R"("x":DEEP})");
        const QString list = QStringLiteral(R"([{"id":"n1","x":DEEP}])");
        const QString object = QStringLiteral(R"({"id":"c1","x":DEEP})");
        QTest::newRow("card read") << "byMatricula"
                                   << "GET"
                                   << "/carnet/*"
                                   << "none" << card;
        QTest::newRow("card by id") << "byId"
                                    << "GET"
                                    << "/carnet/*"
                                    << "none" << card;
        QTest::newRow("notes read") << "notas"
                                    << "GET"
                                    << "/notas/*"
                                    << "list:0" << list;
        QTest::newRow("appointments read") << "citas"
                                           << "GET"
                                           << "/citas/*"
                                           << "list:0" << list;
        // A 2xx appointment reply that cannot be read counts as created.
        QTest::newRow("appointment upload") << "cita"
                                            << "POST"
                                            << "/citas"
                                            << R"({"status":"created"})" << object;
        // Unlike the appointment above, a dose whose reply cannot be read gives no result.
        QTest::newRow("vaccine upload") << "vacunacion"
                                        << "POST"
                                        << "/carnet/*"
                                        << "none" << object;
    }
    void deepRepliesAreUnreadable() {
        QFETCH(QString, op);
        QFETCH(QString, method);
        QFETCH(QString, pattern);
        QFETCH(QString, expected);
        QFETCH(QString, shape);
        // The first conversion is changed and the second one only searched. In the list shape DEEP
        // starts at index 16, so the body is 16 + 120,000 + 2 = 120,018 bytes. A shape without
        // DEEP would make find return npos and replace throw std::out_of_range.
        const std::string body = ss(shape).replace(ss(shape).find("DEEP"), 4, deepArrays(60000));
        // The answer has to last for more than one request: a card lookup may ask for both the
        // plain and the "carnet:" address, and the pattern covers both.
        fx.backend.scriptAlways(ss(method), ss(pattern), Behaviour::respond(200, body));
        QCOMPARE(run(op), expected);
    }

    void deepStoredTextsAreUnreadable() {
        // A cache entry and a stored user record nested without end read as unusable.
        const QString deep = qs(deepArrays(100000));
        // Written straight to the preferences, past CacheService's own saving. The timestamp is
        // the fixture's current time, so the entry has not expired and the nesting alone must make
        // it unusable.
        fx.prefs->setValue(CacheService::notasPrefix + QStringLiteral("2021001"),
                           QStringLiteral(R"({"timestamp":%1,"data":[{"x":%2}]})")
                               .arg(fx.clock.nowMs())
                               .arg(deep));
        QVERIFY(!runTask(CacheService::getNotas(QStringLiteral("2021001"))));
        // The record is put in the store under the key AuthService reads, so getCurrentUser has to
        // parse it and must come back empty instead of running out of stack.
        runTask(fx.store->write(QString::fromLatin1(AuthService::kUserKey), deep));
        QVERIFY(!runTask(AuthService::getCurrentUser()));
    }

    // A redirect is the answer, never followed: the token and the body stay with the backend.
    void redirectsAreNotFollowed_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        // The uploads use 307 and 308, the codes that tell a client to repeat the same method and
        // body at the new address. The reads use 301 and 302.
        QTest::newRow("card upload 307") << "carnet"
                                         << "POST"
                                         << "/carnet" << 307 << "false";
        QTest::newRow("card upload 308") << "carnet"
                                         << "POST"
                                         << "/carnet" << 308 << "false";
        QTest::newRow("note upload 307") << "note"
                                         << "POST"
                                         << "/notas" << 307 << "false";
        QTest::newRow("dose upload 308") << "guardar"
                                         << "POST"
                                         << "/carnet/*" << 308 << "false";
        QTest::newRow("notes read 301") << "notas"
                                        << "GET"
                                        << "/notas/*" << 301 << "list:0";
        QTest::newRow("card read 302") << "byId"
                                       << "GET"
                                       << "/carnet/*" << 302 << "none";
    }
    void redirectsAreNotFollowed() {
        QFETCH(QString, op);
        QFETCH(QString, method);
        QFETCH(QString, pattern);
        QFETCH(int, status);
        QFETCH(QString, expected);
        Behaviour redirect = Behaviour::respond(status, "", "text/plain");
        // The target lies on the same test server, so a client that followed the redirect would
        // show up in the recorded requests.
        redirect.withHeader("Location", fx.backend.baseUrl() + "/elsewhere/collect");
        fx.backend.scriptAlways(ss(method), ss(pattern), redirect);
        QCOMPARE(run(op), expected);
        // A followed request could still be on its way when the operation ends; counting at once
        // would miss it and pass wrongly.
        Fixture::settle();
        QCOMPARE(fx.requests("*", "/elsewhere*").size(), std::size_t(0));
        // Only the card upload is held to this console line. The status follows the prefix
        // directly, as in "❌ ERROR HTTP 307".
        if (op == QLatin1String("carnet"))
            QVERIFY(consoleHas(QStringLiteral("❌ ERROR HTTP ") + QString::number(status)));
    }

    // "." and ".." would be removed from the address as dot segments, an empty value would
    // name the collection: none of them reaches the wire.
    void unsendablePathValues_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        for (const QString& value : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
            // An empty value would leave nothing to see at the end of the row's name, so it is
            // spelt out: "card read empty", beside "card read ." and "card read ..".
            const QByteArray shown = value.isEmpty() ? QByteArray("empty") : value.toUtf8();
            // The return type must be written out. Without it the lambda would return QTestData by
            // value, which cannot be copied, and the row's values could not be streamed into the
            // result.
            const auto row = [&](const char* name) -> QTestData& {
                return QTest::newRow(QByteArray(name + QByteArray(" ") + shown).constData());
            };
            // The expected text is the ordinary "nothing" of each operation: "none" for a card or
            // dose map, "list:0" for lists, "false" for yes-or-no uploads. "note" has no row
            // because its address, /notas, does not contain the value.
            row("card read") << "byMatricula" << value << "none";
            row("card by id") << "byId" << value << "none";
            row("notes read") << "notas" << value << "list:0";
            row("appointments read") << "citas" << value << "list:0";
            row("card edit") << "carnet edit" << value << "false";
            row("vaccine map") << "vacunacion" << value << "none";
            row("vaccine dose") << "guardar" << value << "false";
        }
    }
    void unsendablePathValues() {
        QFETCH(QString, op);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // Lines written before the operation would satisfy the last check on their own, so they
        // are dropped first.
        fx.console.clear();
        QCOMPARE(run(op, value), expected);
        Fixture::settle();
        // No request of any kind may have gone out, not even to another address. The refusal must
        // still leave some console line; its wording is left open.
        QCOMPARE(fx.requestLines(), QStringList());
        QVERIFY(!fx.console.isEmpty());
    }

    // A 2xx HTML page is a portal or proxy talking; other bodies that are not JSON still count
    // as the backend's acceptance, as before.
    void htmlUploadAnswersAreFailures_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("expected");
        // What createCita gives for an accepted upload whose reply holds no readable appointment.
        const QString created = QStringLiteral(R"({"status":"created"})");
        // The three spellings show that neither a parameter after the type nor upper case may hide
        // an HTML page.
        for (const char* type : {"text/html", "text/html; charset=utf-8", "TEXT/HTML"}) {
            const QByteArray t(type);
            QTest::newRow("card " + t) << "carnet"
                                       << "/carnet" << type << "false";
            QTest::newRow("note " + t) << "note"
                                       << "/notas" << type << "false";
            QTest::newRow("cita " + t) << "cita"
                                       << "/citas" << type << "none";
            QTest::newRow("dose " + t) << "guardar"
                                       << "/carnet/*" << type << "false";
        }
        // These rows get the same HTML body and status as the ones above. Only the Content-Type
        // differs, so the header decides and not the look of the body.
        QTest::newRow("card text/plain") << "carnet"
                                         << "/carnet"
                                         << "text/plain"
                                         << "true";
        QTest::newRow("note text/plain") << "note"
                                         << "/notas"
                                         << "text/plain"
                                         << "true";
        QTest::newRow("cita text/plain") << "cita"
                                         << "/citas"
                                         << "text/plain" << created;
        QTest::newRow("dose text/plain") << "guardar"
                                         << "/carnet/*"
                                         << "text/plain"
                                         << "true";
    }
    void htmlUploadAnswersAreFailures() {
        QFETCH(QString, op);
        QFETCH(QString, pattern);
        QFETCH(QString, contentType);
        QFETCH(QString, expected);
        // 201 would be a success by status alone, which leaves the content type as the reason for
        // a failure.
        fx.backend.scriptAlways(
            "POST", ss(pattern),
            Behaviour::respond(201, "<html><body>Bienvenido</body></html>", ss(contentType)));
        QCOMPARE(run(op), expected);
    }

    // One byte every 0.1 s keeps the inactivity time-out from ever running out; the total
    // limit ends the upload after 5 minutes all the same.
    void tricklingUploadEndsAfterFiveMinutes_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("expected");
        QTest::newRow("card") << "carnet"
                              << "/carnet"
                              << "false";
        QTest::newRow("appointment") << "cita"
                                     << "/citas"
                                     << "none";
    }
    void tricklingUploadEndsAfterFiveMinutes() {
        QFETCH(QString, op);
        QFETCH(QString, pattern);
        QFETCH(QString, expected);
        // 3,002 bytes at one per 0.1 s take about 300 s of real time, far longer than the loop
        // below can run. Blanks before "{}" are valid JSON, so a finished reply would be readable
        // and only the time limit can make the upload fail.
        fx.backend.scriptAlways("POST", ss(pattern),
                                Behaviour::trickle(201, std::string(3000, ' ') + "{}", 100ms));
        auto out = std::make_shared<Outcome>();
        auto running = driveInto(startOp(op), out);
        // The request must have reached the server before the clock moves, or the first steps
        // would pass before the upload had begun.
        QVERIFY(waitUntil([&] { return fx.requests("POST", ss(pattern)).size() == 1; }));
        // 10 s of the client's clock for every 0.15 s of real time: the bytes keep arriving
        // well inside the 2-minute inactivity time-out.
        std::chrono::seconds elapsed{0};
        while (!out->done && elapsed < 10min) {
            QTest::qWait(150);
            // The upload may have ended during the wait. Asking again keeps `elapsed` to the time
            // that had passed when it ended.
            if (!out->done) {
                fx.clock.advance(10s);
                elapsed += 10s;
            }
        }
        QVERIFY2(out->done, "the upload never ended");
        // The clock moves in steps of 10 s, so the end is accepted one step either side of the
        // limit: 290 to 310 s. The loop's own cap of 10 minutes is reached only if no limit
        // applies.
        QVERIFY2(elapsed >= 5min - 10s && elapsed <= 5min + 10s,
                 qPrintable(QString::number(elapsed.count())));
        QCOMPARE(out->result, expected);
    }

    // Answers over their limit are answers that cannot be read; bodies quoted in console
    // lines are cut; a cache entry over its limit is not kept.
    void oversizedReadsAreUnreadable() {
        // 11 MB is just past the 10 MB that the console line names. The caller sees an ordinary
        // empty list; only the console tells why.
        fx.backend.scriptOnce("GET", "/notas/*", Behaviour::huge(11 * 1024 * 1024));
        QCOMPARE(run(QStringLiteral("notas")), QStringLiteral("list:0"));
        QVERIFY(consoleHas(QStringLiteral("Error en getNotasForMatricula: La respuesta del "
                                          "servidor supera el límite de 10 MB")));
    }

    void oversizedUploadAnswersAreFailures() {
        // Upload answers have a lower limit than reads: 2 MB fails in spite of the 201, while 900
        // KB below is accepted.
        fx.backend.scriptAlways("POST", "/notas", Behaviour::huge(2 * 1024 * 1024, 201));
        QCOMPARE(run(QStringLiteral("note")), QStringLiteral("false"));
        fx.backend.scriptAlways("POST", "/notas", Behaviour::huge(900 * 1024, 201));
        QCOMPARE(run(QStringLiteral("note")), QStringLiteral("true"));
    }

    void consoleQuotesAtMost500Characters() {
        // The body is 11 + 5,000 + 2 = 5,013 characters, so a line quoting it whole would be far
        // over the bound checked below.
        const std::string body = "{\"detail\":\"" + std::string(5000, 'x') + "\"}";
        fx.backend.scriptAlways("POST", "/notas", Behaviour::respond(500, body));
        fx.backend.scriptAlways("GET", "/notas/*", Behaviour::respond(500, body));
        QCOMPARE(run(QStringLiteral("note")), QStringLiteral("false"));
        QCOMPARE(run(QStringLiteral("notas")), QStringLiteral("list:0"));
        fx.backend.scriptAlways("POST", "/carnet", Behaviour::respond(500, body));
        QCOMPARE(run(QStringLiteral("carnet")), QStringLiteral("false"));
        int quoting = 0;
        for (const QString& line : fx.console + fx.trace()) {
            // 600 leaves up to 100 characters for the line's own words around a quote of 500. On
            // failure only the first 120 characters are printed.
            QVERIFY2(line.size() <= 600, qPrintable(line.left(120)));
            quoting += line.contains(QStringLiteral("xxxxx")) ? 1 : 0;
        }
        // Three operations failed above. Without this count the length check would also pass if no
        // line quoted the body at all.
        QVERIFY(quoting >= 3);
        QVERIFY(consoleHas(QStringLiteral("[SYNC] ❌ Error del servidor: 500 - {\"detail\":\"x")));
    }

    void largeCacheEntriesAreNotStored() {
        const QString key = CacheService::notasPrefix + QStringLiteral("2021001");
        // A small entry first: the large answer must not leave it to be served as current.
        fx.backend.api().seedNote({{"matricula", "2021001"}, {"cuerpo", "breve"}});
        QCOMPARE(run(QStringLiteral("notas")), QStringLiteral("list:some"));
        QVERIFY(fx.prefs->value(key));
        // Starts again from a small entry saved through CacheService itself, so its form and
        // timestamp are the real ones.
        runTask(CacheService::invalidateNotas(QStringLiteral("2021001")));
        runTask(CacheService::saveNotas(QStringLiteral("2021001"), {OJson{{"cuerpo", "breve"}}}));
        // Over the cache's limit by 256 KB but still readable, as the result below shows: the
        // notes are returned even though they are not kept.
        fx.backend.scriptOnce("GET", "/notas/*",
                              Behaviour::huge(CacheService::maxEntryBytes + 256 * 1024));
        // 16 minutes is past the 15-minute life of the small entry, so the next search has to ask
        // the backend.
        fx.clock.advance(16min);
        QCOMPARE(run(QStringLiteral("notas")), QStringLiteral("list:some"));
        // The small entry must be gone as well, not just left unreplaced.
        QVERIFY(!fx.prefs->value(key));
        QVERIFY(consoleHas(QStringLiteral("⚠️ Caché de notas para 2021001 no guardado")));
    }

    // A student with 10,000 notes is kept: a repeated search within 15 minutes needs no
    // network.
    void tenThousandNotesAreCached() {
        // One note takes 429 bytes as text. With commas and brackets 10,000 of them make 4,300,001
        // bytes, which must fit both the 10 MB reading limit and the cache's entry limit.
        OJson note = {{"matricula", "2021001"},
                      {"departamento", "Consultorio médico"},
                      {"cuerpo", std::string(300, 'x')},
                      {"tratante", "Dra. Nube"},
                      {"createdAt", "2026-01-02T10:00:00"}};
        std::string body = "[";
        for (int i = 0; i < 10000; ++i) {
            // JSON allows no comma before the first item or after the last.
            if (i)
                body += ',';
            body += note.dump();
        }
        body += ']';
        fx.backend.scriptOnce("GET", "/notas/*", Behaviour::respond(200, body));
        QCOMPARE(run(QStringLiteral("notas")), QStringLiteral("list:some"));
        QVERIFY(fx.prefs->value(CacheService::notasPrefix + QStringLiteral("2021001")));
        // Called directly because "list:some" does not tell how many notes came back.
        const QList<NoteData> again =
            runTask(ApiService::getNotasForMatricula(QStringLiteral("2021001")));
        QCOMPARE(again.size(), 10000);
        // One request for two searches shows that the second was served from the cache.
        QCOMPARE(fx.backend.requests("GET", "/notas/*").size(), std::size_t(1));
    }
};

// Makes a main with QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestApiHostileReplies)
#include "test_api_hostile_replies.moc"
