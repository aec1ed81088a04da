// Start-up as the user waits for it, paired run by run with bare Qt Widgets programs.
//
// Each sample is a fresh process, timed from its start to the line it writes once a paint pass
// is over. The baselines are bench_bare_window, a program of its own that links only QtWidgets:
// a window with one label, and (--login) a bare sign-in page of the same kind as the
// application's (a card with an icon, a title and a subtitle, two line edits, a list of 88
// campuses, a button and a note, in the same text sizes), written plainly. Ours is
// bench_startup_app, a program that links what the application links and goes through the
// application's own start-up (Spanish translations, settings and a real preferences file in a
// configuration folder of its own, the platform keyring, the start-up sequence); it reports
// when its first window has painted (the spinner), then the login page ("--app", no stored
// token) or the dashboard ("--app-signed-in", a stored token). The keyring is the session's
// (run it under scripts/test-session for a private one), under service names of the
// benchmark's own; the backend is the stand-in, in this process, on 127.0.0.1.
//
// The preferences file of ours is one of:
//   - fresh: the state a user's file always holds (offline flag, last sign-in, last
//     synchronisation), no cache;
//   - a restart within 15 minutes of reading a large record: the response cache holding one
//     student with 10,000 notes, read minutes before (its entries are kept);
//   - the cache at its cap (CacheService::maxTotalLength characters), just as fresh.
// Figures, each from samples taken one right after the other, A B B A, a side's figure the
// mean of its two (the side that goes first alternating, the pairs of a round in an order of
// their own); the medians over the rounds
// and the median of the per-round ratios are printed with the goal, whether it is met and the
// machine's load. A goal bounds the programs' own time: the time as waited less what the UI
// thread waited for a processor until then (the children read it from the kernel's schedstat;
// at a load above the cores, that wait is most of the spread), and the time as waited is shown
// beside it:
//   - the login page, the first window a user can work in, against the bare sign-in page
//     (goal <= 2.0x);
//   - the first window and the login page with each large cache, and the dashboard with the
//     cache at its cap, against the fresh file (goal <= 1.1x: the cache is not what start-up
//     reads before the first page);
//   - shown: the first window (the spinner, which draws no text) against the bare window, and
//     the dashboard with a stored token against the bare sign-in page.
// Run by hand: scripts/test-session build/bench-state build/bench/bench_startup [--rounds N]
// [--verbose] (default 31 rounds, at least 5; --verbose: the rounds of each figure too).
#include "data/cache_service.h"
#include "paired_figure.h"
#include "platform/app_settings.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "standin_backend.h"
#include "standin_user.h"
#include "support/bench_session.h"
#include "support/run_task.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <numeric>
#include <cstdio>
#include <optional>
#include <unistd.h>
#include <vector>

using testsupport::runTask;

