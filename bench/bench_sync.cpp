// A full synchronisation run over pending notes against the stand-in backend on loopback (a
// separate process, so its stored notes do not count in this process's memory), side by side
// in the same run with the irreducible work as a plain loop: the token read from the same
// secure store once, then per note the same POST, and the same autocommit UPDATE through the raw
// sqlite3 API (same file, so the same journal mode and synchronous setting); the uploaded
// notes' cached entries are dropped from the same preferences file with one QSettings write at
// the end. Both sides run with the real preferences file, without and with 3,000 students'
// cached cards and notes in it, and with the session's keyring when there is one (else the
// in-memory store), and are paired round by round, the sides taking turns A B B A (a side's
// rate its notes over the time of its two runs): the ratio is the median of the per-round
// ratios, printed with the machine's load (goal: 0.9x the loop at 1,000 and 10,000 notes). The
// token is read once for the run on both sides. With a keyring, what it costs 1,000-note runs
// through it is taken inside each run, the time it waited for the keyring (goal: the run within
// 1.2x of the same run less that wait); those runs are also shown paired A B B A with runs through
// the in-memory store, without a goal (one read a run is lost in the disk's swings). The
// run's time includes writing what it left pending in the preferences file, so both sides end with
// the same on disk. Also printed: the longest preference write on the UI thread during the run
// (goal: 5 ms at most of the UI thread's own time, its wait for a processor shown beside it), the
// longest gap between 5 ms timer ticks of the event loop (goal: 50 ms at most of the UI thread's
// own time), and the peak memory of runs over 1,000 and 10,000 notes (goal: from 1,000 to 10,000
// what a run adds to the memory it started with grows by no more than listing the extra notes'
// ids costs, as a run holds only those; a second run in the same process peaks no higher than the
// first, within page-level noise). The ids', the rows' and the runs' figures all start from a
// database already open, as the application's is: opening checks every page, which leaves
// SQLite's cache of them (up to its 2 MB bound) held from then on, larger for the larger file but
// none of the run's doing.
//
// Run by hand: scripts/test-session build/bench-state build/bench/bench_sync [--rounds N]
//   [--memory-store] [--log]
//   --rounds        runs of each kind per size and setting (at least 5; by default 9 at
//                   1,000 notes and 5 at 10,000)
//   --memory-store  only the in-memory store (by default the session's keyring too)
//   --notes N     only runs over N pending notes (default: 1,000, then 10,000)
//   --log         keep the console lines of the run (off by default: stderr to a terminal
//                 would measure the terminal)

#include "paired_figure.h"
#include "proc_status.h"
#include "data/db.h"
#include "data/sync_service.h"
#include "platform/app_settings.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/memory_secure_store.h"
#include "platform/preferences.h"
#include "platform/preferences_writer.h"
#include "platform/secure_store.h"
#include "support/bench_session.h"
#include "support/counting_store.h"
#include "support/run_task.h"
#include "support/tick_watch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>

using testsupport::runTask;

