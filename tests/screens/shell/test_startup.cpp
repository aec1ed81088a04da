/*
 * Runs the application's whole start-up against a scripted backend and checks which page comes
 * first, what is read before it paints, and how sessions and pending uploads fare when the user
 * signs out or the network goes and returns. A test prepares the keyring, the database file or the
 * backend's answers, calls start(), and then judges by the navigator's top page, console lines,
 * database rows and recorded requests. init() replaces the fixture's window and secure store with
 * start-up's own surroundings, and cleanup() takes start-up down before putting the store back.
 * The keyring and the database file outlast an AppStartup, so a test can start twice.
 */
#include "screens/about_screen.h"
#include "screens/shell/app_startup.h"
#include "screens/auth/login_screen.h"
#include "screens/shell/loading_page.h"
#include "screens/shell/my_app.h"
#include "services/version_service.h"
#include "screens/shell_fixture.h"
#include "support/file_tools.h"
#include "support/sqlite_fixture.h"
#include "support/unusable_database.h"
#include "ui/app_bar.h"
#include "ui/wrapping_text.h"

#include <QLineEdit>
#include <functional>
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <QToolButton>

using namespace shelltest;

namespace {
// A store whose file is not read until start-up asks for it (readAhead(), then one turn of the
// event loop, as the writer thread's read ends): a value taken before that would have held up
// the window while a large file was read.
class UnreadPreferences final : public Preferences {
public:
    UnreadPreferences() {
        m_end.setSingleShot(true);
        // Connected before any waiter of whenRead(). Qt calls slots in the order of connection, so
        // m_ended is already true when a waiting coroutine resumes and checks it.
        QObject::connect(&m_end, &QTimer::timeout, [this] { m_ended = true; });
    }
    std::optional<QVariant> value(const QString& key) const override {
        // An early access is counted but still answered, so start-up runs on as usual and the test
        // sees the count at the end.
        note();
        return m_inner.value(key);
    }
    void setValue(const QString& key, const QVariant& value) override {
        note();
        m_inner.setValue(key, value);
    }
    void remove(const QString& key) override {
        note();
        m_inner.remove(key);
    }
    QStringList keys() const override {
        note();
        return m_inner.keys();
    }
    void readAhead() override {
        // Only the first request is judged, since that is the one that starts the read. Without a
        // watchPage() callback the flag stays false.
        if (!m_started && m_pagePainted)
            m_startedBeforeThePagePainted = !m_pagePainted();
        m_started = true;
        // A call during the read does not restart the timer, and a call after it does nothing, so
        // the read ends exactly once.
        if (!m_ended && !m_end.isActive())
            m_end.start(0);
    }
    QCoro::Task<> whenRead() override {
        readAhead();
        // When the read has already ended the loop is skipped and the coroutine never suspends.
        // Waiting then would hang, because the timer does not fire again.
        while (!m_ended)
            co_await qCoro(&m_end, &QTimer::timeout);
    }
    bool ended() const { return m_ended; }
    int takenBeforeTheRead() const { return m_early; }
    // Says, when the read is asked for, whether the first page has painted yet.
    void watchPage(std::function<bool()> painted) { m_pagePainted = std::move(painted); }
    bool startedBeforeThePagePainted() const { return m_startedBeforeThePagePainted; }

private:
    // Const because value() and keys() are, which is why m_early is mutable. Two accesses before
    // the read ends make it 2, and later ones add 0.
    void note() const { m_early += m_ended ? 0 : 1; }
    MemoryPreferences m_inner;
    QTimer m_end;
    bool m_ended = false;
    mutable int m_early = 0;
    std::function<bool()> m_pagePainted;
    bool m_started = false;
    bool m_startedBeforeThePagePainted = false;
};
} // namespace

// The real main window from start-up, against the stand-in backend, with the real keyring of
// the test session (under a service name of its own).
class TestStartup : public QObject {
    Q_OBJECT
    Fixture f;
    // Kept for the whole case: SecureStore is given its bare pointer in init() and must not
    // outlive it there.
    std::unique_ptr<KeychainSecureStore> keyring;
    std::unique_ptr<AppStartup> startup;

