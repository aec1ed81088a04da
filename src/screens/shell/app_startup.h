#pragma once

#include <QPointer>
#include <memory>
#include <qcoro/qcorotask.h>

class AppDatabase;
class MainWindow;
class MyApp;

// Start-up after the UI layer and the settings are in place: the version information
// (awaited; a failure is not fatal), the application-wide database over a lazy connection
// (nothing is opened until the first query), the root view (which starts the read of the login
// state once its window and spinner stand, before they paint), and once its first real page
// (login or dashboard) has painted, the read of the preferences file on its writer's thread
// (unless a page asked for a preference first), the opening of the database (a file that
// cannot be opened is told in a dialog over that page) and the automatic synchronisation
// (started, not awaited).
class AppStartup {
public:
    AppStartup();
    ~AppStartup();

    QCoro::Task<> run();

    MyApp* app() const { return m_app.get(); }
    bool isDone() const { return m_app != nullptr; }

    // Opens `db` and, when that fails (a file of a newer version of the program, a damaged
    // one, a folder without room or permission), says why in a dialog over `window`, at once
    // instead of at the first save or upload that needs it. Ends when the dialog is closed;
    // never throws.
    static QCoro::Task<> tellUnopenedDatabase(QPointer<MainWindow> window, AppDatabase* db);

    // What quitting runs on the UI thread (aboutToQuit): the sweep of expired cache entries,
    // then every preference change handed to the store's writer thread, unawaited, so the
    // window never waits for the file. main() waits for the writer (Preferences::flush) once
    // the window is gone. Never throws.
    static void atQuitting();

private:
    std::unique_ptr<MyApp> m_app;
};
