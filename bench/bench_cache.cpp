// The response cache lives in the preferences file, which is read whole (on the writer's
// thread, once the first page has painted) and rewritten whole at every change (on that
// thread too). What a user meets is a restart within 15 minutes of reading a large record: the
// cache's entries are fresh, and kept. The window must not pay for them: neither start-up nor a
// cache write may cost the UI thread more than on a fresh file.
//
// Ours: the file as a year of lookups through CacheService left it (2,000 distinct students,
// a few on each working day, made once with a fake clock: what the cache has pruned since is
// gone), then, five minutes before the restart, one student with 10,000 notes read (about 4
// MB), or as many such students as the cache keeps (its cap, CacheService::maxTotalLength
// characters). Baseline: a fresh preferences file holding the same preferences besides the cache
// (offline flag, last sign-in, last synchronisation). Each round copies the files afresh and
// measures, on each, the same work, the side that goes first alternating:
//  1. start-up's part: the store made over the file, its read (readAhead(), on the writer's
//     thread), awaited, and the sweep of expired entries that follows, as start-up runs them
//     once the first page has painted. Goal: the UI thread's work (its CPU time before and
//     after the read) within half a millisecond a start-up, as on a fresh file (whose figure
//     and the ratio are printed beside it); the time until the store is read and swept is
//     shown too;
//  2. cache writes: the card and notes list of one more student stored, 20 students one
//     after the other. Goal: the UI thread's part within half a millisecond a write; the time
//     until they are on disk (the writer rewrites the whole file) is shown beside it.
// Each start-up figure of a round sums 20 start-ups, each over a fresh copy of the file.
//  3. the exit flush at quitting, on the file a working day's end leaves: the lookups of the
//     afternoon (one every 5 minutes until 17:55), then one more at 17:59 whose entries are
//     not yet written, once with the day's students alone and once with the one at 17:50
//     holding 10,000 notes (an entry near the cap of one entry). Ours: what quitting runs on the UI thread
//     (AppStartup::atQuitting: the sweep of expired entries, the changes handed to the
//     writer thread), and beside it, for scale, the time until the file is on disk
//     (Preferences::flush, which main() runs once the window is gone). Baseline: a plain
//     QSettings over the same file with the same changes, written by sync() at quitting on
//     the UI thread. Goal: the UI thread's part <= 16 ms (one frame), the median of the
//     per-round means of 5 quittings.
// Run by hand: build/bench/bench_cache [--rounds N] [--students N] (default 9 rounds, at least 5)
#include "data/cache_service.h"
#include "paired_figure.h"
#include "screens/shell/app_startup.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "support/bench_session.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>

using testsupport::runTask;

