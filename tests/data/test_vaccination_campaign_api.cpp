// The campaign and campaign-record exchanges: exact requests, how every reply is read, the
// time-outs, and the stand-in backend's side of the four resources.

#include "api_test_fixture.h"
#include "data/vaccination_campaign_api.h"
#include "platform/preferences.h"

using namespace apitest;
using testsupport::runTask;
using testsupport::waitUntil;

namespace {

// Turns the outcome into a word, so a data row can state what it expects as text and a failed
// comparison prints something readable. A plain HTTP error carries its number, so a 503 reads
// "status 503", while a 404 has a kind of its own and reads "404".
QString kindOf(const CampaignListReply& r) {
    switch (r.kind) {
    case CampaignListReply::Kind::Loaded:
        return QStringLiteral("loaded");
    case CampaignListReply::Kind::NotImplemented:
        return QStringLiteral("404");
    case CampaignListReply::Kind::HttpError:
        return QStringLiteral("status ") + QString::number(r.status);
    case CampaignListReply::Kind::Failed:
        return QStringLiteral("failed");
    }
    // The switch has no default label, so this line is reached only by a value outside the
    // enumerators; the empty text then matches no expected outcome.
    return {};
}

// Unsupported and HttpError both add the status but under different words, so "local 404" and
// "status 400" check the group a status falls into as well as the number. Offline has no status to
// show.
QString kindOf(const CampaignCreateReply& r) {
    switch (r.kind) {
    case CampaignCreateReply::Kind::Created:
        return QStringLiteral("created");
    case CampaignCreateReply::Kind::Unsupported:
        return QStringLiteral("local ") + QString::number(r.status);
    case CampaignCreateReply::Kind::HttpError:
        return QStringLiteral("status ") + QString::number(r.status);
    case CampaignCreateReply::Kind::Offline:
        return QStringLiteral("offline");
    }
    return {};
}

// Builds a campaign whose `activa` may be any JSON value, so that rows can try wrong types. A null
// leaves the key out instead of storing null: campaign("b", "B", nullptr) has just an id and a
// name.
OJson campaign(const char* id, const char* nombre, const OJson& activa) {
    OJson c = OJson::object();
    c["id"] = id;
    c["nombre"] = nombre;
    if (!activa.is_null())
        c["activa"] = activa;
    return c;
}

// Reads the short reply notation of the data rows. "dropped" and "html" are whole words; any other
// spec must be a status, a bar and a body, so "404|{}" answers 404 with {} and "201|" answers 201
// with an empty body.
Behaviour answer(const QString& spec) {
    if (spec == QLatin1String("dropped"))
        return Behaviour::dropped();
    if (spec == QLatin1String("html"))
        return Behaviour::notJson(200);
    // The first bar splits the spec, so a body may contain bars of its own.
    const qsizetype bar = spec.indexOf(QLatin1Char('|'));
    return Behaviour::respond(spec.left(bar).toInt(), ss(spec.mid(bar + 1)));
}

// Gives calls with different reply types one common Task<> type and leaves the reply where the
// test can look at it. Both parameters are taken by value because the coroutine outlives the call
// that starts it: its frame keeps the task and a share of the result, where a reference could
// dangle.
template <typename T> QCoro::Task<> into(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out) {
    // The slot is filled after the awaited call has finished, so has_value() on it means that the
    // operation is over.
    out->emplace(co_await std::move(task));
}

// Whether the backend stored `record` (a 2xx).
bool recordStored(RegistroVacunacionData record) {
    // Every other kind gives false, a refusal by the backend as much as a dropped connection, so a
    // test that needs to tell them apart must look at the kind itself.
    return runTask(VaccinationCampaignApi::sendRecord(std::move(record))).kind ==
           CampaignRecordPost::Kind::Stored;
}
} // namespace

class TestVaccinationCampaignApi : public QObject {
    Q_OBJECT

    Fixture fx;

