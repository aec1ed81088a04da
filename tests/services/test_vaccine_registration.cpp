// Registration of the vaccines of one visit (dose upload, else a pending row, then the
// campaign record and the pause) and the upload of the pending doses under the shared guard,
// against the stand-in backend and a real SQLite file.

#include "../data/api_test_fixture.h"
#include "data/auth_service.h"
#include "data/db.h"
#include "data/sync_guard.h"
#include "services/vaccine_registration.h"
#include "utils/vaccination_pdf_generator.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace apitest;
using testsupport::runTask;
using testsupport::waitUntil;

namespace {

const CampaignSelection kCampaign{QStringLiteral("campana_1"),
                                  QStringLiteral("Campaña Influenza Otoño 2026")};
const QString kFecha = QStringLiteral("2026-03-10T00:00:00.000");

VaccineVisit visitOf(QStringList vacunas) {
    VaccineVisit visit;
    visit.campaign = kCampaign;
    visit.matricula = QStringLiteral("2021001");
    visit.dosis = 2;
    visit.fechaAplicacion = kFecha;
    visit.vacunas = std::move(vacunas);
    return visit;
}

QStringList bodyKeys(const RecordedRequest& r) {
    return keysOf(*Json::parse(qs(r.body)));
}

} // namespace

class TestVaccineRegistration : public QObject {
    Q_OBJECT

    Fixture fx;
    std::unique_ptr<QTemporaryDir> dir;
    std::shared_ptr<AppDatabase> db;
    QList<RegistroVacunacionData> recorded;

    QString dbPath() const { return dir->filePath(QStringLiteral("zintra_carnets.sqlite")); }

    // Runs `task` while the fake clock moves (20 ms of its time per 5 ms of real time), so the
    // pauses between vaccines pass.
    template <typename T> T drive(QCoro::Task<T> task) {
        auto out = std::make_shared<std::optional<T>>();
        auto runner = [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o) -> QCoro::Task<> {
            o->emplace(co_await std::move(t));
        }(std::move(task), out);
        QDeadlineTimer deadline(std::chrono::seconds(60));
        while (!out->has_value() && !deadline.hasExpired()) {
            fx.clock.advance(std::chrono::milliseconds(20));
            QTest::qWait(5);
        }
        if (!out->has_value())
            throw std::runtime_error("the task did not finish");
        return std::move(**out);
    }

    VisitOutcome registerVisit(VaccineVisit visit) {
        return drive(VaccineRegistration::registerVisit(
            db, std::move(visit),
            [this](const RegistroVacunacionData& r) { recorded.append(r); }));
    }

    QList<VacunacionesPendiente> pending() { return runTask(db->getPendingVacunaciones()); }

    void addPending(const QString& vacuna) {
        runTask(db->into(db->vacunacionesPendientes)
                    .insert(VacunacionesPendientesCompanion{
                        .matricula = QStringLiteral("2021001"),
                        .nombreEstudiante = QString(),
                        .campana = QStringLiteral("Campaña"),
                        .vacuna = vacuna,
                        .dosis = qint64(1),
                        .lote = QString(),
                        .aplicadoPor = QString(),
                        .fechaAplicacion = kFecha,
                        .observaciones = QString(),
                        .createdAt = fx.clock.now(),
                        .synced = false}));
    }

private slots:
    void initTestCase() { fx.startCase(); }
    void cleanupTestCase() { fx.endCase(); }
    void init() {
        fx.startTest();
        dir = std::make_unique<QTemporaryDir>();
        db = VaccineRegistration::share(std::make_unique<AppDatabase>(dbPath()));
        recorded.clear();
    }
    void cleanup() {
        std::weak_ptr<AppDatabase> watch = db;
        db.reset();
        QVERIFY(watch.expired());
        Fixture::settle();
        fx.endTest();
        dir.reset();
    }

