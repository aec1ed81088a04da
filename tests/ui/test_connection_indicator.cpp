/*
 * Drives the connection banner and the offline badge through a real window, with the network
 * monitor, preferences, database and server controlled by the shared fixture. A test first sets
 * the network, the offline flag and the queue, then opens a page that holds both widgets, and then
 * changes the network or clicks the sync button. Results are read from the visible texts, the
 * recorded snack messages, the requests the server received and the notes still pending. Several
 * tests hold a server answer back to look at the widgets in the middle of a run.
 */
#include "data/sync_service.h"
#include "screens/shell_fixture.h"
#include "ui/connection_indicator.h"
#include "ui/spinner.h"

#include <QFrame>
#include <QToolButton>
#include <QVBoxLayout>

using namespace shelltest;

namespace {
// A page holding the banner and the badge, as the dashboard does.
class BannerPage : public Page {
public:
    BannerPage() {
        auto* column = new QVBoxLayout(this);
        badge = new ConnectionBadge(this);
        banner = new ConnectionIndicator(this);
        column->addWidget(badge);
        column->addWidget(banner);
        column->addStretch(1);
    }
    ConnectionBadge* badge;
    ConnectionIndicator* banner;
};

// Builds a JSON array with n small objects: 2 gives [{"accion": 0},{"accion": 1}] and 0 gives the
// empty array [].
QString queueOf(int n) {
    QStringList items;
    for (int i = 0; i < n; ++i)
        items << QStringLiteral("{\"accion\": %1}").arg(i);
    return QStringLiteral("[") + items.join(QLatin1Char(',')) + QStringLiteral("]");
}

// Visibility is asked relative to w, so a label counts as shown when nothing between it and w
// hides it, whatever the state of w itself. Empty labels are left out, which lets a test compare
// the list with the exact wording expected.
QStringList texts(QWidget* w) {
    QStringList out;
    for (QLabel* l : w->findChildren<QLabel*>())
        if (l->isVisibleTo(w) && !l->text().isEmpty())
            out << l->text();
    return out;
}

// Finds the button by its tooltip, hidden or not, so tests can also assert that it is not visible.
// Returns null when no button carries that tooltip, and the callers use the result without
// checking.
QToolButton* syncButton(QWidget* banner) {
    for (QToolButton* b : banner->findChildren<QToolButton*>())
        if (b->toolTip() == QStringLiteral("Sincronizar ahora"))
            return b;
    return nullptr;
}

// Only the matricula varies; the fixed date keeps the stored notes the same from run to run.
NotesCompanion note(const QString& matricula) {
    return NotesCompanion::insert(matricula, QStringLiteral("Consultorio médico"),
                                  QStringLiteral("Cuerpo"), QStringLiteral("Dra. Demo"),
                                  QDateTime(QDate(2026, 3, 9), QTime(10, 0)));
}
} // namespace

// The fixture member is shared by the tests of the class and is started and ended around each one.
// A test that depends on the offline flag or the queue writes them before openBanner(), so that
// the new page finds them when it first reads the status.
class TestConnectionIndicator : public QObject {
    Q_OBJECT
    Fixture f;

    // The settle lets the page finish its first status read, so callers can check the widgets as
    // soon as this returns. The window takes the page as its root; callers do not delete it.
    BannerPage* openBanner() {
        auto* page = new BannerPage;
        f.window->setRootPage(page);
        Fixture::settle();
        return page;
    }
    void setOffline(bool on) { f.prefs->setValue(QStringLiteral("offline_mode_enabled"), on); }
    void setQueue(int n) { f.prefs->setValue(QStringLiteral("offline_sync_queue"), queueOf(n)); }
    // Gives an invalid colour when no snack is on display, so a comparison fails plainly instead
    // of reading through an empty value.
    QColor snackColor() const {
        const auto& current = f.window->snackHost()->current();
        return current ? current->background : QColor();
    }

private slots:
    void initTestCase() { f.startCase(); }
    void cleanupTestCase() { f.endCase(); }
    void init() { f.startTest(); }
    void cleanup() { f.endTest(); }

