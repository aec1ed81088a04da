// The vaccination screen's two bulk paths, each beside the plain loop doing the same work with
// the same durability (every row its own autocommit transaction on the same WAL file, the
// token read from the same secure store once for the run, the same requests), run by run:
//  1. 500 doses registered while the backend is down (250 visits of two vaccines), as the
//     screen registers them: per dose the pending row, the refused upload to the student's
//     file, the refused campaign record and the screen's copy of it. Plain loop: per dose one
//     INSERT through the raw sqlite3 API and the same two refused POSTs.
//  2. Uploading those 500 pending doses to the stand-in backend on loopback, as the screen does
//     (read, upload under the shared guard: per row its claim, its read, the dose to the
//     student's file and to its campaign, a compare-and-set mark; read again). Plain loop: one
//     SELECT, then per row the same two POSTs and UPDATE ... SET synced = 1.
// Both are timed in slices of 25 visits (50 doses) the two sides take turns at, the first
// alternating by round: a commit's sync time varies several-fold from one moment to the next
// on a shared disk, and a side that ran whole on its own could meet a slow moment alone. Each
// slice's doses are kept in files of their own, so the upload is ten uploads of 50 pending
// doses a side, each reading its token once as a run does.
// Goal for each: at least 0.85x the plain loop's rate (the median of the per-round ratios,
// printed with the machine's load).
//
// The fixed 100 ms pause after each registered vaccine is a wait the screen asks for, not work:
// a clock whose short timers fire on the next turn of the event loop stands in for it on our
// side while the work is measured, and the plain loop has none. What the user waits for is
// printed too: our work plus the pauses the screen asked for in the same run (summed as the
// clock was asked for them), against the plain loop's work; it has no goal, the pauses being
// what the screen is meant to do.
//
// The secure store is the platform keyring, as the application's.
//
// Run by hand: scripts/test-session build/bench-state build/bench/bench_vaccination
//   [--rounds N] [--memory-store] [--verbose] [--log]
//   --rounds        paired runs (default 7)
//   --memory-store  the in-memory store instead of the platform keyring
//   --verbose       the figures of every round too

#include "paired_figure.h"
#include "data/db.h"
#include "platform/app_settings.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "services/vaccine_registration.h"
#include "standin_backend.h"
#include "standin_user.h"
#include "support/bench_session.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <vector>

using testsupport::runTask;

namespace {

constexpr int kVisits = 250;
constexpr int kDoses = 2 * kVisits;
constexpr int kSlice = 25; // visits
constexpr int kSlices = (kVisits + kSlice - 1) / kSlice;
constexpr int kSliceDoses = 2 * kSlice;
static_assert(kVisits % kSlice == 0, "every slice holds the same doses");
const QStringList kVaccines{QStringLiteral("Influenza (Gripe)"), QStringLiteral("COVID-19")};
const CampaignSelection kCampaign{QStringLiteral("campana_1"),
                                  QStringLiteral("Campaña Influenza Otoño 2026")};
const QString kFecha = QStringLiteral("2026-03-10T00:00:00.000");

// Real time; a timer of the pause's length or less fires on the next turn of the event loop
// (its length added to `skipped`), longer ones (the time-outs of the requests) keep their
// length.
class NoPauseTimer final : public ClockTimer {
public:
    NoPauseTimer(QObject* parent, std::chrono::milliseconds* skipped)
        : ClockTimer(parent), m_skipped(skipped) {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &ClockTimer::timeout);
    }
    void start(std::chrono::milliseconds ms) override {
        const bool pause = ms <= std::chrono::milliseconds(100);
        if (pause)
            *m_skipped += ms;
        m_timer.start(pause ? std::chrono::milliseconds(0) : ms);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::chrono::milliseconds* m_skipped;
};

class NoPauseClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    ClockTimer* createTimer(QObject* parent) override {
        return new NoPauseTimer(parent, &skipped);
    }
    // The pauses asked for so far and not waited.
    std::chrono::milliseconds skipped{0};
};

void check(int rc, sqlite3* db, int expected = SQLITE_OK) {
    if (rc != expected)
        throw std::runtime_error(sqlite3_errmsg(db));
}