    // The check macros return from the function they stand in, so a failure here ends this helper
    // and marks the test failed, but the calling test goes on with its next line.
    void checkJsonPost(const RecordedRequest& r, const std::string& path) {
        QCOMPARE(qs(r.method), QStringLiteral("POST"));
        QCOMPARE(qs(r.target), qs(path));
        QCOMPARE(qs(r.header("Content-Type").value_or("")),
                 QStringLiteral("application/json; charset=utf-8"));
        // These exchanges go out without a token, so the header has to be absent, not just empty.
        QVERIFY(!r.header("Authorization"));
    }

private slots:
    void initTestCase() { fx.startCase(); }
    void cleanupTestCase() { fx.endCase(); }
    // Qt Test runs this before each test function and again before each data row. The tests count
    // requests from zero, so a new test can expect exactly one after a single call.
    void init() { fx.startTest(); }
    void cleanup() { fx.endTest(); }

    // --- the campaign list

    void listRequest() {
        fx.backend.api().vaccination().addDemoCampaigns();
        const CampaignListReply reply = runTask(VaccinationCampaignApi::listCampaigns());
        QCOMPARE(kindOf(reply), QStringLiteral("loaded"));
        QCOMPARE(reply.campaigns.size(), 2);
        QCOMPARE(reply.selection->id, QStringLiteral("campana_1"));
        QCOMPARE(*reply.selection->nombre, QStringLiteral("Campaña Influenza Otoño 2026"));
        const auto sent = fx.requests();
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(qs(sent[0].method + " " + sent[0].target),
                 QStringLiteral("GET /vaccination-campaigns/"));
        QVERIFY(!sent[0].header("Authorization"));
        QVERIFY(sent[0].body.empty());
    }

    // `reply` is in the notation that answer() reads and `kind` in the words of kindOf(). A reply
    // that fails or is refused must also leave the count at 0 and nothing selected.
    void listReplies_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("selected"); // "" = none

