/*
 * Puts the application's global services on fakes around a real main window and a real database
 * file, then lets tests drive pages and read back labels, stored values and console lines.
 * startCase() must run before the first startTest(), which reuses the running backend and the
 * installed clock, and endTest() must follow each test before endCase(). The fakes are owned here
 * but reached through global instances, so tear-down runs from user to used: window, database,
 * instances, then the objects and the directory.
 */
#include "shell_fixture.h"

#include <QTcpServer>

namespace shelltest {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// A role with no demo user still gets one: "auditor", if absent from the list, returns a copy of
// the first demo user with "auditor" as both role and username.
StandinUser demoUser(const QString& rol) {
    for (const StandinUser& user : StandinUser::demoUsers())
        if (qs(user.rol) == rol)
            return user;
    StandinUser other = StandinUser::demoUsers().front();
    other.rol = rol.toStdString();
    other.username = rol.toStdString();
    return other;
}

QString unreachableAddress() {
    // Listening without a port number lets the system pick a free one. The server closes when the
    // function returns, so the address names a port that was just released.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
}

void Fixture::startCase() {
    // The backend has to run before its base URL is read below.
    backend.start();
    backend.api().addDemoUsers();
    Clock::setInstance(&clock);
    useBackend(qs(backend.baseUrl()));
}

void Fixture::endCase() {
    backend.stop();
    Clock::setInstance(nullptr);
}

void Fixture::useBackend(const QString& baseUrl) {
    AppSettings settings = AppSettings::current();
    settings.baseUrl = baseUrl;
    AppSettings::setCurrent(settings);
}

void Fixture::startTest() {
    clock.setNow(kStart);
    dir = std::make_unique<QTemporaryDir>();
    // A failed QVERIFY leaves only this function, with db and window still null; endTest() copes
    // with that state.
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
    // The sink captures this fixture, so endTest() must remove it before the fixture goes away.
    Console::setSink([this](const QString& line) { console.append(line); });
    backend.clearScripts();
    backend.clearRequests();
    backend.api().clearData();
    // Repeated for each test because the previous one may have pointed the settings elsewhere, for
    // instance at unreachableAddress().
    useBackend(qs(backend.baseUrl()));
    db = std::make_unique<AppDatabase>(
        dir->filePath(QStringLiteral("docs/") + AppDatabase::fileName()));
    window = new MainWindow(db.get());
    window->setHomePageFactory([](AppDatabase* d) { return new DashboardScreen(d); });
    window->resize(1100, 800);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void Fixture::endTest() {
    backend.clearScripts();
    backend.releaseHung();
    // Requests the backend was holding must finish while the window and database they may report
    // to still exist.
    waitUntil([this] { return backend.hungCount() == 0; });
    settle();
    // The window holds a raw pointer to the database, so it goes first.
    delete window;
    window = nullptr;
    settle();
    if (db)
        runTask(db->close());
    db.reset();
    Console::setSink(nullptr);
    // The global pointers are cleared before the objects behind them are destroyed, so none is
    // left dangling.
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
    // Destroying the QTemporaryDir deletes its files, the database among them, hence after the
    // database is closed.
    dir.reset();
}

void Fixture::setToken(const std::optional<QString>& token) {
    runTask(store->write(QString::fromLatin1(AuthService::kTokenKey), token));
}
std::optional<QString> Fixture::storedToken() {
    return runTask(store->read(QString::fromLatin1(AuthService::kTokenKey)));
}
void Fixture::signIn(const StandinUser& user) {
    runTask(store->write(QString::fromLatin1(AuthService::kUserKey), qs(user.toJson().dump())));
    setToken(qs(backend.api().issueToken(user.username)));
}
void Fixture::signInAs(const QString& rol) {
    signIn(demoUser(rol));
}
// Replaces only the stored user; the token stays as it was. The rest of the record is still the
// admin's, username included.
void Fixture::setStoredRole(const QString& rol) {
    StandinUser user = demoUser(QStringLiteral("admin"));
    user.rol = rol.toStdString();
    runTask(store->write(QString::fromLatin1(AuthService::kUserKey), qs(user.toJson().dump())));
}

Navigator* Fixture::nav() const {
    return window->navigator();
}
Page* Fixture::top() const {
    return nav()->currentPage();
}

DashboardScreen* Fixture::openDashboard() {
    auto* dashboard = new DashboardScreen(db.get());
    window->setRootPage(dashboard);
    // QVERIFY returns without a value, which a function returning a pointer can't do, so it sits
    // in a lambda. A time-out is recorded as a failure, yet the page is still returned.
    [&] { QVERIFY(waitUntil([&] { return dashboard->permissionsLoaded(); })); }();
    settle();
    return dashboard;
}

QStringList Fixture::lines(QWidget* w) {
    QStringList texts;
    for (QLabel* l : w->findChildren<QLabel*>(QStringLiteral("dialogLine")))
        texts << l->text();
    return texts;
}
QAbstractButton* Fixture::button(QWidget* w, const QString& text) {
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (b->accessibleName() == text || b->text() == text || b->toolTip() == text)
            return b;
    return nullptr;
}
QString Fixture::snack() const {
    return window->snackHost()->currentText();
}
// The list is shared between the caller and the connection, so it stays valid whichever ends
// first. With the window as context object, the connection ends when the window is deleted.
std::shared_ptr<QStringList> Fixture::recordSnacks() const {
    auto shown = std::make_shared<QStringList>();
    QObject::connect(window->snackHost(), &SnackHost::barShown, window,
                     [shown](const QString& text) { shown->append(text); });
    return shown;
}

bool Fixture::consoleHas(const QString& fragment) const {
    for (const QString& line : console)
        if (line.contains(fragment))
            return true;
    return false;
}
// Lines logged earlier in the same test also count, since the console is emptied only in
// startTest().
bool Fixture::waitConsole(const QString& fragment, std::chrono::milliseconds limit) {
    return waitUntil([&] { return consoleHas(fragment); }, limit);
}

void Fixture::leaveWays() {
    QTest::addColumn<QString>("how");
    QTest::newRow("back arrow") << QStringLiteral("back");
    QTest::newRow("Ir al inicio") << QStringLiteral("home");
    QTest::newRow("closing the window") << QStringLiteral("window");
}

void Fixture::requestLeave(const QString& how) {
    if (how == QLatin1String("back")) {
        if (QAbstractButton* back = button(top(), QStringLiteral("Atrás")))
            back->click();
    } else if (how == QLatin1String("home")) {
        window->leaveToHome(db.get());
    } else {
        // Without this, closing the last window would quit the application and disturb the tests
        // that follow.
        QApplication::setQuitOnLastWindowClosed(false);
        window->close();
    }
}

void Fixture::requestLeaveEveryWay() {
    for (const QString& how :
         {QStringLiteral("back"), QStringLiteral("home"), QStringLiteral("window")})
        requestLeave(how);
}

// The QPointer turns null if the page has been deleted, so the caller may pass a page that no
// longer exists.
bool Fixture::leftBy(const QString& how, QPointer<Page> page) const {
    if (how == QLatin1String("window"))
        return !window->isVisible();
    return !stillShown(page);
}

// Runs up to five passes of at most 20 ms each, so events posted by one pass are handled in the
// next.
void Fixture::settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace shelltest