struct Raw {
    explicit Raw(const QString& path) { check(sqlite3_open(path.toUtf8().constData(), &db), db); }
    ~Raw() { sqlite3_close(db); }
    void exec(const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db); }
    int count(const char* sql) {
        sqlite3_stmt* q = nullptr;
        check(sqlite3_prepare_v2(db, sql, -1, &q, nullptr), db);
        check(sqlite3_step(q), db, SQLITE_ROW);
        const int n = sqlite3_column_int(q, 0);
        sqlite3_finalize(q);
        return n;
    }
    sqlite3* db = nullptr;
};

// A file with the application's schema (and its WAL journal, which the file keeps).
QString freshDatabase(const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    AppDatabase schema(path);
    runTask(schema.getPendingVacunaciones());
    runTask(schema.close());
    return path;
}

QString matriculaOf(int visit) {
    return QStringLiteral("20%1").arg(210000 + visit);
}

VaccineVisit visitOf(int i) {
    VaccineVisit visit;
    visit.campaign = kCampaign;
    visit.matricula = matriculaOf(i);
    visit.nombreEstudiante = QStringLiteral("Estudiante %1").arg(i);
    visit.lote = QStringLiteral("L-%1").arg(i % 7);
    visit.aplicadoPor = QStringLiteral("Enf. Mara Ilves");
    visit.observaciones = QString();
    visit.dosis = 1 + i % 2;
    visit.fechaAplicacion = kFecha;
    visit.vacunas = kVaccines;
    return visit;
}

// The screen's tasks share its database; here the caller closes it once they have ended.
std::shared_ptr<AppDatabase> borrowed(AppDatabase& db) {
    return std::shared_ptr<AppDatabase>(&db, [](AppDatabase*) {});
}

// --- Our side ---------------------------------------------------------------------------------

// Visits [first, last) as the screen registers them; the doses kept locally are counted.
QCoro::Task<qint64> registerAsTheScreen(std::shared_ptr<AppDatabase> db, int first, int last,
                                        QList<RegistroVacunacionData>* listed, int* local) {
    VaccineRegistration::RecordSink sink = [listed](const RegistroVacunacionData& r) {
        listed->append(r); // what the screen's table holds
    };
    QElapsedTimer t;
    t.start();
    for (int i = first; i < last; ++i) {
        const VisitOutcome outcome = co_await VaccineRegistration::registerVisit(db, visitOf(i), sink);
        *local += outcome.local;
    }
    co_return t.nsecsElapsed();
}

QCoro::Task<qint64> uploadAsTheScreen(std::shared_ptr<AppDatabase> db, int doses) {
    QElapsedTimer t;
    t.start();
    const PendingUploadOutcome outcome = co_await VaccineRegistration::uploadPending(db);
    const qint64 elapsed = t.nsecsElapsed();
    if (outcome.kind != PendingUploadOutcome::Kind::Done || outcome.uploaded != doses)
        throw std::runtime_error("the screen's upload left doses pending");
    co_return elapsed;
}

// --- The plain loop ---------------------------------------------------------------------------

HttpRequest jsonPost(const QUrl& url, const OJson& body, const std::optional<QString>& token,
                     std::chrono::seconds timeout) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    if (token)
        request.headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + token->toUtf8()));
    request.body = Json::dump(body);
    request.timeout = timeout;
    return request;
}

OJson doseBody(const QString& matricula, const QString& nombre, const QString& vacuna, int dosis,
               const QString& lote, const QString& aplicadoPor, const QString& fecha,
               const QString& observaciones) {
    const QDateTime now = QDateTime::currentDateTime();
    OJson dose = OJson::object();
    dose["id"] = Json::std(QStringLiteral("vacuna_%1_%2").arg(matricula).arg(now.toMSecsSinceEpoch()));
    dose["matricula"] = Json::std(matricula);
    dose["nombreEstudiante"] = Json::std(nombre);
    dose["campana"] = Json::std(*kCampaign.nombre);
    dose["vacuna"] = Json::std(vacuna);
    dose["dosis"] = dosis;
    dose["lote"] = Json::std(lote);
    dose["aplicadoPor"] = Json::std(aplicadoPor);
    dose["fechaAplicacion"] = Json::std(fecha);
    dose["observaciones"] = Json::std(observaciones);
    dose["timestamp"] = Json::std(now.toString(Qt::ISODateWithMs));
    return dose;
}

// The plain loop's token, read once for the run (at its first slice, inside the time measured).
struct PlainToken {
    bool read = false;
    std::optional<QString> token;
};