namespace {
const QString kToken = QStringLiteral("bench-token");

void check(int rc, sqlite3* db, int expected = SQLITE_OK) {
    if (rc != expected)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// Resets the peak resident size to the current one (Linux: clear_refs 5), after handing the
// free memory the allocator keeps (from earlier runs and loops) back to the system, so that
// the peak shows what the run itself holds.
void resetPeak() {
    malloc_trim(0);
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

using testsupport::ThreadClock;
using testsupport::TickWatch;

// Runs the task inside QEventLoop::exec(), as the application's event loop would: objects
// released with deleteLater() are then deleted as the run goes (a bare processEvents() loop
// outside any exec() keeps them to the end and would show them as the run's memory).
template <typename T>
QCoro::Task<> finishInto(QCoro::Task<T> task, std::optional<T>* out, QEventLoop* loop) {
    out->emplace(co_await std::move(task));
    loop->quit();
}

template <typename T> T runInEventLoop(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<T> out;
    QTimer::singleShot(0, &loop, [&] { finishInto<T>(std::move(task), &out, &loop); });
    loop.exec();
    return std::move(*out);
}

struct Raw {
    explicit Raw(const QString& path) { check(sqlite3_open(path.toUtf8().constData(), &db), db); }
    ~Raw() { sqlite3_close(db); }
    void exec(const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db); }
    sqlite3* db = nullptr;
};

// `count` pending notes, in one transaction (the table is emptied first). Gives the size of
// the rows as a read holds them: the row objects and their texts in UTF-16.
qint64 seed(const QString& path, int count) {
    qint64 bytes = 0;
    Raw raw(path);
    raw.exec("BEGIN;");
    raw.exec("DELETE FROM notes;");
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(raw.db,
                             "INSERT INTO notes (matricula, departamento, tratante, cuerpo, "
                             "created_at, synced, upload_id) VALUES (?, ?, ?, ?, ?, 0, "
                             "'nota_local_' || lower(hex(randomblob(16))));",
                             -1, &insert, nullptr),
          raw.db);
    const qint64 created = QDateTime::currentSecsSinceEpoch();
    for (int i = 0; i < count; ++i) {
        const QByteArray m = QByteArray("B") + QByteArray::number(i);
        const QByteArray body = "Nota clínica de prueba " + QByteArray::number(i) +
                                ": paciente estable, sin cambios en el tratamiento.";
        sqlite3_bind_text(insert, 1, m.constData(), int(m.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, "Consultorio médico", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, "Dra. Ruiz", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, body.constData(), int(body.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 5, created);
        check(sqlite3_step(insert), raw.db, SQLITE_DONE);
        sqlite3_reset(insert);
        const qsizetype texts =
            QString::fromUtf8(m).size() + 18 + 9 + QString::fromUtf8(body).size();
        bytes += qint64(sizeof(Note)) + 2 * (texts + 4) + 4 * 24; // 24: a text's header
    }
    sqlite3_finalize(insert);
    raw.exec("COMMIT;");
    return bytes / 1024;
}

void markAllPending(const QString& path) {
    Raw(path).exec("UPDATE notes SET synced = 0;");
}

// Only the first `count` notes pending: enough to warm things up without a whole run's time.
void markFirstPending(const QString& path, int count) {
    Raw raw(path);
    raw.exec("UPDATE notes SET synced = 1;");
    raw.exec(QByteArray("UPDATE notes SET synced = 0 WHERE id IN (SELECT id FROM notes ORDER BY id "
                        "LIMIT " +
                        QByteArray::number(count) + ");")
                 .constData());
}

constexpr int kCachedStudents = 3000;

// The preferences file as a user has it after viewing students: the state entries, and, with
// `cached`, the card and the notes list of 3,000 students (the first of them are the students
// of the pending notes) as the response cache stores them.
void writePreferences(const QString& file, bool cached) {
    PreferencesWriter::Values values;
    values.insert(QStringLiteral("offline_mode_enabled"), QStringLiteral("false"));
    values.insert(QStringLiteral("offline_last_login"), QStringLiteral("2026-03-10T09:00:00.000"));
    values.insert(QStringLiteral("last_sync_timestamp"), QStringLiteral("2026-03-10T09:00:00.000"));
    if (cached) {
        const qint64 stamp = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < kCachedStudents; ++i) {
            const std::string m = "B" + std::to_string(i);
            OJson card = OJson::object();
            card["id"] = "carnet:" + m;
            card["matricula"] = m;
            card["nombreCompleto"] = "Alumno de prueba " + m;
            card["correo"] = m + "@alumnos.example";
            card["edad"] = 20;
            for (const char* key : {"sexo", "categoria", "programa", "discapacidad", "alergias",
                                    "tipoSangre", "enfermedadCronica", "unidadMedica"})
                card[key] = "valor de " + std::string(key);
            card["expedienteAdjuntos"] = OJson::array();
            OJson notes = OJson::array();
            for (int n = 0; n < 3; ++n) {
                OJson note = OJson::object();
                note["id"] = "nota_" + m + "_" + std::to_string(n);
                note["matricula"] = m;
                note["departamento"] = "Consultorio médico";
                note["tratante"] = "Dra. Ruiz";
                note["cuerpo"] = "Nota clínica: paciente estable, sin cambios en el tratamiento.";
                note["createdAt"] = "2026-03-01T10:00:00.000";
                notes.push_back(note);
            }
            const auto entry = [stamp](OJson data) {
                OJson e = OJson::object();
                e["data"] = std::move(data);
                e["timestamp"] = stamp;
                return Json::qt(e.dump());
            };
            const QString qm = QString::fromStdString(m);
            values.insert(QStringLiteral("cache_carnet_") + qm, entry(card));
            values.insert(QStringLiteral("cache_notas_") + qm, entry(notes));
        }
    }
    const QString error = PreferencesWriter::write(file, values);
    if (!error.isEmpty())
        throw std::runtime_error("the preferences file could not be written");
}

// Forwards to the store and keeps the change that took the UI thread longest, as it pays it:
// its own time (running, or blocked), without what it waited for a processor (on a virtual
// machine the host's too, TickGap::stolenMs), which only the machine's load makes; that wait
// is kept beside it.
class TimedPreferences final : public Preferences {
public:
    explicit TimedPreferences(Preferences& inner) : m_inner(inner) {}
    std::optional<QVariant> value(const QString& key) const override { return m_inner.value(key); }
    void setValue(const QString& key, const QVariant& value) override {
        const ThreadClock::Sample from = m_clock.sample();
        m_inner.setValue(key, value);
        keep(ThreadClock::between(from, m_clock.sample()));
    }
    void remove(const QString& key) override {
        const ThreadClock::Sample from = m_clock.sample();
        m_inner.remove(key);
        keep(ThreadClock::between(from, m_clock.sample()));
    }
    QStringList keys() const override { return m_inner.keys(); }
    QCoro::Task<> commit() override { return m_inner.commit(); }
    void flush() override { m_inner.flush(); }
    testsupport::TickGap longest() const { return m_longest; }

private:
    void keep(const testsupport::TickGap& change) {
        if (change.ownMs() > m_longest.ownMs())
            m_longest = change;
    }

    Preferences& m_inner;
    ThreadClock m_clock; // made on the UI thread, as the store is
    testsupport::TickGap m_longest;
};

struct RunFigures {
    double rate = 0;     // notes per second
    qint64 peakKb = 0;   // the process's peak resident size during the run
    qint64 growthKb = 0; // that peak above the resident size at the start of the run
    qint64 sqliteKb = 0; // what SQLite held at the start of the run (mostly its page cache)
    testsupport::TickGaps gaps;
    testsupport::TickGap longestPrefsWrite;
    int synced = 0;
};

// One run of syncAll. With a preferences file, the run works on it through the real store
// (read before the measurement, as at start-up) and its time includes writing what it left
// pending.
RunFigures runSyncAll(const QString& path, TickWatch& ticks, const QString& prefsFile = {}) {
    std::unique_ptr<SettingsPreferences> settings;
    std::unique_ptr<TimedPreferences> timed;
    Preferences* previous = &Preferences::instance();
    if (!prefsFile.isEmpty()) {
        settings = std::make_unique<SettingsPreferences>(prefsFile);
        // Read on the writer's thread, as start-up reads it, then looked at once.
        settings->readAhead();
        runTask(settings->whenRead());
        settings->keys();
        timed = std::make_unique<TimedPreferences>(*settings);
        Preferences::setInstance(timed.get());
    }
    AppDatabase db(path);
    runTask(db.getPendingRecords()); // opened before the measurement
    resetPeak();
    const qint64 before = statusKb("VmRSS:");
    sqlite3_int64 sqliteBytes = 0;
    sqlite3_int64 sqliteHighest = 0;
    sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &sqliteBytes, &sqliteHighest, 0);
    ticks.start();
    QElapsedTimer elapsed;
    elapsed.start();
    const SyncResult result = runInEventLoop(SyncService(&db).syncAll());
    RunFigures figures;
    // What the application pays while it runs; the final write stands for what it leaves to
    // the store after the run, which the plain loop writes inside its time.
    figures.gaps = ticks.stop();
    Preferences::instance().flush();
    const double seconds = elapsed.nsecsElapsed() / 1e9;
    figures.peakKb = statusKb("VmHWM:");
    figures.growthKb = figures.peakKb - before;
    figures.sqliteKb = sqliteBytes / 1024;
    figures.synced = result.notasSynced;
    figures.rate = result.notasSynced / seconds;
    if (timed)
        figures.longestPrefsWrite = timed->longest();
    runTask(db.close());
    Preferences::setInstance(previous);
    return figures;
}

// The irreducible work of one run, as a plain loop on the main thread.
QCoro::Task<RunFigures> plainLoop(QString path, QString baseUrl, QString prefsFile = {}) {
    Raw raw(path);
    // Open for the whole loop, as an application keeps it (read before the measurement).
    std::optional<QSettings> prefs;
    if (!prefsFile.isEmpty()) {
        prefs.emplace(prefsFile, QSettings::IniFormat);
        prefs->allKeys();
    }
    QStringList uploaded;
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* update = nullptr;
    check(sqlite3_prepare_v2(raw.db,
                             "SELECT id, matricula, departamento, cuerpo, tratante, created_at, "
                             "upload_id FROM notes WHERE synced = 0;",
                             -1, &select, nullptr),
          raw.db);
    check(sqlite3_prepare_v2(raw.db, "UPDATE notes SET synced = 1 WHERE id = ?;", -1, &update,
                             nullptr),
          raw.db);
    QElapsedTimer elapsed;
    elapsed.start();
    struct Row {
        qint64 id;
        QString matricula, departamento, cuerpo, tratante;
        qint64 createdAt;
        QString uploadId;
    };
    QList<Row> rows;
    const auto text = [select](int column) {
        return QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_column_text(select, column)));
    };
    while (sqlite3_step(select) == SQLITE_ROW)
        rows.append({sqlite3_column_int64(select, 0), text(1), text(2), text(3), text(4),
                     sqlite3_column_int64(select, 5), text(6)});
    sqlite3_finalize(select);

    const QUrl url(baseUrl + QStringLiteral("/notas"));
    int synced = 0;
    // The token once for the run, as a plain program keeps it.
    const std::optional<QString> token =
        co_await SecureStore::instance().read(QStringLiteral("auth_token"));
    for (const Row& row : rows) {
        OJson nota = OJson::object();
        nota["matricula"] = Json::std(row.matricula);
        nota["departamento"] = Json::std(row.departamento);
        nota["cuerpo"] = Json::std(row.cuerpo);
        nota["tratante"] = Json::std(row.tratante);
        nota["id"] = Json::std(row.uploadId);
        nota["createdAt"] = Json::std(QDateTime::fromSecsSinceEpoch(row.createdAt)
                                          .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
        HttpRequest request;
        request.method = "POST";
        request.url = url;
        request.headers.append(
            qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        request.headers.append(
            qMakePair(QByteArray("Authorization"), "Bearer " + token.value_or(QString()).toUtf8()));
        request.body = Json::dump(nota);
        request.timeout = std::chrono::seconds(30);
        const HttpResponse response = co_await HttpClient::instance().send(request);
        if (response.ok() && (response.status == 200 || response.status == 201)) {
            sqlite3_bind_int64(update, 1, row.id);
            check(sqlite3_step(update), raw.db, SQLITE_DONE);
            sqlite3_reset(update);
            ++synced;
            if (prefs)
                uploaded.append(row.matricula);
        }
    }
    if (prefs) {
        for (const QString& m : std::as_const(uploaded))
            prefs->remove(QStringLiteral("cache_notas_") + m);
        prefs->sync();
        if (prefs->status() != QSettings::NoError)
            throw std::runtime_error("the plain loop could not write the preferences");
    }
    sqlite3_finalize(update);
    RunFigures figures;
    figures.synced = synced;
    figures.rate = synced / (elapsed.nsecsElapsed() / 1e9);
    co_return figures;
}

// Starts the backend program and gives its base URL.
QString startBackend(QProcess& backend, const QTemporaryDir& dir) {
    const QString portFile = dir.filePath(QStringLiteral("port"));
    backend.start(QStringLiteral(ZINTRA_STANDIN_BACKEND),
                  {QStringLiteral("--port-file"), portFile});
    if (!backend.waitForStarted())
        throw std::runtime_error("the stand-in backend did not start");
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(portFile)) {
        if (waited.elapsed() > 10000)
            throw std::runtime_error("the stand-in backend wrote no port");
        QThread::msleep(20);
    }
    QFile file(portFile);
    file.open(QIODevice::ReadOnly);
    return QStringLiteral("http://127.0.0.1:%1").arg(file.readAll().trimmed().toInt());
}

