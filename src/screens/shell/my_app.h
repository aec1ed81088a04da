#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AppDatabase;
class MainWindow;
class Page;

// The root view: the one window over the application-wide database, which it holds for the
// whole run and hands to the first page. The home action of every screen opens a fresh
// dashboard through it. The first page is chosen from the stored login state: a spinner while
// it is read, then the dashboard when a token is stored (of any age, an offline one too),
// otherwise the login screen (also when the state cannot be read). fontconfig's configuration
// and the icon font are read, and the login page is built (hidden), while the login state is
// read, once the spinner page is on the screen.
class MyApp {
public:
    static QString title() { return QStringLiteral("ZINTRA BRENCA"); }

    explicit MyApp(std::unique_ptr<AppDatabase> db);
    ~MyApp();
    MyApp(const MyApp&) = delete;
    MyApp& operator=(const MyApp&) = delete;

    MainWindow* window() const { return m_window.get(); }

    // Shows the window with the spinner page and reads the login state.
    void show();
    // True once the first real page (dashboard or login) stands.
    bool isHomeDecided() const { return m_decided; }
    // Runs once the first real page has painted (set before show()).
    void setFirstPageShown(std::function<void()> then) { m_firstPageShown = std::move(then); }

private:
    QCoro::Task<> decideFirstPage(QCoro::Task<bool> loginState);
    // The login page, made while the login state is read.
    void buildLoginAhead();

    std::unique_ptr<AppDatabase> m_db;
    std::unique_ptr<MainWindow> m_window;
    bool m_decided = false;
    QPointer<Page> m_loginAhead; // built while the login state was read, not shown yet
    std::function<void()> m_firstPageShown;
};