struct PlainRegistration {
    explicit PlainRegistration(const QString& path) : raw(path) {
        check(sqlite3_prepare_v2(raw.db,
                                 "INSERT INTO vacunaciones_pendientes (matricula, "
                                 "nombre_estudiante, campana, vacuna, dosis, lote, aplicado_por, "
                                 "fecha_aplicacion, observaciones, created_at, synced) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0);",
                                 -1, &insert, nullptr),
              raw.db);
    }
    ~PlainRegistration() { sqlite3_finalize(insert); }
    Raw raw;
    sqlite3_stmt* insert = nullptr;
};

// Visits [first, last) as the plain loop: per dose the refused upload, the row, the refused
// record.
QCoro::Task<qint64> plainRegistration(PlainRegistration* plain, PlainToken* once,
                                      QString baseUrl, int first, int last) {
    sqlite3_stmt* insert = plain->insert;
    const QUrl records(baseUrl + QStringLiteral("/vaccination-records/"));
    QElapsedTimer t;
    t.start();
    // The token once for the run, as a plain program keeps it.
    if (!once->read) {
        once->token = co_await SecureStore::instance().read(QStringLiteral("auth_token"));
        once->read = true;
    }
    const std::optional<QString>& token = once->token;
    for (int i = first; i < last; ++i) {
        const VaccineVisit v = visitOf(i);
        for (const QString& vacuna : v.vacunas) {
            const QUrl doseUrl(baseUrl + QStringLiteral("/carnet/") + v.matricula +
                               QStringLiteral("/vacunacion"));
            const HttpResponse dose = co_await HttpClient::instance().send(
                jsonPost(doseUrl, doseBody(v.matricula, v.nombreEstudiante, vacuna, v.dosis, v.lote,
                                           v.aplicadoPor, v.fechaAplicacion, v.observaciones),
                         token, std::chrono::seconds(60)));
            if (dose.ok())
                throw std::runtime_error("the backend was meant to be down");
            const QByteArray texts[] = {v.matricula.toUtf8(),  v.nombreEstudiante.toUtf8(),
                                        kCampaign.nombre->toUtf8(), vacuna.toUtf8(),
                                        v.lote.toUtf8(),       v.aplicadoPor.toUtf8(),
                                        v.fechaAplicacion.toUtf8(), v.observaciones.toUtf8()};
            const int columns[] = {1, 2, 3, 4, 6, 7, 8, 9};
            for (int c = 0; c < 8; ++c)
                sqlite3_bind_text(insert, columns[c], texts[c].constData(), int(texts[c].size()),
                                  SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 5, v.dosis);
            sqlite3_bind_int64(insert, 10, QDateTime::currentSecsSinceEpoch());
            check(sqlite3_step(insert), plain->raw.db, SQLITE_DONE);
            sqlite3_reset(insert);

            OJson record = OJson::object();
            record["campanaId"] = Json::std(kCampaign.id);
            record["campanaNombre"] = Json::std(*kCampaign.nombre);
            record["matricula"] = Json::std(v.matricula);
            record["nombreEstudiante"] = Json::std(v.nombreEstudiante);
            record["vacuna"] = Json::std(vacuna);
            record["dosis"] = v.dosis;
            record["lote"] = Json::std(v.lote);
            record["aplicadoPor"] = Json::std(v.aplicadoPor);
            record["observaciones"] = Json::std(v.observaciones);
            record["fechaAplicacion"] = Json::std(v.fechaAplicacion);
            co_await HttpClient::instance().send(
                jsonPost(records, record, std::nullopt, std::chrono::seconds(10)));
        }
    }
    co_return t.nsecsElapsed();
}