    void bothAccepted() {
        const VisitOutcome outcome =
            registerVisit(visitOf({QStringLiteral("COVID-19"), QStringLiteral("Hepatitis B")}));
        QCOMPARE(outcome.uploaded, 2);
        QCOMPARE(outcome.local, 0);
        QVERIFY(outcome.notStored.isEmpty());
        QVERIFY(pending().isEmpty());

        // Dose, record, dose, record: each vaccine is finished before the next starts.
        QStringList lines;
        for (const RecordedRequest& r : fx.requests())
            lines << qs(r.method + " " + r.target);
        QCOMPARE(lines, (QStringList{"POST /carnet/2021001/vacunacion", "POST /vaccination-records/",
                                     "POST /carnet/2021001/vacunacion",
                                     "POST /vaccination-records/"}));
        const auto doses = fx.requests("POST", "/carnet/*");
        QCOMPARE(bodyKeys(doses[0]),
                 (QStringList{"id", "matricula", "nombreEstudiante", "campana", "vacuna", "dosis",
                              "lote", "aplicadoPor", "fechaAplicacion", "observaciones",
                              "timestamp"}));
        const OJson dose = *Json::parse(qs(doses[1].body));
        QCOMPARE(qs(dose.at("campana").get<std::string>()), *kCampaign.nombre);
        QCOMPARE(qs(dose.at("vacuna").get<std::string>()), QStringLiteral("Hepatitis B"));
        QCOMPARE(dose.at("dosis"), OJson(2));
        QCOMPARE(qs(dose.at("lote").get<std::string>()), QString());
        QCOMPARE(qs(dose.at("fechaAplicacion").get<std::string>()), kFecha);
        QCOMPARE(qs(*doses[0].header("Authorization")), "Bearer " + fx.realToken);

        const auto records = fx.requests("POST", "/vaccination-records/");
        // Under the dose's own id: the campaign keeps one record of it however often it goes.
        QCOMPARE(bodyKeys(records[0]),
                 (QStringList{"id", "campanaId", "campanaNombre", "matricula", "nombreEstudiante",
                              "vacuna", "dosis", "lote", "aplicadoPor", "observaciones",
                              "fechaAplicacion"}));
        QCOMPARE(Json::parse(qs(records[1].body))->at("id"), dose.at("id"));
        QCOMPARE(recorded.size(), 2);
        QCOMPARE(keysOf(recorded[0]).first(), QStringLiteral("id"));
        QCOMPARE(qs(recorded[1].at("vacuna").get<std::string>()), QStringLiteral("Hepatitis B"));
        QCOMPARE(fx.backend.api().vacunaciones("2021001").size(), std::size_t(2));
        QVERIFY(fx.console.contains(QStringLiteral("💉 Guardando COVID-19 para 2021001")));
        QVERIFY(fx.console.contains(QStringLiteral("✅ Hepatitis B guardada en expediente (nube)")));
    }

    void refusedDosesBecomePendingRows_data() {
        QTest::addColumn<bool>("withToken");
        QTest::newRow("dose endpoint refusing") << true;
        QTest::newRow("no stored token: no dose request") << false;
    }

