// The child of the start-up benchmark: the application's start-up as main() runs it, in a
// program of its own that links what the application links (the benchmark's own executable
// also carries the test helpers and the stand-in backend, which the application does not
// load). "--app" reports the login page (no stored token), "--app-signed-in" the dashboard.
// Run by bench_startup, which gives it the configuration folder and the secure store.
#include "platform/app_locale.h"
#include "run_queue_wait.h"
#include "platform/app_settings.h"
#include "platform/folders.h"
#include "platform/local_time_zone.h"
#include "platform/memory_secure_store.h"
#include "platform/secure_store.h"
#include "screens/auth/login_screen.h"
#include "screens/dashboard_screen.h"
#include "screens/shell/app_startup.h"
#include "support/run_task.h"

#include <QApplication>
#include <QEvent>
#include <cstdio>

namespace {

// The keyring services bench_startup prepares.
const QString kSignedOutService = QStringLiteral("zintra-brenca-bench");
const QString kSignedInService = QStringLiteral("zintra-brenca-bench-signed-in");

// The moment's name and how long the UI thread has waited for a processor so far.
void say(const char* line) {
    std::printf("%s %lld\n", line, bench::runQueueWaitNs());
    std::fflush(stdout);
}

// Watches every paint of the application: says FIRST once anything has painted, and FINAL
// (then quits) once a widget inside a page of type Final has painted. Each line comes once the
// paint pass that held the paint is over, ahead of work the application queued meanwhile
// (what runs after a page has painted is not part of the wait).
template <typename Final> class PaintWatch : public QObject {
public:
    PaintWatch() { qApp->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        if (!m_firstSaid) {
            m_firstSaid = true;
            QCoreApplication::postEvent(this, new QEvent(kFirst), Qt::HighEventPriority);
        }
        if (!m_finalSaid)
            for (QObject* o = watched; o; o = o->parent())
                if (qobject_cast<Final*>(o)) {
                    m_finalSaid = true;
                    QCoreApplication::postEvent(this, new QEvent(kFinal), Qt::HighEventPriority);
                    break;
                }
        return false;
    }
    bool event(QEvent* event) override {
        if (event->type() == kFirst) {
            say("FIRST");
            return true;
        }
        if (event->type() == kFinal) {
            say("FINAL");
            QCoreApplication::exit(0);
            return true;
        }
        return QObject::event(event);
    }

private:
    static constexpr QEvent::Type kFirst = QEvent::Type(QEvent::User + 1);
    static constexpr QEvent::Type kFinal = QEvent::Type(QEvent::User + 2);
    bool m_firstSaid = false;
    bool m_finalSaid = false;
};

// The application's start-up as main() runs it, but for the single-instance lock (a second
// copy of a benchmark child must not be refused) and with the documents folder of the run.
template <typename Final>
int runApp(int argc, char* argv[], const QString& service, bool memoryStore) {
    QApplication app(argc, argv);
    PaintWatch<Final> watch;
    AppLocale::install(app);
    QCoreApplication::setOrganizationName(AppSettings::organisationName());
    QCoreApplication::setApplicationName(AppSettings::applicationName());
    Folders::setOverride(Folders::Kind::Documents, qEnvironmentVariable("BENCH_DOCUMENTS"));
    AppSettings::setCurrent(AppSettings::load());
    KeychainSecureStore keyring(service);
    MemorySecureStore memory;
    if (memoryStore) {
        // As the keyring would hold them.
        if (service == kSignedInService)
            for (const QString& line : qEnvironmentVariable("BENCH_STORE").split(u'\n'))
                testsupport::runTask(
                    memory.write(line.section(u'\t', 0, 0), line.section(u'\t', 1)));
        SecureStore::setInstance(&memory);
    } else {
        SecureStore::setInstance(&keyring);
    }
    AppStartup startup;
    startup.run();
    const int rc = app.exec();
    SecureStore::setInstance(nullptr);
    return rc;
}

} // namespace

int main(int argc, char* argv[]) {
    LocalTimeZone::pinSystemZone(); // as main() does, before any thread
    const bool memory = qEnvironmentVariableIsSet("BENCH_MEMORY_STORE");
    if (argc > 1 && qstrcmp(argv[1], "--app-signed-in") == 0)
        return runApp<DashboardScreen>(argc, argv, kSignedInService, memory);
    return runApp<LoginScreen>(argc, argv, kSignedOutService, memory);
}