QCoro::Task<qint64> plainUpload(QString path, QString baseUrl, int doses) {
    Raw raw(path);
    QElapsedTimer t;
    t.start();
    struct Row {
        qint64 id;
        QString matricula, nombre, vacuna, lote, aplicadoPor, fecha, observaciones;
        int dosis;
    };
    QList<Row> rows;
    sqlite3_stmt* select = nullptr;
    check(sqlite3_prepare_v2(raw.db,
                             "SELECT id, matricula, nombre_estudiante, vacuna, dosis, lote, "
                             "aplicado_por, fecha_aplicacion, observaciones "
                             "FROM vacunaciones_pendientes WHERE synced = 0;",
                             -1, &select, nullptr),
          raw.db);
    const auto text = [select](int column) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, column)));
    };
    while (sqlite3_step(select) == SQLITE_ROW)
        rows.append({sqlite3_column_int64(select, 0), text(1), text(2), text(3), text(5), text(6),
                     text(7), text(8), sqlite3_column_int(select, 4)});
    sqlite3_finalize(select);
    sqlite3_stmt* mark = nullptr;
    check(sqlite3_prepare_v2(raw.db, "UPDATE vacunaciones_pendientes SET synced = 1 WHERE id = ?;",
                             -1, &mark, nullptr),
          raw.db);
    int uploaded = 0;
    const QUrl records(baseUrl + QStringLiteral("/vaccination-records/"));
    const std::optional<QString> token =
        co_await SecureStore::instance().read(QStringLiteral("auth_token"));
    for (const Row& row : rows) {
        const QUrl url(baseUrl + QStringLiteral("/carnet/") + row.matricula +
                       QStringLiteral("/vacunacion"));
        const HttpResponse response = co_await HttpClient::instance().send(
            jsonPost(url, doseBody(row.matricula, row.nombre, row.vacuna, row.dosis, row.lote,
                                   row.aplicadoPor, row.fecha, row.observaciones),
                     token, std::chrono::seconds(60)));
        // A dose reaches its campaign's record too.
        OJson record = OJson::object();
        record["campanaId"] = Json::std(kCampaign.id);
        record["campanaNombre"] = Json::std(*kCampaign.nombre);
        record["matricula"] = Json::std(row.matricula);
        record["nombreEstudiante"] = Json::std(row.nombre);
        record["vacuna"] = Json::std(row.vacuna);
        record["dosis"] = row.dosis;
        record["lote"] = Json::std(row.lote);
        record["aplicadoPor"] = Json::std(row.aplicadoPor);
        record["observaciones"] = Json::std(row.observaciones);
        record["fechaAplicacion"] = Json::std(row.fecha);
        const HttpResponse posted = co_await HttpClient::instance().send(
            jsonPost(records, record, std::nullopt, std::chrono::seconds(10)));
        if (response.ok() && response.status >= 200 && response.status < 300 && posted.ok() &&
            posted.status >= 200 && posted.status < 300) {
            sqlite3_bind_int64(mark, 1, row.id);
            check(sqlite3_step(mark), raw.db, SQLITE_DONE);
            sqlite3_reset(mark);
            ++uploaded;
        }
    }
    const qint64 elapsed = t.nsecsElapsed();
    sqlite3_finalize(mark);
    if (uploaded != doses)
        throw std::runtime_error("the plain upload left doses pending");
    co_return elapsed;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testsupport::BenchSession session(app.arguments(), testsupport::BenchSession::Keyring::Read);
    const int rounds = session.rounds(7);
    const bool verbose = session.flag("--verbose");
    try {
        QTemporaryDir dir(testsupport::BenchSession::tempTemplate("vaccination"));
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");
        NoPauseClock clock;
        Clock::setInstance(&clock);
        MemoryPreferences prefs;
        Preferences::setInstance(&prefs);

        StandinBackend backend;
        backend.start();
        backend.api().addDemoUsers();
        const QString upUrl = QString::fromStdString(backend.baseUrl());
        const QString token = QString::fromStdString(
            backend.api().issueToken(StandinUser::demoUsers().front().username));
        // The backend is down: an address where nothing listens.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        const QString downUrl = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();

        runTask(SecureStore::instance().write(QStringLiteral("auth_token"), token));
        const auto useBackend = [](const QString& url) {
            AppSettings settings;
            settings.baseUrl = url;
            AppSettings::setCurrent(settings);
        };
        // The HTTP client's first connection before anything is measured.
        runTask(HttpClient::instance().get(QUrl(upUrl + QStringLiteral("/health"))));

        using bench::PairedFigure;
        constexpr auto kHigher = PairedFigure::Better::Higher;
        PairedFigure registration("500 doses registered with the backend down (work)",
                                  "doses/s", kHigher, 0.85);
        PairedFigure waited("500 doses registered with the backend down (what the user waits "
                            "for, with the 100 ms pause per vaccine)",
                            "doses/s", kHigher, 0);
        PairedFigure upload("500 pending doses uploaded", "doses/s", kHigher, 0.85);
        const auto rate = [](qint64 ns) { return kDoses / (ns / 1e9); };
        for (int round = 0; round < rounds; ++round) {
            // Alternating which side goes first, so the page cache and other load on the
            // machine favour neither.
            const bool oursFirst = round % 2 == 0;
            // A round is a burst of registrations of its own: writing the token ends the last.
            runTask(SecureStore::instance().write(QStringLiteral("auth_token"), token));
            // Each slice of visits on files of its own, which its upload then empties.
            QStringList oursPaths;
            QStringList plainPaths;
            for (int slice = 0; slice < kSlices; ++slice) {
                oursPaths.append(
                    freshDatabase(dir, QStringLiteral("ours_%1_%2.sqlite").arg(round).arg(slice)));
                plainPaths.append(
                    freshDatabase(dir, QStringLiteral("plain_%1_%2.sqlite").arg(round).arg(slice)));
            }
            qint64 oursNs = 0;
            qint64 plainNs = 0;

            // Registration in slices of 25 visits, the two sides taking turns (the first
            // alternating by round): the disk's sync time varies several-fold from one moment
            // to the next on a shared machine, and both sides then meet the same moments.
            useBackend(downUrl);
            const std::chrono::milliseconds pausedBefore = clock.skipped;
            {
                std::vector<std::unique_ptr<AppDatabase>> dbs;
                std::vector<std::unique_ptr<PlainRegistration>> plains;
                for (int slice = 0; slice < kSlices; ++slice) {
                    dbs.push_back(std::make_unique<AppDatabase>(oursPaths[slice]));
                    runTask(dbs.back()->getPendingVacunaciones()); // opened before the measurement
                    plains.push_back(std::make_unique<PlainRegistration>(plainPaths[slice]));
                }
                PlainToken plainToken;
                QList<RegistroVacunacionData> listed;
                int local = 0;
                for (int slice = 0; slice < kSlices; ++slice) {
                    const int first = slice * kSlice;
                    const int last = std::min(kVisits, first + kSlice);
                    for (int side = 0; side < 2; ++side) {
                        if ((side == 0) == oursFirst)
                            oursNs += runTask(registerAsTheScreen(borrowed(*dbs[size_t(slice)]),
                                                                  first, last, &listed, &local),
                                              std::chrono::minutes(30));
                        else
                            plainNs += runTask(plainRegistration(plains[size_t(slice)].get(),
                                                                 &plainToken, downUrl, first,
                                                                 last),
                                               std::chrono::minutes(30));
                    }
                }
                for (const std::unique_ptr<AppDatabase>& db : dbs)
                    runTask(db->close());
                if (local != kDoses || listed.size() != kDoses)
                    throw std::runtime_error("the screen's registration did not keep every dose");
                int plainKept = 0;
                for (const std::unique_ptr<PlainRegistration>& plain : plains)
                    plainKept += plain->raw.count("SELECT COUNT(*) FROM vacunaciones_pendientes "
                                                  "WHERE synced = 0;");
                if (plainKept != kDoses)
                    throw std::runtime_error("the plain registration did not keep every dose");
            }
            registration.add(rate(oursNs), rate(plainNs));
            const qint64 pausedNs =
                std::chrono::nanoseconds(clock.skipped - pausedBefore).count();
            waited.add(rate(oursNs + pausedNs), rate(plainNs));

            // The upload in the same slices, taking turns the same way: each slice's file
            // holds its 50 doses, which one upload as the screen's (and one plain upload run)
            // sends, its token read once.
            oursNs = 0;
            plainNs = 0;
            useBackend(upUrl);
            for (int slice = 0; slice < kSlices; ++slice) {
                AppDatabase db(oursPaths[slice]);
                runTask(db.getPendingVacunaciones()); // opened before the measurement
                for (int side = 0; side < 2; ++side) {
                    if ((side == 0) == oursFirst)
                        oursNs += runTask(uploadAsTheScreen(borrowed(db), kSliceDoses),
                                          std::chrono::minutes(30));
                    else
                        plainNs += runTask(plainUpload(plainPaths[slice], upUrl, kSliceDoses),
                                           std::chrono::minutes(30));
                }
                runTask(db.close());
            }
            upload.add(rate(oursNs), rate(plainNs));
        }
        const bool registrationMet = registration.print("plain loop", verbose);
        waited.print("plain loop", verbose);
        const bool uploadMet = upload.print("plain loop", verbose);
        backend.stop();
        Clock::setInstance(nullptr);
        return registrationMet && uploadMet ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_vaccination: %s\n", e.what());
        return 2;
    }
}