        // Writes the campaigns as a 200 spec for answer(): one campaign with id x gives 200, a bar
        // and [{"id":"x"}].
        const auto list = [](std::initializer_list<OJson> items) {
            OJson a = OJson::array();
            for (const OJson& i : items)
                a.push_back(i);
            return QStringLiteral("200|") + Json::dump(a);
        };
        // The selection is the first campaign whose `activa` is true: a is false, b has no such
        // key, c is true and wins over d, which is active too but later.
        QTest::newRow("first active is the third")
            << list({campaign("a", "A", false), campaign("b", "B", nullptr),
                     campaign("c", "C", true), campaign("d", "D", true)})
            << "loaded" << 4 << "c";
        QTest::newRow("no active: the first")
            << list({campaign("a", "A", false), campaign("b", "B", false)}) << "loaded" << 2
            << "a";
        // Just the JSON value true makes a campaign active. With neither active the choice falls
        // back to the first, a; if the number 1 counted, it would move to b.
        QTest::newRow("\"true\" and 1 are not active")
            << list({campaign("a", "A", "true"), campaign("b", "B", 1)}) << "loaded" << 2 << "a";
        QTest::newRow("empty list: no selection") << "200|[]"
                                                  << "loaded" << 0 << "";
        QTest::newRow("404: modo local") << "404|{}"
                                         << "404" << 0 << "";
        QTest::newRow("503") << "503|{}"
                             << "status 503" << 0 << "";
        QTest::newRow("401") << "401|{}"
                             << "status 401" << 0 << "";
        QTest::newRow("not JSON") << "html"
                                  << "failed" << 0 << "";
        // The status is a good one, so this is not an HTTP error: a body of the wrong shape is a
        // failure, and a list inside an object is not searched for.
        QTest::newRow("an object, not a list") << R"(200|{"data":[]})"
                                               << "failed" << 0 << "";
        // The second campaign is the active one and so becomes the default, but its id is a
        // number. That fails the whole reply, and the first campaign, which is well formed, is not
        // handed over either.
        QTest::newRow("default without a text id")
            << list({campaign("a", "A", false), OJson{{"id", 7}, {"activa", true}}}) << "failed"
            << 0 << "";
        QTest::newRow("default with a numeric name")
            << list({OJson{{"id", "x"}, {"nombre", 3}}}) << "failed" << 0 << "";
        QTest::newRow("default without a name is fine")
            << list({OJson{{"id", "x"}}}) << "loaded" << 1 << "x";
        // The same kind of bad id does no harm here, because a is the default and the ids of the
        // others are not checked. Both campaigns stay in the list, so code that walks it must
        // expect an entry without a text id.
        QTest::newRow("a bad campaign that is not the default is fine")
            << list({campaign("a", "A", true), OJson{{"id", 5}}}) << "loaded" << 2 << "a";
        QTest::newRow("dropped") << "dropped"
                                 << "failed" << 0 << "";
    }

    void listReplies() {
        QFETCH(QString, reply);
        QFETCH(QString, kind);
        QFETCH(int, count);
        QFETCH(QString, selected);
        fx.backend.scriptAlways("GET", "/vaccination-campaigns/", answer(reply));
        const CampaignListReply r = runTask(VaccinationCampaignApi::listCampaigns());
        QCOMPARE(kindOf(r), kind);
        QCOMPARE(r.campaigns.size(), count);
        // No selection becomes the empty text, which is how the rows write it.
        QCOMPARE(r.selection ? r.selection->id : QString(), selected);
        if (kind == QLatin1String("failed"))
            QVERIFY(!r.error.isEmpty());
    }

    // --- creation

    void createRequest() {
        const QDateTime start(QDate(2025, 3, 14), QTime(0, 0));
        const CampanaData body = VaccinationCampaignApi::newCampaign(
            QStringLiteral("Campaña Ñandú"), QString(),
            {QStringLiteral("COVID-19"), QStringLiteral("Influenza (Gripe)")}, start);
        const CampaignCreateReply reply = runTask(VaccinationCampaignApi::createCampaign(body));
        QCOMPARE(kindOf(reply), QStringLiteral("created"));
        const auto sent = fx.requests();
        QCOMPARE(sent.size(), std::size_t(1));
        checkJsonPost(sent[0], "/vaccination-campaigns/");
        // The body is compared as text, so the order of the keys, the empty description sent as ""
        // and the unescaped Ñ all count. The middle piece uses the delimiter x because its text
        // contains a parenthesis followed by a quote, which would end a plain raw string.
        QCOMPARE(qs(sent[0].body),
                 QStringLiteral(R"({"nombre":"Campaña Ñandú","descripcion":"","vacunas":)"
                                R"x(["COVID-19","Influenza (Gripe)"],)x"
                                R"("fechaInicio":"2025-03-14T00:00:00.000","activa":true})"));
        const auto stored = fx.backend.api().vaccination().campaigns();
        QCOMPARE(stored.size(), std::size_t(1));
        QCOMPARE(qs(stored[0].at("nombre").get<std::string>()), QStringLiteral("Campaña Ñandú"));
    }

    // Any 2xx in these rows means created, whatever the body: empty, absent or not JSON. The
    // status alone decides.
    void createReplies_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("kind");
        QTest::newRow("201 JSON") << R"(201|{"id":"x"})"
                                  << "created";
        QTest::newRow("200 not JSON: still created") << "html"
                                                     << "created";
        QTest::newRow("201 empty body") << "201|"
                                        << "created";
        QTest::newRow("204") << "204|"
                             << "created";
        // From here 404, 422, 500 and 503 count as a backend that does not support creation, while
        // 400 and 401 below stay ordinary HTTP errors. Moving a status from one group to the other
        // changes the expected word.
        QTest::newRow("404") << "404|{}"
                             << "local 404";
        QTest::newRow("422") << "422|{}"
                             << "local 422";
        QTest::newRow("500") << "500|{}"
                             << "local 500";
        QTest::newRow("503") << "503|{}"
                             << "local 503";
        QTest::newRow("400") << "400|{}"
                             << "status 400";
        QTest::newRow("401") << "401|{}"
                             << "status 401";
        QTest::newRow("dropped") << "dropped"
                                 << "offline";
    }

    void createReplies() {
        QFETCH(QString, reply);
        QFETCH(QString, kind);
        fx.backend.scriptAlways("POST", "/vaccination-campaigns/", answer(reply));
        const CampanaData body = VaccinationCampaignApi::newCampaign(
            QStringLiteral("X"), QStringLiteral("d"), {QStringLiteral("BCG (Tuberculosis)")},
            kStart);
        QCOMPARE(kindOf(runTask(VaccinationCampaignApi::createCampaign(body))), kind);
    }

    void localCampaign() {
        const CampanaData body = VaccinationCampaignApi::newCampaign(
            QStringLiteral("X"), QStringLiteral("d"), {QStringLiteral("Varicela")}, kStart);
        const CampanaData local = VaccinationCampaignApi::localCampaign(body, 1741910400123);
        // The id goes in front and the keys of the request body follow in their own order.
        QCOMPARE(keysOf(local), (QStringList{"id", "nombre", "descripcion", "vacunas",
                                             "fechaInicio", "activa"}));
        // The number passed in becomes text: an id must be text for a campaign to be selected, as
        // the list rows show for the default one.
        QCOMPARE(qs(local.at("id").get<std::string>()), QStringLiteral("1741910400123"));
        QCOMPARE(VaccinationCampaignApi::selectionOf(local)->id, QStringLiteral("1741910400123"));
    }

    // --- records

    void recordsRequest() {
        auto& vaccination = fx.backend.api().vaccination();
        vaccination.seedRecord(OJson{{"campanaId", "a/b c"}, {"matricula", "1"}});
        vaccination.seedRecord(OJson{{"campanaId", "other"}, {"matricula", "2"}});
        vaccination.seedRecord(OJson{{"campanaId", "a/b c"}, {"matricula", "3"}});
        const CampaignRecordsReply reply =
            runTask(VaccinationCampaignApi::listRecords(QStringLiteral("a/b c")));
        QCOMPARE(int(reply.kind), int(CampaignRecordsReply::Kind::Loaded));
        QCOMPARE(reply.records.size(), 2);
        QCOMPARE(qs(reply.records[1].at("matricula").get<std::string>()), QStringLiteral("3"));
        const auto sent = fx.requests();
        QCOMPARE(sent.size(), std::size_t(1));
        // The id is one segment: its "/" cannot reach another resource.
        QCOMPARE(qs(sent[0].method + " " + sent[0].target),
                 QStringLiteral("GET /vaccination-records/campaign/a%2Fb%20c"));
        QVERIFY(!sent[0].header("Authorization"));
    }

    void recordsReplies_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("count");
        QTest::newRow("200 list") << R"(200|[{"matricula":"1"},{"x":2}])"
                                  << int(CampaignRecordsReply::Kind::Loaded) << 2;
        // A 404 is an ordinary HTTP error here, unlike in the campaign list, where it has a kind
        // of its own.
        QTest::newRow("404") << "404|{}" << int(CampaignRecordsReply::Kind::HttpError) << 0;
        // The body is a valid empty list, yet the status decides first, so this is not read as a
        // campaign without records.
        QTest::newRow("500") << "500|[]" << int(CampaignRecordsReply::Kind::HttpError) << 0;
        QTest::newRow("object") << "200|{}" << int(CampaignRecordsReply::Kind::Failed) << 0;
        QTest::newRow("not JSON") << "html" << int(CampaignRecordsReply::Kind::Failed) << 0;
        QTest::newRow("dropped") << "dropped" << int(CampaignRecordsReply::Kind::Failed) << 0;
    }

    void recordsReplies() {
        QFETCH(QString, reply);
        QFETCH(int, kind);
        QFETCH(int, count);
        fx.backend.scriptAlways("GET", "/vaccination-records/campaign/*", answer(reply));
        const CampaignRecordsReply r =
            runTask(VaccinationCampaignApi::listRecords(QStringLiteral("c1")));
        QCOMPARE(int(r.kind), kind);
        QCOMPARE(r.records.size(), count);
    }

    // A list longer than the bound is not read, on either resource, and the reason is the
    // bound: the backend answered, it was no failure to connect.
    void listsStopAtTheirBound() {
        // Just 1,024 bytes over the limit, so the test fails if the bound is raised by more than
        // that or not applied.
        const std::size_t over = std::size_t(VaccinationCampaignApi::maxListReplyBytes) + 1024;
        fx.backend.scriptAlways("GET", "/vaccination-campaigns/", Behaviour::huge(over));
        fx.backend.scriptAlways("GET", "/vaccination-records/campaign/*", Behaviour::huge(over));
        const CampaignListReply list = runTask(VaccinationCampaignApi::listCampaigns());
        QCOMPARE(kindOf(list), QStringLiteral("failed"));
        // Both flags matter: a dropped connection is also "failed", and these tell a reply that
        // came but was too long from no reply.
        QVERIFY(list.answered && list.tooLarge);
        QCOMPARE(list.error, QStringLiteral("La respuesta del servidor supera el límite de 10 MB"));
        QVERIFY(list.campaigns.isEmpty());
        // Nothing read, nothing kept.
        QVERIFY(!VaccinationCampaignApi::keptCampaigns());
        const CampaignRecordsReply records =
            runTask(VaccinationCampaignApi::listRecords(QStringLiteral("c1")));
        QCOMPARE(int(records.kind), int(CampaignRecordsReply::Kind::Failed));
        QVERIFY(records.answered);
        QCOMPARE(records.error,
                 QStringLiteral("La respuesta del servidor supera el límite de 10 MB"));
    }

    // A list of 2,000 campaigns is read whole, but this computer keeps a bounded part of it:
    // the active ones first, in list order, none too large for what is left, and how many the
    // read listed.
    void theKeptListIsBounded() {
        auto& vaccination = fx.backend.api().vaccination();
        for (int i = 0; i < 2000; ++i) {
            OJson c = OJson::object();
            c["id"] = "c" + std::to_string(i);
            c["nombre"] = "Campaña " + std::to_string(i);
            c["vacunas"] = OJson::array({"COVID-19"});
            c["activa"] = i % 10 == 9; // 200 active: c9, c19, ...
            if (i == 19) // an active one too large to keep
                c["descripcion"] = std::string(70 * 1024, 'x');
            vaccination.seedCampaign(c);
        }
        const CampaignListReply reply = runTask(VaccinationCampaignApi::listCampaigns());
        QCOMPARE(kindOf(reply), QStringLiteral("loaded"));
        QCOMPARE(reply.campaigns.size(), 2000);
        // The kept copy is waited for, not assumed to exist as soon as the reply is back.
        QVERIFY(waitUntil([] { return VaccinationCampaignApi::keptCampaigns().has_value(); }));
        const std::optional<KeptCampaigns> kept = VaccinationCampaignApi::keptCampaigns();
        // The total is the length of the list that was read, not the number of campaigns kept, so
        // the two may differ.
        QCOMPARE(kept->total, 2000);
        QVERIFY(kept->campaigns.size() <= VaccinationCampaignApi::keptCampaignsMax);
        qsizetype bytes = 0;
        QStringList ids;
        int active = 0;
        for (const CampanaData& c : kept->campaigns) {
            bytes += Json::dumpBytes(c).size();
            ids << qs(c.at("id").get<std::string>());
            active += VaccinationCampaignApi::isActive(c) ? 1 : 0;
        }
        QVERIFY(bytes <= VaccinationCampaignApi::keptCampaignsMaxBytes);
        // Every active one that fits is there before any closed one.
        QCOMPARE(active, 199);
        QVERIFY(!ids.contains(QStringLiteral("c19")));
        // Active campaigns are chosen first, but the kept list stays in the order of the original.
        // c0 is closed and still comes first, which also shows that room was left for closed ones.
        QCOMPARE(ids.first(), QStringLiteral("c0"));
        // indexOf gives -1 for a missing id, which would pass this comparison by itself. The count
        // of 199 rules that out: 200 active less c19 means that c9 and c29 are both there.
        QVERIFY(ids.indexOf(QStringLiteral("c9")) < ids.indexOf(QStringLiteral("c29")));
        const std::optional<QString> stored =
            Preferences::instance().getString(VaccinationCampaignApi::keptCampaignsKey);
        // Measured in UTF-8 because the limit is in bytes and the ñ of "Campaña" takes two. The
        // stored text holds more than the campaigns themselves, hence the factor of two.
        QVERIFY(stored &&
                stored->toUtf8().size() < 2 * VaccinationCampaignApi::keptCampaignsMaxBytes);
    }

    void recordPost() {
        const CampaignSelection unnamed{QStringLiteral("c1"), std::nullopt};
        const RegistroVacunacionData record = VaccinationCampaignApi::record(
            unnamed, QStringLiteral("2021001"), QString(), QStringLiteral("COVID-19"), 2,
            QString(), QString(), QString(), QStringLiteral("2026-03-10T09:00:00.000"));
        QVERIFY(recordStored(record));
        const auto sent = fx.requests();
        QCOMPARE(sent.size(), std::size_t(1));
        checkJsonPost(sent[0], "/vaccination-records/");
        // A campaign without a name and the empty fields are sent as "", not left out, and the
        // dose is a number.
        QCOMPARE(qs(sent[0].body),
                 QStringLiteral(R"({"campanaId":"c1","campanaNombre":"","matricula":"2021001",)"
                                R"("nombreEstudiante":"","vacuna":"COVID-19","dosis":2,"lote":"",)"
                                R"("aplicadoPor":"","observaciones":"",)"
                                R"("fechaAplicacion":"2026-03-10T09:00:00.000"})"));

        const RegistroVacunacionData copy = VaccinationCampaignApi::localCopy(record, 1234);
        QCOMPARE(keysOf(copy).first(), QStringLiteral("id"));
        QCOMPARE(keysOf(copy).mid(1), keysOf(record));
        QVERIFY(QRegularExpression(QStringLiteral("^1234_\\d+$"))
                    .match(qs(copy.at("id").get<std::string>()))
                    .hasMatch());
        // The same vaccine gives the same id in every run.
        QCOMPARE(copy.at("id"), VaccinationCampaignApi::localCopy(record, 1234).at("id"));
        // Made in one pass, the copy is the same.
        QCOMPARE(VaccinationCampaignApi::localRecord(
                     1234, unnamed, QStringLiteral("2021001"), QString(),
                     QStringLiteral("COVID-19"), 2, QString(), QString(), QString(),
                     QStringLiteral("2026-03-10T09:00:00.000")),
                 copy);

        fx.backend.scriptAlways("POST", "/vaccination-records/", Behaviour::dropped());
        QVERIFY(!recordStored(record));
    }

    // --- time-outs: 10 s for the list, creation and record post; 30 s for the records list

    void timeOuts_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("seconds");
        QTest::newRow("list") << "list" << 10;
        QTest::newRow("create") << "create" << 10;
        QTest::newRow("record post") << "post" << 10;
        QTest::newRow("records") << "records" << 30;
    }

    void timeOuts() {
        QFETCH(QString, op);
        QFETCH(int, seconds);
        // The pattern covers the campaign and the record paths with any method, so one script
        // holds back all four operations.
        fx.backend.scriptAlways("*", "/vaccination-*", Behaviour::hung());
        // Four slots, one for each reply type; a row fills just the one that belongs to its
        // operation.
        auto listed = std::make_shared<std::optional<CampaignListReply>>();
        auto created = std::make_shared<std::optional<CampaignCreateReply>>();
        auto records = std::make_shared<std::optional<CampaignRecordsReply>>();
        auto posted = std::make_shared<std::optional<CampaignRecordPost>>();
        // This lambda is not a coroutine itself: it picks a call and returns the task that into()
        // made. Its captured references are therefore used only while it runs, and into() has its
        // own copies by then.
        QCoro::Task<> running = [&]() -> QCoro::Task<> {
            if (op == QLatin1String("list"))
                return into(VaccinationCampaignApi::listCampaigns(), listed);
            if (op == QLatin1String("create"))
                return into(VaccinationCampaignApi::createCampaign(OJson::object()), created);
            if (op == QLatin1String("records"))
                return into(VaccinationCampaignApi::listRecords(QStringLiteral("c")), records);
            return into(VaccinationCampaignApi::sendRecord(OJson::object()), posted);
        }();
        const auto done = [&] {
            return listed->has_value() || created->has_value() || records->has_value() ||
                   posted->has_value();
        };
        // The clock may move only once the backend holds the request. Moved earlier, the time
        // could pass before the request's own limit began to count.
        QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
        Fixture::settle();
        // Stops one millisecond short: for 10 seconds the clock moves 9,999 ms and the call must
        // still be waiting, then the last millisecond must end it. The two steps together fix the
        // limit exactly.
        fx.clock.advance(std::chrono::seconds(seconds) - 1ms);
        Fixture::settle();
        QVERIFY2(!done(), "gave up before its time-out");
        fx.clock.advance(1ms);
        QVERIFY(waitUntil(done));
        // The first star opens the shared pointer and the second the optional. A time-out is
        // reported with the same kind as a dropped connection.
        if (op == QLatin1String("list"))
            QCOMPARE(kindOf(**listed), QStringLiteral("failed"));
        else if (op == QLatin1String("create"))
            QCOMPARE(kindOf(**created), QStringLiteral("offline"));
        else if (op == QLatin1String("records"))
            QCOMPARE(int((*records)->kind), int(CampaignRecordsReply::Kind::Failed));
        else
            QCOMPARE((*posted)->kind, CampaignRecordPost::Kind::Failed);
    }

    // --- reading campaigns

    void vaccines_data() {
        QTest::addColumn<QString>("campaign");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QString>("line"); // "<none>" when there is none
        QTest::newRow("list") << R"x({"vacunas":["COVID-19","Influenza (Gripe)"]})x"
                              << QStringList{"COVID-19", "Influenza (Gripe)"}
                              << "COVID-19, Influenza (Gripe)";
        QTest::newRow("older single vaccine")
            << R"({"vacuna":"Hepatitis B"})" << QStringList{"Hepatitis B"} << "Hepatitis B";
        // A `vacunas` list is used even when empty, so the older key is not consulted. The line is
        // then an empty text, which is different from no line at all in the last row.
        QTest::newRow("empty list wins over the older key")
            << R"({"vacunas":[],"vacuna":"Hepatitis B"})" << QStringList{} << "";
        QTest::newRow("not a list: the older key")
            << R"({"vacunas":"COVID-19","vacuna":"Varicela"})" << QStringList{"Varicela"}
            << "Varicela";
        QTest::newRow("nothing") << "{}" << QStringList{} << "<none>";
    }

    void vaccines() {
        QFETCH(QString, campaign);
        QFETCH(QStringList, offered);
        QFETCH(QString, line);
        // The parse result is used without a check, so each row must hold valid JSON.
        const OJson c = *Json::parse(campaign);
        QCOMPARE(VaccinationCampaignApi::vaccinesOf(c), offered);
        QCOMPARE(VaccinationCampaignApi::vaccineLine(c).value_or(QStringLiteral("<none>")), line);
    }

    // --- the stand-in's side

    void standinCountsRecordsPerCampaign() {
        auto& vaccination = fx.backend.api().vaccination();
        vaccination.addDemoCampaigns();
        // The name differs from the demo campaign's on purpose or not, it makes no difference: the
        // three records below are counted under the campaign by its id.
        const CampaignSelection first{QStringLiteral("campana_1"), QStringLiteral("n")};
        for (int i = 0; i < 3; ++i)
            QVERIFY(recordStored(VaccinationCampaignApi::record(
                first, QStringLiteral("2021001"), QString(), QStringLiteral("COVID-19"), 1,
                QString(), QString(), QString(), QStringLiteral("2026-03-10T09:00:00.000"))));
        const CampaignListReply reply = runTask(VaccinationCampaignApi::listCampaigns());
        QCOMPARE(reply.campaigns[0].at("totalAplicadas").get<int>(), 3);
        QCOMPARE(reply.campaigns[1].at("totalAplicadas").get<int>(), 0);
        QCOMPARE(runTask(VaccinationCampaignApi::listRecords(first.id)).records.size(), 3);
        // A record without campaign or matrícula is refused.
        QVERIFY(!recordStored(OJson{{"matricula", "1"}}));
        // A campaign without a name is refused, and the refusal keeps nothing.
        const CampaignCreateReply refused = runTask(
            VaccinationCampaignApi::createCampaign(OJson{{"descripcion", "sin nombre"}}));
        QCOMPARE(kindOf(refused), QStringLiteral("local 422"));
        QCOMPARE(vaccination.campaigns().size(), std::size_t(2));
    }
};

// Runs the tests with an event loop but no GUI. The .moc file has to be included after it because
// the Q_OBJECT class is declared in this source file, not in a header.
QTEST_GUILESS_MAIN(TestVaccinationCampaignApi)
#include "test_vaccination_campaign_api.moc"
