// The response cache lives in the preferences file, which is read whole at start-up and
// rewritten whole at every change. A year of lookups (2,000 distinct students, each with a
// card and a notes list, a few students on each working day) must not make either cost more
// than on a fresh file: the cache keeps only what is still fresh, within its cap.
//
// Ours: the file as a year of lookups through CacheService left it (made once, with a fake
// clock, before the rounds). Baseline: a fresh preferences file holding the same preferences
// besides the cache (offline flag, last sign-in, last synchronisation). Each round copies both
// files afresh and measures, on each, the same work, the side that goes first alternating:
//  1. start-up: the store made over the file, its first read (the whole file is read), and the
//     sweep of expired entries that runs once the first page has painted (goal: <= 1.1x);
//  2. one cache write: the card and notes list of one more student stored and on disk
//     (goal: <= 1.1x).
// Each figure of a round sums 20 start-ups or writes, each over a fresh copy of the file.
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

struct Costs {
    double startupMs = 0;
    double writeMs = 0;
};

// Each figure of a round is the sum of this many start-ups and writes: one is a fraction of
// a millisecond, too short to read alone on a busy machine.
constexpr int kRepeats = 20;

// Start-up and one cache write over a fresh copy of `source`, kRepeats times.
Costs measure(const QString& source, const QString& copy, int round) {
    Costs costs;
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        QFile::remove(copy);
        QFile::copy(source, copy);
        QElapsedTimer timer;
        timer.start();
        auto prefs = std::make_unique<SettingsPreferences>(copy);
        Preferences::setInstance(prefs.get());
        prefs->getBool(QStringLiteral("offline_mode_enabled"));
        CacheService::sweep();
        costs.startupMs += timer.nsecsElapsed() / 1e6;
        const int student = round * kRepeats + repeat;
        const QString matricula = QStringLiteral("2027%1").arg(student, 5, 10, QLatin1Char('0'));
        const CarnetData card = benchCard(matricula, student);
        const QList<NoteData> notes = benchNotes(matricula, 12);
        timer.start();
        runTask(CacheService::saveCarnet(matricula, card));
        runTask(CacheService::saveNotas(matricula, notes));
        runTask(prefs->commit());
        costs.writeMs += timer.nsecsElapsed() / 1e6;
        prefs.reset();
        Preferences::setInstance(nullptr);
    }
    return costs;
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
    // The next working morning: the year's last entries have expired since.
    clock.setNow(clock.now().addDays(1));

    bench::PairedFigure startup("start-up with a year's searches (20 starts)", "ms",
                                bench::PairedFigure::Better::Lower, 1.1);
    bench::PairedFigure write("one cache write with a year's searches, to disk (20 writes)", "ms",
                              bench::PairedFigure::Better::Lower, 1.1);
    const QString oursCopy = dir.filePath(QStringLiteral("ours.ini"));
    const QString baseCopy = dir.filePath(QStringLiteral("base.ini"));
    measure(year, oursCopy, 0); // warm-up: the file system's caches and the first allocations
    measure(fresh, baseCopy, 0);
    for (int round = 1; round <= session.rounds(9); ++round) {
        Costs ours;
        Costs base;
        if (round % 2) {
            ours = measure(year, oursCopy, round);
            base = measure(fresh, baseCopy, round);
        } else {
            base = measure(fresh, baseCopy, round);
            ours = measure(year, oursCopy, round);
        }
        startup.add(ours.startupMs, base.startupMs);
        write.add(ours.writeMs, base.writeMs);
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
    const char* why = "bounded by what the last day left fresh at quitting: with every expired "
                      "entry removed (at each write, after the first paint, at quitting) the "
                      "year's file reads as a fresh one, so the two sides differ by noise only";
    startup.because(why);
    write.because(why);
    const bool startupMet = startup.print("fresh file", true);
    const bool writeMet = write.print("fresh file", true);
    return startupMet && writeMet && exitMet ? 0 : 1;
}
