// Start-up as the user waits for it, against a bare Qt Widgets window, paired run by run.
//
// Each sample is a fresh process. The baseline is bench_bare_window, a program of its own that
// links only QtWidgets and shows a QMainWindow with one label. Ours is bench_startup_app, a
// program that links what the application links and goes through the application's own
// start-up (Spanish translations, settings and a real preferences file in a configuration
// folder of the run's own, the secure store, the start-up sequence); it reports when the first
// window has painted, then the login page ("--app", no stored token) or the dashboard
// ("--app-signed-in", a stored token). The secure store is the real keyring when a Secret
// Service answers on the session bus (run it under scripts/test-session for a private one),
// under service names of the benchmark's own; otherwise an in-memory store, and the output
// says so. The backend is the stand-in, in this process, on 127.0.0.1.
//
// A round runs the three kinds one after the other (in a rotating order); each figure's ratio
// is taken against the bare window of the same round, and the medians over the rounds are
// printed with the goal, whether it is met and the machine's load.
// Run by hand: BENCH_ROUNDS=N build/bench/bench_startup (default 15 rounds, at least 5); under
// scripts/test-session for the keyring.
#include "paired_figure.h"
#include "platform/app_settings.h"
#include "platform/secure_store.h"
#include "standin_backend.h"
#include "standin_user.h"
#include "support/run_task.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

const QString kSignedOutService = QStringLiteral("zintra-brenca-bench");
const QString kSignedInService = QStringLiteral("zintra-brenca-bench-signed-in");

struct Sample {
    double first = -1;
    double final = -1;
};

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
    child.waitForFinished(10000);
    return s;
}

// Whether the keyring answers: a write and a read of a throw-away entry.
bool keyringAnswers() {
    KeychainSecureStore probe(kSignedOutService);
    try {
        testsupport::runTask(probe.write(QStringLiteral("probe"), QStringLiteral("1")));
        const bool ok = testsupport::runTask(probe.read(QStringLiteral("probe"))) ==
                        std::optional<QString>(QStringLiteral("1"));
        testsupport::runTask(probe.remove(QStringLiteral("probe")));
        return ok;
    } catch (...) {
        return false;
    }
}