    // One row for each combination worth telling apart. In these rows the button appears just when
    // there is network and the count is above zero, while offline mode decides the fill and the
    // wording.
    void showsWhatTheStatusSays_data() {
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("offlineMode");
        QTest::addColumn<int>("pending");
        QTest::addColumn<QStringList>("shown"); // empty: hidden
        QTest::addColumn<bool>("button");
        QTest::addColumn<QString>("fill");
        // The offline texts leave out the count, so the rows with 0 and with 2 pending expect the
        // same two lines.
        const QStringList orange = {QStringLiteral("Modo Sin Conexión"),
                                    QStringLiteral("Los cambios se sincronizarán cuando tengas "
                                                   "internet")};
        // Shown without network when nothing is pending: the second line then speaks of the
        // connection, since there is no number to give.
        const QStringList connecting = {QStringLiteral("Datos Pendientes"),
                                        QStringLiteral("Conectando...")};
        const QStringList three = {QStringLiteral("Datos Pendientes"),
                                   QStringLiteral("3 acciones pendientes de sincronización")};
        QTest::newRow("online, not offline, nothing pending")
            << true << false << 0 << QStringList() << false << QString();
        QTest::newRow("offline mode, online, count 0")
            << true << true << 0 << orange << false << "#ffe0b2";
        QTest::newRow("offline mode, no network")
            << false << true << 0 << orange << false << "#ffe0b2";
        // The counterpart of the next row: the same flag and count, but with network, so the
        // button is offered here and withheld there.
        QTest::newRow("offline mode, online, count 2")
            << true << true << 2 << orange << true << "#ffe0b2";
        QTest::newRow("offline mode, no network, count 2")
            << false << true << 2 << orange << false << "#ffe0b2";
        QTest::newRow("no network, count 0")
            << false << false << 0 << connecting << false << "#e3f2fd";
        QTest::newRow("no network, count 3") << false << false << 3 << three << false << "#e3f2fd";
        QTest::newRow("online, count 3") << true << false << 3 << three << true << "#e3f2fd";
    }
    void showsWhatTheStatusSays() {
        QFETCH(bool, online);
        QFETCH(bool, offlineMode);
        QFETCH(int, pending);
        QFETCH(QStringList, shown);
        QFETCH(bool, button);
        QFETCH(QString, fill);
        // The network, the flag and the queue are set before the page opens, so this test covers
        // the first read of the status and not a later change.
        f.monitor->setKinds(online ? QStringList{QStringLiteral("wifi")}
                                   : QStringList{QStringLiteral("none")});
        setOffline(offlineMode);
        setQueue(pending);
        BannerPage* page = openBanner();
        ConnectionIndicator* banner = page->banner;
        // The state the banner holds is compared before its widgets, so a failure tells a wrong
        // reading of the status from a wrong display of it.
        QCOMPARE(banner->hasInternet(), online);
        QCOMPARE(banner->isOfflineMode(), offlineMode);
        QCOMPARE(banner->pendingSync(), pending);
        QCOMPARE(banner->isVisibleTo(page), !shown.isEmpty());
        if (!shown.isEmpty()) {
            QCOMPARE(texts(banner), shown);
            auto* box = banner->findChild<QFrame*>(QStringLiteral("connectionBanner"));
            // Looks for the colour inside the style sheet and prints the whole sheet on failure,
            // since the rest of the style is not under test.
            QVERIFY2(box->styleSheet().contains(fill), qPrintable(box->styleSheet()));
            QToolButton* sync = syncButton(banner);
            QCOMPARE(sync->isVisibleTo(banner), button);
        }
        // The badge depends on offline mode alone: with no network and 3 pending the banner shows
        // but the badge stays hidden.
        QCOMPARE(page->badge->isVisibleTo(page), offlineMode);
        if (offlineMode)
            QCOMPARE(texts(page->badge), QStringList{QStringLiteral("OFFLINE")});
    }

    void losingAndRegainingTheNetworkWithoutOfflineMode() {
        BannerPage* page = openBanner();
        QVERIFY(!page->banner->isVisibleTo(page));
        // Recording starts once the page is open, so messages from opening it would not be
        // counted.
        auto snacks = f.recordSnacks();
        f.monitor->setKinds({QStringLiteral("none")});
        Fixture::settle();
        QCOMPARE(texts(page->banner), (QStringList{QStringLiteral("Datos Pendientes"),
                                                   QStringLiteral("Conectando...")}));
        QVERIFY(!syncButton(page->banner)->isVisibleTo(page->banner));
        f.monitor->setKinds({QStringLiteral("ethernet")});
        Fixture::settle();
        QVERIFY(!page->banner->isVisibleTo(page));
        QVERIFY(!page->banner->isSyncing());
        QVERIFY(snacks->isEmpty());
        // With offline mode off, the return of the network only hides the banner again; no request
        // leaves and no message appears.
        QCOMPARE(f.backend.requestCount(), std::size_t(0));
    }