namespace {

const QDateTime kYearStart(QDate(2026, 1, 5), QTime(8, 0));

CarnetData benchCard(const QString& matricula, int i) {
    CarnetData card = OJson::object();
    card["id"] = Json::std(QStringLiteral("carnet:") + matricula);
    card["matricula"] = Json::std(matricula);
    card["nombreCompleto"] = "Alumno de prueba " + std::to_string(i);
    card["correo"] = "alumno" + std::to_string(i) + "@universidad.example";
    card["edad"] = 18 + i % 10;
    card["sexo"] = i % 2 ? "Femenino" : "Masculino";
    card["programa"] = "Licenciatura en Enfermería";
    card["tipoSangre"] = "O+";
    card["alergias"] = "Ninguna conocida";
    card["enfermedadCronica"] = "No";
    card["medicamentos"] = "Ninguno";
    card["contactoEmergencia"] = "Familiar de prueba, 555 010 " + std::to_string(1000 + i);
    card["seguroMedico"] = "IMSS";
    card["discapacidad"] = "No";
    card["usoAnteojos"] = "No";
    return card;
}

QList<NoteData> benchNotes(const QString& matricula, int count) {
    QList<NoteData> notes;
    for (int n = 0; n < count; ++n) {
        NoteData note = OJson::object();
        note["id"] = Json::std(QStringLiteral("nota_%1_%2").arg(matricula).arg(n));
        note["matricula"] = Json::std(matricula);
        note["departamento"] = n % 2 ? "Consultorio médico" : "Psicología";
        note["tratante"] = "Dra. Ruiz";
        note["cuerpo"] = "Paciente que acude a consulta de control. Refiere sentirse bien, sin "
                         "síntomas nuevos desde la última visita. Signos vitales dentro de lo "
                         "normal. Se indica continuar con el plan y regresar en un mes. Nota " +
                         std::to_string(n);
        note["createdAt"] = "2026-03-10T09:00:00.000";
        notes.append(note);
    }
    return notes;
}

void setOtherPreferences(Preferences& prefs) {
    prefs.setValue(QStringLiteral("offline_mode_enabled"), true);
    prefs.setValue(QStringLiteral("offline_last_login"), QStringLiteral("2026-12-16T08:00:00"));
    prefs.setValue(QStringLiteral("last_sync_timestamp"), QStringLiteral("2026-12-16T08:05:00"));
}

// A year of lookups as the application makes them: on each of 250 working days the
// application starts (the sweep after the first page), `students` / 250 distinct students
// are looked up at times of the morning, each card and notes list stored as the workspace
// stores them, and it is closed at six in the evening (the sweep at quitting, then the flush).
// Returns the bytes of the entries written, which the file would hold if nothing were removed.
qint64 makeYearFile(const QString& path, int students, FakeClock& clock) {
    qint64 written = 0;
    QRandomGenerator random(44);
    const int days = 250;
    int done = 0;
    for (int day = 0; day < days && done < students; ++day) {
        const QDateTime morning = kYearStart.addDays(day * 365 / days);
        clock.setNow(morning);
        SettingsPreferences prefs(path);
        Preferences::setInstance(&prefs);
        if (day == 0)
            setOtherPreferences(prefs);
        CacheService::sweep();
        const int today = (students - done) / (days - day);
        for (int k = 0; k < today; ++k) {
            clock.setNow(clock.now().addSecs(60 + random.bounded(3000)));
            const QString matricula = QStringLiteral("2026%1").arg(done, 5, 10, QLatin1Char('0'));
            const CarnetData card = benchCard(matricula, done);
            const QList<NoteData> notes = benchNotes(matricula, 3 + random.bounded(30));
            OJson list = OJson::array();
            for (const NoteData& note : notes)
                list.push_back(note);
            written += Json::dumpBytes(card).size() + Json::dumpBytes(list).size();
            runTask(CacheService::saveCarnet(matricula, card));
            runTask(CacheService::saveNotas(matricula, notes));
            ++done;
        }
        clock.setNow(QDateTime(morning.date(), QTime(18, 0)));
        CacheService::sweep();
        prefs.flush();
        Preferences::setInstance(nullptr);
    }
    return written;
}

void makeFreshFile(const QString& path) {
    SettingsPreferences prefs(path);
    setOtherPreferences(prefs);
    runTask(prefs.commit());
}

// The UI thread's CPU time so far, in ms.
double uiThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Costs {
    double startupUiMs = 0;   // the UI thread's CPU time
    double startupMs = 0;     // until read and swept
    double writeUiMs = 0;
    double writeMs = 0;       // until on disk
};

// Each figure of a round is the sum of this many start-ups and writes: one is a fraction of
// a millisecond, too short to read alone on a busy machine.
constexpr int kRepeats = 20;

// kRepeats start-ups, each over a fresh copy of `source`; then kRepeats cache writes one after
// the other over one more copy, and the time until they are on disk.
Costs measure(const QString& source, const QString& copy, int round) {
    Costs costs;
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        QFile::remove(copy);
        QFile::copy(source, copy);
        QElapsedTimer timer;
        timer.start();
        // The UI thread's work: what it runs before and after the read (the event loop it
        // waits in runs in the application anyway).
        double cpu = uiThreadCpuMs();
        auto prefs = std::make_unique<SettingsPreferences>(copy);
        Preferences::setInstance(prefs.get());
        prefs->readAhead();
        costs.startupUiMs += uiThreadCpuMs() - cpu;
        runTask(prefs->whenRead());
        cpu = uiThreadCpuMs();
        CacheService::sweep();
        costs.startupUiMs += uiThreadCpuMs() - cpu;
        costs.startupMs += timer.nsecsElapsed() / 1e6;
        prefs.reset();
        Preferences::setInstance(nullptr);
    }
    QFile::remove(copy);
    QFile::copy(source, copy);
    auto prefs = std::make_unique<SettingsPreferences>(copy);
    Preferences::setInstance(prefs.get());
    prefs->readAhead();
    runTask(prefs->whenRead());
    QElapsedTimer timer;
    timer.start();
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        const int student = round * kRepeats + repeat;
        const QString matricula = QStringLiteral("2027%1").arg(student, 5, 10, QLatin1Char('0'));
        const CarnetData card = benchCard(matricula, student);
        const QList<NoteData> notes = benchNotes(matricula, 12);
        const double cpu = uiThreadCpuMs();
        runTask(CacheService::saveCarnet(matricula, card));
        runTask(CacheService::saveNotas(matricula, notes));
        costs.writeUiMs += uiThreadCpuMs() - cpu;
    }
    runTask(prefs->commit());
    costs.writeMs += timer.nsecsElapsed() / 1e6;
    prefs.reset();
    Preferences::setInstance(nullptr);
    return costs;
}

