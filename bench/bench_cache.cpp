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
// Run by hand: build/bench/bench_cache [--rounds N] [--students N] (default 9 rounds, at least 5)
#include "data/cache_service.h"
#include "paired_figure.h"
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
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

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
    QTemporaryDir dir;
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
    Clock::setInstance(nullptr);
    const char* why = "bounded by what the last day left fresh at quitting: with every expired "
                      "entry removed (at each write, after the first paint, at quitting) the "
                      "year's file reads as a fresh one, so the two sides differ by noise only";
    startup.because(why);
    write.because(why);
    const bool startupMet = startup.print("fresh file", true);
    const bool writeMet = write.print("fresh file", true);
    return startupMet && writeMet ? 0 : 1;
}