    // The return of the network in offline mode starts a run by itself, without a click. Its
    // success ends offline mode, and as the network is there and nothing is pending, banner and
    // badge both disappear.
    void networkBackInOfflineModeSynchronises() {
        f.signInAs(QStringLiteral("medico"));
        runTask(f.db->insertNote(note(QStringLiteral("N1"))));
        f.monitor->setKinds({QStringLiteral("none")});
        setOffline(true);
        BannerPage* page = openBanner();
        QVERIFY(page->badge->isVisibleTo(page));
        auto snacks = f.recordSnacks();

        f.monitor->setKinds({QStringLiteral("wifi")});
        // The snack marks the end of the run, so the checks on the flag, the requests and the
        // notes wait for it.
        QVERIFY(waitUntil([&] { return !snacks->isEmpty(); }));
        QCOMPARE(*snacks, QStringList{QStringLiteral("✅ Sincronización completada")});
        QCOMPARE(snackColor(), QColor::fromRgba(0xFF4CAF50));
        QCOMPARE(f.window->snackHost()->current()->duration, std::chrono::milliseconds(2000));
        QVERIFY(!page->banner->isVisibleTo(page));
        QVERIFY(!page->badge->isVisibleTo(page));
        QVERIFY(!page->banner->isOfflineMode());
        // One upload for the one note, which must also have left the pending list: a repeated
        // upload or a note still marked pending would fail here.
        QCOMPARE(f.backend.requests("POST", "/notas").size(), std::size_t(1));
        QVERIFY(runTask(f.db->getPendingNotes()).isEmpty());
    }

    void aRunWithFailuresIsNotReportedAsSuccess() {
        f.signInAs(QStringLiteral("medico"));
        runTask(f.db->insertNote(note(QStringLiteral("N1"))));
        runTask(f.db->insertNote(note(QStringLiteral("N2"))));
        // Each upload is answered with a 500, so both notes fail and the message has to count 2.
        f.backend.scriptAlways("POST", "/notas", ScriptedBehaviour::json(500, {{"e", 1}}));
        f.monitor->setKinds({QStringLiteral("none")});
        setOffline(true);
        BannerPage* page = openBanner();
        auto snacks = f.recordSnacks();
        f.monitor->setKinds({QStringLiteral("wifi")});
        QVERIFY(waitUntil([&] { return !snacks->isEmpty(); }));
        QCOMPARE(*snacks, QStringList{QStringLiteral(
                              "⚠️ Errores en sincronización: 2 items fallaron")});
        QCOMPARE(snackColor(), QColor::fromRgba(0xFFFF9800));
        QCOMPARE(f.window->snackHost()->current()->duration, std::chrono::milliseconds(2000));
        // Failed uploads do not keep offline mode on, unlike work that waits for a sign-in in the
        // next test. The two notes stay pending for a later run.
        QVERIFY(!page->banner->isOfflineMode());
        QCOMPARE(runTask(f.db->getPendingNotes()).size(), 2);
    }

    // Signed in offline, the network back, and the renewal of the session refused: the card
    // and the dose cannot go up. The run says so, offline mode stays on, and the banner and the
    // badge say what waits until a sign-in with internet.
    void workWaitingForASignInIsSaid() {
        // The order matters: signing in normally comes first, then the password is cached and the
        // token is replaced by an offline one. With the login endpoint answering 401, the session
        // cannot be renewed when the network returns.
        f.signInAs(QStringLiteral("medico"));
        runTask(f.store->write(QString::fromLatin1(AuthService::kCachedPasswordKey),
                               qs(demoUser(QStringLiteral("medico")).password)));
        f.setToken(QStringLiteral("offline_1773129600000"));
        f.backend.scriptAlways("POST", "/auth/login",
                               ScriptedBehaviour::json(401, {{"detail", "no"}}));
        // One card here and one dose below, which is where the "1 carnet y 1 vacuna" of the
        // expected message comes from.
        runTask(f.db->into(f.db->healthRecords)
                    .insert(HealthRecordsCompanion::insert(QStringLiteral("W1"),
                                                           QStringLiteral("Alumno W1"),
                                                           QStringLiteral("w1@x.mx"))));
        runTask(f.db->into(f.db->vacunacionesPendientes)
                    .insert({.matricula = QStringLiteral("W2"),
                             .campana = QStringLiteral("Campaña invierno"),
                             .vacuna = QStringLiteral("Influenza"),
                             .dosis = 1,
                             .fechaAplicacion = QStringLiteral("2026-03-05T00:00:00.000"),
                             .createdAt = QDateTime(QDate(2026, 3, 5), QTime(9, 0))}));
        f.monitor->setKinds({QStringLiteral("none")});
        setOffline(true);
        BannerPage* page = openBanner();
        auto snacks = f.recordSnacks();

        f.monitor->setKinds({QStringLiteral("wifi")});
        QVERIFY(waitUntil([&] { return !snacks->isEmpty(); }));
        const QString waiting =
            QStringLiteral("Inicia sesión con internet para subir 1 carnet y 1 vacuna");
        QCOMPARE(*snacks, QStringList{QStringLiteral("⚠️ ") + waiting});
        // Offline mode has to survive this run, or the banner and the badge would vanish along
        // with the explanation of what still waits.
        QVERIFY(page->banner->isOfflineMode());
        QVERIFY(texts(page->banner).contains(waiting));
        QVERIFY(page->badge->isVisibleTo(page));
        // The badge has no room for the sentence in its label, which reads OFFLINE, so the same
        // text is looked for in its tooltip.
        QCOMPARE(page->badge->findChild<QWidget*>(QStringLiteral("offlineBadge"))->toolTip(),
                 waiting);
        QVERIFY(!f.consoleHas(QStringLiteral("exitosamente")));
        // The card must not even be attempted without a renewed session; the pattern covers paths
        // that begin with /carnet.
        QCOMPARE(f.backend.requests("POST", "/carnet*").size(), std::size_t(0));
    }