// A preferences file as a user who has worked with the application a while has it: the
// response cache of a few dozen records and the synchronisation's own keys.
void writePreferences(const QString& path) {
    QSettings ini(path, QSettings::IniFormat);
    const QString record =
        QStringLiteral("{\"matricula\":\"%1\",\"nombre\":\"Estudiante de prueba %1\","
                       "\"carrera\":\"Ingeniería\",\"notas\":[%2]}");
    QString notes;
    for (int i = 0; i < 12; ++i)
        notes += QStringLiteral("%1{\"id\":%2,\"texto\":\"Consulta de seguimiento sin "
                                "novedades, se indica control en un mes.\"}")
                     .arg(i ? QStringLiteral(",") : QString())
                     .arg(i);
    for (int i = 0; i < 60; ++i) {
        const QString matricula = QStringLiteral("2021%1").arg(i, 3, 10, QLatin1Char('0'));
        ini.setValue(QStringLiteral("cache_expediente_") + matricula, record.arg(matricula, notes));
    }
    ini.setValue(QStringLiteral("last_sync"), QStringLiteral("2026-03-10T09:00:00"));
    ini.sync();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication parent(argc, argv);
    const QString app = QStringLiteral(BENCH_STARTUP_APP);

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

    // Configuration (settings and preferences) and documents of the run's own.
    QTemporaryDir run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), run.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("BENCH_DOCUMENTS"), run.filePath(QStringLiteral("docs")));
    QDir().mkpath(run.filePath(QStringLiteral("docs")));
    const QString configFolder =
        run.filePath(QStringLiteral("config/") + AppSettings::organisationName() +
                     QLatin1Char('/') + AppSettings::applicationName());
    QDir().mkpath(configFolder);
    {
        QSettings settings(configFolder + QStringLiteral("/settings.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("baseUrl"), QString::fromStdString(backend.baseUrl()));
    }
    writePreferences(configFolder + QStringLiteral("/preferences.ini"));

    const bool keyring = keyringAnswers();
    if (keyring) {
        KeychainSecureStore signedOut(kSignedOutService);
        testsupport::runTask(signedOut.remove(QStringLiteral("auth_token")));
        KeychainSecureStore signedIn(kSignedInService);
        testsupport::runTask(signedIn.write(QStringLiteral("auth_token"), token));
        testsupport::runTask(signedIn.write(QStringLiteral("auth_user"), user));
    } else {
        env.insert(QStringLiteral("BENCH_MEMORY_STORE"), QStringLiteral("1"));
        env.insert(QStringLiteral("BENCH_STORE"),
                   QStringLiteral("auth_token\t") + token + QStringLiteral("\nauth_user\t") + user);
    }

    struct Kind {
        QString program;
        QStringList args;
    };
    const Kind kinds[] = {{QStringLiteral(BENCH_BARE_WINDOW), {}},
                          {app, {QStringLiteral("--app")}},
                          {app, {QStringLiteral("--app-signed-in")}}};
    // One warm-up of each, not counted (page cache, font cache, the keyring's first answer).
    for (const Kind& kind : kinds)
        sample(kind.program, kind.args, env);
    const int asked = qEnvironmentVariableIntValue("BENCH_ROUNDS");
    const int rounds = asked > 0 ? std::max(bench::kMinRounds, asked) : 15;
    using bench::PairedFigure;
    constexpr auto kLower = PairedFigure::Better::Lower;
    PairedFigure first("  first window shown", "ms", kLower, 1.2);
    first.because("bound by what the start loads and binds beyond Qt Widgets (Qt Network with "
                  "its Kerberos libraries, Qt Sql and SQLite, QtKeychain) and, where the "
                  "processor is short, by the keyring thread started beside it (libsecret "
                  "loaded, its D-Bus session set up)");
    PairedFigure login("  login page shown", "ms", kLower, 2.0);
    login.because("bound by the keyring's answer (the page may only show once it says no one is "
                  "signed in; a bare QtKeychain read takes 13-15 ms on a quiet machine: "
                  "libsecret, about ten D-Bus round trips, a key exchange, now on a thread of "
                  "its own) and by building, styling and laying out the page, whose six text "
                  "sizes fontconfig matches one by one");
    PairedFigure dashboard("  dashboard shown (stored token)", "ms", kLower, 0);
    for (int round = 0; round < rounds; ++round) {
        Sample got[3];
        for (int k = 0; k < 3; ++k) {
            const int kind = (round + k) % 3;
            got[kind] = sample(kinds[kind].program, kinds[kind].args, env);
            if (got[kind].final < 0) {
                std::fprintf(stderr, "A child (%s) did not show its page.\n",
                             qPrintable(kinds[kind].args.value(0, kinds[kind].program)));
                return 1;
            }
        }
        const double bare = got[0].final;
        first.add(got[1].first, bare);
        login.add(got[1].final, bare);
        dashboard.add(got[2].final, bare);
    }
    std::printf("Process start to the page painted, medians of %d rounds (ratio: median of the "
                "per-round ratios to the bare Qt Widgets window, a program of its own, of the "
                "same round).\n",
                rounds);
    std::printf("Secure store: %s.\n", keyring ? "the keyring (Secret Service on the session bus)"
                                               : "in memory (no Secret Service answered)");
    bool met = first.print("bare window");
    met = login.print("bare window") && met;
    met = dashboard.print("bare window") && met;
    if (keyring) {
        KeychainSecureStore signedIn(kSignedInService);
        testsupport::runTask(signedIn.remove(QStringLiteral("auth_token")));
        testsupport::runTask(signedIn.remove(QStringLiteral("auth_user")));
    }
    return met ? 0 : 1;
}