    // The session's keyring persists beyond the process, so an entry left by an interrupted run
    // would otherwise decide the first page of the next one.
    void clearKeyring() {
        for (const char* key : {AuthService::kTokenKey, AuthService::kUserKey,
                                AuthService::kCachedPasswordKey, OfflineManager::kPasswordHashKey})
            runTask(keyring->remove(QString::fromLatin1(key)));
    }
    // Builds a fresh AppStartup and returns its window once the first page has been chosen. Null
    // means that start-up itself did not finish, so callers check the result before they use top()
    // or depth().
    MainWindow* start() {
        startup = std::make_unique<AppStartup>();
        startup->run();
        // QVERIFY contains a plain return, which does not compile in a function that returns a
        // value, hence the lambda around it. The failure is still recorded for the running test.
        [&] {
            QVERIFY(
                waitUntil([&] { return startup->isDone() && startup->app()->isHomeDecided(); }));
        }();
        return startup->isDone() ? startup->app()->window() : nullptr;
    }
    // Needs a start() that succeeded, as both the start-up object and its application are
    // dereferenced.
    Page* top() const { return startup->app()->window()->navigator()->currentPage(); }
    int depth() const { return startup->app()->window()->navigator()->depth(); }
    template <typename P> P* waitFor() {
        P* found = nullptr;
        // The cast is repeated on whatever page is on top at each poll, so found is null after a
        // time-out and otherwise points to a page the navigator holds.
        waitUntil([&] { return (found = qobject_cast<P*>(top())) != nullptr; });
        return found;
    }
    void signIn(LoginScreen* login, const QString& user, const QString& password) {
        login->usernameField()->setText(user);
        login->passwordField()->setText(password);
        // Cleared so that the wait below matches the line of this sign-in and not that of an
        // earlier one in the same test.
        f.console.clear();
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        // The pause after an online sign-in runs on the test's clock.
        QVERIFY(f.waitConsole(QStringLiteral("Esperando flush")));
        // Advanced only after the line was seen: time that passes on this clock before the pause
        // begins would not shorten it.
        f.clock.advance(std::chrono::milliseconds(500));
    }

    // "Cerrar Sesión" on the dashboard, confirmed with "Salir".
    void signOut(DashboardScreen* dashboard) {
        dashboard->action(QStringLiteral("Cerrar Sesión"))->click();
        IconTitleDialog* confirm = nullptr;
        // The dialog appears in response to the click, so it is polled for. Hidden ones are
        // skipped, because an earlier confirmation may still exist under the window.
        QVERIFY(waitUntil([&] {
            for (auto* d : startup->app()->window()->findChildren<IconTitleDialog*>())
                if (d->isVisible())
                    confirm = d;
            return confirm != nullptr;
        }));
        Fixture::button(confirm, QStringLiteral("Salir"))->click();
    }

private slots:
    void initTestCase() {
        f.startCase();
        keyring = std::make_unique<KeychainSecureStore>(QStringLiteral("zintra-brenca-shell-test"));
    }
    void cleanupTestCase() { f.endCase(); }
    void init() {
        f.startTest();
        // Start-up builds its own window over its own database in the documents folder.
        delete f.window;
        // Cleared so that the fixture is not left with a pointer to the destroyed window.
        f.window = nullptr;
        // Start-up reads the session through this instance, so the keyring has to be in place, and
        // empty, before a test writes its token and calls start().
        SecureStore::setInstance(keyring.get());
        clearKeyring();
        VersionService::instance().setAssetPath(VersionService::defaultAssetPath());
    }
    void cleanup() {
        // Start-up goes first and its remaining events are run, so that nothing of it is left to
        // write to the keyring after it is cleared or to use the store that is swapped next.
        startup.reset();
        Fixture::settle();
        clearKeyring();
        SecureStore::setInstance(f.store.get());
        // The version service is shared by the whole process, and a test may have pointed it at a
        // missing file. Qt Test runs cleanup() after a failed test too, so the path is restored in
        // either case.
        VersionService::instance().setAssetPath(VersionService::defaultAssetPath());
        f.endTest();
    }