    void aFailedForcedSyncSaysNoConnection() {
        setQueue(2);
        BannerPage* page = openBanner();
        QToolButton* sync = syncButton(page->banner);
        // With network and two queued actions the button is on offer, which the click below needs.
        QVERIFY(sync->isVisibleTo(page->banner));
        // The connection check now fails: forceSyncNow answers that there was no run.
        f.monitor->setFailing(true);
        auto snacks = f.recordSnacks();
        // The banner still believes there is network when the button is clicked; the failure comes
        // from the check made at that moment. It has to end in the error message and leave the
        // banner out of its syncing state.
        sync->click();
        QVERIFY(waitUntil([&] { return !snacks->isEmpty(); }));
        QCOMPARE(*snacks, QStringList{QStringLiteral("❌ Error: Sin conexión a internet")});
        QCOMPARE(snackColor(), QColor::fromRgba(0xFFF44336));
        QVERIFY(!page->banner->isSyncing());
        f.monitor->setFailing(false);
    }

    void aRunOfAnotherTriggerKeepsTheBannerOut() {
        f.signInAs(QStringLiteral("medico"));
        runTask(f.db->insertNote(note(QStringLiteral("N1"))));
        // The upload is left unanswered, which keeps the other run in progress for as long as the
        // test needs.
        f.backend.scriptOnce("POST", "/notas", ScriptedBehaviour::hung());
        f.monitor->setKinds({QStringLiteral("none")});
        setOffline(true);
        BannerPage* page = openBanner();
        // Shared between the test and the coroutine, because a failed check returns from the test
        // early while the coroutine may still be suspended and write to it later.
        auto done = std::make_shared<bool>(false);
        // The lambda captures nothing and takes what it needs as parameters: these are copied into
        // the coroutine's frame, while captures would be lost with the lambda. The task starts
        // running when it is called, so it does not have to be awaited.
        auto run = [](AppDatabase* db, std::shared_ptr<bool> out) -> QCoro::Task<> {
            SyncService service(db);
            co_await service.syncAll();
            *out = true;
        };
        run(f.db.get(), done);
        // A held request proves that the other run is under way before the network comes back.
        QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
        auto snacks = f.recordSnacks();

        // In offline mode this change would normally start the banner's own run. As another is in
        // progress, the banner must not show itself as syncing, change its fields or send the note
        // again.
        f.monitor->setKinds({QStringLiteral("wifi")});
        Fixture::settle();
        QVERIFY(!page->banner->isSyncing());
        QVERIFY(page->banner->isOfflineMode()); // fields left as they were
        QVERIFY(snacks->isEmpty());
        QCOMPARE(f.backend.requests("POST", "/notas").size(), std::size_t(1));

        f.backend.releaseHung();
        QVERIFY(waitUntil([&] { return *done; }));
        // Gives the banner a chance to react to the end of the other run; a result it did not
        // start must not be announced by it.
        Fixture::settle();
        QVERIFY(snacks->isEmpty());
    }