// `year` as it is, then, `minutesAgo` minutes before now, `students` students with 10,000
// notes looked up (the cache keeps what its bounds allow), written to `path`.
void addLargeRecords(const QString& year, const QString& path, int students, int minutesAgo,
                     FakeClock& clock) {
    const QDateTime restart = clock.now();
    QFile::remove(path);
    QFile::copy(year, path);
    clock.setNow(restart.addSecs(-60 * minutesAgo));
    {
        SettingsPreferences prefs(path);
        Preferences::setInstance(&prefs);
        for (int i = 0; i < students; ++i) {
            const QString matricula = QStringLiteral("2029%1").arg(i, 5, 10, QLatin1Char('0'));
            runTask(CacheService::saveCarnet(matricula, benchCard(matricula, i)));
            runTask(CacheService::saveNotas(matricula, benchNotes(matricula, 10000)),
                    std::chrono::minutes(2));
        }
        prefs.flush();
        Preferences::setInstance(nullptr);
    }
    clock.setNow(restart);
}

// --- The exit flush ---------------------------------------------------------------------------

constexpr int kQuittings = 5; // per round; a round's figure is their mean

QString dayMatricula(int i) {
    return QStringLiteral("2028%1").arg(i, 5, 10, QLatin1Char('0'));
}

// One lookup as the workspace stores it: the card and the notes list.
void lookUp(const QString& matricula, int i, int notes) {
    runTask(CacheService::saveCarnet(matricula, benchCard(matricula, i)));
    runTask(CacheService::saveNotas(matricula, benchNotes(matricula, notes)));
}

// The afternoon of `day`: a lookup every 5 minutes from 14:00 to 17:55 (3 to 33 notes each,
// the one at 17:50 with `heavyNotes` when not 0), stored in a copy of `year` at `path`, all on
// disk; the clock is left at 17:59.
void makeDayEnd(const QString& year, const QString& path, const QDate& day, int heavyNotes,
                FakeClock& clock) {
    QFile::remove(path);
    QFile::copy(year, path);
    QRandomGenerator random(45);
    SettingsPreferences prefs(path);
    Preferences::setInstance(&prefs);
    int i = 0;
    for (QTime at(14, 0); at <= QTime(17, 55); at = at.addSecs(300), ++i) {
        clock.setNow(QDateTime(day, at));
        const int notes = heavyNotes && at == QTime(17, 50) ? heavyNotes : 3 + random.bounded(30);
        lookUp(dayMatricula(i), i, notes);
    }
    prefs.flush();
    Preferences::setInstance(nullptr);
    clock.setNow(QDateTime(day, QTime(17, 59)));
}

struct ExitCosts {
    double uiMs = 0;       // ours: the UI thread's part of quitting
    double onDiskMs = 0;   // ours: until the file is on disk
    double baselineMs = 0; // the plain QSettings write, all of it on the UI thread
};

// The keys of an INI file, read by a QSettings of its own.
QStringList iniKeys(const QString& path) {
    QStringList keys = QSettings(path, QSettings::IniFormat).allKeys();
    keys.sort();
    return keys;
}

