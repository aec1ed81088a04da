#pragma once

// Shared set-up of the shell's widget tests: the stand-in backend on 127.0.0.1 with its demo
// users, a fake clock that drives every time-out and pause, in-memory preferences and secure
// store, a fake connection monitor, the documents folder in a temporary directory (so the
// application-wide database and the background uploads share one real SQLite file there) and the
// application-support, temporary and downloads folders there too, the
// console captured, and the main window with the dashboard as its home page.

#include "data/auth_service.h"
#include "data/auth_user.h"
#include "data/db.h"
#include "data/offline_manager.h"
#include "platform/app_settings.h"
#include "platform/clock.h"
#include "platform/connection_monitor.h"
#include "platform/console.h"
#include "platform/folders.h"
#include "platform/json.h"
#include "platform/memory_secure_store.h"
#include "platform/preferences.h"
#include "screens/dashboard_screen.h"
#include "ui/icon_title_dialog.h"
#include "standin_backend.h"
#include "standin_user.h"
#include "support/run_task.h"
#include "ui/main_window.h"
#include "ui/navigator.h"
#include "ui/snack_host.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace shelltest {

using namespace std::chrono_literals;
using testsupport::runTask;
using testsupport::waitUntil;

inline const QDateTime kStart(QDate(2026, 3, 10), QTime(9, 0));

inline QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// The demo user of a role as the backend describes it.
inline StandinUser demoUser(const QString& rol) {
    for (const StandinUser& user : StandinUser::demoUsers())
        if (qs(user.rol) == rol)
            return user;
    StandinUser other = StandinUser::demoUsers().front();
    other.rol = rol.toStdString();
    other.username = rol.toStdString();
    return other;
}

class Fixture {
public:
    StandinBackend backend;
    FakeClock clock{kStart};
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<MemoryPreferences> prefs;
    std::unique_ptr<MemorySecureStore> store;
    std::unique_ptr<FakeConnectionMonitor> monitor;
    std::unique_ptr<AppDatabase> db;
    MainWindow* window = nullptr;
    QStringList console;

    void startCase() {
        backend.start();
        backend.api().addDemoUsers();
        Clock::setInstance(&clock);
        useBackend(qs(backend.baseUrl()));
    }

    void endCase() {
        backend.stop();
        Clock::setInstance(nullptr);
    }

    void useBackend(const QString& baseUrl) {
        AppSettings settings = AppSettings::current();
        settings.baseUrl = baseUrl;
        AppSettings::setCurrent(settings);
    }

    void startTest() {
        clock.setNow(kStart);
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        Folders::setOverride(Folders::Kind::Documents, dir->filePath(QStringLiteral("docs")));
        Folders::setOverride(Folders::Kind::ApplicationSupport,
                             dir->filePath(QStringLiteral("support")));
        Folders::setOverride(Folders::Kind::Temporary, dir->filePath(QStringLiteral("tmp")));
        Folders::setOverride(Folders::Kind::Downloads, dir->filePath(QStringLiteral("downloads")));
        prefs = std::make_unique<MemoryPreferences>();
        store = std::make_unique<MemorySecureStore>();
        monitor = std::make_unique<FakeConnectionMonitor>(QStringList{QStringLiteral("wifi")});
        Preferences::setInstance(prefs.get());
        SecureStore::setInstance(store.get());
        ConnectionMonitor::setInstance(monitor.get());
        console.clear();
        Console::setSink([this](const QString& line) { console.append(line); });
        backend.clearScripts();
        backend.clearRequests();
        backend.api().clearData();
        useBackend(qs(backend.baseUrl()));
        db = std::make_unique<AppDatabase>(
            dir->filePath(QStringLiteral("docs/") + AppDatabase::fileName()));
        window = new MainWindow(db.get());
        window->setHomePageFactory([](AppDatabase* d) { return new DashboardScreen(d); });
        window->resize(1100, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    void endTest() {
        backend.clearScripts();
        backend.releaseHung();
        waitUntil([this] { return backend.hungCount() == 0; });
        settle();
        delete window;
        window = nullptr;
        settle();
        if (db)
            runTask(db->close());
        db.reset();
        Console::setSink(nullptr);
        ConnectionMonitor::setInstance(nullptr);
        SecureStore::setInstance(nullptr);
        Preferences::setInstance(nullptr);
        monitor.reset();
        store.reset();
        prefs.reset();
        Folders::setOverride(Folders::Kind::Documents, QString());
        Folders::setOverride(Folders::Kind::ApplicationSupport, QString());
        Folders::setOverride(Folders::Kind::Temporary, QString());
        Folders::setOverride(Folders::Kind::Downloads, QString());
        dir.reset();
    }

    // --- Login state
    void setToken(const std::optional<QString>& token) {
        runTask(store->write(QString::fromLatin1(AuthService::kTokenKey), token));
    }
    std::optional<QString> storedToken() {
        return runTask(store->read(QString::fromLatin1(AuthService::kTokenKey)));
    }
    // Stores `user` as the signed-in user and a token the backend accepts.
    void signIn(const StandinUser& user) {
        runTask(store->write(QString::fromLatin1(AuthService::kUserKey), qs(user.toJson().dump())));
        setToken(qs(backend.api().issueToken(user.username)));
    }
    void signInAs(const QString& rol) { signIn(demoUser(rol)); }
    void setStoredRole(const QString& rol) {
        StandinUser user = demoUser(QStringLiteral("admin"));
        user.rol = rol.toStdString();
        runTask(store->write(QString::fromLatin1(AuthService::kUserKey), qs(user.toJson().dump())));
    }

    // --- Pages
    Navigator* nav() const { return window->navigator(); }
    Page* top() const { return nav()->currentPage(); }

    DashboardScreen* openDashboard() {
        auto* dashboard = new DashboardScreen(db.get());
        window->setRootPage(dashboard);
        [&] { QVERIFY(waitUntil([&] { return dashboard->permissionsLoaded(); })); }();
        settle();
        return dashboard;
    }

    // --- Dialogs and bars
    template <typename D = QDialog> D* openDialog(const QString& title = QString()) const {
        for (D* d : window->findChildren<D*>())
            if (d->isVisible() && (title.isEmpty() || d->windowTitle() == title))
                return d;
        return nullptr;
    }
    template <typename D = QDialog> D* waitDialog(const QString& title = QString()) const {
        D* found = nullptr;
        waitUntil([&] { return (found = openDialog<D>(title)) != nullptr; });
        return found;
    }
    static QStringList lines(QWidget* w) {
        QStringList texts;
        for (QLabel* l : w->findChildren<QLabel*>(QStringLiteral("dialogLine")))
            texts << l->text();
        return texts;
    }
    static QAbstractButton* button(QWidget* w, const QString& text) {
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
            if (b->accessibleName() == text || b->text() == text || b->toolTip() == text)
                return b;
        return nullptr;
    }
    QString snack() const { return window->snackHost()->currentText(); }
    // Every bar shown since the call, in order.
    std::shared_ptr<QStringList> recordSnacks() const {
        auto shown = std::make_shared<QStringList>();
        QObject::connect(window->snackHost(), &SnackHost::barShown, window,
                         [shown](const QString& text) { shown->append(text); });
        return shown;
    }

    bool consoleHas(const QString& fragment) const {
        for (const QString& line : console)
            if (line.contains(fragment))
                return true;
        return false;
    }
    // Waits for a console line holding `fragment`.
    bool waitConsole(const QString& fragment, std::chrono::milliseconds limit = 20s) {
        return waitUntil([&] { return consoleHas(fragment); }, limit);
    }

    static void settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
};

} // namespace shelltest