namespace {

const QString kSignedOutService = QStringLiteral("zintra-brenca-bench");
const QString kSignedInService = QStringLiteral("zintra-brenca-bench-signed-in");

// Two moments of a child, each as waited (ms from its start) and as the program's own time:
// less what its UI thread waited for a processor until then (the child says so).
struct Sample {
    double first = -1;
    double final = -1;
    double firstWait = 0;
    double finalWait = 0;
    double firstOwn() const { return first - firstWait; }
    double finalOwn() const { return final - finalWait; }
    // A side's figure from its two samples of a round: their mean (`start`: the first of them).
    void addHalf(const Sample& s, bool start) {
        if (start)
            *this = {};
        first = (start ? 0 : first) + s.first / 2;
        final = (start ? 0 : final) + s.final / 2;
        firstWait += s.firstWait / 2;
        finalWait += s.finalWait / 2;
    }
};

// The number after `word` on its line of `out`, in ms (the children write ns); 0 when none.
double waitAfter(const QByteArray& out, const QByteArray& word) {
    const qsizetype at = out.indexOf(word + ' ');
    if (at < 0)
        return 0;
    const qsizetype end = out.indexOf('\n', at);
    const long long ns = out.mid(at + word.size() + 1, end - at - word.size() - 1).toLongLong();
    return ns > 0 ? ns / 1e6 : 0;
}

Sample sample(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    QProcess child;
    child.setProcessEnvironment(env);
    // The children's console lines would only blur the figures.
    child.setStandardErrorFile(QProcess::nullDevice());
    Sample s;
    QElapsedTimer timer;
    timer.start();
    child.start(program, args);
    if (!child.waitForStarted(10000))
        return s;
    QByteArray out;
    while (s.final < 0) {
        if (!child.waitForReadyRead(30000))
            break;
        out += child.readAllStandardOutput();
        const double now = double(timer.nsecsElapsed()) / 1e6;
        if (s.first < 0 && out.contains("FIRST"))
            s.first = now;
        if (out.contains("FINAL"))
            s.final = now;
    }
    s.firstWait = waitAfter(out, "FIRST");
    s.finalWait = waitAfter(out, "FINAL");
    child.waitForFinished(10000);
    return s;
}

// The application's own configuration folder under `configHome`.
QString configFolder(const QString& configHome) {
    return configHome + QLatin1Char('/') + AppSettings::organisationName() + QLatin1Char('/') +
           AppSettings::applicationName();
}

QList<NoteData> studentNotes(const QString& matricula, int count) {
    QList<NoteData> notes;
    notes.reserve(count);
    for (int n = 0; n < count; ++n) {
        NoteData note = OJson::object();
        note["id"] = Json::std(QStringLiteral("nota_%1_%2").arg(matricula).arg(n));
        note["matricula"] = Json::std(matricula);
        note["departamento"] = n % 2 ? "Consultorio médico" : "Departamento psicopedagógico";
        note["tratante"] = "Dra. Ruiz";
        note["cuerpo"] = "Consulta: Subsecuente\n\nPaciente que acude a control. Refiere sentirse "
                         "bien, sin síntomas nuevos desde la última visita. Signos vitales "
                         "dentro de lo normal. Se indica continuar con el plan. Nota " +
                         std::to_string(n);
        note["createdAt"] = "2026-03-10T09:00:00.000";
        notes.append(note);
    }
    return notes;
}

CarnetData studentCard(const QString& matricula) {
    CarnetData card = OJson::object();
    card["id"] = Json::std(QStringLiteral("carnet:") + matricula);
    card["matricula"] = Json::std(matricula);
    card["nombreCompleto"] = "Alumno de prueba " + matricula.toStdString();
    card["correo"] = matricula.toStdString() + "@universidad.example";
    card["edad"] = 21;
    card["programa"] = "Licenciatura en Enfermería";
    return card;
}

// A preferences file as the application leaves it: the state every user's file holds, and the
// cards and notes of `students` students with `notes` notes each, stored by the response cache
// `minutesAgo` minutes ago (through CacheService, within its bounds).
void writePreferences(const QString& path, int students, int notes, int minutesAgo) {
    QFile::remove(path);
    FakeClock clock(QDateTime::currentDateTime().addSecs(-60 * minutesAgo));
    Clock::setInstance(&clock);
    {
        SettingsPreferences prefs(path);
        Preferences::setInstance(&prefs);
        prefs.setValue(QStringLiteral("offline_mode_enabled"), false);
        prefs.setValue(QStringLiteral("offline_last_login"), QStringLiteral("2026-03-10T08:00:00"));
        prefs.setValue(QStringLiteral("last_sync_timestamp"),
                       QStringLiteral("2026-03-10T08:05:00"));
        for (int i = 0; i < students; ++i) {
            const QString matricula = QStringLiteral("2026%1").arg(i, 5, 10, QLatin1Char('0'));
            runTask(CacheService::saveCarnet(matricula, studentCard(matricula)));
            runTask(CacheService::saveNotas(matricula, studentNotes(matricula, notes)),
                    std::chrono::minutes(2));
        }
        prefs.flush();
        Preferences::setInstance(nullptr);
    }
    Clock::setInstance(nullptr);
}

// A figure of two moments: their own time (the goal, when there is one) and as waited (shown).
class StartFigure {
public:
    StartFigure(const char* what, double goal)
        : m_ownName(QByteArray(what) + " (own time)"),
          m_waitedName(QByteArray(what) + " (as waited)"),
          m_own(m_ownName.constData(), "ms", bench::PairedFigure::Better::Lower, goal),
          m_waited(m_waitedName.constData(), "ms", bench::PairedFigure::Better::Lower, 0) {}
    StartFigure(const StartFigure&) = delete;
    StartFigure& operator=(const StartFigure&) = delete;

    void because(const char* why) { m_own.because(why); }
    // The first window's moment of each side, or its page's.
    void add(const Sample& ours, const Sample& baseline, bool oursFirst, bool baselineFirst) {
        m_own.add(oursFirst ? ours.firstOwn() : ours.finalOwn(),
                  baselineFirst ? baseline.firstOwn() : baseline.finalOwn());
        m_waited.add(oursFirst ? ours.first : ours.final,
                     baselineFirst ? baseline.first : baseline.final);
    }
    bool print(const char* baselineName, bool eachRound) const {
        const bool met = m_own.print(baselineName, eachRound);
        m_waited.print(baselineName);
        return met;
    }

private:
    QByteArray m_ownName;
    QByteArray m_waitedName;
    bench::PairedFigure m_own;
    bench::PairedFigure m_waited;
};

struct Kind {
    const char* name;
    QString program;
    QStringList args;
    QString prefsSource; // copied into the configuration folder before each sample; empty: none
    QString configHome;
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication parent(argc, argv);
    testsupport::BenchSession session(parent.arguments(),
                                      testsupport::BenchSession::Keyring::Read);
    const QString app = QStringLiteral(BENCH_STARTUP_APP);
    const QString bare = QStringLiteral(BENCH_BARE_WINDOW);