// Memory is measured in fresh processes (this program started again with --child), so that
// what one measurement left in the allocator cannot hide or inflate the next.
//   --child read <db> <url>: prints the resident growth of holding the pending notes' ids, as a
//                            run lists them, then of holding one read of their rows;
//   --child runs <db> <url>: prints the peak and growth of two runs in one process, with what
//                            SQLite held as each started.
int childMain(const QStringList& args) {
    const QString mode = args.value(2);
    const QString path = args.value(3);
    AppSettings settings;
    settings.baseUrl = args.value(4);
    AppSettings::setCurrent(settings);
    MemoryPreferences prefs;
    Preferences::setInstance(&prefs);
    MemorySecureStore store;
    SecureStore::setInstance(&store);
    runTask(store.write(QStringLiteral("auth_token"), kToken));
    // The HTTP client and a database worker once, before the baseline.
    runTask(HttpClient::instance().get(QUrl(settings.baseUrl + QStringLiteral("/health"))));
    {
        AppDatabase warm(path);
        runTask(warm.getPendingRecords());
        runTask(warm.close());
    }
    if (mode == QLatin1String("read")) {
        AppDatabase db(path);
        runTask(db.getPendingRecords());
        resetPeak();
        qint64 before = statusKb("VmRSS:");
        const QList<qint64> ids = runTask(db.getPendingNoteIds());
        std::printf("ids %lld\n", static_cast<long long>(statusKb("VmHWM:") - before));
        resetPeak();
        before = statusKb("VmRSS:");
        const QList<Note> rows = runTask(db.getPendingNotes());
        std::printf("read %lld\n", static_cast<long long>(statusKb("VmHWM:") - before));
        runTask(db.close());
        return rows.isEmpty() || ids.size() != rows.size() ? 1 : 0;
    }
    TickWatch ticks;
    for (int run = 1; run <= 2; ++run) {
        markAllPending(path);
        const RunFigures figures = runSyncAll(path, ticks);
        std::printf("run%d %lld %lld %lld %lld\n", run, static_cast<long long>(figures.peakKb),
                    static_cast<long long>(figures.growthKb),
                    static_cast<long long>(figures.gaps.busiest.ownMs()),
                    static_cast<long long>(figures.sqliteKb));
    }
    return 0;
}

