#include "screens/shell/my_app.h"

#include "data/auth_service.h"
#include "data/db.h"
#include "screens/auth/login_screen.h"
#include "screens/dashboard_screen.h"
#include "screens/shell/loading_page.h"
#include "ui/after_first_paint.h"
#include "ui/app_theme.h"
#include "ui/icons.h"
#include "ui/main_window.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QLayout>

MyApp::MyApp(std::unique_ptr<AppDatabase> db)
    : m_db(std::move(db)), m_window(std::make_unique<MainWindow>(m_db.get())) {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        AppTheme::applyLight(*app);
    m_window->setWindowTitle(title());
    m_window->setHomePageFactory([](AppDatabase* db) { return new DashboardScreen(db); });
}

MyApp::~MyApp() {
    // The pages go before the database they use.
    m_window.reset();
}

void MyApp::show() {
    // Each page is built under the navigator that will hold it: a finished page moved under
    // the window (whose style sheet it then takes) has every widget in it polished once more,
    // which took longer than building the login page itself.
    auto* loading = new LoadingPage(m_window->navigator());
    m_window->setRootPage(loading);
    m_window->show();
    // The keyring answers on a thread of its own, the window idle meanwhile: time to read
    // fontconfig's configuration (the spinner draws no text) and the icon font the first page
    // needs, once the spinner shows, and to build the login page, polished and laid out,
    // hidden until the answer says no one is signed in.
    AfterFirstPaint::run(loading, [this] {
        Icons::preload();
        buildLoginAhead();
    });
    // Started once the window and its spinner stand, before their first paint: the keyring
    // thread's first job loads libsecret, and the loader stays locked meanwhile; the UI thread
    // making the window would wait for it (its first thread-local object, the spinner's
    // animation timer, registers with the loader).
    decideFirstPage(AuthService::isLoggedIn());
}

void MyApp::buildLoginAhead() {
    if (m_decided || m_loginAhead)
        return;
    Navigator* navigator = m_window->navigator();
    auto* page = new LoginScreen(m_db.get(), navigator);
    page->hide();
    page->ensurePolished();
    page->resize(navigator->size());
    if (QLayout* layout = page->layout())
        layout->activate();
    m_loginAhead = page;
}

QCoro::Task<> MyApp::decideFirstPage(QCoro::Task<bool> loginState) {
    QPointer<MainWindow> window = m_window.get();
    AppDatabase* database = m_db.get();
    bool loggedIn = false;
    try {
        loggedIn = co_await std::move(loginState);
    } catch (...) {
        loggedIn = false; // the secure store cannot be read: sign in again
    }
    if (!window)
        co_return;
    Page* first = nullptr;
    if (loggedIn) {
        delete m_loginAhead.data();
        first = new DashboardScreen(database, window->navigator());
    } else {
        first = m_loginAhead ? m_loginAhead.data() : new LoginScreen(database, window->navigator());
    }
    m_loginAhead = nullptr;
    window->setRootPage(first);
    m_decided = true;
    if (m_firstPageShown)
        AfterFirstPaint::run(first, std::move(m_firstPageShown));
}