    StandinBackend backend;
    backend.setRecording(false);
    backend.start();
    backend.api().addDemoUsers();
    StandinUser medico;
    for (const StandinUser& u : StandinUser::demoUsers())
        if (u.rol == "medico")
            medico = u;
    const QString token = QString::fromStdString(backend.api().issueToken(medico.username));
    const QString user = QString::fromStdString(medico.toJson().dump());

    QTemporaryDir run(testsupport::BenchSession::tempTemplate("startup"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BENCH_DOCUMENTS"), run.filePath(QStringLiteral("docs")));
    QDir().mkpath(run.filePath(QStringLiteral("docs")));
    if (KeychainSecureStore* keyring = session.keyring()) {
        Q_UNUSED(keyring);
        KeychainSecureStore signedOut(kSignedOutService);
        runTask(signedOut.remove(QStringLiteral("auth_token")));
        KeychainSecureStore signedIn(kSignedInService);
        runTask(signedIn.write(QStringLiteral("auth_token"), token));
        runTask(signedIn.write(QStringLiteral("auth_user"), user));
    } else {
        env.insert(QStringLiteral("BENCH_MEMORY_STORE"), QStringLiteral("1"));
        env.insert(QStringLiteral("BENCH_STORE"),
                   QStringLiteral("auth_token\t") + token + QStringLiteral("\nauth_user\t") + user);
    }

    const QString fresh = run.filePath(QStringLiteral("fresh.ini"));
    const QString oneLarge = run.filePath(QStringLiteral("one-large.ini"));
    const QString cap = run.filePath(QStringLiteral("cap.ini"));
    writePreferences(fresh, 0, 0, 3);
    writePreferences(oneLarge, 1, 10000, 3);
    // As many such students as the cache keeps: its cap in characters.
    writePreferences(cap, 5, 10000, 3);
    std::printf("preferences files: fresh %lld bytes; one student with 10,000 notes cached %lld "
                "bytes; the cache at its cap (%lld characters) %lld bytes\n",
                qint64(QFileInfo(fresh).size()), qint64(QFileInfo(oneLarge).size()),
                qint64(CacheService::maxTotalLength), qint64(QFileInfo(cap).size()));

    std::vector<Kind> kinds = {
        {"bare window", bare, {}, {}, {}},
        {"bare sign-in page", bare, {QStringLiteral("--login")}, {}, {}},
        {"login page, fresh file", app, {QStringLiteral("--app")}, fresh, {}},
        {"dashboard, fresh file", app, {QStringLiteral("--app-signed-in")}, fresh, {}},
        {"login page, one large record cached", app, {QStringLiteral("--app")}, oneLarge, {}},
        {"login page, cache at its cap", app, {QStringLiteral("--app")}, cap, {}},
        {"dashboard, cache at its cap", app, {QStringLiteral("--app-signed-in")}, cap, {}},
    };
    for (size_t k = 0; k < kinds.size(); ++k) {
        kinds[k].configHome = run.filePath(QStringLiteral("config-%1").arg(k));
        const QString folder = configFolder(kinds[k].configHome);
        QDir().mkpath(folder);
        QSettings settings(folder + QStringLiteral("/settings.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("baseUrl"), QString::fromStdString(backend.baseUrl()));
    }
    // Each kind's preferences file is put in place once, on disk before any child starts (a
    // copy made just before a sample had its write-back and its pages run beside the child),
    // and again only when a child changed it (a run may drop what expired).
    struct Placed {
        qint64 size = -1;
        QDateTime modified;
    };
    std::vector<Placed> placed(kinds.size());
    const auto place = [&](size_t k) {
        const Kind& kind = kinds[k];
        if (kind.prefsSource.isEmpty())
            return;
        const QString target = configFolder(kind.configHome) + QStringLiteral("/preferences.ini");
        const QFileInfo now(target);
        if (now.exists() && now.size() == placed[k].size &&
            now.lastModified() == placed[k].modified)
            return;
        QFile::remove(target);
        QFile::copy(kind.prefsSource, target);
        QFile copied(target);
        if (copied.open(QIODevice::ReadOnly))
            ::fsync(copied.handle());
        const QFileInfo done(target);
        placed[k] = {done.size(), done.lastModified()};
    };
    for (size_t k = 0; k < kinds.size(); ++k)
        place(k);
    int replaced = 0;
    const auto sampleOf = [&](const Kind& kind) {
        const size_t k = size_t(&kind - kinds.data());
        const Placed before = placed[k];
        place(k);
        replaced += placed[k].modified != before.modified;
        QProcessEnvironment childEnv = env;
        childEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), kind.configHome);
        return sample(kind.program, kind.args, childEnv);
    };

    // One warm-up of each, not counted (page cache, font cache, the keyring's first answer).
    for (const Kind& kind : kinds)
        sampleOf(kind);
    const int rounds = session.rounds(31);
    StartFigure login("  login page shown", 2.0);
    login.because("bound by the keyring's answer (the page may only show once it says no one is "
                  "signed in: libsecret, about ten D-Bus round trips and a key exchange, on a "
                  "thread of its own, the page built meanwhile) and by what the start loads and "
                  "binds beyond Qt Widgets (Qt Network, Qt Sql and SQLite, QtKeychain)");
    StartFigure firstLarge("  first window, one student with 10,000 notes cached", 1.1);
    StartFigure loginLarge("  login page, one student with 10,000 notes cached", 1.1);
    StartFigure firstCap("  first window, the cache at its cap", 1.1);
    StartFigure loginCap("  login page, the cache at its cap", 1.1);
    StartFigure dashboardCap("  dashboard, the cache at its cap", 1.1);
    StartFigure first("  first window shown (the spinner)", 0);
    first.because("shown only: the spinner draws no text, the bare window a label");
    StartFigure dashboard("  dashboard shown (stored token)", 0);
    // Each figure's samples are taken one right after the other, the side that goes first
    // alternating from round to round: on a busy machine a sample taken a second apart meets
    // another load. The pairs of a round go in an order of their own, so no kind always runs
    // after the same other one (a keyring daemon busy or idle, caches).
    struct Pair {
        size_t ours;
        size_t baseline;
        std::vector<std::pair<StartFigure*, bool>> figures; // bool: the first window's time
    };
    std::vector<Pair> pairs = {
        {2, 1, {{&login, false}}},
        {4, 2, {{&firstLarge, true}, {&loginLarge, false}}},
        {5, 2, {{&firstCap, true}, {&loginCap, false}}},
        {6, 3, {{&dashboardCap, false}}},
        {2, 0, {{&first, true}}},
        {3, 1, {{&dashboard, false}}},
    };
    QRandomGenerator shuffle(55);
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(pairs.begin(), pairs.end(), shuffle);
        for (const Pair& pair : pairs) {
            // A B B A: a load that rises or falls over the four samples falls on both sides.
            Sample ours;
            Sample baseline;
            for (int turn = 0; turn < 4; ++turn) {
                const bool oursNow = bench::turnOfFirstSide(round, turn);
                const size_t kind = oursNow ? pair.ours : pair.baseline;
                const Sample taken = sampleOf(kinds[kind]);
                if (taken.final < 0) {
                    std::fprintf(stderr, "A child (%s) did not show its page.\n",
                                 kinds[kind].name);
                    return 1;
                }
                (oursNow ? ours : baseline).addHalf(taken, turn < 2);
            }
            // The bare programs' first paint is their page.
            const bool bareBaseline = kinds[pair.baseline].program == bare;
            for (const auto& [figure, firstWindow] : pair.figures)
                figure->add(ours, baseline, firstWindow, firstWindow && !bareBaseline);
        }
    }
    std::printf("Process start to the page painted, medians of %d rounds (ratio: median of the "
                "per-round ratios to the sample taken beside it). The goals bound the programs' "
                "own time: the time as waited less what the UI thread waited for a processor "
                "(the machine's other work); the time as waited is shown beside it.\n",
                rounds);
    if (replaced)
        std::printf("(a preferences file was put back %d times: a run had changed it)\n", replaced);
    const bool verbose = session.flag("--verbose");
    bool met = login.print("bare sign-in page", verbose);
    met = firstLarge.print("fresh file", verbose) && met;
    met = loginLarge.print("fresh file", verbose) && met;
    met = firstCap.print("fresh file", verbose) && met;
    met = loginCap.print("fresh file", verbose) && met;
    met = dashboardCap.print("fresh file", verbose) && met;
    first.print("bare window", verbose);
    dashboard.print("bare sign-in page", verbose);
    if (session.keyring()) {
        KeychainSecureStore signedIn(kSignedInService);
        runTask(signedIn.remove(QStringLiteral("auth_token")));
        runTask(signedIn.remove(QStringLiteral("auth_user")));
    }
    return met ? 0 : 1;
}
