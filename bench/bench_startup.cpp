// Start-up to the login window shown, against a bare Qt Widgets window of the same modules.
//
// Each sample is a fresh process of this same executable (so both kinds load the same
// libraries): "--bare" shows a QMainWindow with one label, "--app" runs the application's
// start-up until the login screen has painted. The parent times each child from its start to
// the "SHOWN" line, alternating the kinds, and prints the medians and their ratio (target: at
// most 1.5).
#include "platform/app_settings.h"
#include "platform/folders.h"
#include "platform/memory_secure_store.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "screens/app_startup.h"
#include "screens/auth/login_screen.h"
#include "screens/my_app.h"
#include "ui/main_window.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Prints "SHOWN" and ends the process at the first paint of the watched widget.
class FirstPaint : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            // Once the whole paint pass of the window is over.
            QTimer::singleShot(0, qApp, [] {
                std::printf("SHOWN\n");
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_done = false;
};

int runBare(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("ZINTRA BRENCA"));
    auto* label = new QLabel(QStringLiteral("ZINTRA BRENCA"), &window);
    window.setCentralWidget(label);
    window.resize(1280, 800);
    FirstPaint watcher;
    label->installEventFilter(&watcher);
    window.show();
    return app.exec();
}

int runApp(int argc, char* argv[], bool memoryStore) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(AppSettings::organisationName());
    QCoreApplication::setApplicationName(AppSettings::applicationName());
    AppSettings::setCurrent(AppSettings::load());
    // Nothing of the user's own data is touched: documents in a temporary folder, preferences
    // in memory, and a keyring service of its own (empty, so the login screen comes first).
    QTemporaryDir docs;
    Folders::setOverride(Folders::Kind::Documents, docs.path());
    MemoryPreferences prefs;
    Preferences::setInstance(&prefs);
    KeychainSecureStore keyring(QStringLiteral("zintra-brenca-bench"));
    MemorySecureStore memory;
    if (memoryStore)
        SecureStore::setInstance(&memory);
    else
        SecureStore::setInstance(&keyring);

    FirstPaint watcher;
    AppStartup startup;
    startup.run();
    // Watch for the login page as soon as it stands on the navigator.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (!startup.app())
            return;
        Navigator* nav = startup.app()->window()->navigator();
        if (auto* login = qobject_cast<LoginScreen*>(nav->currentPage())) {
            login->installEventFilter(&watcher);
            login->update();
            poll.stop();
        }
    });
    poll.start(0);
    const int rc = app.exec();
    Preferences::setInstance(nullptr);
    SecureStore::setInstance(nullptr);
    return rc;
}

double sampleMs(const QString& program, const QString& kind) {
    QProcess child;
    // The children's console lines would only blur the figures.
    child.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    child.start(program, {kind});
    if (!child.waitForStarted(10000))
        return -1;
    QByteArray out;
    while (!out.contains("SHOWN")) {
        if (!child.waitForReadyRead(30000))
            return -1;
        out += child.readAllStandardOutput();
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    child.waitForFinished(10000);
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc > 1 && qstrcmp(argv[1], "--bare") == 0)
        return runBare(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--app") == 0)
        return runApp(argc, argv, false);
    if (argc > 1 && qstrcmp(argv[1], "--app-memory") == 0)
        return runApp(argc, argv, true);

    QCoreApplication parent(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    const int rounds = 11;
    const QStringList kinds = {QStringLiteral("--bare"), QStringLiteral("--app"),
                               QStringLiteral("--app-memory")};
    std::vector<std::vector<double>> times(kinds.size());
    // One warm-up of each, not counted (page cache, font cache).
    for (const QString& kind : kinds)
        sampleMs(self, kind);
    for (int i = 0; i < rounds; ++i) {
        for (int k = 0; k < kinds.size(); ++k) {
            const double ms = sampleMs(self, kinds[k]);
            if (ms < 0) {
                std::fprintf(stderr, "A child did not show its window.\n");
                return 1;
            }
            times[k].push_back(ms);
        }
    }
    const double bare = median(times[0]);
    const double app = median(times[1]);
    const double memory = median(times[2]);
    std::printf("Medians of %d runs, process start to first frame:\n", rounds);
    std::printf("  bare Qt Widgets window:                       %7.1f ms\n", bare);
    std::printf("  login window (login state from the keyring):  %7.1f ms  ratio %.2fx\n", app,
                app / bare);
    std::printf("  login window (login state from memory):       %7.1f ms  ratio %.2fx\n", memory,
                memory / bare);
    std::printf("Target: at most 1.50x (the first line is the one that counts).\n");
    return 0;
}