// kQuittings quittings over fresh copies of `dayEnd`, the side that goes first alternating:
// the store read at start-up, the last lookup (17:59) stored and not yet written, then the
// quitting at 18:00. The plain side gets the same changes, made before its measurement: the
// last lookup's two entries, and the removal of every entry that has expired by then.
ExitCosts measureExit(const QString& dayEnd, const QString& folder, FakeClock& clock,
                      int round) {
    ExitCosts costs;
    const QDateTime lookupAt = clock.now();
    const QDateTime quitAt = lookupAt.addSecs(60);
    const QString last = dayMatricula(900);
    for (int q = 0; q < kQuittings; ++q) {
        const QString oursFile = folder + QStringLiteral("/exit_ours_%1_%2.ini").arg(round).arg(q);
        const QString plainFile =
            folder + QStringLiteral("/exit_plain_%1_%2.ini").arg(round).arg(q);
        const bool oursFirst = (round + q) % 2 == 0;
        for (int side = 0; side < 2; ++side) {
            clock.setNow(lookupAt);
            if ((side == 0) == oursFirst) {
                QFile::remove(oursFile);
                QFile::copy(dayEnd, oursFile);
                auto prefs = std::make_unique<SettingsPreferences>(oursFile);
                Preferences::setInstance(prefs.get());
                prefs->keys(); // read at start-up, long before quitting
                lookUp(last, 900, 12);
                clock.setNow(quitAt);
                QElapsedTimer timer;
                timer.start();
                AppStartup::atQuitting();
                costs.uiMs += timer.nsecsElapsed() / 1e6;
                prefs->flush();
                costs.onDiskMs += timer.nsecsElapsed() / 1e6;
                prefs.reset();
                Preferences::setInstance(nullptr);
            } else {
                QFile::remove(plainFile);
                QFile::copy(dayEnd, plainFile);
                QSettings plain(plainFile, QSettings::IniFormat);
                // The last lookup's entries, as the cache makes them.
                MemoryPreferences made;
                Preferences::setInstance(&made);
                lookUp(last, 900, 12);
                Preferences::setInstance(nullptr);
                for (const QString& key : made.keys())
                    plain.setValue(key, *made.value(key));
                // What has expired at quitting.
                const qint64 oldestFresh = quitAt.toMSecsSinceEpoch() - CacheService::lifetimeMs;
                for (const QString& key : plain.allKeys()) {
                    if (!SettingsPreferences::isCacheKey(key))
                        continue;
                    const std::optional<OJson> entry = Json::parse(plain.value(key).toString());
                    const auto stamp = entry && entry->is_object() ? entry->find("timestamp")
                                                                   : OJson::const_iterator();
                    if (!entry || !entry->is_object() || stamp == entry->end() ||
                        !stamp->is_number_integer() || stamp->get<qint64>() < oldestFresh)
                        plain.remove(key);
                }
                QElapsedTimer timer;
                timer.start();
                plain.sync();
                costs.baselineMs += timer.nsecsElapsed() / 1e6;
                if (plain.status() != QSettings::NoError)
                    throw std::runtime_error("the plain QSettings write failed");
            }
        }
        // Both files hold the same entries: the two sides did the same work.
        if (iniKeys(oursFile) != iniKeys(plainFile))
            throw std::runtime_error("the two exit flushes wrote different entries");
        QFile::remove(oursFile);
        QFile::remove(plainFile);
    }
    costs.uiMs /= kQuittings;
    costs.onDiskMs /= kQuittings;
    costs.baselineMs /= kQuittings;
    return costs;
}