// Runs a child measurement and gives its numbers by key.
QHash<QString, QList<qint64>> measureInChild(const QString& mode, const QString& path,
                                             const QString& baseUrl) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), mode, path, baseUrl});
    if (!child.waitForFinished(30 * 60 * 1000) || child.exitCode() != 0)
        throw std::runtime_error("a measuring child failed");
    QHash<QString, QList<qint64>> values;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() < 2)
            continue;
        QList<qint64>& numbers = values[QString::fromLatin1(parts.first())];
        for (qsizetype i = 1; i < parts.size(); ++i)
            numbers.append(parts[i].toLongLong());
    }
    return values;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool child = args.value(1) == QLatin1String("--child");
    testsupport::BenchSession session(args, child ? testsupport::BenchSession::Keyring::NotRead
                                                  : testsupport::BenchSession::Keyring::Read);
    try {
        if (child)
            return childMain(args);
        QTemporaryDir dir(testsupport::BenchSession::tempTemplate("sync"));
        QProcess backend;
        const QString baseUrl = startBackend(backend, dir);
        AppSettings settings;
        settings.baseUrl = baseUrl;
        AppSettings::setCurrent(settings);
        MemoryPreferences prefs;
        Preferences::setInstance(&prefs);
        MemorySecureStore memoryStore;
        SecureStore::setInstance(&memoryStore);
        runTask(memoryStore.write(QStringLiteral("auth_token"), kToken));
        // The keyring (unless --memory-store), beside the in-memory store.
        KeychainSecureStore* keyring = session.keyring();
        if (keyring)
            runTask(keyring->write(QStringLiteral("auth_token"), kToken), std::chrono::seconds(10));
        const QString prefsFile = dir.filePath(QStringLiteral("preferences.ini"));

        const QString path = dir.filePath(AppDatabase::fileName());
        {
            AppDatabase schema(path); // creates the file and its tables
            runTask(schema.getPendingNotes());
            runTask(schema.close());
        }
        // Both sides of a run sync the file once per note, so on a shared machine a burst of
        // other programs' disk writes can slow one run alone (rates moving 3x from one run to
        // the next): the sides take turns A B B A, so a slow stretch weighs on both, and at
        // 1,000 notes, where a round takes seconds, nine rounds keep both medians clear of a
        // few slow ones. At 10,000 a round takes minutes on a busy disk: five.
        const bool roundsGiven = session.flag("--rounds");
        const auto roundsFor = [&](int count) {
            return session.option("--rounds", roundsGiven || count > 1000 ? 5 : 9);
        };
        TickWatch ticks;
        bool ok = true;
        std::optional<qint64> firstGrowth1k;
        qint64 ids1k = 0;
        qint64 sqlite1k = 0;
        struct Setting {
            const char* name;
            SecureStore* store;
            bool cached;
        };
        QList<Setting> settingsToRun = {{"memory store, no cache", &memoryStore, false},
                                        {"memory store, 3,000 cached", &memoryStore, true}};
        if (keyring)
            settingsToRun +=
                {{"keyring, no cache", keyring, false}, {"keyring, 3,000 cached", keyring, true}};
        QList<int> counts{1000, 10000};
        if (const int only = session.option("--notes", 0); only > 0)
            counts = {only};
        for (const int count : std::as_const(counts)) {
            seed(path, count);
            const int rounds = roundsFor(count);
            for (const Setting& setting : std::as_const(settingsToRun)) {
                SecureStore::setInstance(setting.store);
                // Warm the HTTP client's connections, the store and the backend first, on a
                // few notes: a whole warm-up run at 10,000 notes through the keyring would
                // add minutes to the benchmark and tell nothing more.
                markFirstPending(path, 200);
                writePreferences(prefsFile, setting.cached);
                runInEventLoop(plainLoop(path, baseUrl, prefsFile));
                const QByteArray what =
                    QByteArray::number(count) + " notes, " + setting.name + ", syncAll";
                bench::PairedFigure figure(what.constData(), "notes/s",
                                           bench::PairedFigure::Better::Higher, 0.9);
                const QByteArray gapWhat = "      longest event-loop gap of that run";
                bench::GapFigure gap(gapWhat.constData(), 50);
                testsupport::TickGap longestWrite;
                for (int round = 0; round < rounds; ++round) {
                    // The sides take turns A B B A, the first alternating by round; a side's
                    // rate is its notes over the time of its two runs.
                    double runSeconds = 0;
                    double plainSeconds = 0;
                    testsupport::TickGaps busier;
                    bool whole = true;
                    for (int turn = 0; turn < 4; ++turn) {
                        markAllPending(path);
                        writePreferences(prefsFile, setting.cached);
                        const bool ours = bench::turnOfFirstSide(round, turn);
                        const RunFigures side =
                            ours ? runSyncAll(path, ticks, prefsFile)
                                 : runInEventLoop(plainLoop(path, baseUrl, prefsFile));
                        if (side.synced != count || side.rate <= 0) {
                            std::printf("%5d notes: not every note was uploaded by the %s (%d)\n",
                                        count, ours ? "run" : "plain loop", side.synced);
                            ok = false;
                            whole = false;
                            continue;
                        }
                        (ours ? runSeconds : plainSeconds) += side.synced / side.rate;
                        if (!ours)
                            continue;
                        // The gap figure keeps the busier of a round's two runs.
                        if (side.gaps.busiest.ownMs() >= busier.busiest.ownMs())
                            busier = side.gaps;
                        if (side.longestPrefsWrite.ownMs() > longestWrite.ownMs())
                            longestWrite = side.longestPrefsWrite;
                    }
                    if (whole)
                        figure.add(2 * count / runSeconds, 2 * count / plainSeconds);
                    gap.add(busier, 0);
                }
                const bool rateMet = figure.print("plain loop", true);
                const bool gapMet = gap.print("no baseline");
                const double writeMs = longestWrite.ownMs();
                std::printf("      longest preference write on the UI thread %.2f ms of its own "
                            "(%.2f ms as waited, %.2f ms of it waiting for a processor, the "
                            "host's included) (goal "
                            "<= 5 of its own): %s\n",
                            writeMs, longestWrite.wallMs, longestWrite.machineWaitMs(),
                            writeMs <= 5 ? "met" : "missed");
                ok = ok && rateMet && gapMet && writeMs <= 5;
            }
            // The keyring is asked once per run. Its goal bounds what the keyring costs a run,
            // taken inside the run itself: the run through the keyring against the same run
            // less the time it waited for the keyring's answers (as rates: at least 1/1.2 of
            // it). A run that read the keyring for every note would miss it several times over.
            // Waits that overlap other work are taken off whole, so the figure errs against us.
            // Shown beside it, without a goal: the same runs against runs with the token in
            // memory. The two differ by one read a run, a few milliseconds of seconds, while
            // the disk's rate moves threefold from one run to the next and several programs'
            // runs slow together: that pairing takes turns A B B A (the first alternating by
            // round), a side's rate its notes over the time of its two runs, but a few slow
            // runs still move its medians by a quarter.
            if (keyring && count == 1000) {
                bench::PairedFigure keyringCost(
                    "1000 notes, syncAll through the keyring against the same runs less their "
                    "wait for it",
                    "notes/s", bench::PairedFigure::Better::Higher, 1 / 1.2);
                bench::PairedFigure keyringRun(
                    "1000 notes, syncAll with the keyring against the in-memory store", "notes/s",
                    bench::PairedFigure::Better::Higher, 0);
                int reads = 0;
                int keyringRuns = 0;
                double longestWaitMs = 0;
                for (int round = 0; round < rounds; ++round) {
                    double keyringSeconds = 0;
                    double memorySeconds = 0;
                    double waitSeconds = 0;
                    bool whole = true;
                    for (int turn = 0; turn < 4; ++turn) {
                        const bool keyringSide = bench::turnOfFirstSide(round, turn);
                        testsupport::CountingStore timed(
                            keyringSide ? static_cast<SecureStore&>(*keyring) : memoryStore,
                            QStringLiteral("auth_token"));
                        SecureStore::setInstance(&timed);
                        markAllPending(path);
                        writePreferences(prefsFile, false);
                        const RunFigures run = runSyncAll(path, ticks, prefsFile);
                        SecureStore::setInstance(&memoryStore);
                        if (run.synced != count || run.rate <= 0) {
                            std::printf("%5d notes: not every note was uploaded (%d)\n", count,
                                        run.synced);
                            ok = false;
                            whole = false;
                            continue;
                        }
                        (keyringSide ? keyringSeconds : memorySeconds) += run.synced / run.rate;
                        if (keyringSide) {
                            waitSeconds += timed.waitedMs / 1000;
                            reads += timed.reads;
                            ++keyringRuns;
                            longestWaitMs = std::max(longestWaitMs, timed.longestMs);
                        }
                    }
                    // A round with a run short of its notes would give a rate over one run.
                    if (whole) {
                        keyringCost.add(2 * count / keyringSeconds,
                                        2 * count / (keyringSeconds - waitSeconds));
                        keyringRun.add(2 * count / keyringSeconds, 2 * count / memorySeconds);
                    }
                }
                ok = keyringCost.print("less the wait") && ok;
                std::printf("      keyring reads: %.1f a run over %d runs, the longest %.1f ms\n",
                            keyringRuns ? double(reads) / keyringRuns : 0.0, keyringRuns,
                            longestWaitMs);
                keyringRun.print("in-memory store", true);
            }
            SecureStore::setInstance(&memoryStore);

            markAllPending(path);
            const auto read = measureInChild(QStringLiteral("read"), path, baseUrl);
            const qint64 readKb = read.value(QStringLiteral("read")).value(0);
            const qint64 idsKb = read.value(QStringLiteral("ids")).value(0);
            const auto runs = measureInChild(QStringLiteral("runs"), path, baseUrl);
            const QList<qint64> run1 = runs.value(QStringLiteral("run1"));
            const QList<qint64> run2 = runs.value(QStringLiteral("run2"));
            if (run1.size() != 4 || run2.size() != 4)
                throw std::runtime_error("a measuring child gave no figures");
            std::printf("             memory (fresh process): holding the ids listed +%lld KiB "
                        "(the rows read +%lld KiB); run 1 peak %lld KiB (+%lld), run 2 peak %lld "
                        "KiB (+%lld)\n",
                        static_cast<long long>(idsKb), static_cast<long long>(readKb),
                        static_cast<long long>(run1[0]), static_cast<long long>(run1[1]),
                        static_cast<long long>(run2[0]), static_cast<long long>(run2[1]));
            // Between runs the resident peak moves with the allocator's page-level
            // fragmentation (it settles after the first run): 3% of the peak, well below what
            // keeping a copy of the rows would add at 10,000 notes.
            const qint64 settling = std::max<qint64>(512, run1[0] * 3 / 100);
            bool memoryOk = run2[0] <= run1[0] + settling;
            std::printf("             run 2 peak within %lld KiB of run 1: %s\n",
                        static_cast<long long>(settling), memoryOk ? "met" : "MISSED");
            if (count == 1000) {
                firstGrowth1k = run1[1];
                ids1k = idsKb;
                sqlite1k = run1[3];
            } else if (firstGrowth1k) {
                // From 1,000 to 10,000 notes what a run adds to the memory it started with may
                // grow by what listing the extra notes' ids costs (a run reads each note's
                // texts in its turn, never all of them at once), plus a fixed allowance for
                // page-level noise. Both start from the open database (its page cache is
                // shown beside them: the file's, held before the run began).
                const qint64 growth = run1[1] - *firstGrowth1k;
                const qint64 limit = idsKb - ids1k + 512;
                const bool scales = growth <= limit;
                std::printf("             peak growth of a run from 1,000 to 10,000 notes: %lld "
                            "KiB (goal <= %lld KiB, the extra ids listed + 512; SQLite held "
                            "%lld then %lld KiB as the runs began): %s\n",
                            static_cast<long long>(growth), static_cast<long long>(limit),
                            static_cast<long long>(sqlite1k), static_cast<long long>(run1[3]),
                            scales ? "met" : "MISSED");
                memoryOk = memoryOk && scales;
            }
            ok = ok && memoryOk && run1[2] <= 50 && run2[2] <= 50;
        }
        std::printf("%s\n", ok ? "all goals met" : "GOALS MISSED");
        backend.terminate();
        backend.waitForFinished();
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_sync: %s\n", e.what());
        return 2;
    }
}