    void refusedDosesBecomePendingRows() {
        QFETCH(bool, withToken);
        if (withToken)
            fx.backend.scriptAlways("POST", "/carnet/*", Behaviour::respond(500, "{}"));
        else
            fx.setToken(std::nullopt);
        VaccineVisit visit =
            visitOf({QStringLiteral("COVID-19"), QStringLiteral("Varicela"),
                     QStringLiteral("Hepatitis A")});
        visit.campaign.nombre.reset(); // a campaign without a name
        const VisitOutcome outcome = registerVisit(visit);
        QCOMPARE(outcome.uploaded, 0);
        QCOMPARE(outcome.local, 3);
        QCOMPARE(fx.requests("POST", "/carnet/*").size(), std::size_t(withToken ? 3 : 0));

        const QList<VacunacionesPendiente> rows = pending();
        QCOMPARE(rows.size(), 3);
        for (const VacunacionesPendiente& row : rows) {
            QCOMPARE(row.campana, QStringLiteral("Campana"));
            QCOMPARE(row.fechaAplicacion, kFecha);
            QCOMPARE(row.dosis, qint64(2));
            QCOMPARE(row.nombreEstudiante, std::optional<QString>(QString()));
            QCOMPARE(row.lote, std::optional<QString>(QString()));
            QCOMPARE(row.aplicadoPor, std::optional<QString>(QString()));
            QCOMPARE(row.observaciones, std::optional<QString>(QString()));
            QVERIFY(!row.synced);
        }
        QCOMPARE(rows[1].vacuna, QStringLiteral("Varicela"));

        // As stored in the file: empty texts (not NULL), one application date, integer
        // creation times.
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                         QStringLiteral("raw"));
            raw.setDatabaseName(dbPath());
            QVERIFY(raw.open());
            QSqlQuery q(raw);
            QVERIFY(q.exec(QStringLiteral(
                "SELECT COUNT(*), COUNT(DISTINCT fecha_aplicacion), "
                "SUM(typeof(created_at) = 'integer'), SUM(nombre_estudiante = ''), "
                "SUM(lote = ''), SUM(aplicado_por = ''), SUM(observaciones = '') "
                "FROM vacunaciones_pendientes")));
            QVERIFY(q.next());
            for (int column : {0, 2, 3, 4, 5, 6})
                QCOMPARE(q.value(column).toInt(), 3);
            QCOMPARE(q.value(1).toInt(), 1);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));

        // The records still go to the campaign, named "" for the unnamed campaign.
        const auto records = fx.requests("POST", "/vaccination-records/");
        QCOMPARE(records.size(), std::size_t(3));
        QCOMPARE(Json::parse(qs(records[0].body))->at("campanaNombre"), OJson(""));
        QCOMPARE(recorded.size(), 3);
        QVERIFY(fx.console.contains(
            QStringLiteral("💾 Varicela guardada en SQLite para sincronización posterior")));
    }

    void oneAcceptedOneRefused() {
        fx.backend.script("POST", "/carnet/*", Behaviour::respond(422, "{}"), 1);
        const VisitOutcome outcome =
            registerVisit(visitOf({QStringLiteral("Meningococo"), QStringLiteral("Neumococo")}));
        QCOMPARE(outcome.local, 1);
        QCOMPARE(outcome.uploaded, 1);
        QCOMPARE(pending().size(), 1);
        QCOMPARE(pending().first().vacuna, QStringLiteral("Meningococo"));
    }

    // A dose whose campaign record cannot go stays pending, so the record goes later (and the
    // dose again, under the same id); a backend that keeps no campaign records takes the dose.
    void aRecordThatCannotGoKeepsTheDosePending_data() {
        QTest::addColumn<int>("status"); // 0: the connection drops
        QTest::addColumn<int>("uploaded");
        QTest::newRow("records cannot be posted") << 0 << 0;
        QTest::newRow("server error") << 500 << 0;
        QTest::newRow("no campaign records on this backend") << 404 << 1;
    }
    void aRecordThatCannotGoKeepsTheDosePending() {
        QFETCH(int, status);
        QFETCH(int, uploaded);
        fx.backend.scriptAlways("POST", "/vaccination-records/",
                                status ? Behaviour::respond(status, "{}") : Behaviour::dropped());
        const VisitOutcome outcome = registerVisit(visitOf({QStringLiteral("COVID-19")}));
        QCOMPARE(outcome.uploaded, uploaded);
        QCOMPARE(outcome.local, 1 - uploaded);
        QCOMPARE(pending().size(), 1 - uploaded);
        QCOMPARE(recorded.size(), 1); // the screen lists it either way
        if (uploaded == 0)
            QVERIFY2(outcome.reason.startsWith(QStringLiteral("Registro de la campaña: ")),
                     qPrintable(outcome.reason));
    }

    // A visit is stored whole or not at all: a pending row that cannot be written keeps none
    // of the visit's doses (the first already written is undone), lists every vaccine as not
    // stored, and sends nothing. The next visit is stored as usual.
    void failedInsertStoresNoneOfTheVisit_data() {
        QTest::addColumn<int>("failing"); // which dose's insert fails
        QTest::newRow("the first dose") << 1;
        QTest::newRow("the second dose") << 2;
        QTest::newRow("the last dose") << 3;
    }
    void failedInsertStoresNoneOfTheVisit() {
        QFETCH(int, failing);
        fx.backend.scriptAlways("POST", "/carnet/*", Behaviour::respond(503, "{}"));
        runTask(db->getPendingVacunaciones()); // opens the file
        db->failNext(DbStatement::Insert, db->vacunacionesPendientes, failing);
        const QStringList vacunas{QStringLiteral("COVID-19"), QStringLiteral("Varicela"),
                                  QStringLiteral("Antirrábica")};
        const VisitOutcome outcome = registerVisit(visitOf(vacunas));
        db->clearFaults();
        QCOMPARE(outcome.local, 0);
        QCOMPARE(outcome.uploaded, 0);
        QCOMPARE(outcome.notStored, vacunas);
        QVERIFY(!outcome.error.isEmpty());
        QCOMPARE(runTask(db->select(db->vacunacionesPendientes).get()).size(), 0);
        // A dose kept nowhere is not sent and gets no campaign record.
        QCOMPARE(fx.requests("POST", "/carnet/*").size(), std::size_t(0));
        QCOMPARE(fx.requests("POST", "/vaccination-records/").size(), std::size_t(0));
        QVERIFY(recorded.isEmpty());

        QCOMPARE(registerVisit(visitOf(vacunas)).local, 3);
        QCOMPARE(pending().size(), 3);
    }

    // A database that cannot be opened stores none of the visit's doses: each is listed as
    // not stored, with the reason, and nothing is sent or listed for it.
    void unopenedDatabaseStoresNoDose() {
        QFile blocker(dir->filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        db = VaccineRegistration::share(std::make_unique<AppDatabase>(
            dir->filePath(QStringLiteral("blocker/zintra_carnets.sqlite"))));
        const VisitOutcome outcome =
            registerVisit(visitOf({QStringLiteral("COVID-19"), QStringLiteral("Varicela")}));
        QCOMPARE(outcome.notStored, (QStringList{"COVID-19", "Varicela"}));
        QVERIFY(!outcome.error.isEmpty());
        QCOMPARE(outcome.uploaded + outcome.local, 0);
        QCOMPARE(fx.requests("POST", "/carnet/*").size(), std::size_t(0));
        QCOMPARE(fx.requests("POST", "/vaccination-records/").size(), std::size_t(0));
        QVERIFY(recorded.isEmpty());
    }

    // The read that follows a dose's insert (its upload's first read, in the same turn of the
    // worker) failing leaves the dose stored, counted as stored, and it is still sent: its
    // upload reads it again the usual way.
    void aFailedReadAfterTheInsertStillSendsTheDose() {
        runTask(db->getPendingVacunaciones()); // opens the file
        db->failNext(DbStatement::Select, db->vacunacionesPendientes, 1);
        const VisitOutcome outcome = registerVisit(visitOf({QStringLiteral("COVID-19")}));
        db->clearFaults();
        QVERIFY(outcome.notStored.isEmpty());
        QCOMPARE(outcome.uploaded, 1);
        QVERIFY(pending().isEmpty());
        QCOMPARE(fx.requests("POST", "/carnet/*").size(), std::size_t(1));
        QCOMPARE(fx.backend.api().vacunaciones("2021001").size(), std::size_t(1));
    }

    void pauseOf100msBetweenVaccines() {
        auto done = std::make_shared<bool>(false);
        auto runner = [](std::shared_ptr<AppDatabase> d, std::shared_ptr<bool> flag,
                         QList<RegistroVacunacionData>* sink) -> QCoro::Task<> {
            // Named first: g++ 12 destroys the captures of a lambda temporary inside co_await twice.
            VaccineRegistration::RecordSink append = [sink](const RegistroVacunacionData& r) {
                sink->append(r);
            };
            VaccineVisit visit = visitOf({QStringLiteral("COVID-19"), QStringLiteral("Varicela")});
            co_await VaccineRegistration::registerVisit(d, std::move(visit), append);
            *flag = true;
        }(db, done, &recorded);
        QVERIFY(waitUntil([&] { return recorded.size() == 1; }));
        Fixture::settle();
        QCOMPARE(fx.requests("POST", "/carnet/*").size(), std::size_t(1));
        fx.clock.advance(std::chrono::milliseconds(99));
        Fixture::settle();
        QCOMPARE(fx.requests("POST", "/carnet/*").size(), std::size_t(1));
        fx.clock.advance(std::chrono::milliseconds(1));
        QVERIFY(waitUntil([&] { return recorded.size() == 2; }));
        QVERIFY(!*done);
        fx.clock.advance(std::chrono::milliseconds(100));
        QVERIFY(waitUntil([&] { return *done; }));
    }

    // A sign-out while the visit runs ends its uploads under that session: the doses after it
    // are stored, pending, and nothing more is sent.
    void signOutStopsTheVisitsUploads() {
        auto out = std::make_shared<std::optional<VisitOutcome>>();
        auto runner = [](std::shared_ptr<AppDatabase> d,
                         std::shared_ptr<std::optional<VisitOutcome>> o,
                         QList<RegistroVacunacionData>* sink) -> QCoro::Task<> {
            VaccineRegistration::RecordSink append = [sink](const RegistroVacunacionData& r) {
                sink->append(r);
            };
            VaccineVisit visit =
                visitOf({QStringLiteral("COVID-19"), QStringLiteral("Varicela"),
                         QStringLiteral("Hepatitis B")});
            o->emplace(co_await VaccineRegistration::registerVisit(d, std::move(visit), append));
        }(db, out, &recorded);
        QVERIFY(waitUntil([&] { return recorded.size() == 1; }));
        runTask(AuthService::logout());
        QVERIFY(waitUntil([&] {
            fx.clock.advance(std::chrono::milliseconds(20)); // the pauses between vaccines
            return out->has_value();
        }));
        const VisitOutcome& outcome = **out;
        QCOMPARE(outcome.uploaded, 1);
        QCOMPARE(outcome.local, 2);
        QVERIFY2(outcome.reason.contains(QStringLiteral("Se cerró la sesión")),
                 qPrintable(outcome.reason));
        QCOMPARE(fx.requests("POST", "/carnet/*").size(), std::size_t(1));
        QCOMPARE(fx.requests("POST", "/vaccination-records/").size(), std::size_t(1));
        QStringList left;
        for (const VacunacionesPendiente& dose : pending())
            left << dose.vacuna;
        QCOMPARE(left, (QStringList{"Varicela", "Hepatitis B"}));
        QCOMPARE(recorded.size(), 3); // the screen lists every dose of the visit
    }

    // The caller may drop its reference while the visit runs: the database stays open for the
    // task and is closed after it.
    void databaseOutlivesItsOwner() {
        fx.backend.scriptAlways("POST", "/carnet/*", Behaviour::respond(500, "{}"));
        auto done = std::make_shared<bool>(false);
        auto runner = [](std::shared_ptr<AppDatabase> d, std::shared_ptr<bool> flag)
            -> QCoro::Task<> {
            VaccineVisit visit = visitOf({QStringLiteral("COVID-19"), QStringLiteral("Varicela")});
            co_await VaccineRegistration::registerVisit(std::move(d), std::move(visit), {});
            *flag = true;
        }(db, done);
        std::weak_ptr<AppDatabase> watch = db;
        db.reset();
        QVERIFY(!watch.expired());
        QVERIFY(screenlessDrive([&] { return *done; }));
        QVERIFY(waitUntil([&] { return watch.expired(); }));
        Fixture::settle();
        AppDatabase reader(dbPath());
        QCOMPARE(runTask(reader.getPendingVacunaciones()).size(), 2);
        runTask(reader.close());
        db = VaccineRegistration::share(std::make_unique<AppDatabase>(dbPath()));
    }

    // --- One dose, one id: on every computer, on every attempt, for both of its records

    // Two computers, each numbering its rows from 1, register a dose each: both doses and
    // both campaign records are at the backend, each once, under ids of their own.
    void twoComputersKeepTheirDosesApart() {
        QTemporaryDir otherComputer;
        auto other = VaccineRegistration::share(std::make_unique<AppDatabase>(
            otherComputer.filePath(QStringLiteral("zintra_carnets.sqlite"))));
        QCOMPARE(registerVisit(visitOf({QStringLiteral("COVID-19")})).uploaded, 1);
        VaccineVisit second = visitOf({QStringLiteral("COVID-19")});
        second.matricula = QStringLiteral("2021002");
        QCOMPARE(drive(VaccineRegistration::registerVisit(other, second, {})).uploaded, 1);

        const auto first = fx.backend.api().vacunaciones("2021001");
        const auto seconds = fx.backend.api().vacunaciones("2021002");
        QCOMPARE(first.size(), std::size_t(1));
        QCOMPARE(seconds.size(), std::size_t(1));
        const QList<VacunacionesPendiente> mine =
            runTask(db->select(db->vacunacionesPendientes).get());
        QCOMPARE(mine.size(), 1);
        QCOMPARE(mine[0].id, 1);
        QVERIFY(mine[0].synced);
        QCOMPARE(qs(first[0]["id"].get<std::string>()), *mine[0].uploadId);
        QVERIFY(mine[0].uploadId->startsWith(QStringLiteral("vacuna_2021001_")));
        QVERIFY(
            qs(seconds[0]["id"].get<std::string>()).startsWith(QStringLiteral("vacuna_2021002_")));
        const auto records = fx.backend.api().vaccination().records();
        QCOMPARE(records.size(), std::size_t(2));
        QCOMPARE(records[0]["id"], first[0]["id"]);
        QCOMPARE(records[1]["id"], seconds[0]["id"]);
    }

    // The first attempt reaches the backend but its answer never comes back: the dose stays
    // pending and its later upload sends it under the same id; the backend keeps one dose and
    // one campaign record.
    void lostAnswerLeavesOneDose() {
        fx.backend.scriptOnce("POST", "/carnet/*", Behaviour::hung());
        auto result = std::make_shared<std::optional<VisitOutcome>>();
        auto runner = [](std::shared_ptr<AppDatabase> d,
                         std::shared_ptr<std::optional<VisitOutcome>> out) -> QCoro::Task<> {
            VaccineVisit visit = visitOf({QStringLiteral("Hepatitis B")});
            out->emplace(co_await VaccineRegistration::registerVisit(d, std::move(visit), {}));
        }(db, result);
        QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
        Fixture::settle();
        fx.clock.advance(std::chrono::seconds(61));
        QVERIFY(screenlessDrive([&] { return result->has_value(); }));
        QCOMPARE((*result)->local, 1);
        QCOMPARE((*result)->reason, QStringLiteral("El servidor no respondió a tiempo"));
        fx.backend.releaseHung(); // the backend takes the first attempt after all
        QVERIFY(waitUntil([&] { return fx.backend.api().vacunaciones("2021001").size() == 1; }));

        const PendingUploadOutcome upload = runTask(VaccineRegistration::uploadPending(db));
        QCOMPARE(upload.uploaded, 1);
        const auto posts = fx.requests("POST", "/carnet/*");
        QCOMPARE(posts.size(), std::size_t(2));
        QCOMPARE(Json::parse(qs(posts[0].body))->dump(), Json::parse(qs(posts[1].body))->dump());
        QCOMPARE(fx.backend.api().vacunaciones("2021001").size(), std::size_t(1));
        // The record the campaign took at the registration is not sent again with the dose.
        QCOMPARE(fx.requests("POST", "/vaccination-records/").size(), std::size_t(1));
        QCOMPARE(fx.backend.api().vaccination().records().size(), std::size_t(1));
    }

    // A dose given while the backend is stopped reaches, once it is back, the student's
    // file and its campaign: the campaign's list and its report count it once.
    void offlineDoseReachesItsCampaign() {
        const int port = fx.backend.port();
        fx.backend.stop();
        const VisitOutcome registered = registerVisit(visitOf({QStringLiteral("Hepatitis B")}));
        QCOMPARE(registered.local, 1);
        QCOMPARE(registered.reason, QStringLiteral("No se pudo conectar con el servidor"));
        QCOMPARE(pending().size(), 1);
        QCOMPARE(*pending()[0].campanaId, kCampaign.id);
        QCOMPARE(*pending()[0].campanaNombre, *kCampaign.nombre);
        fx.backend.start(port);

        const PendingUploadOutcome upload = runTask(VaccineRegistration::uploadPending(db));
        QCOMPARE(upload.uploaded, 1);
        QCOMPARE(pending().size(), 0);
        const auto doses = fx.backend.api().vacunaciones("2021001");
        QCOMPARE(doses.size(), std::size_t(1));
        const CampaignRecordsReply list =
            runTask(VaccinationCampaignApi::listRecords(kCampaign.id));
        QCOMPARE(int(list.kind), int(CampaignRecordsReply::Kind::Loaded));
        QCOMPARE(list.records.size(), 1);
        QCOMPARE(list.records[0]["id"], doses[0]["id"]);
        QCOMPARE(qs(list.records[0]["vacuna"].get<std::string>()), QStringLiteral("Hepatitis B"));
        QCOMPARE(qs(list.records[0]["campanaNombre"].get<std::string>()), *kCampaign.nombre);
        QCOMPARE(VaccinationPdfGenerator::summarize(list.records).total, 1);
        QCOMPARE(VaccinationPdfGenerator::summarize(list.records).students, 1);
    }

    // A pending dose answered 401 renews the session once, as a card does, and goes; one
    // that still cannot go says why.
    void pendingDoseRenewsAnExpiredSession_data() {
        QTest::addColumn<bool>("renewal");
        QTest::addColumn<int>("uploaded");
        QTest::addColumn<QString>("reason");
        QTest::newRow("renewed") << true << 1 << QString();
        QTest::newRow("cannot renew")
            << false << 0 << QStringLiteral("Sesión expirada: inicia sesión de nuevo");
    }
    void pendingDoseRenewsAnExpiredSession() {
        QFETCH(bool, renewal);
        QFETCH(int, uploaded);
        QFETCH(QString, reason);
        const int port = fx.backend.port();
        fx.backend.stop();
        registerVisit(visitOf({QStringLiteral("COVID-19")}));
        fx.backend.start(port);
        if (renewal)
            fx.allowRenewal();
        fx.backend.api().revokeAllTokens();
        const PendingUploadOutcome upload = runTask(VaccineRegistration::uploadPending(db));
        QCOMPARE(upload.uploaded, uploaded);
        QCOMPARE(upload.stillPending, 1 - uploaded);
        QCOMPARE(upload.reason, reason);
        QCOMPARE(fx.requests("POST", "/auth/login").size(), std::size_t(renewal ? 1 : 0));
        QCOMPARE(fx.backend.api().vacunaciones("2021001").size(), std::size_t(uploaded));
        QCOMPARE(fx.backend.api().vaccination().records().size(), std::size_t(uploaded));
    }

    // --- how far a dose went: the student's file once, its campaign record once

    // The backend refuses the campaign record (a 4xx other than 401): the dose the student's
    // file took is never posted there again, the record is kept with its refusal and not sent
    // again, the dose leaves the queue, and the nurse is told what to do. Whether the refusal
    // came at the registration, with the file refusing the dose first, or from a dose kept by
    // an earlier version.
    void refusedRecordIsKeptAndNotSentAgain_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("registration, 422") << "registration" << 422;
        QTest::newRow("registration, 400") << "registration" << 400;
        QTest::newRow("file refused first, then the upload") << "file refused" << 422;
        QTest::newRow("a dose kept pending, uploaded twice") << "pending" << 409;
    }
    void refusedRecordIsKeptAndNotSentAgain() {
        QFETCH(QString, path);
        QFETCH(int, status);
        fx.backend.scriptAlways("POST", "/vaccination-records/",
                                Behaviour::respond(status, R"({"detail":"Campaña desconocida"})"));
        const QString refusal = QStringLiteral("El servidor respondió %1").arg(status);
        DoseUploadNotes told;
        if (path == QLatin1String("pending")) {
            VaccineVisit visit = visitOf({QStringLiteral("COVID-19")});
            const int port = fx.backend.port();
            fx.backend.stop();
            QCOMPARE(registerVisit(visit).local, 1);
            fx.backend.start(port);
        } else {
            if (path == QLatin1String("file refused"))
                fx.backend.scriptOnce("POST", "/carnet/*", Behaviour::respond(503, "{}"));
            const VisitOutcome outcome = registerVisit(visitOf({QStringLiteral("COVID-19")}));
            const bool fileTook = path == QLatin1String("registration");
            QCOMPARE(outcome.uploaded, fileTook ? 1 : 0);
            QCOMPARE(pending().size(), fileTook ? 0 : 1);
            told = outcome.notes;
        }
        if (!pending().isEmpty()) {
            const PendingUploadOutcome upload = runTask(VaccineRegistration::uploadPending(db));
            QCOMPARE(upload.uploaded, 1);
            QCOMPARE(upload.stillPending, 0);
            told = upload.notes;
        }
        QCOMPARE(told.recordsRefused, 1);
        QCOMPARE(told.refusal, refusal);
        const QString text = VaccineRegistration::notesText(told);
        QVERIFY2(text.contains(refusal) && text.contains(QStringLiteral("no se reenviará")) &&
                     text.contains(QStringLiteral("avisa al administrador")),
                 qPrintable(text));

        // Nothing waits, and another upload sends nothing.
        QVERIFY(pending().isEmpty());
        QCOMPARE(int(runTask(VaccineRegistration::uploadPending(db)).kind),
                 int(PendingUploadOutcome::Kind::NothingPending));
        QCOMPARE(fx.backend.api().vacunaciones("2021001").size(), std::size_t(1));
        const std::size_t filePosts = fx.requests("POST", "/carnet/*").size();
        QCOMPARE(filePosts, std::size_t(path == QLatin1String("file refused") ? 2 : 1));
        QCOMPARE(fx.requests("POST", "/vaccination-records/").size(), std::size_t(1));
        const QList<VacunacionesPendiente> rows =
            runTask(db->select(db->vacunacionesPendientes).get());
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows[0].synced);
        QVERIFY(rows[0].fileAccepted);
        QCOMPARE(rows[0].recordState, qint64(DoseRecordState::Refused));
        QCOMPARE(rows[0].recordRefusal, std::optional<QString>(refusal));
    }

    // A record that could not go (no answer, a server error) goes again with the dose's next
    // upload; the student's file, which took the dose, is not posted to again.
    void aRecordRetriedAloneAfterTheFileTookTheDose_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("server error") << 500;
        QTest::newRow("service unavailable") << 503;
        QTest::newRow("request timed out at the server") << 408;
        QTest::newRow("session to renew") << 401;
        QTest::newRow("too many requests") << 429;
    }
    void aRecordRetriedAloneAfterTheFileTookTheDose() {
        QFETCH(int, status);
        fx.backend.scriptOnce("POST", "/vaccination-records/", Behaviour::respond(status, "{}"));
        QCOMPARE(registerVisit(visitOf({QStringLiteral("Varicela")})).local, 1);
        QCOMPARE(pending().size(), 1);
        QVERIFY(pending()[0].fileAccepted);
        const PendingUploadOutcome upload = runTask(VaccineRegistration::uploadPending(db));
        QCOMPARE(upload.uploaded, 1);
        QVERIFY(upload.notes.isEmpty());
        QCOMPARE(fx.requests("POST", "/carnet/*").size(), std::size_t(1));
        QCOMPARE(fx.requests("POST", "/vaccination-records/").size(), std::size_t(2));
        QCOMPARE(fx.backend.api().vaccination().records().size(), std::size_t(1));
        QCOMPARE(runTask(db->select(db->vacunacionesPendientes).get())[0].recordState,
                 qint64(DoseRecordState::Stored));
    }

    // A campaign made on this computer while the backend could not take it: its doses go to
    // the student's file, no record is sent for a campaign the server never had, the dose
    // leaves the queue, and the nurse is told the campaign exists only here.
    void aCampaignMadeOffline_data() {
        QTest::addColumn<bool>("online");
        QTest::newRow("registered online") << true;
        QTest::newRow("registered offline, uploaded later") << false;
    }
    void aCampaignMadeOffline() {
        QFETCH(bool, online);
        VaccineVisit visit = visitOf({QStringLiteral("COVID-19"), QStringLiteral("Varicela")});
        visit.campaign = CampaignSelection{QStringLiteral("1773129600123"),
                                           QStringLiteral("Brigada sin red")};
        visit.campaignOnlyHere = true;
        DoseUploadNotes told;
        if (online) {
            const VisitOutcome outcome = registerVisit(visit);
            QCOMPARE(outcome.uploaded, 2);
            told = outcome.notes;
        } else {
            const int port = fx.backend.port();
            fx.backend.stop();
            QCOMPARE(registerVisit(visit).local, 2);
            fx.backend.start(port);
            const PendingUploadOutcome upload = runTask(VaccineRegistration::uploadPending(db));
            QCOMPARE(upload.uploaded, 2);
            told = upload.notes;
        }
        QVERIFY(pending().isEmpty());
        QCOMPARE(told.onlyHere, 2);
        QCOMPARE(told.onlyHereCampaigns, QStringList{QStringLiteral("Brigada sin red")});
        const QString text = VaccineRegistration::notesText(told);
        QVERIFY2(text.contains(QStringLiteral("«Brigada sin red» existe solo en este equipo")),
                 qPrintable(text));
        QCOMPARE(fx.backend.api().vacunaciones("2021001").size(), std::size_t(2));
        QCOMPARE(fx.requests("POST", "/vaccination-records/").size(), std::size_t(0));
        QCOMPARE(int(runTask(VaccineRegistration::uploadPending(db)).kind),
                 int(PendingUploadOutcome::Kind::NothingPending));
        QCOMPARE(fx.requests("POST", "/carnet/*").size(), std::size_t(2));
    }

    // A backend that takes the request and never answers holds the registration no longer
    // than VaccineRegistration::requestWait: then the dose is kept pending, and the rest of the
    // visit is kept pending without being sent, as when offline.
    void aBackendThatNeverAnswers() {
        fx.backend.scriptAlways("POST", "/carnet/*", Behaviour::hung());
        auto result = std::make_shared<std::optional<VisitOutcome>>();
        auto runner = [](std::shared_ptr<AppDatabase> d,
                         std::shared_ptr<std::optional<VisitOutcome>> out) -> QCoro::Task<> {
            VaccineVisit visit = visitOf({QStringLiteral("Hepatitis B"), QStringLiteral("COVID-19"),
                                          QStringLiteral("Varicela")});
            out->emplace(co_await VaccineRegistration::registerVisit(d, std::move(visit), {}));
        }(db, result);
        QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
        Fixture::settle();
        fx.clock.advance(VaccineRegistration::requestWait - std::chrono::milliseconds(1));
        Fixture::settle();
        QVERIFY(!result->has_value());
        fx.clock.advance(std::chrono::milliseconds(1));
        QVERIFY(screenlessDrive([&] { return result->has_value(); }));
        const VisitOutcome& outcome = **result;
        QCOMPARE(outcome.local, 3);
        QCOMPARE(outcome.uploaded, 0);
        QCOMPARE(outcome.reason, QStringLiteral("El servidor no respondió a tiempo"));
        QCOMPARE(pending().size(), 3);
        // Only the first dose was tried; no record went to a backend that does not answer.
        QCOMPARE(fx.requests("POST", "/carnet/*").size(), std::size_t(1));
        QCOMPARE(fx.requests("POST", "/vaccination-records/").size(), std::size_t(0));
        fx.backend.releaseHung();
    }

    // --- uploading the pending doses

    void uploadPending_data() {
        QTest::addColumn<QString>("backend"); // "accept", "refuse", "first only"
        QTest::addColumn<int>("uploaded");
        QTest::addColumn<int>("still");
        QTest::newRow("both accepted") << "accept" << 2 << 0;
        QTest::newRow("backend refusing") << "refuse" << 0 << 2;
        QTest::newRow("one of two") << "first only" << 1 << 1;
    }

    void uploadPending() {
        QFETCH(QString, backend);
        QFETCH(int, uploaded);
        QFETCH(int, still);
        addPending(QStringLiteral("COVID-19"));
        addPending(QStringLiteral("Varicela"));
        if (backend == QLatin1String("refuse"))
            fx.backend.scriptAlways("POST", "/carnet/*", Behaviour::dropped());
        else if (backend == QLatin1String("first only"))
            fx.backend.scriptAlways("POST", "/carnet/*", Behaviour::respond(500, "{}")),
                fx.backend.script("POST", "/carnet/*", Behaviour::normal(), 1);
        const PendingUploadOutcome outcome = runTask(VaccineRegistration::uploadPending(db));
        QCOMPARE(int(outcome.kind), int(PendingUploadOutcome::Kind::Done));
        QCOMPARE(outcome.pendingBefore, 2);
        QCOMPARE(outcome.uploaded, uploaded);
        QCOMPARE(outcome.stillPending, still);
        QCOMPARE(pending().size(), still);
        QVERIFY(fx.console.contains(
            QStringLiteral("🔄 Intentando sincronizar 2 vacunaciones pendientes...")));
        QVERIFY(!SyncGuard::isHeld());
    }

    void uploadPendingNothingBusyFailed() {
        // Nothing pending: no request, no run.
        PendingUploadOutcome outcome = runTask(VaccineRegistration::uploadPending(db));
        QCOMPARE(int(outcome.kind), int(PendingUploadOutcome::Kind::NothingPending));
        QCOMPARE(fx.requests().size(), std::size_t(0));

        // Another run holds the guard: nothing is sent and nothing is counted.
        addPending(QStringLiteral("COVID-19"));
        {
            std::optional<SyncGuard> other = SyncGuard::tryAcquire();
            QVERIFY(other);
            outcome = runTask(VaccineRegistration::uploadPending(db));
            QCOMPARE(int(outcome.kind), int(PendingUploadOutcome::Kind::Busy));
            QCOMPARE(fx.requests().size(), std::size_t(0));
            QCOMPARE(pending().size(), 1);
        }

        // The database cannot be read.
        auto closed = VaccineRegistration::share(std::make_unique<AppDatabase>(dbPath()));
        runTask(closed->close());
        outcome = runTask(VaccineRegistration::uploadPending(closed));
        QCOMPARE(int(outcome.kind), int(PendingUploadOutcome::Kind::Failed));
        QVERIFY(!outcome.error.isEmpty());
        QVERIFY(std::any_of(fx.console.begin(), fx.console.end(), [](const QString& l) {
            return l.startsWith(
                QStringLiteral("⚠️ No se pudieron sincronizar vacunaciones pendientes: "));
        }));
    }

private:
    template <typename Pred> bool screenlessDrive(Pred pred) {
        QDeadlineTimer deadline(std::chrono::seconds(60));
        while (!pred()) {
            if (deadline.hasExpired())
                return false;
            fx.clock.advance(std::chrono::milliseconds(20));
            QTest::qWait(5);
        }
        return true;
    }
};

QTEST_GUILESS_MAIN(TestVaccineRegistration)
#include "test_vaccine_registration.moc"