int cacheEntriesIn(const QString& path) {
    SettingsPreferences prefs(path);
    int count = 0;
    for (const QString& key : prefs.keys())
        count += SettingsPreferences::isCacheKey(key);
    return count;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const testsupport::BenchSession session(app.arguments());
    const int students = session.option("--students", 2000);
    QTemporaryDir dir(testsupport::BenchSession::tempTemplate("cache"));
    if (!dir.isValid())
        return 2;
    FakeClock clock(kYearStart);
    Clock::setInstance(&clock);
    const QString year = dir.filePath(QStringLiteral("year.ini"));
    const QString fresh = dir.filePath(QStringLiteral("fresh.ini"));
    const qint64 written = makeYearFile(year, students, clock);
    makeFreshFile(fresh);
    std::printf("after a year of %d students (%d cache entries written, %.1f MB of data that an "
                "unbounded cache would keep): %d cache entries, %lld bytes; fresh file: %lld "
                "bytes\n",
                students, 2 * students, written / 1e6, cacheEntriesIn(year),
                qint64(QFileInfo(year).size()), qint64(QFileInfo(fresh).size()));
    // The next working morning: the year's last entries have expired since; the large records
    // were read five minutes before the restart.
    clock.setNow(clock.now().addDays(1));
    const QString oneLarge = dir.filePath(QStringLiteral("one-large.ini"));
    const QString cap = dir.filePath(QStringLiteral("cap.ini"));
    addLargeRecords(year, oneLarge, 1, 5, clock);
    addLargeRecords(year, cap, 5, 5, clock);
    std::printf("restart five minutes after reading one student with 10,000 notes: %d cache "
                "entries, %lld bytes; with the cache at its cap: %d entries, %lld bytes\n",
                cacheEntriesIn(oneLarge), qint64(QFileInfo(oneLarge).size()),
                cacheEntriesIn(cap), qint64(QFileInfo(cap).size()));

    using bench::PairedFigure;
    constexpr auto kLower = PairedFigure::Better::Lower;
    struct Case {
        const char* name;
        QString file;
    };
    const Case restarts[] = {{"one student with 10,000 notes cached", oneLarge},
                             {"the cache at its cap", cap}};
    const QString oursCopy = dir.filePath(QStringLiteral("ours.ini"));
    const QString baseCopy = dir.filePath(QStringLiteral("base.ini"));
    bool met = true;
    for (const Case& c : restarts) {
        const QByteArray name(c.name);
        const QByteArray startupUiWhat = "start-up's part, " + name + ": UI thread (20 starts)";
        const QByteArray startupWhat = "start-up's part, " + name + ": until read and swept";
        const QByteArray writeUiWhat = "20 cache writes, " + name + ": UI thread";
        const QByteArray writeWhat = "20 cache writes, " + name + ": until on disk";
        // Twenty start-ups or writes within 10 ms of the UI thread's time: half a millisecond
        // each, against the tenths of one that a fresh file costs (a ratio of such small figures
        // would only show the microseconds the UI thread spends touching a large entry).
        constexpr auto kOurs = PairedFigure::GoalOn::Ours;
        PairedFigure startupUi(startupUiWhat.constData(), "ms", kLower, 10, kOurs);
        PairedFigure startup(startupWhat.constData(), "ms", kLower, 0);
        PairedFigure writeUi(writeUiWhat.constData(), "ms", kLower, 10, kOurs);
        PairedFigure write(writeWhat.constData(), "ms", kLower, 0);
        measure(c.file, oursCopy, 0); // warm-up: the file system's caches, the first allocations
        measure(fresh, baseCopy, 0);
        for (int round = 1; round <= session.rounds(9); ++round) {
            Costs ours;
            Costs base;
            if (round % 2) {
                ours = measure(c.file, oursCopy, round);
                base = measure(fresh, baseCopy, round);
            } else {
                base = measure(fresh, baseCopy, round);
                ours = measure(c.file, oursCopy, round);
            }
            startupUi.add(ours.startupUiMs, base.startupUiMs);
            startup.add(ours.startupMs, base.startupMs);
            writeUi.add(ours.writeUiMs, base.writeUiMs);
            write.add(ours.writeMs, base.writeMs);
        }
        startup.because("the writer thread reads the whole file (QSettings), the UI thread "
                        "awaits it without work");
        write.because("the writer thread rewrites the whole file; nothing on the UI thread "
                      "waits for it");
        met = startupUi.print("fresh file", true) && met;
        startup.print("fresh file");
        met = writeUi.print("fresh file", true) && met;
        write.print("fresh file");
    }

    // The exit flush, on the file the next working day's end leaves.
    const QDate day = clock.now().date().addDays(1);
    struct ExitCase {
        const char* what;
        const char* onDisk;
        int heavyNotes;
        QString file;
    };
    ExitCase cases[] = {
        {"exit flush at quitting, a day's afternoon of lookups (UI thread's part, per quitting)",
         "exit flush at quitting, a day's afternoon of lookups (until on disk, per quitting)", 0,
         dir.filePath(QStringLiteral("day_end.ini"))},
        {"exit flush at quitting, one of them with 10,000 notes (UI thread's part, per quitting)",
         "exit flush at quitting, one of them with 10,000 notes (until on disk, per quitting)",
         10000, dir.filePath(QStringLiteral("day_end_heavy.ini"))},
    };
    bool exitMet = true;
    for (ExitCase& c : cases) {
        makeDayEnd(year, c.file, day, c.heavyNotes, clock);
        std::printf("%s: the file at quitting holds %lld bytes\n", c.what,
                    qint64(QFileInfo(c.file).size()));
        bench::PairedFigure ui(c.what, "ms", bench::PairedFigure::Better::Lower, 16,
                               bench::PairedFigure::GoalOn::Ours);
        bench::PairedFigure onDisk(c.onDisk, "ms", bench::PairedFigure::Better::Lower, 0);
        const QDateTime lookupAt = clock.now();
        measureExit(c.file, dir.path(), clock, 0); // warm-up
        for (int round = 1; round <= session.rounds(9); ++round) {
            clock.setNow(lookupAt);
            const ExitCosts costs = measureExit(c.file, dir.path(), clock, round);
            ui.add(costs.uiMs, costs.baselineMs);
            onDisk.add(costs.onDiskMs, costs.baselineMs);
        }
        ui.because("the plain QSettings program writes the whole file at quitting on the UI "
                   "thread; ours hands it to the preferences writer thread, and the process "
                   "waits for that write once the window is gone");
        exitMet = ui.print("plain QSettings sync", true) && exitMet;
        onDisk.print("plain QSettings sync", false);
    }
    Clock::setInstance(nullptr);
    return met && exitMet ? 0 : 1;
}
