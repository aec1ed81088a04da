// The update conversation over a page on the main window, against the stand-in backend: the
// 24-hour gate, the health check, skip-version, the manual check's dialogs, and a whole update
// run (offer, download with progress, digest, confirmation, hand-over) with its failures.
#include "platform/desktop.h"
#include "ui/icon_title_dialog.h"
#include "support/blank_page.h"
#include "screens/shell_fixture.h"
#include "services/update_downloader.h"
#include "services/update_manager.h"
#include "ui/progress_dialog.h"
#include "ui/update_dialog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QtTest>

using namespace shelltest;
using testsupport::waitUntil;
using Behaviour = ScriptedBehaviour;

namespace {
const QString kInstaller = QStringLiteral("ZintraSetup-2.0.0.exe");
}

// Every test gets its own recorder, page and manager from init(), then starts a check and observes
// it from outside: through the open dialogs, the console lines, the requests the backend counted,
// the stored preferences and what the recorder was asked to start or exit. The checks run on the
// event loop, so results that are not awaited directly are polled for with waitDialog, waitConsole
// or waitUntil.
class TestUpdateManager : public QObject {
    Q_OBJECT
    Fixture f;
    RecordingDesktop desktop;
    std::unique_ptr<UpdateManager> manager;
    // Guarded, since tests replace the root page and the page object can go while the test still
    // runs.
    QPointer<Page> page;

    // The stand-in offers version 2.0.0 (build 20) with a small installer.
    StandinUpdates::Offer offer(bool mandatory = false) {
        // The content is 10 + 7 = 17 bytes, which wholeUpdateHandsOver() expects to see as "17 B".
        // Changing it changes that text.
        StandinUpdates::Installer installer;
        installer.content = "#!/bin/sh\nexit 0\n";
        f.backend.api().updates().addInstaller(kInstaller.toStdString(), installer);
        StandinUpdates::Offer o;
        o.version = "2.0.0";
        o.buildNumber = 20;
        o.releaseDate = "2026-05-01";
        o.fileName = kInstaller.toStdString();
        o.isMandatory = mandatory;
        o.changelog = {"Mejoras de rendimiento", "Correcciones"};
        // The caller gets its own copy of the offer: a test that alters it must pass it to
        // setOffer() again, as updateFailures() does.
        f.backend.api().updates().setOffer(o);
        return o;
    }
    void lastCheck(const QDateTime& when) {
        f.prefs->setValue(UpdateManager::lastCheckKey, when.toString(Qt::ISODateWithMs));
    }
    // Runs the check to its end, so a test can assert straight afterwards. Tests that need to look
    // at an offer while it is open call the manager directly instead.
    void automatic() {
        testsupport::runTask(manager->checkForUpdatesAutomatic(page));
    }
    // Starts the manual check; it finishes when its last dialog closes.
    void manual() { manager->checkForUpdatesManual(page); }
    static void click(QWidget* dialog, const QString& name) {
        QAbstractButton* b = Fixture::button(dialog, name);
        // On a missing button this records the failure and returns before the null pointer is
        // used, but it returns only from click(): the calling test goes on.
        QVERIFY2(b, qPrintable(name));
        b->click();
    }
    // The installer as downloaded: in the folder made for its download inside the temporary
    // folder; empty when no such folder is left.
    QString tempFile() const {
        const QDir temp(f.dir->filePath("tmp"));
        const QStringList runs = temp.entryList({"zintra_descarga_*"}, QDir::Dirs);
        // Two or more matching folders also give an empty string, so the path is usable only when
        // the test has made exactly one download.
        return runs.size() == 1 ? temp.filePath(runs[0] + "/" + kInstaller) : QString();
    }

private slots:
    void initTestCase() { f.startCase(); }
    void cleanupTestCase() { f.endCase(); }
    void init() {
        // The fixture comes first because everything below uses what it provides: the folder, the
        // database, the window and the preferences.
        f.startTest();
        QDir().mkpath(f.dir->filePath("tmp"));
        // The recorder is a member that outlives the single test, so it is replaced by a fresh
        // one; otherwise installers and exit codes from an earlier test would be counted, and
        // startSucceeds could still be false.
        desktop = RecordingDesktop();
        Desktop::setInstance(&desktop);
        page = new testsupport::BlankPage(f.db.get());
        f.window->setRootPage(page);
        // The installed version is 1.0.0 build 1, older than the 2.0.0 build 20 that offer()
        // publishes. manualWithoutUpdate() expects these same values in its dialog.
        manager = std::make_unique<UpdateManager>(QStringLiteral("1.0.0"), 1);
    }
    void cleanup() {
        // Taken down in reverse: the manager goes while the fixture still stands, and the recorder
        // is unhooked last, so anything the teardown sets off still meets the recorder.
        manager.reset();
        f.endTest();
        Desktop::setInstance(nullptr);
    }

