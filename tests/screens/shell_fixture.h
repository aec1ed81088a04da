#pragma once

// Shared set-up of the shell's widget tests: the stand-in backend on 127.0.0.1 with its demo
// users, a fake clock that drives every time-out and pause, in-memory preferences and secure
// store, a fake connection monitor, the documents folder in a temporary directory (so the
// application-wide database and the background uploads share one real SQLite file there) and the
// application-support, temporary and downloads folders there too, the
// console captured, and the main window with the dashboard as its home page. The bodies are in
// shell_fixture.cpp, compiled once in the test support library.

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

QString qs(const std::string& s);

// The demo user of a role as the backend describes it.
StandinUser demoUser(const QString& rol);

// An address on 127.0.0.1 where nothing listens: a request to it fails to connect, as without
// a network (a backend to point one computer at while others reach the stand-in).
QString unreachableAddress();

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

    void startCase();
    void endCase();
    void useBackend(const QString& baseUrl);
    void startTest();
    void endTest();

    // --- Login state
    void setToken(const std::optional<QString>& token);
    std::optional<QString> storedToken();
    // Stores `user` as the signed-in user and a token the backend accepts.
    void signIn(const StandinUser& user);
    void signInAs(const QString& rol);
    void setStoredRole(const QString& rol);

    // --- Pages
    Navigator* nav() const;
    Page* top() const;

    DashboardScreen* openDashboard();

    // --- Leaving a page, the three ways a user does: "back" (the back arrow of the page on
    // top), "home" ("Ir al inicio") and "window" (closing the window, which then stays open
    // for the application when it closes).
    // The column "how" with a row for each way.
    static void leaveWays();
    void requestLeave(const QString& how);
    // The three ways, one after the other (while a question is open, each must keep the page).
    void requestLeaveEveryWay();
    // The page `page` is gone the way `how` took it: off the stack, or the window closed.
    bool leftBy(const QString& how, QPointer<Page> page) const;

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
    static QStringList lines(QWidget* w);
    static QAbstractButton* button(QWidget* w, const QString& text);
    QString snack() const;
    // Every bar shown since the call, in order.
    std::shared_ptr<QStringList> recordSnacks() const;

    bool consoleHas(const QString& fragment) const;
    // Waits for a console line holding `fragment`.
    bool waitConsole(const QString& fragment, std::chrono::milliseconds limit = 20s);

    static void settle();
};

} // namespace shelltest