    void theStoredTokenChoosesTheFirstPage_data() {
        QTest::addColumn<QString>("token"); // "-": none stored
        QTest::addColumn<bool>("dashboard");
        // An offline token carries its creation time in milliseconds. Eight days are 691,200,000
        // ms before kStart, and the row expects a token of that age to open the dashboard still.
        const qint64 eightDaysAgo = kStart.addDays(-8).toMSecsSinceEpoch();
        QTest::newRow("no token") << "-" << false;
        QTest::newRow("empty token") << "" << false;
        QTest::newRow("offline token 8 days old")
            << QStringLiteral("offline_%1").arg(eightDaysAgo) << true;
        QTest::newRow("backend token") << "token-de-prueba" << true;
    }
    void theStoredTokenChoosesTheFirstPage() {
        QFETCH(QString, token);
        QFETCH(bool, dashboard);
        // "-" leaves the key absent, whereas the empty row really writes an empty string. The two
        // are different states of the keyring and both must lead to the login page.
        if (token != QStringLiteral("-"))
            runTask(keyring->write(QString::fromLatin1(AuthService::kTokenKey), token));
        MainWindow* window = start();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("ZINTRA BRENCA"));
        // The first page replaces whatever came before it, so there is nothing underneath to go
        // back to.
        QCOMPARE(depth(), 1);
        if (dashboard)
            QVERIFY(qobject_cast<DashboardScreen*>(top()));
        else
            QVERIFY(qobject_cast<LoginScreen*>(top()));
        // The login page made while the keyring answered is the one shown, or gone.
        QCOMPARE(window->findChildren<LoginScreen*>().size(), dashboard ? 0 : 1);
        QVERIFY(VersionService::instance().isLoaded());
    }

    // The first page, login or dashboard, paints without a preference: the file (the response
    // cache in it can hold megabytes) is read once it has painted, on a thread of its own, and
    // what the page shows from it (the offline badge, the connection banner) asks for it only
    // then, and waits for the read without holding the window.
    void theFirstPagePaintsBeforeThePreferencesAreRead_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("login page") << false;
        QTest::newRow("dashboard") << true;
    }
    void theFirstPagePaintsBeforeThePreferencesAreRead() {
        QFETCH(bool, signedIn);
        UnreadPreferences prefs;
        // The instance is a local object, so it has to be replaced again before this function
        // ends.
        Preferences::setInstance(&prefs);
        if (signedIn)
            runTask(keyring->write(QString::fromLatin1(AuthService::kTokenKey),
                                   QStringLiteral("token-de-prueba")));
        // Whether a widget of the first page has painted.
        struct Watch : QObject {
            bool painted = false;
            bool eventFilter(QObject* watched, QEvent* e) override {
                // A filter on the application sees the events of every widget. The paint usually
                // goes to a child such as a label, so the parents are climbed until one of the two
                // pages is met.
                if (e->type() == QEvent::Paint && !painted)
                    for (QObject* o = watched; o; o = o->parent())
                        if (qobject_cast<LoginScreen*>(o) || qobject_cast<DashboardScreen*>(o)) {
                            painted = true;
                            break;
                        }
                // False passes the event on. True would swallow it and the widget would not paint.
                return false;
            }
        } watch;
        // Installed before start(), as the first paint may happen while start() is still waiting.
        qApp->installEventFilter(&watch);
        prefs.watchPage([&watch] { return watch.painted; });
        QVERIFY(start());
        QVERIFY(waitUntil([&] { return prefs.ended(); }));
        // Waiting for the synchronisation as well lets the work that follows the first paint run
        // before the early accesses are counted.
        QVERIFY(f.waitConsole(QStringLiteral("Inicializando servicio de sincronización")));
        Fixture::settle();
        qApp->removeEventFilter(&watch);
        // This comes first because the next check says nothing if no page ever painted. The count
        // must be exactly 0: a single value() call before the read ended would make it 1.
        QVERIFY(watch.painted);
        QVERIFY(!prefs.startedBeforeThePagePainted());
        QCOMPARE(prefs.takenBeforeTheRead(), 0);
        // Start-up is taken down while prefs is still alive and installed, and only then does the
        // fixture's store take its place.
        startup.reset();
        Fixture::settle();
        Preferences::setInstance(f.prefs.get());
    }

    void theSynchronisationStartsOnceTheFirstPageHasPainted() {
        // The console as it stood when the login page first painted.
        struct Watch : QObject {
            const QStringList* console = nullptr;
            // -1 stands for "not painted yet", and the filter writes it only once, so later
            // repaints do not move the mark.
            qsizetype atPaint = -1;
            bool eventFilter(QObject* watched, QEvent* e) override {
                if (e->type() == QEvent::Paint && atPaint < 0)
                    for (QObject* o = watched; o; o = o->parent())
                        if (qobject_cast<LoginScreen*>(o)) {
                            // The size is the index that the next console line will get, which
                            // makes it directly comparable with a line's position.
                            atPaint = console->size();
                            break;
                        }
                return false;
            }
        } watch;
        watch.console = &f.console;
        qApp->installEventFilter(&watch);
        QVERIFY(start());
        const QString started = QStringLiteral("Inicializando servicio de sincronización");
        QVERIFY(f.waitConsole(started));
        qApp->removeEventFilter(&watch);
        // Left at -1, the mark would let the last comparison pass for any line, so the paint
        // itself is checked first.
        QVERIFY(watch.atPaint >= 0);
        qsizetype line = -1;
        for (qsizetype i = 0; i < f.console.size() && line < 0; ++i)
            if (f.console.at(i).contains(started))
                line = i;
        // With 3 lines in the console at the first paint, atPaint is 3: the start line may be at
        // index 3 or later, while index 2 would mean that it came before the paint.
        QVERIFY2(line >= watch.atPaint, qPrintable(f.console.join(u'\n')));
    }

    void anUnreadableStoreOpensTheLoginScreen() {
        // A token is stored before the store starts to fail, so the login page can only come from
        // the failed read and not from there being no session.
        runTask(
            f.store->write(QString::fromLatin1(AuthService::kTokenKey), QStringLiteral("token")));
        f.store->setFailing(true);
        SecureStore::setInstance(f.store.get());
        QVERIFY(start());
        QVERIFY(qobject_cast<LoginScreen*>(top()));
        f.store->setFailing(false);
    }

    void aMissingVersionDescriptorIsNotFatal() {
        // Set after init() chose the default path and before start(), which is when the descriptor
        // is loaded.
        VersionService::instance().setAssetPath(QStringLiteral(":/missing/version.json"));
        QVERIFY(start());
        QVERIFY(!VersionService::instance().isLoaded());
        QVERIFY(qobject_cast<LoginScreen*>(top()));
    }

    // A database file that this version cannot open is told over the first page, in Spanish,
    // with what is wrong with it, and left as it was.
    void aDatabaseThatCannotBeOpenedIsToldAtStartUp_data() {
        // "file" is a key that the test turns into a file on disk, and "message" is a fragment
        // that must occur somewhere in the dialog's labels.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("newer version, in WAL mode") << "newerWal"
                                                    << "Actualiza el programa";
        QTest::newRow("not a database") << "garbage"
                                        << "El archivo de la base de datos local está dañado";
        QTest::newRow("damaged behind an intact header")
            << "damaged"
            << "El archivo de la base de datos local está dañado";
        QTest::newRow("damaged, in WAL mode")
            << "damagedWal"
            << "El archivo de la base de datos local está dañado";
        QTest::newRow("folder in its place") << "folder"
                                             << "hay una carpeta con su nombre";
        QTest::newRow("read-only") << "readOnly"
                                   << "es de solo lectura";
    }
    void aDatabaseThatCannotBeOpenedIsToldAtStartUp() {
        QFETCH(QString, file);
        QFETCH(QString, message);
        const QString folder = Folders::documents();
        QVERIFY(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(AppDatabase::fileName());
        // Four keys map to a ready-made kind of unusable file. The other two leave this empty and
        // are built below, where anything but "garbage" ends in the newer-version branch, so a new
        // key needs a case of its own.
        const std::optional<testsupport::UnusableDatabase> unusable =
            file == QLatin1String("damaged")      ? testsupport::UnusableDatabase::Damaged
            : file == QLatin1String("damagedWal") ? testsupport::UnusableDatabase::DamagedWal
            : file == QLatin1String("folder")     ? testsupport::UnusableDatabase::Folder
            : file == QLatin1String("readOnly")   ? testsupport::UnusableDatabase::ReadOnly
                                                  : std::optional<testsupport::UnusableDatabase>();
        // Set up before the file is made, so that the undo also runs when the test is skipped or a
        // check returns early.
        const auto undo = qScopeGuard([&] {
            if (unusable)
                testsupport::undoUnusableDatabase(*unusable, path);
        });
        if (unusable) {
            if (!testsupport::makeUnusableDatabase(*unusable, path))
                QSKIP("this system cannot make such a file for this user");
        } else if (file == QLatin1String("garbage")) {
            QFile garbage(path);
            QVERIFY(garbage.open(QIODevice::WriteOnly));
            // An SQLite file begins with a fixed header text. Two 4096-byte blocks of a single
            // repeated byte do not have it, so this cannot pass for a database.
            garbage.write(QByteArray(8192, '\x7f'));
        } else {
            // One above the current schema is the lowest version that counts as newer. WAL mode is
            // recorded in the file itself, so simply opening it would normally create the
            // companion files checked at the end.
            sqlitefixture::exec(path, {QStringLiteral("PRAGMA journal_mode=WAL;"),
                                       QStringLiteral("CREATE TABLE notes (x);"),
                                       QStringLiteral("PRAGMA user_version = %1;")
                                           .arg(AppDatabase::schemaVersion + 1)});
        }
        // Taken once the file is complete and before start-up can touch it, as the reference for
        // the comparison at the end.
        const QByteArray before = testsupport::stateOf(path);

        MainWindow* window = start();
        QVERIFY(window);
        QDialog* dialog = nullptr;
        QVERIFY(waitUntil([&] {
            for (auto* d : window->findChildren<QDialog*>())
                if (d->isVisible() &&
                    d->windowTitle() == QStringLiteral("No se pudo abrir la base de datos local"))
                    dialog = d;
            return dialog != nullptr;
        }));
        QStringList texts;
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            texts << label->text();
        const QString text = texts.join(u'\n');
        QVERIFY2(text.contains(message), qPrintable(text));
        // The file's whole path, on lines of its own.
        const auto* where = dialog->findChild<WrappingText*>();
        QVERIFY(where);
        QCOMPARE(where->toPlainText(), QDir::toNativeSeparators(path));
        QVERIFY(qobject_cast<LoginScreen*>(top())); // over the first page
        Fixture::button(dialog, QStringLiteral("Entendido"))->click();
        // The file is compared only after the dialog has closed, so the check covers the whole
        // exchange with the user as well.
        QVERIFY(waitUntil([&] { return !dialog->isVisible(); }));

        // Neither written nor given a -wal, -shm or journal.
        QCOMPARE(testsupport::stateOf(path), before);
        for (const char* companion : {"-wal", "-shm", "-journal"})
            QVERIFY(!QFile::exists(path + QLatin1String(companion)));
    }

    void signInSignOutSignIn() {
        QVERIFY(start());
        LoginScreen* login = waitFor<LoginScreen>();
        QVERIFY(login);

        signIn(login, QStringLiteral("medico"), QStringLiteral("medico123"));
        DashboardScreen* dashboard = waitFor<DashboardScreen>();
        QVERIFY(dashboard);
        QCOMPARE(depth(), 1);
        // Both conditions are needed before the cards are counted: the count depends on the
        // permissions, which arrive after the page is already on top.
        QVERIFY(
            waitUntil([&] { return dashboard->permissionsLoaded() && !dashboard->isLoading(); }));
        QCOMPARE(dashboard->cards().size(), 4);
        QCOMPARE(dashboard->currentUser()->username, QStringLiteral("medico"));
        const std::optional<QString> token =
            runTask(keyring->read(QString::fromLatin1(AuthService::kTokenKey)));
        // Asking the backend shows that the keyring holds a token it issued and still accepts, not
        // merely some text.
        QVERIFY(token && f.backend.api().isTokenValid(token->toStdString()));

        // About, then home: a fresh dashboard is the only page.
        dashboard->action(QStringLiteral("Acerca de"))->click();
        AboutScreen* about = waitFor<AboutScreen>();
        QVERIFY(about);
        QCOMPARE(depth(), 2);
        // The home button shows only an icon, so it is recognised by its tooltip.
        for (QToolButton* b : about->findChildren<QToolButton*>())
            if (b->toolTip() == QStringLiteral("Ir al inicio"))
                b->click();
        dashboard = waitFor<DashboardScreen>();
        QVERIFY(dashboard);
        QCOMPARE(depth(), 1);
        Fixture::settle();
        // With a depth of 1 there is no page to return to, so the bar must not offer the way back.
        QVERIFY(!dashboard->findChild<AppBar*>()->backButton()->isVisibleTo(dashboard));

        // Logout, confirmed.
        signOut(dashboard);
        login = waitFor<LoginScreen>();
        QVERIFY(login);
        QCOMPARE(depth(), 1);
        // nullopt and not an empty string: signing out removes the entry itself.
        QCOMPARE(runTask(keyring->read(QString::fromLatin1(AuthService::kTokenKey))), std::nullopt);
        QVERIFY(login->usernameField()->text().isEmpty());
        QCOMPARE(login->selectedCampus(), QStringLiteral("zintra-brenca"));

        // And in again, as another user.
        signIn(login, QStringLiteral("lectura"), QStringLiteral("lectura123"));
        dashboard = waitFor<DashboardScreen>();
        QVERIFY(dashboard);
        // Without this wait the next check would prove nothing, since a dashboard that has not
        // loaded its permissions may have no cards either.
        QVERIFY(waitUntil([&] { return dashboard->permissionsLoaded(); }));
        QVERIFY(dashboard->cards().isEmpty());
        // One request for each of the two sign-ins, so neither the visit to the other page nor the
        // sign-out caused another.
        QCOMPARE(f.backend.requests("POST", "/auth/login").size(), std::size_t(2));
    }

    // The user signs out while the sign-in's upload of a pending note waits for its answer,
    // which is then a 401: the session stays ended. No renewal with the cached password, no
    // second attempt, no token in the keyring, and the next start opens the login page.
    void aSignOutHoldsWhileAnUploadIsAnswered401() {
        const QString path = QDir(Folders::documents()).filePath(AppDatabase::fileName());
        {
            // The note is written through a connection of its own, closed before start(), so that
            // start-up finds it already waiting in the file.
            AppDatabase db(path);
            runTask(db.insertNote(NotesCompanion::insert(
                QStringLiteral("2021001"), QStringLiteral("Consultorio médico"),
                QStringLiteral("Nota de control"), QStringLiteral("Dra. Ruiz"), kStart)));
            runTask(db.close());
        }
        // The answer is held back until releaseHung(), which gives the test the time to sign out
        // while the upload is under way.
        f.backend.scriptOnce("POST", "/notas",
                             ScriptedBehaviour::hung(
                                 ScriptedBehaviour::json(401, {{"detail", "Token expirado"}})));
        QVERIFY(start());
        LoginScreen* login = waitFor<LoginScreen>();
        QVERIFY(login);
        signIn(login, QStringLiteral("medico"), QStringLiteral("medico123"));
        DashboardScreen* dashboard = waitFor<DashboardScreen>();
        QVERIFY(dashboard);
        // Signing out before the request has reached the backend would test a different case, in
        // which the upload might never be sent.
        QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));

        signOut(dashboard);
        QVERIFY(waitFor<LoginScreen>());
        // Counted after the sign-out and before the answer is released, so any request above this
        // number is a reaction to the 401.
        const std::size_t sentBefore = f.backend.requestCount();
        f.backend.releaseHung();
        // The run has to report its end first. The checks that follow are about things that must
        // not happen, and they would pass too early while it was still working.
        QVERIFY(f.waitConsole(QStringLiteral("[SYNC] Sincronización en background completada")));
        Fixture::settle();

        QCOMPARE(f.backend.requestCount(), sentBefore);
        QCOMPARE(f.backend.requests("POST", "/auth/login").size(), std::size_t(1));
        QCOMPARE(f.backend.requests("POST", "/notas").size(), std::size_t(1));
        QVERIFY(!f.consoleHas(QStringLiteral("Renovando token")));
        QCOMPARE(runTask(keyring->read(QString::fromLatin1(AuthService::kTokenKey))), std::nullopt);
        // The note waits for the next session.
        QCOMPARE(sqlitefixture::rows(path, QStringLiteral("SELECT synced FROM notes;")),
                 QList<QStringList>{{QStringLiteral("0")}});

        // A second start-up over the same keyring and database, as when the program is opened
        // again.
        startup.reset();
        Fixture::settle();
        QVERIFY(start());
        QVERIFY(qobject_cast<LoginScreen*>(top()));
        QCOMPARE(f.backend.requestCount(), sentBefore);
    }

    // A real offline sign-in (the network gone, the credentials of an earlier online sign-in on
    // this computer), a card and a dose saved, then the network back. Renewed with the cached
    // password, both go up under the backend's new token and offline mode ends. The renewal
    // refused, neither is sent, offline mode stays on and the run says what waits.
    void anOfflineSignInMeetsTheNetworkAgain_data() {
        QTest::addColumn<bool>("renewable");
        QTest::newRow("renewed") << true;
        QTest::newRow("renewal refused") << false;
    }
    void anOfflineSignInMeetsTheNetworkAgain() {
        QFETCH(bool, renewable);
        QVERIFY(start());
        LoginScreen* login = waitFor<LoginScreen>();
        QVERIFY(login);
        signIn(login, QStringLiteral("medico"), QStringLiteral("medico123"));
        DashboardScreen* dashboard = waitFor<DashboardScreen>();
        QVERIFY(dashboard);
        // The first session's run must be over before the network goes, or its requests and
        // console lines would mix with those examined later.
        QVERIFY(f.waitConsole(QStringLiteral("[SYNC] Sincronización en background completada")));
        signOut(dashboard);
        login = waitFor<LoginScreen>();
        QVERIFY(login);

        f.monitor->setKinds({QStringLiteral("none")});
        // Filled in by hand and not through signIn(), which waits for the console line of a pause
        // that belongs to online sign-ins.
        login->usernameField()->setText(QStringLiteral("medico"));
        login->passwordField()->setText(QStringLiteral("medico123"));
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        dashboard = waitFor<DashboardScreen>();
        QVERIFY(dashboard);
        const QString offlineToken =
            runTask(keyring->read(QString::fromLatin1(AuthService::kTokenKey))).value_or("");
        // The prefix tells a token made on this computer from one issued by the backend, and the
        // later checks rely on it.
        QVERIFY2(offlineToken.startsWith(QStringLiteral("offline_")), qPrintable(offlineToken));

        const QString path = QDir(Folders::documents()).filePath(AppDatabase::fileName());
        {
            // Written straight into the file through a second connection, which is closed before
            // the network returns and the application looks for pending rows.
            AppDatabase db(path);
            runTask(db.into(db.healthRecords)
                        .insert(HealthRecordsCompanion::insert(QStringLiteral("2021009"),
                                                               QStringLiteral("Alumno Nueve"),
                                                               QStringLiteral("n@x.mx"))));
            runTask(db.into(db.vacunacionesPendientes)
                        .insert({.matricula = QStringLiteral("2021009"),
                                 .campana = QStringLiteral("Campaña invierno"),
                                 .vacuna = QStringLiteral("Influenza"),
                                 .dosis = 1,
                                 .fechaAplicacion = QStringLiteral("2026-03-10T00:00:00.000"),
                                 .createdAt = kStart}));
            runTask(db.close());
        }
        // Scripted only now, because the first sign-in needed the real answer. From here on each
        // attempt to renew is refused.
        if (!renewable)
            f.backend.scriptAlways("POST", "/auth/login",
                                   ScriptedBehaviour::json(401, {{"detail", "no"}}));
        // Sign-ins made so far, so that the last check counts renewals alone.
        const std::size_t signIns = f.backend.requests("POST", "/auth/login").size();
        const QString waiting =
            QStringLiteral("Inicia sesión con internet para subir 1 carnet y 1 vacuna");
        // Emptied before the network returns: the number of runs and the absence of success
        // messages are both read from what is logged after this point.
        f.console.clear();
        f.monitor->setKinds({QStringLiteral("wifi")});
        // Adds the unsent rows of both tables: 1 card and 1 dose give 2, and 0 means that both
        // were marked as sent.
        const auto pendingRows = [&] {
            return sqlitefixture::rows(
                path, QStringLiteral("SELECT (SELECT count(*) FROM health_records WHERE synced = 0)"
                                     " + (SELECT count(*) FROM vacunaciones_pendientes"
                                     " WHERE synced = 0);"));
        };
        if (renewable) {
            QVERIFY(waitUntil([&] {
                return pendingRows() == QList<QStringList>{{QStringLiteral("0")}};
            }));
            // Waited for separately, as the rows can be marked as sent before offline mode is
            // switched off.
            QVERIFY(waitUntil([&] { return !runTask(OfflineManager::isOfflineModeEnabled()); }));
            const std::optional<QString> renewed =
                runTask(keyring->read(QString::fromLatin1(AuthService::kTokenKey)));
            QVERIFY(renewed && !renewed->startsWith(QStringLiteral("offline_")));
            QVERIFY(f.backend.api().isTokenValid(renewed->toStdString()));
            // The wildcard takes in the paths of both uploads. Each must carry the renewed token,
            // since the offline one means nothing to the backend.
            const auto uploads = f.backend.requests("POST", "/carnet*");
            QCOMPARE(uploads.size(), std::size_t(2)); // the card and the dose
            for (const RecordedRequest& upload : uploads)
                QCOMPARE(upload.header("Authorization").value_or(""),
                         "Bearer " + renewed->toStdString());
        } else {
            QVERIFY(f.waitConsole(QStringLiteral("[SYNC] 🔑 ") + waiting));
            // Remaining events are run before the checks, so that an upload still on its way would
            // show up in the counts.
            Fixture::settle();
            QCOMPARE(pendingRows(), QList<QStringList>{{QStringLiteral("2")}});
            QCOMPARE(f.backend.requests("POST", "/carnet*").size(), std::size_t(0));
            // A refused renewal leaves the offline token in place, so the user keeps the session
            // and can go on working offline.
            QCOMPARE(runTask(keyring->read(QString::fromLatin1(AuthService::kTokenKey))),
                     std::optional<QString>(offlineToken));
            QVERIFY(runTask(OfflineManager::isOfflineModeEnabled()));
            QVERIFY(!f.consoleHas(QStringLiteral("exitosamente")));
        }
        // One renewal: refused, one for each run the network's return started (the banner's
        // and the automatic one may both run, one after the other).
        const auto runs = std::size_t(
            f.console.filter(QStringLiteral("SyncService: Iniciando sincronización completa"))
                .size());
        QVERIFY(runs >= 1);
        // If two runs were started and refused, two more requests than signIns are expected. When
        // the renewal succeeds there is exactly one more, however many runs there were, because a
        // later run finds the token already renewed.
        QCOMPARE(f.backend.requests("POST", "/auth/login").size(),
                 signIns + (renewable ? 1 : runs));
    }
};

// Supplies a main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestStartup)
#include "test_startup.moc"