    void whileItsOwnRunLastsTheSpinnerShowsAndNoSecondRunStarts() {
        f.signInAs(QStringLiteral("medico"));
        runTask(f.db->insertNote(note(QStringLiteral("N1"))));
        f.backend.scriptOnce("POST", "/notas", ScriptedBehaviour::hung());
        // The queued action gives the banner a pending count, without which the button would not
        // be offered.
        setQueue(1);
        setOffline(true);
        BannerPage* page = openBanner();
        QToolButton* sync = syncButton(page->banner);
        // Looked up once while still hidden; the same spinner and button are then checked before
        // and during the run.
        auto* spinner = page->banner->findChild<Spinner*>();
        QVERIFY(sync->isVisibleTo(page->banner));
        QVERIFY(!spinner->isVisibleTo(page->banner));
        sync->click();
        QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
        QVERIFY(page->banner->isSyncing());
        // The button gives way to the spinner for the length of the run, so a second click is not
        // possible.
        QVERIFY(!sync->isVisibleTo(page->banner));
        QVERIFY(spinner->isVisibleTo(page->banner));

        // The network drops and returns: no second run.
        f.monitor->setKinds({QStringLiteral("none")});
        Fixture::settle();
        f.monitor->setKinds({QStringLiteral("wifi")});
        Fixture::settle();
        // Offline mode is on, so the return of the network would start a run if the first were not
        // still waiting for its answer. A second one would show here as a second upload of the
        // same note.
        QCOMPARE(f.backend.requests("POST", "/notas").size(), std::size_t(1));

        auto snacks = f.recordSnacks();
        f.backend.releaseHung();
        QVERIFY(waitUntil([&] { return !snacks->isEmpty(); }));
        QCOMPARE(snacks->first(), QStringLiteral("✅ Sincronización completada"));
        QVERIFY(!page->banner->isSyncing());
        // Counted again after the end, in case the network change had been kept back to start
        // another run once the first was over.
        QCOMPARE(f.backend.requests("POST", "/notas").size(), std::size_t(1));
    }

    // The flag is cleared through OfflineManager and not by the banner's own run, so the open page
    // has to learn of it from outside. With network and nothing pending, neither widget has a
    // reason to stay.
    void offlineModeTurnedOffElsewhereIsFollowed() {
        setOffline(true);
        BannerPage* page = openBanner();
        QVERIFY(page->badge->isVisibleTo(page));
        QVERIFY(page->banner->isVisibleTo(page));
        runTask(OfflineManager::disableOfflineMode());
        Fixture::settle();
        QVERIFY(!page->badge->isVisibleTo(page));
        QVERIFY(!page->banner->isVisibleTo(page));
    }

    void unreadableStatusChangesNothing() {
        setOffline(true);
        BannerPage* page = openBanner();
        QVERIFY(page->banner->isOfflineMode());
        // From here on the preferences cannot be read, so the status refresh set off by the
        // network change fails.
        f.prefs->setFailing(true);
        f.monitor->setKinds({QStringLiteral("none")});
        Fixture::settle();
        // The network change itself is still taken; the unreadable flag changes nothing.
        QVERIFY(!page->banner->hasInternet());
        // A failed read must not be taken for "not offline": the last known value stays, and the
        // badge with it.
        QVERIFY(page->banner->isOfflineMode());
        QVERIFY(page->badge->isVisibleTo(page));
        f.prefs->setFailing(false);
    }

    // The page is replaced while the upload it started is still unanswered, so the run ends after
    // its page has been closed.
    void aClosedPageNeitherRebuildsNorTalks() {
        f.signInAs(QStringLiteral("medico"));
        runTask(f.db->insertNote(note(QStringLiteral("N1"))));
        f.backend.scriptOnce("POST", "/notas", ScriptedBehaviour::hung());
        f.monitor->setKinds({QStringLiteral("none")});
        setOffline(true);
        QPointer<BannerPage> page = openBanner();
        f.monitor->setKinds({QStringLiteral("wifi")});
        QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
        f.window->setRootPage(new BannerPage);
        // Recording begins after the new page is in place, before the answer is released, so a
        // message caused by the end of the run would be caught.
        auto snacks = f.recordSnacks();
        f.backend.releaseHung();
        // The closed page can no longer be asked whether it is syncing, so the wait goes by the
        // state that SyncService keeps for the whole program.
        QVERIFY(waitUntil([&] { return !SyncService::isSyncing(); }));
        Fixture::settle();
        // Only the new page's own check may run; the closed one shows no message.
        QVERIFY(snacks->isEmpty());
    }
};

QTEST_MAIN(TestConnectionIndicator)
#include "test_connection_indicator.moc"