    void gate_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("checks");
        // Qt calls a data function before init(), so these rows are built from the clock as it
        // stands then. They hold only while the test reads the same time: with a clock slightly
        // behind, "24 h exactly" would be less than a day old.
        const QDateTime now = f.clock.now();
        QTest::newRow("never") << QString() << true;
        // 24 * 3600 - 60 = 86340 seconds, one minute short of the day, so the check is skipped.
        QTest::newRow("23 h 59 min") << (now.addSecs(-(24 * 3600 - 60))).toString(Qt::ISODateWithMs)
                                     << false;
        // The limit itself counts as passed: an age of exactly 86400 seconds checks again.
        QTest::newRow("24 h exactly") << now.addSecs(-24 * 3600).toString(Qt::ISODateWithMs) << true;
        // The age is -3600 seconds, which is under a day, so a time ahead of the clock holds the
        // check back too.
        QTest::newRow("in the future") << now.addSecs(3600).toString(Qt::ISODateWithMs) << false;
        // Text that cannot be read as a date must not block checking for good; it counts like no
        // stored time.
        QTest::newRow("not a date") << QStringLiteral("ayer") << true;
    }
    void gate() {
        QFETCH(QString, stored);
        QFETCH(bool, checks);
        // The "never" row leaves the key absent instead of storing an empty text.
        if (!stored.isEmpty())
            f.prefs->setValue(UpdateManager::lastCheckKey, stored);
        automatic();
        // The bool becomes the expected count: one health request when the gate is open, none when
        // it is closed.
        QCOMPARE(f.backend.requests("GET", "/updates/health").size(), std::size_t(checks));
        QCOMPARE(f.consoleHas("⏭️ Omitiendo verificación automática (muy reciente)"), !checks);
        if (checks) {
            QCOMPARE(f.backend.requests("POST", "/updates/check").size(), std::size_t(1));
            // The new time is compared to the millisecond, which works only because the manager
            // takes its time from the fixture's clock. It is stored without a zone.
            QCOMPARE(*f.prefs->getString(UpdateManager::lastCheckKey),
                     f.clock.now().toString("yyyy-MM-ddTHH:mm:ss.zzz"));
            // No offer was set in this test, so the backend has nothing newer to announce.
            QVERIFY(f.consoleHas("✅ No hay actualizaciones disponibles"));
        }
    }

    void failingStoreStillChecks() {
        // A preference store that fails must not stop the check: the request still goes out, and
        // the failed write of the time is reported on the console.
        f.prefs->setFailing(true);
        automatic();
        QCOMPARE(f.backend.requests("POST", "/updates/check").size(), std::size_t(1));
        QVERIFY(f.consoleHas("⚠️ Error al guardar timestamp: "));
    }

    void unhealthyServiceStoresNothing_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        // The status word is compared with its case: "OK" is not "ok", even with a 200.
        QTest::newRow("OK in capitals") << 200 << R"({"status":"OK"})";
        // The right word is not enough either; the HTTP status has to be a success as well.
        QTest::newRow("503") << 503 << R"({"status":"ok"})";
    }
    void unhealthyServiceStoresNothing() {
        QFETCH(int, status);
        QFETCH(QString, body);
        // There is an update to be had, so the missing dialog below shows that the health check
        // stopped the run, not that there was nothing to offer.
        offer();
        f.backend.scriptOnce("GET", "/updates/health",
                             Behaviour::respond(status, body.toStdString()));
        automatic();
        QCOMPARE(f.backend.requests("POST", "/updates/check").size(), std::size_t(0));
        // Without a stored time the next automatic check is not held back by the 24-hour gate, so
        // an outage does not cost a day.
        QVERIFY(!f.prefs->value(UpdateManager::lastCheckKey));
        QVERIFY(f.consoleHas("⚠️ Servicio de actualizaciones no disponible"));
        QVERIFY(!f.openDialog<UpdateDialog>());
    }

    void failedCheckIsSilent() {
        // The health request is left to answer normally, so the run gets past it and fails at the
        // check itself.
        f.backend.scriptOnce("POST", "/updates/check", Behaviour::json(500, {}));
        automatic();
        QVERIFY(f.consoleHas("❌ Error en verificación automática: Exception: Error al verificar "
                             "actualizaciones: 500"));
        QVERIFY(!f.prefs->value(UpdateManager::lastCheckKey));
        // Asks for QDialog, the base class, so that an error or progress dialog would be caught as
        // well as an offer.
        QVERIFY(!f.openDialog<QDialog>());
    }

    void skippedVersion_data() {
        QTest::addColumn<bool>("mandatory");
        QTest::addColumn<bool>("manualCheck");
        QTest::addColumn<bool>("offered");
        // The only combination where a skipped version stays hidden. A mandatory offer overrides
        // the skip, and so does a user who asks by hand.
        QTest::newRow("automatic, optional") << false << false << false;
        QTest::newRow("automatic, mandatory") << true << false << true;
        QTest::newRow("manual, optional") << false << true << true;
        QTest::newRow("manual, mandatory") << true << true << true;
    }
    void skippedVersion() {
        QFETCH(bool, mandatory);
        QFETCH(bool, manualCheck);
        QFETCH(bool, offered);
        offer(mandatory);
        f.prefs->setValue(UpdateManager::skippedVersionKey, "2.0.0");
        // Neither check is awaited here, because an offered dialog has to be examined while it is
        // still open.
        if (manualCheck)
            manual();
        else
            manager->checkForUpdatesAutomatic(page);
        if (offered) {
            UpdateDialog* d = f.waitDialog<UpdateDialog>();
            QVERIFY(d);
            QCOMPARE(d->windowTitle(), mandatory ? QStringLiteral("Actualización Requerida")
                                                 : QStringLiteral("Actualización Disponible"));
            // "Más tarde" exists only on an optional offer; a mandatory one leaves updating as the
            // choice.
            QCOMPARE(bool(Fixture::button(d, "Más tarde")), !mandatory);
            QVERIFY(Fixture::button(d, mandatory ? "Actualizar ahora" : "Actualizar"));
            if (mandatory) {
                QTest::keyClick(d, Qt::Key_Escape);
                Fixture::settle();
                QVERIFY(d->isVisible()); // a mandatory offer cannot be dismissed
            }
        } else {
            // The check was only started above, so its console line has to be waited for before
            // the missing dialog proves anything.
            QVERIFY(waitUntil([&] { return f.consoleHas("⏭️ Versión 2.0.0 omitida por el usuario"); }));
            QVERIFY(!f.openDialog<UpdateDialog>());
        }
    }

    // The automatic offer opens over its own page only: while the user is on another page it
    // waits, and it goes with its page when that page closes first.
    void automaticOfferWaitsForItsPage_data() {
        QTest::addColumn<bool>("pageCloses");
        QTest::newRow("back to the page") << false;
        QTest::newRow("the page closes meanwhile") << true;
    }
    void automaticOfferWaitsForItsPage() {
        QFETCH(bool, pageCloses);
        offer();
        QPointer<Page> other = new testsupport::BlankPage(f.db.get());
        // The manager's page stays in the stack but is no longer on top, which is the state that
        // makes the offer wait.
        f.nav()->open(other);
        manager->checkForUpdatesAutomatic(page);
        QVERIFY(f.waitConsole("⏳ Versión 2.0.0: se ofrecerá al volver al panel principal"));
        // Only the dialog is held back; the request itself has already gone out.
        QCOMPARE(f.backend.requests("POST", "/updates/check").size(), std::size_t(1));
        Fixture::settle();
        QVERIFY(!f.openDialog<UpdateDialog>());
        if (pageCloses) {
            // Home makes a new dashboard: the offer goes with the old one, unseen, and the
            // day's check is left to the new one, which offers it.
            page = new testsupport::BlankPage(f.db.get());
            // A new root page closes the page the offer was waiting for.
            f.window->setRootPage(page);
            QVERIFY(f.waitConsole(
                "⏭️ Versión 2.0.0: el panel principal se cerró antes de ofrecerla"));
            Fixture::settle();
            QVERIFY(!f.openDialog<UpdateDialog>());
            QVERIFY(!f.consoleHas("🎯 Usuario respondió al diálogo"));
            // The backend was asked, yet no time is stored, because nobody saw the offer. Storing
            // it here would close the gate for the new page's check below.
            QVERIFY(!f.prefs->value(UpdateManager::lastCheckKey));
            // The new page gets a manager of its own, with nothing carried over except the stored
            // preferences.
            manager = std::make_unique<UpdateManager>(QStringLiteral("1.0.0"), 1);
            manager->checkForUpdatesAutomatic(page);
            QVERIFY(f.waitDialog<UpdateDialog>());
            // The time is already stored while the dialog is open, before the user has answered.
            QVERIFY(f.prefs->value(UpdateManager::lastCheckKey));
            return;
        }
        // Closing the other page brings the manager's page back on top, and that alone opens the
        // waiting offer; no second check is started.
        QVERIFY(f.nav()->pop());
        UpdateDialog* d = f.waitDialog<UpdateDialog>();
        QVERIFY(d);
        QCOMPARE(d->parentWidget()->window(), f.window->window());
        QCOMPARE(f.top(), page.data());
    }

    void laterStoresTheVersionDismissingDoesNot() {
        offer();
        manual();
        UpdateDialog* d = f.waitDialog<UpdateDialog>();
        QVERIFY(d);
        // Escape answers with null, which is no decision: nothing is stored and the version can be
        // offered again.
        QTest::keyClick(d, Qt::Key_Escape);
        QVERIFY(f.waitConsole("🎯 Usuario respondió al diálogo: null"));
        QVERIFY(!f.prefs->value(UpdateManager::skippedVersionKey));
        manual();
        d = f.waitDialog<UpdateDialog>();
        QVERIFY(d);
        // "Más tarde" answers with false, which is a decision: 2.0.0 is stored as skipped, and
        // later automatic checks pass over it while it is optional.
        click(d, "Más tarde");
        QVERIFY(f.waitConsole("🎯 Usuario respondió al diálogo: false"));
        QCOMPARE(*f.prefs->getString(UpdateManager::skippedVersionKey), QStringLiteral("2.0.0"));
        QVERIFY(f.consoleHas("⏭️ Versión 2.0.0 marcada como omitida"));
        QVERIFY(!f.openDialog<DownloadProgressDialog>());
    }

    void manualWithoutUpdate_data() {
        QTest::addColumn<bool>("flagWithoutVersion");
        QTest::newRow("no update") << false;
        // An answer that claims an update but names no latest version is treated as no update,
        // with the same dialog as the plain case.
        QTest::newRow("flag true, no latest version") << true;
    }
    void manualWithoutUpdate() {
        QFETCH(bool, flagWithoutVersion);
        // The reply is held until releaseHung(); otherwise the progress dialog could come and go
        // before the test looks for it.
        f.backend.scriptOnce("POST", "/updates/check",
                             Behaviour::hung(flagWithoutVersion
                                                 ? Behaviour::json(200, {{"update_available", true},
                                                                         {"current_version", "1.0.0"},
                                                                         {"message", "x"}})
                                                 : Behaviour::normal()));
        manual();
        QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
        QVERIFY(f.waitDialog<ProgressDialog>("Verificando actualizaciones..."));
        f.backend.releaseHung();
        IconTitleDialog* d = f.waitDialog<IconTitleDialog>("Estás actualizado");
        QVERIFY(d);
        // The progress dialog must be gone by the time the result shows, so that the two never
        // stand on top of each other.
        QVERIFY(!f.openDialog<ProgressDialog>());
        QCOMPARE(Fixture::lines(d), QStringList{"Ya tienes la última versión instalada.\n\n"
                                                "Versión actual: 1.0.0 (Build 1)"});
        click(d, "Cerrar");
        QVERIFY(waitUntil([&] { return !f.openDialog<IconTitleDialog>(); }));
        // A manual check asks no health question and stores no time, so it neither depends on the
        // automatic gate nor moves it.
        QCOMPARE(f.backend.requests("GET", "/updates/health").size(), std::size_t(0));
        QVERIFY(!f.prefs->value(UpdateManager::lastCheckKey));
    }

    void manualErrorShowsItsText() {
        f.backend.stop();
        manual();
        IconTitleDialog* d = f.waitDialog<IconTitleDialog>("Error");
        QVERIFY(d);
        QCOMPARE(Fixture::lines(d), QStringList{"No hay conexión a internet"});
        // The console line keeps the "Exception: " prefix that the dialog's text leaves out.
        QVERIFY(f.consoleHas("❌ Error en verificación manual: Exception: No hay conexión a internet"));
        QVERIFY(!f.openDialog<ProgressDialog>());
        // The fixture is shared by the whole class, so the backend has to run again for the tests
        // that follow. Its address is asked for anew after the restart and handed to the
        // application.
        f.backend.start();
        f.useBackend(qs(f.backend.baseUrl()));
    }

    void wholeUpdateHandsOver() {
        offer();
        manual();
        UpdateDialog* d = f.waitDialog<UpdateDialog>();
        QVERIFY(d);
        QStringList texts;
        // As heard: the shown texts may hold break opportunities.
        for (QLabel* l : d->findChildren<QLabel*>())
            texts << l->accessibleName();
        for (const char* t : {"Versión actual:", "1.0.0", "Nueva versión:", "2.0.0 (Build 20)",
                              "Fecha de lanzamiento:", "2026-05-01", "Tamaño:", "17 B",
                              "¿Qué hay de nuevo?", "Mejoras de rendimiento", "Correcciones"})
            QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
        click(d, "Actualizar");
        IconTitleDialog* confirm = f.waitDialog<IconTitleDialog>("Descarga completada");
        QVERIFY(confirm);
        // The download dialog closes before the confirmation opens.
        QVERIFY(!f.openDialog<DownloadProgressDialog>());
        QVERIFY(f.consoleHas("🔐 Verificando integridad del archivo..."));
        // Escape must not answer for the user here; the confirmation closes only through its
        // buttons.
        QTest::keyClick(confirm, Qt::Key_Escape);
        Fixture::settle();
        QVERIFY(confirm->isVisible());
        click(confirm, "Instalar ahora");
        QVERIFY(waitUntil([&] { return desktop.started.size() == 1; }));
        QCOMPARE(desktop.started[0].program, tempFile());
        // The installer is started first and the application exits a second later. The fixture's
        // clock moves only when told to, so no exit may be recorded before the advance below.
        QVERIFY(desktop.exitCodes.isEmpty());
        f.clock.advance(1s);
        QVERIFY(waitUntil([&] { return desktop.exitCodes == QList<int>{0}; }));
    }

    void confirmationCancelKeepsTheFile() {
        offer();
        manual();
        click(f.waitDialog<UpdateDialog>(), "Actualizar");
        IconTitleDialog* confirm = f.waitDialog<IconTitleDialog>("Descarga completada");
        QVERIFY(confirm);
        click(confirm, "Cancelar");
        Fixture::settle();
        QVERIFY(desktop.started.isEmpty());
        // Cancelling is not a failure: nothing starts, no error is shown, and the checked file
        // remains in its folder.
        QVERIFY(QFileInfo::exists(tempFile()));
        QVERIFY(!f.openDialog<IconTitleDialog>("Error"));
    }

    void updateFailures_data() {
        // The number selects what the test body breaks: 0 publishes no digest, 1 a digest that
        // does not match, 2 removes the file from the server, 3 makes the start fail, 4 publishes
        // a digest of another form.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("no checksum") << 0 << "Error al descargar: Esta actualización "
                                            "no publica su suma de verificación (checksum): no "
                                            "se puede comprobar que el instalador sea auténtico, "
                                            "así que no se descargó.";
        QTest::newRow("wrong checksum") << 1 << "Error al descargar: El archivo "
                                               "descargado está corrupto: no coincide con la suma "
                                               "de verificación publicada. Se eliminó;";
        QTest::newRow("checksum of another form") << 4 << "Error al descargar: La suma "
                                                         "de verificación publicada para esta "
                                                         "actualización no es válida";
        QTest::newRow("404") << 2 << "Error al descargar: el servidor de actualizaciones respondió "
                                     "404. Vuelve a intentarlo más tarde; si se repite, avisa al "
                                     "administrador del sistema.";
        QTest::newRow("start fails") << 3 << "Error al descargar: No se pudo iniciar "
                                            "el instalador: ";
    }
    void updateFailures() {
        QFETCH(int, kind);
        QFETCH(QString, message);
        StandinUpdates::Offer o = offer();
        if (kind == 0)
            o.publishChecksum = false;
        // "sha256:" and 64 hex digits is a well-formed digest, so it is accepted before the
        // download and fails only when the file is compared with it.
        if (kind == 1)
            o.checksum = "sha256:" + std::string(64, '0');
        // The digest is set by hand because the installer is gone; with a usable digest the run
        // gets past that check and reaches the 404.
        if (kind == 2) {
            f.backend.api().updates().removeInstallers();
            o.checksum = "sha256:" + std::string(64, '0');
        }
        if (kind == 3)
            desktop.startSucceeds = false;
        if (kind == 4)
            o.checksum = "md5:0123";
        // The changes above were made to a copy and reach the backend only through this call.
        f.backend.api().updates().setOffer(o);
        manual();
        click(f.waitDialog<UpdateDialog>(), "Actualizar");
        // Only a failing start lies beyond the confirmation; the other kinds end in the error
        // dialog before it.
        if (kind == 3)
            click(f.waitDialog<IconTitleDialog>("Descarga completada"), "Instalar ahora");
        IconTitleDialog* error = f.waitDialog<IconTitleDialog>("Error");
        QVERIFY(error);
        // Compares the beginning only, since some messages continue with details. value(0) yields
        // an empty string when there are no lines, so the check fails with a message instead of
        // reading out of range.
        QVERIFY2(Fixture::lines(error).value(0).startsWith(message),
                 qPrintable(Fixture::lines(error).value(0)));
        // The console keeps the error's type; the dialog only its words.
        QVERIFY(!Fixture::lines(error).join(u' ').contains(QStringLiteral("Exception")));
        QVERIFY(!f.openDialog<DownloadProgressDialog>());
        QVERIFY(desktop.exitCodes.isEmpty());
        // Kind 3 is left out because there a start was really attempted.
        if (kind != 3)
            QVERIFY(desktop.started.isEmpty());
        // Nothing is downloaded without a usable digest, and a download that failed its check
        // is not left behind.
        if (kind == 0 || kind == 4)
            QVERIFY(f.backend.requests("GET", "/updates/files/*").empty());
        if (kind == 1) {
            // An empty path means the download's own folder is gone too, not just the file in it.
            QCOMPARE(tempFile(), QString());
            QVERIFY(f.consoleHas("🗑️ Descarga eliminada: "));
        }
        click(error, "Cerrar");
        QVERIFY(waitUntil([&] { return !f.openDialog<IconTitleDialog>(); }));
        QCOMPARE(f.top(), page.data()); // the page stays
    }

    // The progress dialog has no buttons and does not close by itself: it goes when the
    // download ends.
    void withoutLengthProgressStaysAtZero() {
        offer();
        StandinUpdates::Installer slow;
        slow.generatedSize = 64 * 1024 * 40;
        // Without a length there is no total to divide by, so the percentage cannot move from zero
        // however much arrives.
        slow.sendLength = false;
        slow.chunkInterval = 50ms;
        // Registered under the same name, so the offer made above now leads to this slow installer
        // of 64 * 1024 * 40 = 2621440 bytes.
        f.backend.api().updates().addInstaller(kInstaller.toStdString(), slow);
        manual();
        click(f.waitDialog<UpdateDialog>(), "Actualizar");
        QPointer<DownloadProgressDialog> progress = f.waitDialog<DownloadProgressDialog>();
        QVERIFY(progress);
        QVERIFY(progress->findChildren<QPushButton*>().isEmpty());
        // Waits for the file request and then a little longer, so that "0%" is read while data is
        // on its way and not before the download began.
        QVERIFY(waitUntil([&] { return !f.backend.requests("GET", "/updates/files/*").empty(); }));
        QTest::qWait(200);
        QCOMPARE(progress->percentText(), QStringLiteral("0%"));
        QCOMPARE(progress->status(), QStringLiteral("Descargando..."));
        QTest::keyClick(progress, Qt::Key_Escape);
        QVERIFY(progress->isVisible());
        // The slow transfer has to run to its end here, hence the longer limit of 20 seconds.
        QVERIFY(waitUntil([&] { return f.openDialog<IconTitleDialog>("Descarga completada"); },
                          20s));
        // The dialog may be deleted or only hidden by now; the guarded pointer covers both.
        QVERIFY(!progress || !progress->isVisible());
    }

    void progressFollowsTheLength() {
        offer();
        StandinUpdates::Installer slow;
        slow.generatedSize = 64 * 1024 * 4;
        slow.chunkInterval = 100ms;
        f.backend.api().updates().addInstaller(kInstaller.toStdString(), slow);
        StandinUpdates::Offer o = *f.backend.api().updates().offer();
        // A digest that cannot match makes the run end in the error dialog, with no confirmation
        // left open waiting for an answer.
        o.checksum = "sha256:" + std::string(64, '0');
        f.backend.api().updates().setOffer(o);
        manual();
        click(f.waitDialog<UpdateDialog>(), "Actualizar");
        QPointer<DownloadProgressDialog> progress = f.waitDialog<DownloadProgressDialog>();
        QVERIFY(progress);
        // Also stops waiting if the dialog disappears; the next line then fails the test before a
        // null pointer is followed.
        QVERIFY(waitUntil([&] { return !progress || progress->progress() > 0; }));
        QVERIFY(progress);
        // Strictly between 0 and 1 shows that the value was caught on the way, not after the last
        // byte.
        QVERIFY(progress->progress() < 1);
        // The text is the fraction rounded to whole percent: 0.25 gives "25%". No events run
        // between the two reads, so both see the same progress.
        QCOMPARE(progress->percentText(),
                 QString::number(qRound64(progress->progress() * 100)) + "%");
        QVERIFY(f.waitDialog<IconTitleDialog>("Error"));
    }

    void disposeDuringDownloadOnlyWritesTheConsole() {
        offer();
        StandinUpdates::Installer slow;
        // Large and slow enough for the download to be still running when the page and the manager
        // go.
        slow.generatedSize = 64 * 1024 * 40;
        slow.chunkInterval = 50ms;
        f.backend.api().updates().addInstaller(kInstaller.toStdString(), slow);
        manual();
        click(f.waitDialog<UpdateDialog>(), "Actualizar");
        QVERIFY(f.waitDialog<DownloadProgressDialog>());
        f.window->setRootPage(new testsupport::BlankPage(f.db.get()));
        manager.reset(); // the dashboard goes and disposes of its manager
        // The line arrives after the manager is destroyed: the cancelled run still ends and
        // reports, but with its page gone it must not open an error dialog.
        QVERIFY(f.waitConsole("❌ Error en actualización: Exception: Descarga cancelada"));
        Fixture::settle();
        QVERIFY(!f.openDialog<IconTitleDialog>("Error"));
    }
};

// Supplies main() with a QApplication, which the widgets need. The include below brings in the
// meta-object code for the class, needed because its Q_OBJECT stands in a source file and not in a
// header.
QTEST_MAIN(TestUpdateManager)
#include "test_update_manager.moc"
