// The vaccination screen against the stand-in backend: the default campaign and its records,
// dose registration online and offline with the pending badge, the upload of pending doses when
// the screen opens and on request under the shared guard, campaign creation in "modo local", a
// selection change, and closing the screen in the middle of a registration.

#include "data/sync_guard.h"
#include "screen_test_support.h"
#include "support/blank_page.h"
#include "screens/vaccination/campaign_list.h"
#include "screens/vaccination_screen.h"
#include "shell_fixture.h"
#include "support/file_tools.h"
#include "support/sqlite_fixture.h"
#include "ui/feedback.h"
#include "ui/progress_dialog.h"
#include "ui/spinner.h"
#include "ui/widgets/error_state.h"
#include "ui/widgets/section_card.h"

#include "platform/desktop.h"
#include "platform/folders.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>

using namespace shelltest;

class TestVaccinationScreen : public QObject {
    Q_OBJECT

    Fixture f;
    // Set by open() and put back to null whenever the page is replaced, because the old page may
    // be destroyed by then. Helpers that look up cards, fields or chips dereference it without a
    // check, so they belong between open() and the next page change.
    VaccinationScreen* screen = nullptr;
    // Texts of the messages shown during the test. Tests search this list instead of the bar on
    // display, so a message that has already left the window can still be found.
    std::shared_ptr<QStringList> snacks;
    // Full requests of the bars shown, kept beside the plain texts because the background colour
    // is found only here. The pointer is shared with the lambda connected in init(), which holds
    // its own copy.
    std::shared_ptr<QList<SnackHost::Request>> bars;

    // The background of the last bar shown with `text`; invalid is the neutral dark bar.
    QColor barColor(const QString& text) const {
        // Transparent is a valid QColor, so it stands for "no such bar was recorded", while an
        // invalid colour means that the bar was shown without a background of its own. Starting
        // from a default QColor would make a missing bar look like a neutral one.
        QColor found(Qt::transparent);
        // The loop does not stop at the first match, so when the same text was shown twice the
        // later bar's colour is the one returned.
        for (const SnackHost::Request& r : *bars)
            if (r.text == text)
                found = r.background;
        return found;
    }
    // Finds a multi-line field by its accessible name, which also requires the screen to give that
    // name to assistive tools. The result is null when no field carries the name.
    QPlainTextEdit* area(const QString& name) {
        for (auto* e : screen->findChildren<QPlainTextEdit*>())
            if (e->accessibleName() == name)
                return e;
        return nullptr;
    }
    // Path of the database file itself, for reading the stored columns with plain SQL. This shows
    // storage details, such as an empty text against NULL, that rows read through the database
    // classes could hide.
    QString dbPath() const {
        return f.dir->filePath(QStringLiteral("docs/") + AppDatabase::fileName());
    }
    static OJson bodyOf(const RecordedRequest& r) { return OJson::parse(r.body); }
    // Returns the keys in the order the JSON object iterates them, so comparing the result with a
    // list checks the order of the members as well as their names.
    static QStringList keysOf(const OJson& o) {
        QStringList keys;
        for (auto it = o.begin(); it != o.end(); ++it)
            keys << qs(it.key());
        return keys;
    }
    // Closes the screen the way leaving it does, and waits until its database has gone.
    void closeScreen() {
        // Only a weak reference is taken: a strong one held here would itself keep the database
        // open, and the wait below could not end. It must be read before the page is replaced,
        // while the screen still exists.
        std::weak_ptr<AppDatabase> own = screen->database();
        // The blank page is built over the fixture's database, not the screen's own, so it does
        // not prolong the life of the one whose closing is awaited.
        f.window->setRootPage(new testsupport::BlankPage(f.db.get()));
        screen = nullptr;
        QVERIFY(screentest::driveClock(f.clock, [&] { return own.expired(); }));
        Fixture::settle();
    }

    // Looks through the cards in the screen whether they are visible or not. A null result
    // therefore means that no such card exists, and a test about visibility has to ask
    // isVisibleTo() as well.
    SectionCard* card(const QString& title) {
        for (auto* c : screen->findChildren<SectionCard*>())
            if (c->title() == title)
                return c;
        return nullptr;
    }
    // The card title is needed because the creation form and the registration card can offer a
    // chip with the same vaccine name, such as "COVID-19". Null covers both a missing card and a
    // missing chip, which lets tests assert that a vaccine is not offered.
    QAbstractButton* chipIn(const QString& cardTitle, const QString& name) {
        SectionCard* c = card(cardTitle);
        return c ? screentest::button(c, name) : nullptr;
    }
    // Clicks the row of the campaign named `title` in "Campañas Disponibles", as a user does.
    void clickCampaign(const QString& title) {
        CampaignList* list = screen->campaignList();
        // The campaigns are rows of one list and not widgets, so a row is found by its title and
        // clicked by position. A negative row means that the title is not listed.
        const int row = list->rowOf(title);
        QVERIFY2(row >= 0, qPrintable(title));
        // Scrolling comes before rowRect() is asked for, since the rectangle depends on the scroll
        // position and a click outside the viewport would miss the row.
        list->scrollTo(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(row).center());
    }
    // Finds a single-line field by its accessible name. The multi-line fields, such as the
    // observations, are a different widget class and need area() instead.
    QLineEdit* edit(const QString& name) {
        for (auto* e : screen->findChildren<QLineEdit*>())
            if (e->accessibleName() == name)
                return e;
        return nullptr;
    }
    bool waitSnack(const QString& text) {
        // The wait looks in the list of recorded texts, so a text that is already there satisfies
        // it at once. A test that needs a fresh occurrence of the same message has to clear the
        // list first.
        const bool shown = screentest::driveClock(f.clock, [&] { return snacks->contains(text); });
        // The bar is dismissed whether or not the text came, so that a message just checked does
        // not stay in front of the next one. The result is saved beforehand and does not depend on
        // the bar.
        f.window->snackHost()->dismissCurrent();
        return shown;
    }
    void open() {
        screen = new VaccinationScreen(f.db.get());
        f.window->setRootPage(screen);
        // The screen starts its read from the event loop; starting it here makes the wait below
        // one for this screen's own read, whatever a request of an earlier test still brings.
        QCoreApplication::sendPostedEvents(screen, QEvent::MetaCall);
        // If the queued call had not been delivered, the loading flag would still be false and the
        // wait on the next line would end before the read had started. This check makes sure that
        // there is a read to wait for.
        QVERIFY(screen->isLoadingCampaigns());
        QVERIFY(waitUntil([&] { return !screen->isLoadingCampaigns(); }));
        Fixture::settle();
    }
    void addPending(const QString& vacuna) {
        // Writes a row straight into the pending table, as if an earlier session had left it
        // there. No campaign id and no upload id are given, so these doses are tied to a campaign
        // by its name alone.
        runTask(f.db->into(f.db->vacunacionesPendientes)
                    .insert(VacunacionesPendientesCompanion{
                        .matricula = QStringLiteral("2021001"),
                        .nombreEstudiante = QString(),
                        .campana = QStringLiteral("Campaña"),
                        .vacuna = vacuna,
                        .dosis = qint64(1),
                        .lote = QString(),
                        .aplicadoPor = QString(),
                        .fechaAplicacion = QStringLiteral("2026-03-10T00:00:00.000"),
                        .observaciones = QString(),
                        .createdAt = f.clock.now(),
                        .synced = false}));
    }
    // Counts through the fixture's database, not the screen's own one. A row written by the screen
    // is counted here once it is stored, and the count still works after the screen has gone.
    int pendingRows() { return int(runTask(f.db->getPendingVacunaciones()).size()); }
    // Fills in and submits one visit without waiting for its outcome; the caller waits for the
    // message it expects. The vaccines are ticked in the order given, which is the order in which
    // the stored rows and the messages later name them.
    void registerVisit(const QStringList& vaccines) {
        for (const QString& v : vaccines) {
            QAbstractButton* c = chipIn(QStringLiteral("Vacunas Aplicadas al Estudiante"), v);
            QVERIFY2(c, qPrintable(v));
            // As an assistive tool ticks it: toggled, without a click.
            c->toggle();
        }
        // The blanks around the number are deliberate: tests that find the dose under "2021001" at
        // the backend also check that the screen trims what was typed.
        edit(QStringLiteral("Matrícula del Estudiante"))->setText(QStringLiteral(" 2021001 "));
        screentest::button(screen, QStringLiteral("Registrar Vacunación"))->click();
    }

private slots:
    void initTestCase() { f.startCase(); }
    void cleanupTestCase() { f.endCase(); }
    void init() {
        // The order matters: the session and the campaigns must exist before a test opens the
        // screen, and the recorders must be connected before the first message, because opening
        // alone can already show one when doses are pending.
        f.startTest();
        f.signInAs(QStringLiteral("enfermeria"));
        f.backend.api().vaccination().addDemoCampaigns();
        snacks = f.recordSnacks();
        bars = std::make_shared<QList<SnackHost::Request>>();
        SnackHost* host = f.window->snackHost();
        // The signal brings only the text, so the complete request is copied from the host while
        // that bar is current. The lambda owns a share of the list, so the list stays alive for as
        // long as the connection does.
        QObject::connect(host, &SnackHost::barShown, f.window, [host, b = bars](const QString&) {
            if (host->current())
                b->append(*host->current());
        });
    }
    void cleanup() {
        // The pointer is dropped before the fixture ends the test, so nothing reaches a screen
        // that may be destroyed along with its window.
        screen = nullptr;
        f.endTest();
    }

    // The first of the two demo campaigns is chosen without a click, and choosing it is what makes
    // the screen ask for that campaign's records. The upload button is looked up and then asked
    // for its visibility, so it exists in the screen even with nothing to send.
    void opensWithTheDefaultCampaign() {
        open();
        QCOMPARE(screen->campaigns().size(), 2);
        QCOMPARE(screen->selectedId(), std::optional<QString>(QStringLiteral("campana_1")));
        QVERIFY(waitUntil([&] {
            return !f.backend.requests("GET", "/vaccination-records/campaign/campana_1").empty();
        }));
        QVERIFY(card(QStringLiteral("Registrar Aplicación de Vacuna"))->isVisibleTo(screen));
        QVERIFY(chipIn(QStringLiteral("Vacunas Aplicadas al Estudiante"), QStringLiteral("COVID-19")));
        // The backend has seen the read; its (empty) answer still has to reach the screen.
        QVERIFY(waitUntil([&] {
            return !screentest::textContaining(screen,
                                               QStringLiteral("No hay registros en esta campaña"))
                        .isEmpty();
        }));
        // Nothing pending: no upload action, no message.
        QVERIFY(!screentest::button(screen, QStringLiteral("Sincronizar pendientes"))
                     ->isVisibleTo(screen));
    }

    void registersOnlineThenOfflineThenUploads() {
        open();
        registerVisit({QStringLiteral("COVID-19")});
        QVERIFY(waitSnack(QStringLiteral("✅ 1 vacuna(s) registradas en expediente del estudiante")));
        QCOMPARE(screen->records().size(), 1);
        QCOMPARE(edit(QStringLiteral("Matrícula del Estudiante"))->text(), QString());
        QVERIFY(screen->appliedVaccines().isEmpty());

        // Only the student's file refuses here; the campaign records endpoint keeps its normal
        // answers. That is why the doses become pending while the visit is still listed in the
        // campaign.
        f.backend.scriptAlways("POST", "/carnet/*", ScriptedBehaviour::respond(503, "{}"));
        registerVisit({QStringLiteral("Influenza (Gripe)"), QStringLiteral("COVID-19")});
        QVERIFY(waitSnack(QStringLiteral(
            "💾 2 vacuna(s) guardadas localmente - se sincronizarán cuando haya conexión")));
        QCOMPARE(pendingRows(), 2);
        QVERIFY(waitUntil([&] { return screen->pendingCount() == 2; }));
        QAbstractButton* upload = screentest::button(screen, QStringLiteral("Sincronizar pendientes"));
        QVERIFY(upload->isVisibleTo(screen));
        QCOMPARE(screentest::textContaining(upload, QStringLiteral("2")), QStringLiteral("2"));
        // One record from the online visit and two from the offline one make three: a dose waiting
        // for upload is listed beside those already sent.
        QCOMPARE(screen->records().size(), 3);

        // Still refused: a warning with what stays pending, never a success.
        upload->click();
        QVERIFY(waitSnack(QStringLiteral("⚠️ 0 vacunaciones sincronizadas, 2 siguen pendientes: "
                                         "El servidor respondió 503")));
        QCOMPARE(barColor(QStringLiteral("⚠️ 0 vacunaciones sincronizadas, 2 siguen pendientes: "
                                         "El servidor respondió 503")),
                 Brand::color(SnackColors::warning));

        // Another run under way: neutral bar, nothing sent.
        {
            // Holding the guard plays the part of another upload that is running. It is released
            // at the end of this block, and the click after the block depends on that.
            std::optional<SyncGuard> other = SyncGuard::tryAcquire();
            const std::size_t before = f.backend.requestCount();
            upload->click();
            QVERIFY(waitSnack(QStringLiteral("Ya hay una sincronización en curso")));
            // An invalid colour proves that the bar was shown and had no background of its own.
            // Had the bar not been recorded, barColor() would return transparent, which is valid,
            // and the check would fail.
            QVERIFY(!barColor(QStringLiteral("Ya hay una sincronización en curso")).isValid());
            QCOMPARE(f.backend.requestCount(), before);
        }

        // With the refusals lifted, the same button sends the two waiting doses. Together with the
        // one registered online at the start, the student's file then holds three.
        f.backend.clearScripts();
        upload->click();
        QVERIFY(waitSnack(QStringLiteral("✅ 2 vacunaciones sincronizadas")));
        QCOMPARE(pendingRows(), 0);
        QVERIFY(waitUntil([&] { return !upload->isVisibleTo(screen); }));
        QCOMPARE(f.backend.api().vacunaciones("2021001").size(), std::size_t(3));
    }

    void openingUploadsPendingDoses() {
        // The rows must be stored before open(), because the upload being tested starts with the
        // opening and no button is clicked. The two rows account for the 2 in the message.
        addPending(QStringLiteral("COVID-19"));
        addPending(QStringLiteral("Varicela"));
        open();
        QVERIFY(waitSnack(QStringLiteral("✅ 2 vacunaciones sincronizadas")));
        QCOMPARE(pendingRows(), 0);
    }

    void openingWhileARunIsUnderWay() {
        addPending(QStringLiteral("COVID-19"));
        // The guard is taken before the screen opens and is held until the test returns, so the
        // automatic upload finds it occupied. The pending row must survive, and the user reads
        // that a run is under way instead of a success with a count of 0.
        std::optional<SyncGuard> other = SyncGuard::tryAcquire();
        open();
        QVERIFY(waitSnack(QStringLiteral("Ya hay una sincronización en curso")));
        QVERIFY(!snacks->contains(QStringLiteral("✅ 0 vacunaciones sincronizadas")));
        QCOMPARE(pendingRows(), 1);
        QVERIFY(waitUntil([&] { return screen->pendingCount() == 1; }));
    }

    void selectionChangeEmptiesRecordsAndUnticks() {
        // This record makes the first campaign's answer non-empty. Later in the test, a reply
        // wrongly shown under the second campaign would therefore be visible as a record.
        f.backend.api().vaccination().seedRecord(
            OJson{{"campanaId", "campana_1"}, {"matricula", "1"}, {"vacuna", "COVID-19"}});
        open();
        QVERIFY(waitUntil([&] { return screen->records().size() == 1; }));
        chipIn(QStringLiteral("Vacunas Aplicadas al Estudiante"), QStringLiteral("COVID-19"))->click();
        QCOMPARE(screen->appliedVaccines(), QStringList{QStringLiteral("COVID-19")});
        // Moving to another campaign drops the ticked vaccine, since the chips are built from the
        // chosen campaign's own vaccines: "Hepatitis B" appears and "COVID-19" is no longer
        // offered. Keeping the tick would leave a vaccine chosen that the user cannot see.
        clickCampaign(QStringLiteral("Campaña Hepatitis B 2025"));
        QCOMPARE(screen->selectedId(), std::optional<QString>(QStringLiteral("campana_2")));
        QVERIFY(screen->records().isEmpty());
        QVERIFY(screen->appliedVaccines().isEmpty());
        QVERIFY(chipIn(QStringLiteral("Vacunas Aplicadas al Estudiante"), QStringLiteral("Hepatitis B")));
        QVERIFY(!chipIn(QStringLiteral("Vacunas Aplicadas al Estudiante"), QStringLiteral("COVID-19")));
        QVERIFY(waitUntil([&] {
            return !f.backend.requests("GET", "/vaccination-records/campaign/campana_2").empty();
        }));
        Fixture::settle();

        // The first campaign's records arrive after the second was chosen: not shown under it.
        f.backend.scriptOnce("GET", "/vaccination-records/campaign/campana_1",
                             ScriptedBehaviour::hung());
        clickCampaign(QStringLiteral("Campaña Influenza Otoño 2026"));
        QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
        clickCampaign(QStringLiteral("Campaña Hepatitis B 2025"));
        QVERIFY(waitUntil([&] {
            // Two requests are expected because the second campaign was already read once, when it
            // was first clicked. Waiting for a single one would succeed at once on that older
            // request.
            return f.backend.requests("GET", "/vaccination-records/campaign/campana_2").size() == 2;
        }));
        Fixture::settle();
        f.backend.releaseHung();
        QVERIFY(waitUntil([&] { return f.backend.hungCount() == 0; }));
        // Nothing signals a reply that is dropped: give a wrongly shown one time to appear.
        QVERIFY(!waitUntil([&] { return !screen->records().isEmpty(); }, 500ms));
        QCOMPARE(screen->selectedId(), std::optional<QString>(QStringLiteral("campana_2")));
        QVERIFY(screen->records().isEmpty());
        QVERIFY(screentest::textContaining(screen, QStringLiteral("No hay registros en esta campaña"))
                    .size() > 0);
    }

    void createsLocallyWhenTheBackendCannot() {
        open();
        // The backend answers but refuses the creation, which leads to a different message from a
        // lost connection. The script is set after open(), and it concerns POST only, so reading
        // the list from the same path is unaffected.
        f.backend.scriptAlways("POST", "/vaccination-campaigns/",
                               ScriptedBehaviour::respond(422, "{}"));
        // The first press is made with an empty form and must mark the name as required; the
        // second has a name but no vaccine; the third has both. Each stage repairs just one thing,
        // so a failure points to the check that broke.
        screentest::button(screen, QStringLiteral("Crear Campaña"))->click();
        Fixture::settle();
        QVERIFY(screentest::textContaining(screen, QStringLiteral("Requerido")).size() > 0);
        edit(QStringLiteral("Nombre de la Campaña"))->setText(QStringLiteral("  Campaña Local "));
        screentest::button(screen, QStringLiteral("Crear Campaña"))->click();
        QVERIFY(waitSnack(QStringLiteral("Selecciona al menos una vacuna para la campaña")));
        chipIn(QStringLiteral("Crear Nueva Campaña"), QStringLiteral("Varicela"))->click();
        screentest::button(screen, QStringLiteral("Crear Campaña"))->click();
        QVERIFY(waitSnack(QStringLiteral("Campaña creada localmente (backend no compatible)")));
        QCOMPARE(screen->campaigns().size(), 3);
        // A campaign made on this computer gets an id of digits only, unlike the backend's
        // "campana_1" form. Matching the pattern shows that the new local campaign is the one
        // selected, without fixing its value.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+$")).match(*screen->selectedId()).hasMatch());
        QCOMPARE(edit(QStringLiteral("Nombre de la Campaña"))->text(), QString());
        QVERIFY(screen->campaignVaccines().isEmpty());
    }

    // A dose registered in a campaign made on this computer goes to the student's file, sends
    // no campaign record, and the nurse reads that the campaign exists only here, on the card
    // and in the registration's message.
    void aCampaignMadeHereOnlySaysSo() {
        open();
        // Dropping the connection, instead of answering with an error, is what leads to the "sin
        // conexión" wording of the local creation.
        f.backend.scriptAlways("POST", "/vaccination-campaigns/", ScriptedBehaviour::dropped());
        edit(QStringLiteral("Nombre de la Campaña"))->setText(QStringLiteral("Brigada sin red"));
        chipIn(QStringLiteral("Crear Nueva Campaña"), QStringLiteral("Varicela"))->click();
        screentest::button(screen, QStringLiteral("Crear Campaña"))->click();
        QVERIFY(waitSnack(QStringLiteral("Campaña creada localmente (sin conexión al servidor)")));
        QVERIFY(!screentest::textContaining(screen, QStringLiteral("solo en este equipo")).isEmpty());
        registerVisit({QStringLiteral("Varicela")});
        const QString expected = QStringLiteral(
            "✅ 1 vacuna(s) registradas en expediente del estudiante. La campaña «Brigada sin red» "
            "existe solo en este equipo");
        QVERIFY(screentest::driveClock(f.clock, [&] {
            // The message is compared by its beginning, since it may go on after the words that
            // matter here. waitSnack() needs the whole text and would not find it.
            return std::any_of(snacks->begin(), snacks->end(),
                               [&](const QString& t) { return t.startsWith(expected); });
        }));
        QCOMPARE(pendingRows(), 0);
        QCOMPARE(f.backend.api().vacunaciones("2021001").size(), std::size_t(1));
        // The backend does not know the local campaign's id, so a campaign record sent for it
        // would refer to nothing there. The dose itself did arrive, as the line above confirms.
        QVERIFY(f.backend.requests("POST", "/vaccination-records/").empty());
    }

    // A dose registered offline in a campaign made offline goes up once the backend is back:
    // to the student's file only, the upload's message says the campaign exists only here, and
    // the campaign is not named as gone from a server that never had it.
    void aPendingDoseOfACampaignMadeHere() {
        open();
        // The first screen is closed so that the one opened next does its reading entirely with
        // the unreachable address.
        closeScreen();
        f.useBackend(QStringLiteral("http://127.0.0.1:9"));
        open();
        QVERIFY(screentest::driveClock(f.clock, [&] { return !screen->isLoadingCampaigns(); }));
        edit(QStringLiteral("Nombre de la Campaña"))->setText(QStringLiteral("Brigada sin red"));
        chipIn(QStringLiteral("Crear Nueva Campaña"), QStringLiteral("Varicela"))->click();
        screentest::button(screen, QStringLiteral("Crear Campaña"))->click();
        QVERIFY(waitSnack(QStringLiteral("Campaña creada localmente (sin conexión al servidor)")));
        registerVisit({QStringLiteral("Varicela")});
        QVERIFY(waitSnack(QStringLiteral(
            "💾 1 vacuna(s) guardadas localmente - se sincronizarán cuando haya conexión")));
        closeScreen();

        // Going back to the real address while no screen is open makes the next opening both read
        // the list and upload the waiting dose. No button has to be pressed.
        f.useBackend(qs(f.backend.baseUrl()));
        open();
        const QString expected = QStringLiteral(
            "✅ 1 vacunaciones sincronizadas. La campaña «Brigada sin red» existe solo en este "
            "equipo");
        QVERIFY(screentest::driveClock(f.clock, [&] {
            return std::any_of(snacks->begin(), snacks->end(),
                               [&](const QString& t) { return t.startsWith(expected); });
        }));
        QCOMPARE(pendingRows(), 0);
        QCOMPARE(f.backend.api().vacunaciones("2021001").size(), std::size_t(1));
        QVERIFY(f.backend.requests("POST", "/vaccination-records/").empty());
        Fixture::settle();
        // The local campaign is missing from the backend's list, yet it must not be reported as
        // removed. That notice is meant for campaigns the backend once listed, as
        // pendingDoseOfACampaignGoneSince() shows.
        QVERIFY(screen->goneCampaignNotices().isEmpty());
    }

    // A campaign record the backend refuses: the dose is in the student's file, nothing waits,
    // and the message says the record will not be sent again and what to do.
    void aRefusedRecordTellsWhatToDo() {
        open();
        // The refusal covers campaign records only, so the dose reaches the student's file and
        // just the second step fails. This separates the outcome from a refused dose, which would
        // be kept as pending.
        f.backend.scriptAlways("POST", "/vaccination-records/",
                               ScriptedBehaviour::respond(422, R"({"detail":"campanaId"})"));
        registerVisit({QStringLiteral("Influenza (Gripe)")});
        QString shown;
        QVERIFY(screentest::driveClock(f.clock, [&] {
            for (const QString& t : *snacks)
                if (t.contains(QStringLiteral("rechazó el registro de campaña")))
                    shown = t;
            return !shown.isEmpty();
        }));
        // The three fragments are checked apart: the dose was saved, the server's status is given,
        // and the record will not be sent again. The message may change between them without
        // breaking the test, and the full text is printed on failure.
        QVERIFY2(shown.startsWith(QStringLiteral("✅ 1 vacuna(s) registradas en expediente")) &&
                     shown.contains(QStringLiteral("El servidor respondió 422")) &&
                     shown.contains(QStringLiteral("no se reenviará")),
                 qPrintable(shown));
        QCOMPARE(pendingRows(), 0);
        // Exactly one request shows that the refused record was not tried a second time during the
        // registration.
        QCOMPARE(f.backend.requests("POST", "/vaccination-records/").size(), std::size_t(1));
    }

    void reportAndOpenFolder() {
        f.backend.api().vaccination().seedRecord(OJson{{"campanaId", "campana_1"},
                                                       {"matricula", "2021001"},
                                                       {"vacuna", "COVID-19"},
                                                       {"dosis", 1},
                                                       {"fechaAplicacion", "2026-03-10T00:00:00.000"}});
        RecordingDesktop desktop;
        // The recorder takes the place of the system's file manager, so "Abrir carpeta" opens
        // nothing on the machine running the tests and the address it asked for can be compared.
        Desktop::setInstance(&desktop);
        open();
        QVERIFY(waitUntil([&] { return screen->records().size() == 1; }));
        screentest::button(screen, QStringLiteral("Descargar Reporte PDF"))->click();
        QDialog* done = screentest::dialogTitled(QStringLiteral("PDF Generado"));
        QVERIFY(done);
        const QString folder = Folders::downloads();
        QCOMPARE(QDir(folder).entryList({QStringLiteral("reporte_vacunacion_*.pdf")}).size(), 1);
        QVERIFY(screentest::textContaining(done, folder).size() > 0);
        screentest::button(done, QStringLiteral("Abrir carpeta"))->click();
        QVERIFY(waitUntil([&] { return desktop.opened.size() == 1; }));
        // The folder is compared as an absolute local file URL, because that is the form in which
        // it is handed to the desktop.
        QCOMPARE(desktop.opened[0], QUrl::fromLocalFile(QFileInfo(folder).absoluteFilePath()));
        Fixture::settle();
        QVERIFY(!screentest::dialogOpen(QStringLiteral("No se pudo abrir la carpeta")));

        // No file manager answers: the user is told where the report is.
        desktop.openSucceeds = false;
        screentest::button(screen, QStringLiteral("Descargar Reporte PDF"))->click();
        done = screentest::dialogTitled(QStringLiteral("PDF Generado"));
        QVERIFY(done);
        screentest::button(done, QStringLiteral("Abrir carpeta"))->click();
        QDialog* where = screentest::dialogTitled(QStringLiteral("No se pudo abrir la carpeta"));
        QVERIFY(where);
        const QStringList reports =
            QDir(folder).entryList({QStringLiteral("reporte_vacunacion_*.pdf")});
        QVERIFY(!reports.isEmpty());
        // The dialog must show the folder with the platform's own separators, so the expected text
        // is converted in the same way before the search.
        QVERIFY(screentest::textContaining(where, QDir::toNativeSeparators(folder)).size() > 0);
        QVERIFY(screentest::textContaining(where, QStringLiteral("reporte_vacunacion_")).size() > 0);
        screentest::button(where, QStringLiteral("Entendido"))->click();
        Desktop::setInstance(nullptr);
    }

    // What the screen sends, key by key, from what the user typed.
    void exactRequests() {
        open();
        const auto lists = f.backend.requests("GET", "/vaccination-campaigns/");
        // One opening makes one read of the list. The campaign endpoints are called without an
        // Authorization header, while the dose further down must carry one.
        QCOMPARE(lists.size(), std::size_t(1));
        QVERIFY(lists[0].body.empty());
        QVERIFY(!lists[0].header("Authorization"));
        QVERIFY(waitUntil([&] {
            return !f.backend.requests("GET", "/vaccination-records/campaign/campana_1").empty();
        }));
        QVERIFY(!f.backend.requests("GET", "/vaccination-records/campaign/campana_1")[0]
                     .header("Authorization"));

        // Create: the five members, trimmed, vaccines in the order chosen.
        edit(QStringLiteral("Nombre de la Campaña"))->setText(QStringLiteral("  Campaña Otoño "));
        area(QStringLiteral("Descripción (opcional)"))->setPlainText(QStringLiteral(" Para todos "));
        // "Varicela" is chosen before "COVID-19" on purpose: the request below must list them in
        // that order, so a screen that sorted the vaccines or used the order of the chips would be
        // caught when it differs.
        chipIn(QStringLiteral("Crear Nueva Campaña"), QStringLiteral("Varicela"))->click();
        chipIn(QStringLiteral("Crear Nueva Campaña"), QStringLiteral("COVID-19"))->click();
        QVERIFY(screentest::textContaining(screen, QStringLiteral("2 vacuna(s) seleccionada(s)"))
                    .size() > 0);
        screentest::button(screen, QStringLiteral("Crear Campaña"))->click();
        QVERIFY(waitSnack(QStringLiteral("Campaña creada exitosamente")));
        const auto creates = f.backend.requests("POST", "/vaccination-campaigns/");
        QCOMPARE(creates.size(), std::size_t(1));
        // Comparing the raw text pins the order of the members and the exact date format, which a
        // comparison of parsed objects could miss. The start date is the fixture clock's 09:00,
        // because no day was picked.
        QCOMPARE(qs(creates[0].body),
                 QStringLiteral("{\"nombre\":\"Campaña Otoño\",\"descripcion\":\"Para todos\","
                                "\"vacunas\":[\"Varicela\",\"COVID-19\"],"
                                "\"fechaInicio\":\"2026-03-10T09:00:00.000\",\"activa\":true}"));
        QVERIFY(qs(*creates[0].header("Content-Type")).startsWith("application/json"));
        QVERIFY(!creates[0].header("Authorization"));
        // Loaded again: the first active campaign of the new list is selected.
        QVERIFY(waitUntil([&] { return screen->campaigns().size() == 3; }));
        // The first read came from opening the screen and the second from the creation, which
        // loads the list again instead of adding the new campaign by itself.
        QCOMPARE(f.backend.requests("GET", "/vaccination-campaigns/").size(), std::size_t(2));
        QCOMPARE(screen->selectedId(), std::optional<QString>(QStringLiteral("campana_1")));
        QCOMPARE(edit(QStringLiteral("Nombre de la Campaña"))->text(), QString());
        QVERIFY(screen->campaignVaccines().isEmpty());

        // Register one visit with every field typed, dose 2.
        chipIn(QStringLiteral("Vacunas Aplicadas al Estudiante"), QStringLiteral("COVID-19"))->click();
        edit(QStringLiteral("Nombre del Estudiante (opcional)"))->setText(QStringLiteral(" Tavio Runel "));
        edit(QStringLiteral("Lote (opcional)"))->setText(QStringLiteral(" L-42 "));
        edit(QStringLiteral("Aplicado por (opcional)"))->setText(QStringLiteral(" Enf. Mara "));
        area(QStringLiteral("Observaciones (opcional)"))->setPlainText(QStringLiteral(" sin reacción "));
        // Index 1 is the second entry of the dose list, so the request must carry the number 2.
        // The form later returns to "Dosis 1".
        screen->findChild<QComboBox*>()->setCurrentIndex(1);
        edit(QStringLiteral("Matrícula del Estudiante"))->setText(QStringLiteral(" 2021001 "));
        screentest::button(screen, QStringLiteral("Registrar Vacunación"))->click();
        QVERIFY(waitSnack(QStringLiteral("✅ 1 vacuna(s) registradas en expediente del estudiante")));

        const auto doses = f.backend.requests("POST", "/carnet/2021001/vacunacion");
        QCOMPARE(doses.size(), std::size_t(1));
        const OJson dose = bodyOf(doses[0]);
        QCOMPARE(keysOf(dose), (QStringList{"id", "matricula", "nombreEstudiante", "campana",
                                            "vacuna", "dosis", "lote", "aplicadoPor",
                                            "fechaAplicacion", "observaciones", "timestamp"}));
        // The expected object starts as a copy of the one sent, so the generated id and timestamp
        // match by themselves. The nine other members are then overwritten with known values, and
        // any difference in them shows up in the comparison.
        OJson expectedDose = dose;
        expectedDose["matricula"] = "2021001";
        expectedDose["nombreEstudiante"] = "Tavio Runel";
        expectedDose["campana"] = "Campaña Influenza Otoño 2026";
        expectedDose["vacuna"] = "COVID-19";
        expectedDose["dosis"] = 2;
        expectedDose["lote"] = "L-42";
        expectedDose["aplicadoPor"] = "Enf. Mara";
        expectedDose["fechaAplicacion"] = "2026-03-10T09:00:00.000";
        expectedDose["observaciones"] = "sin reacción";
        QCOMPARE(qs(dose.dump()), qs(expectedDose.dump()));
        // The student's file is reached with the signed-in session, unlike the campaign list, the
        // creation and the campaign records, which are all checked to go without the header.
        QVERIFY(doses[0].header("Authorization"));

        const auto records = f.backend.requests("POST", "/vaccination-records/");
        QCOMPARE(records.size(), std::size_t(1));
        // Under the dose's own id.
        QCOMPARE(qs(records[0].body),
                 QStringLiteral("{\"id\":\"") + qs(dose.at("id").get<std::string>()) +
                     QStringLiteral(
                         "\",\"campanaId\":\"campana_1\",\"campanaNombre\":\"Campaña Influenza "
                         "Otoño 2026\",\"matricula\":\"2021001\",\"nombreEstudiante\":"
                         "\"Tavio Runel\",\"vacuna\":\"COVID-19\",\"dosis\":2,\"lote\":"
                         "\"L-42\",\"aplicadoPor\":\"Enf. Mara\",\"observaciones\":\"sin "
                         "reacción\",\"fechaAplicacion\":\"2026-03-10T09:00:00.000\"}"));
        QVERIFY(!records[0].header("Authorization"));

        // The listed copy: an id first, then the ten members; the table shows it.
        QCOMPARE(screen->records().size(), 1);
        QCOMPARE(keysOf(screen->records()[0]).first(), QStringLiteral("id"));
        // Eleven keys are the id plus the ten members posted for the campaign record. Together
        // with the check above, this fixes both the size of the listed copy and the place of its
        // id.
        QCOMPARE(keysOf(screen->records()[0]).size(), 11);
        // One record in the singular, the backend's list of them read: nothing more said.
        QVERIFY(waitUntil([&] {
            return screentest::visibleTexts(screen).contains(QStringLiteral("1 registro"));
        }));

        // Ready for the next student: who applied and the date stay, the rest is cleared.
        QCOMPARE(edit(QStringLiteral("Aplicado por (opcional)"))->text(), QStringLiteral(" Enf. Mara "));
        QCOMPARE(edit(QStringLiteral("Lote (opcional)"))->text(), QString());
        QCOMPARE(edit(QStringLiteral("Nombre del Estudiante (opcional)"))->text(), QString());
        QCOMPARE(area(QStringLiteral("Observaciones (opcional)"))->toPlainText(), QString());
        QCOMPARE(screen->findChild<QComboBox*>()->currentText(), QStringLiteral("Dosis 1"));
        QVERIFY(screen->appliedVaccines().isEmpty());
    }

    // The dose endpoint refusing: pending rows as the file holds them; opening the screen again
    // with the backend back uploads them and the badge goes.
    void refusedDosesUploadedWhenReopened() {
        open();
        // Doses are refused with an error status, not a lost connection. The screen still keeps
        // them as pending and uses the same "guardadas localmente" message as when it is offline.
        f.backend.scriptAlways("POST", "/carnet/*", ScriptedBehaviour::respond(500, "{}"));
        registerVisit({QStringLiteral("Influenza (Gripe)"), QStringLiteral("COVID-19")});
        const QString local = QStringLiteral(
            "💾 2 vacuna(s) guardadas localmente - se sincronizarán cuando haya conexión");
        QVERIFY(waitSnack(local));
        QCOMPARE(barColor(local), Brand::color(SnackColors::success));
        QVERIFY(waitUntil([&] { return screen->pendingCount() == 2; }));
        QAbstractButton* upload = screentest::button(screen, QStringLiteral("Sincronizar pendientes"));
        QVERIFY(upload->isVisibleTo(screen));
        QCOMPARE(upload->findChild<QLabel*>(QStringLiteral("pendingBadge"))->text(), QStringLiteral("2"));
        // As the file holds them: empty texts (not NULL), one application date, integer
        // creation times.
        const QList<QStringList> stored = sqlitefixture::rows(
            dbPath(), QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT fecha_aplicacion), "
                                     "MIN(fecha_aplicacion), SUM(typeof(created_at) = 'integer'), "
                                     "SUM(nombre_estudiante = ''), SUM(lote = ''), "
                                     "SUM(aplicado_por = ''), SUM(observaciones = ''), "
                                     "SUM(synced = 0), MIN(campana), GROUP_CONCAT(vacuna, '|') "
                                     "FROM vacunaciones_pendientes"));
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0], (QStringList{"2", "1", "2026-03-10T09:00:00.000", "2", "2", "2", "2",
                                         "2", "2", "Campaña Influenza Otoño 2026",
                                         "Influenza (Gripe)|COVID-19"}));
        // The records were still posted and listed.
        QCOMPARE(f.backend.requests("POST", "/vaccination-records/").size(), std::size_t(2));
        QCOMPARE(screen->records().size(), 2);

        // Closing first makes the next opening read the rows from the file, so the upload cannot
        // rely on anything the first screen kept in memory.
        closeScreen();
        f.backend.clearScripts();
        open();
        const QString done = QStringLiteral("✅ 2 vacunaciones sincronizadas");
        QVERIFY(waitSnack(done));
        QCOMPARE(barColor(done), Brand::color(SnackColors::success));
        QCOMPARE(pendingRows(), 0);
        QCOMPARE(f.backend.api().vacunaciones("2021001").size(), std::size_t(2));
        QVERIFY(waitUntil([&] {
            return !screentest::button(screen, QStringLiteral("Sincronizar pendientes"))
                        ->isVisibleTo(screen);
        }));
    }

    // Opened online once, the campaigns stay on this computer: with the backend stopped the
    // screen offers them, marked with when they were read, and a dose registered for one waits
    // as a pending row; back online, it goes to the student's file and to its campaign, both
    // under the dose's one id.
    void offlineWithTheCampaignsReadBefore() {
        // This online opening is what stores the campaigns for later. A list that came straight
        // from the backend has no reading time, so campaignsReadAt() must be empty here.
        open();
        QCOMPARE(screen->campaigns().size(), 2);
        QVERIFY(!screen->campaignsReadAt());
        closeScreen();
        // Starting at 09:00 on 10 March, 26 hours later is 11:00 on 11 March. Both the day and the
        // hour now differ from the time of the first read, so a mark that used the present time
        // would not match the expected one.
        f.clock.advance(std::chrono::hours(26));
        f.useBackend(QStringLiteral("http://127.0.0.1:9")); // nothing listens there
        open();
        QVERIFY(screentest::driveClock(f.clock, [&] { return !screen->isLoadingCampaigns(); }));
        Fixture::settle();
        QCOMPARE(screen->campaigns().size(), 2);
        QCOMPARE(screen->campaignsReadAt(), std::optional<QDateTime>(kStart));
        QCOMPARE(screen->selectedId(), std::optional<QString>(QStringLiteral("campana_1")));
        const QString mark = QStringLiteral("(en caché, leídas el 10/03/2026 09:00)");
        QVERIFY(!screentest::textContaining(screen, QStringLiteral("Campaña: Campaña Influenza "
                                                                   "Otoño 2026 ") + mark)
                     .isEmpty());
        // The cached campaigns and the error state are shown together: the user can work with the
        // list and still learns that it was not read just now.
        ErrorState* state = screen->findChild<ErrorState*>();
        QVERIFY(state && state->isVisibleTo(screen));
        QVERIFY(!screentest::textContaining(state, mark).isEmpty());
        // The records were not read: no "no records" claim.
        QVERIFY(screentest::textContaining(screen, QStringLiteral("No hay registros en esta "
                                                                  "campaña"))
                    .isEmpty());

        registerVisit({QStringLiteral("COVID-19")});
        QVERIFY(waitSnack(QStringLiteral(
            "💾 1 vacuna(s) guardadas localmente - se sincronizarán cuando haya conexión")));
        const QList<VacunacionesPendiente> pending = runTask(f.db->getPendingVacunaciones());
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending[0].campanaId, std::optional<QString>(QStringLiteral("campana_1")));
        // The row is dated with the advanced clock, the day of the registration, and not with the
        // day on which the campaigns were read.
        QCOMPARE(pending[0].createdAt.date(), f.clock.now().date());
        QVERIFY(pending[0].uploadId);
        // The id is noted while the row is still pending, because the upload removes the row from
        // the pending list. It is compared afterwards with the id of the record that reached the
        // backend.
        const QString doseId = *pending[0].uploadId;
        closeScreen();

        f.useBackend(qs(f.backend.baseUrl()));
        open();
        QVERIFY(waitSnack(QStringLiteral("✅ 1 vacunaciones sincronizadas")));
        QCOMPARE(pendingRows(), 0);
        QVERIFY(!screen->campaignsReadAt());
        const auto doses = f.backend.api().vacunaciones("2021001");
        QCOMPARE(doses.size(), std::size_t(1));
        bool recorded = false;
        // The dose's id and the campaign's id must be found in the same record. Checking them
        // separately could succeed with two unrelated records.
        for (const auto& record : f.backend.api().vaccination().records())
            recorded = recorded || (qs(record.value("id", std::string())) == doseId &&
                                    qs(record.value("campanaId", std::string())) ==
                                        QStringLiteral("campana_1"));
        QVERIFY(recorded);
        QVERIFY(screen->goneCampaignNotices().isEmpty());
    }

    // A dose kept for a campaign the backend no longer lists: the screen says so once the
    // backend's list is read, and the dose still goes to the student's file.
    void pendingDoseOfACampaignGoneSince() {
        // The campaign has to be read once online, so that it can still be offered when the
        // backend is out of reach and a dose can be registered for it.
        open();
        closeScreen();
        f.useBackend(QStringLiteral("http://127.0.0.1:9"));
        open();
        QVERIFY(screentest::driveClock(f.clock, [&] { return !screen->isLoadingCampaigns(); }));
        registerVisit({QStringLiteral("COVID-19")});
        QVERIFY(waitSnack(QStringLiteral(
            "💾 1 vacuna(s) guardadas localmente - se sincronizarán cuando haya conexión")));
        closeScreen();

        // The backend is emptied and then given a different campaign. The list it returns is
        // therefore valid and not empty, and lacks just the campaign the pending dose was
        // registered for.
        f.backend.api().vaccination().clear();
        StandinVaccination::Json other;
        other["nombre"] = "Campaña Sarampión";
        other["vacunas"] = StandinVaccination::Json::array({"Triple Viral (SRP)"});
        other["activa"] = true;
        other["id"] = "campana_9";
        f.backend.api().vaccination().seedCampaign(other);
        f.useBackend(qs(f.backend.baseUrl()));
        open();
        // The row leaves the pending list even though its campaign has gone, because the dose
        // belongs to the student's file too. The notice is checked separately, since it depends on
        // the list having been read.
        QVERIFY(screentest::driveClock(f.clock, [&] { return pendingRows() == 0; }));
        const QString notice = QStringLiteral(
            "La campaña «Campaña Influenza Otoño 2026» ya no está en el servidor: 1 dosis "
            "registrada(s) sin conexión para ella se guardan en el expediente del estudiante, "
            "pero la campaña ya no las listará.");
        QVERIFY(screentest::driveClock(f.clock, [&] {
            return screen->goneCampaignNotices() == QStringList{notice};
        }));
        Fixture::settle();
        QVERIFY(!screentest::textContaining(screen, notice).isEmpty());
        QCOMPARE(f.backend.api().vacunaciones("2021001").size(), std::size_t(1));
    }

    // Doses registered offline go up when the screen opens again, and the list and records read
    // at that opening were answered before they did: once they went up, the screen reads the
    // list and the open campaign's records again, once, and shows what the backend holds.
    void showsWhatTheBackendHoldsOnceDosesWentUp() {
        open();
        closeScreen();
        f.useBackend(QStringLiteral("http://127.0.0.1:9")); // nothing listens there
        open();
        QVERIFY(screentest::driveClock(f.clock, [&] { return !screen->isLoadingCampaigns(); }));
        registerVisit({QStringLiteral("Influenza (Gripe)"), QStringLiteral("COVID-19")});
        QVERIFY(waitSnack(QStringLiteral(
            "💾 2 vacuna(s) guardadas localmente - se sincronizarán cuando haya conexión")));
        closeScreen();

        f.useBackend(qs(f.backend.baseUrl()));
        // The log is emptied before the reopening so that the counts below begin at this point.
        // The reads made by the earlier online opening would otherwise be included.
        f.backend.clearRequests();
        // The first dose waits at the backend until the screen has read the list and records.
        f.backend.scriptOnce("POST", "/carnet/*", ScriptedBehaviour::hung());
        open();
        const auto reads = [&](const std::string& path) {
            return f.backend.requests("GET", path).size();
        };
        const std::string records = "/vaccination-records/campaign/campana_1";
        // Three things are awaited together: the upload is stopped at its first dose, the records
        // were requested, and their answer was accepted, which the absent partial notice shows.
        // Only then are the zeros below known to come from the backend's own reply.
        QVERIFY(waitUntil([&] {
            return f.backend.hungCount() == 1 && reads(records) == 1 &&
                   screen->partialRecordsNotice() == std::nullopt;
        }));
        CampaignList* list = screen->campaignList();
        // Reads what a row tells assistive tools. The rows are painted and have no label widgets,
        // so their text cannot be collected like that of the rest of the page.
        const auto tileOf = [&](const QString& title) {
            return list->model()
                ->index(list->rowOf(title), 0)
                .data(Qt::AccessibleDescriptionRole)
                .toString();
        };
        const QString influenza = QStringLiteral("Campaña Influenza Otoño 2026");
        QVERIFY(screen->records().isEmpty());
        QVERIFY(tileOf(influenza).contains(QStringLiteral("0 aplicadas")));

        f.backend.releaseHung();
        QVERIFY(waitSnack(QStringLiteral("✅ 2 vacunaciones sincronizadas")));
        QVERIFY(waitUntil([&] {
            return screen->records().size() == 2 &&
                   tileOf(influenza).contains(QStringLiteral("2 aplicadas"));
        }));
        Fixture::settle();
        // What the backend holds, read once more each.
        std::size_t held = 0;
        for (const auto& r : f.backend.api().vaccination().records())
            held += r.value("campanaId", std::string()) == "campana_1" ? 1 : 0;
        QCOMPARE(std::size_t(screen->records().size()), held);
        // One read at the opening and one after the upload. A third would mean that the refresh
        // repeats itself, and a single one that the screen kept the answer from before the doses
        // went up.
        QCOMPARE(reads("/vaccination-campaigns/"), std::size_t(2));
        QCOMPARE(reads(records), std::size_t(2));
        QVERIFY(!screen->partialRecordsNotice());
        QVERIFY(screentest::visibleTexts(screen).contains(QStringLiteral("2 registros")));
        // The page was not taken from the nurse meanwhile: no spinner, the form as it was.
        QVERIFY(!screen->isLoadingCampaigns());
    }

    // Offline, the records and the report hold this computer's registrations only, and both
    // say so; so do they when the backend refuses the records.
    void partialRecordsAndReportSaySo() {
        // Three records from other students exist at the backend, so a partial view can be told
        // from a full one by its count: three when the backend is read, one when only this
        // computer's registration is known.
        for (const char* m : {"2021001", "2021002", "2021003"})
            f.backend.api().vaccination().seedRecord(
                OJson{{"campanaId", "campana_1"}, {"matricula", m}, {"vacuna", "COVID-19"},
                      {"dosis", 1}, {"fechaAplicacion", "2026-03-09T00:00:00.000"}});
        open();
        QVERIFY(waitUntil([&] { return screen->records().size() == 3; }));
        QVERIFY(!screen->partialRecordsNotice());
        closeScreen();

        f.useBackend(QStringLiteral("http://127.0.0.1:9"));
        open();
        QVERIFY(screentest::driveClock(f.clock, [&] { return !screen->isLoadingCampaigns(); }));
        registerVisit({QStringLiteral("COVID-19")});
        QVERIFY(waitSnack(QStringLiteral(
            "💾 1 vacuna(s) guardadas localmente - se sincronizarán cuando haya conexión")));
        Fixture::settle();
        const QString offline =
            QStringLiteral("Sin conexión: solo las aplicaciones registradas en este equipo");
        QCOMPARE(screen->partialRecordsNotice(), std::optional<QString>(offline));
        QStringList shown = screentest::visibleTexts(screen);
        QVERIFY2(shown.contains(offline), qPrintable(shown.join(" | ")));
        // The visible texts form a list, and contains() compares whole entries. The plain "1
        // registro" is therefore not matched by the longer text, and both checks can stand side by
        // side.
        QVERIFY(shown.contains(QStringLiteral("1 registro en este equipo")));
        QVERIFY(!shown.contains(QStringLiteral("1 registro")));

        screentest::button(screen, QStringLiteral("Descargar Reporte PDF"))->click();
        QDialog* done = screentest::dialogTitled(QStringLiteral("PDF Generado"));
        QVERIFY(done);
        const QStringList reports =
            QDir(Folders::downloads()).entryList({QStringLiteral("reporte_vacunacion_*.pdf")});
        QCOMPARE(reports.size(), 1);
        // Text taken from a PDF can be broken across lines. simplified() turns each run of white
        // space into one space, so the sentence is found wherever the report wrapped it.
        const QString text =
            testsupport::pdfText(QDir(Folders::downloads()).filePath(reports[0])).simplified();
        QVERIFY2(text.contains(offline), qPrintable(text));
        screentest::button(done, QStringLiteral("Cerrar"))->click();
        Fixture::settle();

        // Back online with the records refused: the list is the backend's, its records are not.
        f.useBackend(qs(f.backend.baseUrl()));
        f.backend.scriptAlways("GET", "/vaccination-records/campaign/*",
                               ScriptedBehaviour::respond(500, "[]"));
        // Refusing the doses as well keeps the offline one pending. If it went up, the screen
        // would read the campaign again and the single local record would no longer be a fixed
        // starting point.
        f.backend.scriptAlways("POST", "/carnet/*", ScriptedBehaviour::respond(503, "{}"));
        screentest::button(screen, QStringLiteral("Recargar"))->click();
        const QString refused =
            QStringLiteral("El servidor respondió 500: solo las aplicaciones registradas en este "
                           "equipo");
        QVERIFY(screentest::driveClock(f.clock, [&] {
            return !screen->isLoadingCampaigns() && screen->partialRecordsNotice() == refused;
        }));
        Fixture::settle();
        QVERIFY(screentest::visibleTexts(screen).contains(refused));
        // The count stays at one after the refused read: the local registration is still listed
        // and is not replaced by an empty answer.
        QCOMPARE(screen->records().size(), 1);

        // A campaign with no record read is a failed read, never an empty campaign.
        closeScreen();
        // The new screen has not registered anything itself and its read is refused as well. It
        // therefore has no records to list, which is the case where an empty campaign could be
        // claimed by mistake.
        open();
        QVERIFY(screentest::driveClock(f.clock, [&] {
            return !screen->isLoadingCampaigns() &&
                   screen->partialRecordsNotice() == refused;
        }));
        Fixture::settle();
        shown = screentest::visibleTexts(screen);
        QVERIFY(!shown.contains(QStringLiteral("No hay registros en esta campaña")));
        ErrorState* state = nullptr;
        // The card may hold error states that are hidden, so the visible one is picked. Searching
        // inside this card avoids taking one that belongs to the campaign list.
        for (ErrorState* e : card(QStringLiteral("Registros de Vacunación"))
                                 ->findChildren<ErrorState*>())
            if (e->isVisibleTo(screen))
                state = e;
        QVERIFY(state);
        QCOMPARE(state->title(), QStringLiteral("El servidor respondió 500"));
        f.backend.clearScripts();
        state->retryButton()->click();
        QVERIFY(waitUntil([&] { return screen->records().size() == 3; }));
        QVERIFY(!screen->partialRecordsNotice());
    }

    // 2,000 campaigns are one painted list, not a widget each: rows far down are chosen with a
    // click and with the keyboard, and each row tells assistive tools what it shows.
    void aLongCampaignList() {
        auto& vaccination = f.backend.api().vaccination();
        vaccination.clear();
        // Only number 1500 is active, so the selection made at opening must skip 1500 earlier
        // campaigns. A screen that just took the first row would select "c0" instead.
        for (int i = 0; i < 2000; ++i)
            vaccination.seedCampaign(OJson{{"id", "c" + std::to_string(i)},
                                           {"nombre", "Campaña " + std::to_string(i)},
                                           {"vacunas", OJson::array({"COVID-19", "Varicela"})},
                                           {"activa", i == 1500}});
        open();
        QCOMPARE(screen->campaigns().size(), 2000);
        QCOMPARE(screen->selectedId(), std::optional<QString>(QStringLiteral("c1500")));
        CampaignList* list = screen->campaignList();
        QCOMPARE(list->count(), 2000);
        QVERIFY(card(QStringLiteral("Campañas Disponibles"))->findChildren<QWidget*>().size() <
                50);
        // A part of the page, scrolling through its rows itself; the form under it stays near.
        QCOMPARE(list->height(), CampaignList::maxHeight);
        QVERIFY(list->verticalScrollBar()->isVisibleTo(screen));
        // The scrollable range should be about 2000 rows less the visible height. Requiring 1990
        // leaves ten rows of room for differences in the frame and viewport.
        QVERIFY(list->verticalScrollBar()->maximum() >=
                1990 * list->rowHeight(0) - list->height());
        clickCampaign(QStringLiteral("Campaña 1999"));
        QCOMPARE(screen->selectedId(), std::optional<QString>(QStringLiteral("c1999")));
        QVERIFY(list->selectionModel()->isRowSelected(1999, {}));
        list->setFocus();
        // From row 1997 the Down key makes 1998 the current row, yet the chosen campaign stays
        // 1999 until Space is pressed. Passing over rows with the arrows must not choose them,
        // since each choice empties the records and unticks the vaccines.
        list->setCurrentIndex(list->model()->index(1997, 0));
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(screen->selectedId(), std::optional<QString>(QStringLiteral("c1999")));
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(screen->selectedId(), std::optional<QString>(QStringLiteral("c1998")));
        // Row 1500 is far out of view at this point, and its description is still available
        // because it comes from the model and not from what has been painted.
        QCOMPARE(list->model()->index(1500, 0).data(Qt::AccessibleDescriptionRole).toString(),
                 QStringLiteral("COVID-19, Varicela, 0 aplicadas, Activa"));
    }

    void registrationChecks() {
        open();
        // While nothing is chosen, each card says a vaccine is needed, before anyone tries;
        // a vaccine ticked gives the count instead.
        const QString noneApplied = QStringLiteral("Selecciona al menos una vacuna aplicada");
        // This text is the beginning of the one above. The two can be told apart because
        // contains() on the list of visible texts needs an entry to be equal, not just to start
        // the same way.
        const QString noneInCampaign = QStringLiteral("Selecciona al menos una vacuna");
        QVERIFY(screentest::visibleTexts(screen).contains(noneApplied));
        QVERIFY(screentest::visibleTexts(screen).contains(noneInCampaign));
        chipIn(QStringLiteral("Crear Nueva Campaña"), QStringLiteral("Varicela"))->click();
        QVERIFY(!screentest::visibleTexts(screen).contains(noneInCampaign));
        QVERIFY(screentest::visibleTexts(screen).contains(
            QStringLiteral("1 vacuna(s) seleccionada(s)")));
        // A second click unticks the same chip, so the form is empty again before "Crear Campaña"
        // is pressed.
        chipIn(QStringLiteral("Crear Nueva Campaña"), QStringLiteral("Varicela"))->click();
        screentest::button(screen, QStringLiteral("Crear Campaña"))->click();
        Fixture::settle();
        QVERIFY(screentest::visibleTexts(screen).contains(noneInCampaign));
        screentest::button(screen, QStringLiteral("Registrar Vacunación"))->click();
        QVERIFY(waitSnack(QStringLiteral("Ingresa la matrícula del estudiante")));
        // Blanks alone count as no number, so the answer is the same as for an empty field. The
        // student's number is checked before the vaccines, which is why the vaccine message
        // appears only once a real number is typed.
        edit(QStringLiteral("Matrícula del Estudiante"))->setText(QStringLiteral("   "));
        screentest::button(screen, QStringLiteral("Registrar Vacunación"))->click();
        QVERIFY(waitSnack(QStringLiteral("Ingresa la matrícula del estudiante")));
        edit(QStringLiteral("Matrícula del Estudiante"))->setText(QStringLiteral("2021001"));
        screentest::button(screen, QStringLiteral("Registrar Vacunación"))->click();
        QVERIFY(waitSnack(QStringLiteral("Selecciona al menos una vacuna aplicada")));
        QCOMPARE(barColor(QStringLiteral("Selecciona al menos una vacuna aplicada")),
                 Brand::color(SnackColors::error));
        QVERIFY(screentest::visibleTexts(screen).contains(noneApplied));
        // A visit turned away by these checks must leave no trace at the backend, neither in a
        // student's file nor in a campaign.
        QVERIFY(f.backend.requests("POST", "/carnet/*").empty());
        QVERIFY(f.backend.requests("POST", "/vaccination-records/").empty());
    }

    // A pending row that cannot be written: the visit is stored whole or not at all, so neither
    // vaccine is kept; the user is told which were not, and the form keeps them for another try.
    void pendingRowThatCannotBeWritten() {
        open();
        f.backend.scriptAlways("POST", "/carnet/*", ScriptedBehaviour::respond(503, "{}"));
        // The fault has to be set on the screen's own database, because the registration writes
        // through that one and not through the fixture's. The strong reference keeps it alive
        // while the fault is set and cleared.
        std::shared_ptr<AppDatabase> own = screen->database().lock();
        QVERIFY(own);
        runTask(own->getPendingVacunaciones());
        own->failNext(DbStatement::Insert, own->vacunacionesPendientes); // the first dose's row
        registerVisit({QStringLiteral("Influenza (Gripe)"), QStringLiteral("COVID-19")});
        QVERIFY(screentest::driveClock(f.clock, [&] {
            for (const QString& t : *snacks)
                if (t.startsWith(QStringLiteral("Error al registrar: ")))
                    return true;
            return false;
        }));
        own->clearFaults();
        QString shown;
        for (const QString& t : *snacks)
            if (t.startsWith(QStringLiteral("Error al registrar: ")))
                shown = t;
        // Only the first insert was made to fail, yet both vaccines are reported as not saved.
        // This is how the user learns that the visit is stored as a unit.
        QVERIFY2(shown.endsWith(QStringLiteral(". Sin guardar: Influenza (Gripe), COVID-19")),
                 qPrintable(shown));
        QVERIFY(runTask(f.db->getPendingVacunaciones()).isEmpty());
        // No dose was sent although two were ticked, so storing the rows comes before sending. A
        // dose that could not be kept on this computer is not given to the backend either.
        QVERIFY(f.backend.requests("POST", "/carnet/*").empty());
        QCOMPARE(screen->appliedVaccines(),
                 (QStringList{QStringLiteral("Influenza (Gripe)"), QStringLiteral("COVID-19")}));
        QCOMPARE(edit(QStringLiteral("Matrícula del Estudiante"))->text(), QStringLiteral(" 2021001 "));
        // The reference is given up before the test ends, since holding it would keep the screen's
        // database from closing.
        own.reset();
    }

    // Each row pairs one kind of reply with what must follow: how many campaigns remain, the
    // message, the console line and the title of the error state. Only the 404 empties the list,
    // as the screen takes it to mean that the backend has no campaigns endpoint; the other
    // failures keep the two already read.
    void campaignListReplies_data() {
        QTest::addColumn<int>("status"); // 0: the connection drops
        QTest::addColumn<int>("listed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("consoleLine");
        QTest::addColumn<QString>("errorState"); // empty: none
        QTest::newRow("404: modo local") << 404 << 0 << QString()
            << QStringLiteral("⚠️ Endpoint de campañas no implementado, usando modo local")
            << QString();
        QTest::newRow("503: list kept") << 503 << 2
            << QStringLiteral("Error al cargar campañas: 503") << QString()
            << QStringLiteral("Error al cargar campañas: 503");
        QTest::newRow("no answer: list kept") << 0 << 2 << QString()
            << QStringLiteral("⚠️ No se pudo conectar al backend: ")
            << QStringLiteral("No se pudo conectar con el servidor");
        // -1: an answer longer than the screen reads, which is no failure to connect.
        QTest::newRow("over 10 MB: list kept") << -1 << 2 << QString()
            << QStringLiteral("⚠️ Respuesta de campañas no válida: ")
            << QStringLiteral("La respuesta del servidor supera el límite de 10 MB");
        // -2: a server that takes the request and never answers.
        QTest::newRow("never answers: list kept") << -2 << 2 << QString()
            << QStringLiteral("⚠️ No se pudo conectar al backend: TimeoutException")
            << QStringLiteral("El servidor no respondió a tiempo");
    }
    void campaignListReplies() {
        QFETCH(int, status);
        QFETCH(int, listed);
        QFETCH(QString, message);
        QFETCH(QString, consoleLine);
        QFETCH(QString, errorState);
        open();
        QCOMPARE(screen->campaigns().size(), 2);
        // The script is set after a good first read, so every row begins with two campaigns and
        // one selected. The oversized reply is built from the screen's own limit plus 1024 bytes,
        // so it stays too long if that limit is changed.
        f.backend.scriptAlways(
            "GET", "/vaccination-campaigns/",
            status > 0     ? ScriptedBehaviour::respond(status, "{}")
            : status == 0  ? ScriptedBehaviour::dropped()
            : status == -2 ? ScriptedBehaviour::hung()
                           : ScriptedBehaviour::huge(
                                 std::size_t(VaccinationCampaignApi::maxListReplyBytes) + 1024));
        // Messages from the opening are dropped, so that the check for "no message" below concerns
        // only the reload.
        snacks->clear();
        screentest::button(screen, QStringLiteral("Recargar"))->click();
        // The reply that never comes ends only with a timeout, so the wait has to move the clock
        // forward instead of just waiting for the backend.
        QVERIFY(screentest::driveClock(f.clock, [&] { return !screen->isLoadingCampaigns(); }));
        Fixture::settle();
        QCOMPARE(screen->campaigns().size(), listed);
        // The selection stays, and with it the registration card.
        QCOMPARE(screen->selectedId(), std::optional<QString>(QStringLiteral("campana_1")));
        QVERIFY(card(QStringLiteral("Registrar Aplicación de Vacuna"))->isVisibleTo(screen));
        if (message.isEmpty())
            QVERIFY2(snacks->isEmpty(), qPrintable(snacks->join(" | ")));
        else
            QVERIFY(waitSnack(message));
        if (!consoleLine.isEmpty())
            QVERIFY(f.consoleHas(consoleLine));
        // The empty-list text may appear only when nothing is listed and no error is shown. For
        // the 404 row the expected value is false, so the text must be there; for the 503 row it
        // is true, so it must not.
        QCOMPARE(screentest::textContaining(screen, QStringLiteral("No hay campañas registradas"))
                     .isEmpty(),
                 listed > 0 || !errorState.isEmpty());
        QStringList states;
        for (ErrorState* e : screen->findChildren<ErrorState*>())
            if (e->isVisibleTo(screen))
                states << e->title();
        // The whole list of visible titles is compared, so an extra error state fails the test
        // just as a missing one does.
        QCOMPARE(states, errorState.isEmpty() ? QStringList() : QStringList{errorState});
    }

    // A screen opened while the backend cannot be reached says so, not "no campaigns", and
    // "Reintentar" loads the list once it answers again.
    void unreachableBackendIsAnErrorStateWithRetry() {
        // The failure is in place before the first opening, so there is no earlier list to fall
        // back on. This is the difference from offlineWithTheCampaignsReadBefore(), where cached
        // campaigns are offered.
        f.backend.scriptAlways("GET", "/vaccination-campaigns/", ScriptedBehaviour::dropped());
        open();
        QCOMPARE(screen->campaigns().size(), 0);
        QCOMPARE(screen->campaignsError(),
                 std::optional<QString>(QStringLiteral("No se pudo conectar con el servidor")));
        QVERIFY(screentest::textContaining(screen, QStringLiteral("No hay campañas registradas"))
                    .isEmpty());
        QVERIFY(screentest::textContaining(screen, QStringLiteral("Crea tu primera campaña"))
                    .isEmpty());
        // Besides the error being shown, the retry button must have its name set for assistive
        // tools, which could not announce the control otherwise.
        ErrorState* state = screen->findChild<ErrorState*>();
        QVERIFY(state && state->isVisibleTo(screen));
        QCOMPARE(state->retryButton()->accessibleName(), QStringLiteral("Reintentar"));
        f.backend.clearScripts();
        state->retryButton()->click();
        QVERIFY(screentest::driveClock(f.clock, [&] {
            return !screen->isLoadingCampaigns() && screen->campaigns().size() == 2;
        }));
        Fixture::settle();
        QVERIFY(!screen->campaignsError());
        bool stateShown = false;
        // Hidden error states may still exist in the screen after a successful retry, so their
        // visibility is tested and not their presence.
        for (ErrorState* e : screen->findChildren<ErrorState*>())
            stateShown = stateShown || e->isVisibleTo(screen);
        QVERIFY(!stateShown);
    }

    void createReplies_data() {
        QTest::addColumn<int>("status"); // 0: no answer
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<int>("listed");
        QTest::newRow("201") << 201 << QStringLiteral("Campaña creada exitosamente") << true << 3;
        QTest::newRow("200 without JSON body")
            << 200 << QStringLiteral("Campaña creada exitosamente") << true << 2;
        // A 400 is treated as a fault in what was typed: the form is kept for correction and no
        // local campaign is made. The 500 and the lost connection instead lead to a local campaign
        // and a cleared form.
        QTest::newRow("400: the form stays")
            << 400 << QStringLiteral("Error al crear campaña: 400") << false << 2;
        QTest::newRow("500: local")
            << 500 << QStringLiteral("Campaña creada localmente (backend no compatible)") << true
            << 3;
        QTest::newRow("offline: local")
            << 0 << QStringLiteral("Campaña creada localmente (sin conexión al servidor)") << true
            << 3;
    }
    void createReplies() {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, cleared);
        QFETCH(int, listed);
        open();
        if (status == 200)
            f.backend.scriptAlways("POST", "/vaccination-campaigns/",
                                   ScriptedBehaviour::respond(200, "creada", "text/plain"));
        else if (status && status != 201)
            f.backend.scriptAlways("POST", "/vaccination-campaigns/",
                                   ScriptedBehaviour::respond(status, "{}"));
        else if (!status)
            f.backend.scriptAlways("POST", "/vaccination-campaigns/", ScriptedBehaviour::dropped());
        edit(QStringLiteral("Nombre de la Campaña"))->setText(QStringLiteral("Nueva"));
        chipIn(QStringLiteral("Crear Nueva Campaña"), QStringLiteral("Antirrábica"))->click();
        screentest::button(screen, QStringLiteral("Crear Campaña"))->click();
        QVERIFY(waitSnack(message));
        // The message can come before the work has ended, because a successful creation is
        // followed by another read of the list. Both flags must be down before the campaigns are
        // counted.
        QVERIFY(screentest::driveClock(f.clock, [&] {
            return !screen->isCreating() && !screen->isLoadingCampaigns();
        }));
        Fixture::settle();
        QCOMPARE(screen->campaigns().size(), listed);
        QCOMPARE(edit(QStringLiteral("Nombre de la Campaña"))->text().isEmpty(), cleared);
        QCOMPARE(screen->campaignVaccines().isEmpty(), cleared);
        QVERIFY(screentest::button(screen, QStringLiteral("Crear Campaña"))->isEnabled());
        if (status == 500 || status == 0) {
            // Made here: selected, offering its vaccine, and no records asked for it.
            QVERIFY(QRegularExpression(QStringLiteral("^\\d+$")).match(*screen->selectedId()).hasMatch());
            QVERIFY(chipIn(QStringLiteral("Vacunas Aplicadas al Estudiante"),
                           QStringLiteral("Antirrábica")));
            // The backend cannot have records for an id made on this computer, so asking for them
            // would be a useless request with a misleading error.
            QVERIFY(f.backend.requests("GET", "/vaccination-records/campaign/" +
                                                  screen->selectedId()->toStdString())
                        .empty());
            // Gone at the next load.
            screentest::button(screen, QStringLiteral("Recargar"))->click();
            // The reload replaces the list with the backend's two campaigns. A local campaign
            // lives only until then, which takes the count from three back to two.
            QVERIFY(waitUntil([&] { return screen->campaigns().size() == 2; }));
        }
    }

    // The create form's own behaviour: custom vaccines and "Limpiar".
    void createFormLocalBehaviour() {
        open();
        // With nothing to clear, the screen answers with a warning at once and does not ask for
        // confirmation.
        screentest::button(screen, QStringLiteral("Limpiar"))->click();
        QVERIFY(waitSnack(QStringLiteral("El formulario ya está vacío")));
        QCOMPARE(barColor(QStringLiteral("El formulario ya está vacío")),
                 Brand::color(SnackColors::warning));

        QAbstractButton* custom =
            screentest::button(screen, QStringLiteral("¿Agregar vacuna personalizada?"));
        custom->click();
        QLineEdit* name = edit(QStringLiteral("Nombre de la vacuna"));
        QVERIFY(name->isVisibleTo(screen));
        QAbstractButton* add = screentest::button(screen, QStringLiteral("Agregar"));
        name->setText(QStringLiteral("   "));
        add->click();
        QVERIFY(waitSnack(QStringLiteral("Ingresa el nombre de la vacuna")));
        // The vaccine is ticked from the chips first and then typed as a custom one, so the
        // duplicate check must cover the standard choices as well as earlier custom names.
        chipIn(QStringLiteral("Crear Nueva Campaña"), QStringLiteral("Varicela"))->click();
        name->setText(QStringLiteral("Varicela"));
        add->click();
        QVERIFY(waitSnack(QStringLiteral("Esta vacuna ya está agregada")));
        // The blanks around the name must not be kept: both the message and the new chip are
        // looked for under "Neumococo".
        name->setText(QStringLiteral(" Neumococo "));
        add->click();
        QVERIFY(waitSnack(QStringLiteral("Vacuna \"Neumococo\" agregada")));
        QVERIFY(chipIn(QStringLiteral("Crear Nueva Campaña"), QStringLiteral("Neumococo"))->isChecked());
        QCOMPARE(name->text(), QString());
        name->setText(QStringLiteral("Vacuna Meningocócica B"));
        add->click();
        QVERIFY(waitSnack(QStringLiteral("Vacuna \"Vacuna Meningocócica B\" agregada")));
        QCOMPARE(screen->campaignVaccines(),
                 (QStringList{"Varicela", "Neumococo", "Vacuna Meningocócica B"}));
        // The vaccine is part of the selection under its full name, but no chip carries that text.
        // A test or a change that looks for the chip by the stored name will not find it.
        QVERIFY(!chipIn(QStringLiteral("Crear Nueva Campaña"), QStringLiteral("Vacuna Meningocócica B")));
        QVERIFY(screentest::textContaining(screen, QStringLiteral("3 vacuna(s) seleccionada(s)"))
                    .size() > 0);
        // The switch off keeps what was added.
        custom->click();
        // Only the text field is hidden by the switch. The three chosen vaccines, two of them
        // custom, remain part of the campaign.
        QVERIFY(!name->isVisibleTo(screen));
        QCOMPARE(screen->campaignVaccines().size(), 3);

        // "Limpiar": asked first; "Cancelar" keeps everything.
        screentest::button(screen, QStringLiteral("Limpiar"))->click();
        auto* ask = f.waitDialog<IconTitleDialog>(QStringLiteral("¿Limpiar formulario?"));
        QVERIFY(ask);
        QCOMPARE(Fixture::lines(ask),
                 QStringList{QStringLiteral("¿Estás seguro de que deseas limpiar todos los campos? "
                                            "Esta acción no se puede deshacer.")});
        Fixture::button(ask, QStringLiteral("Cancelar"))->click();
        // The first dialog must be gone before the button is pressed again, or the next
        // waitDialog() could return the one already answered.
        QVERIFY(waitUntil([&] { return !f.openDialog<IconTitleDialog>(); }));
        QCOMPARE(screen->campaignVaccines().size(), 3);

        screentest::button(screen, QStringLiteral("Limpiar"))->click();
        ask = f.waitDialog<IconTitleDialog>(QStringLiteral("¿Limpiar formulario?"));
        QVERIFY(ask);
        Fixture::button(ask, QStringLiteral("Sí, limpiar"))->click();
        QVERIFY(waitSnack(QStringLiteral("✓ Formulario limpiado")));
        QVERIFY(screen->campaignVaccines().isEmpty());
        QVERIFY(!chipIn(QStringLiteral("Crear Nueva Campaña"), QStringLiteral("Varicela"))->isChecked());
        // A cleared form chooses no vaccine, and says one is needed.
        QVERIFY(screentest::visibleTexts(screen).contains(
            QStringLiteral("Selecciona al menos una vacuna")));

        // Only blanks typed in the name count as something to clear.
        edit(QStringLiteral("Nombre de la Campaña"))->setText(QStringLiteral("  "));
        screentest::button(screen, QStringLiteral("Limpiar"))->click();
        ask = f.waitDialog<IconTitleDialog>(QStringLiteral("¿Limpiar formulario?"));
        QVERIFY(ask);
        // Closing the question without an answer counts as a refusal, so the two blanks typed in
        // the name are still there afterwards.
        ask->reject();
        Fixture::settle();
        QCOMPARE(edit(QStringLiteral("Nombre de la Campaña"))->text(), QStringLiteral("  "));
    }

    void reportWithoutDownloadsFolder() {
        f.backend.api().vaccination().seedRecord(
            OJson{{"campanaId", "campana_1"}, {"matricula", "2021001"}, {"vacuna", "COVID-19"}});
        open();
        QVERIFY(waitUntil([&] { return screen->records().size() == 1; }));
        QFile blocker(f.dir->filePath(QStringLiteral("archivo")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The folder is placed under a regular file, so it cannot be created whatever rights the
        // user has. Removing permissions instead would not stop an administrator account.
        Folders::setOverride(Folders::Kind::Downloads, f.dir->filePath(QStringLiteral("archivo/x")));
        screentest::button(screen, QStringLiteral("Descargar Reporte PDF"))->click();
        const QString error =
            QStringLiteral("Error al generar PDF: No se pudo acceder al directorio de descargas");
        QVERIFY(waitSnack(error));
        QCOMPARE(barColor(error), Brand::color(SnackColors::error));
        QVERIFY(waitUntil([&] { return !screentest::dialogOpen(QStringLiteral("PDF Generado")); }));
        // Both outcomes are accepted: the progress dialog may have been destroyed already or may
        // still exist but be hidden. What must not happen is that it stays on the page after the
        // failure.
        QVERIFY(!screen->findChild<ProgressDialog*>() ||
                !screen->findChild<ProgressDialog*>()->isVisible());
    }

    // Home returns to the dashboard over the application's database; the screen's own one
    // closes once the screen has gone.
    void homeActionUsesTheApplicationDatabase() {
        open();
        // The weak reference is taken before the click, because the screen may be destroyed as
        // soon as the dashboard replaces it.
        std::weak_ptr<AppDatabase> own = screen->database();
        screentest::button(screen, QStringLiteral("Ir al inicio"))->click();
        QVERIFY(waitUntil([&] { return qobject_cast<DashboardScreen*>(f.top()) != nullptr; }));
        screen = nullptr;
        // A depth of 1 shows that the dashboard replaced the pages instead of being placed on top
        // of them, so going back cannot return to the closed screen.
        QCOMPARE(f.nav()->depth(), 1);
        QCOMPARE(f.top()->mainWindow()->database(), f.db.get());
        QVERIFY(screentest::driveClock(f.clock, [&] { return own.expired(); }));
        // A query on the application's database succeeds after the screen's own one has closed,
        // which shows that the two do not share their lifetime.
        QCOMPARE(runTask(f.db->getPendingVacunaciones()).size(), 0);
    }

    // What a campaign offers for registration: its list, the older single vaccine, or nothing.
    void campaignVaccineChoices() {
        f.backend.api().vaccination().clear();
        // The campaign without vaccines is the only one whose "activa" is a real boolean true, so
        // it is the one selected at opening and its empty offer can be checked without a click.
        f.backend.api().vaccination().seedCampaign(
            OJson{{"nombre", "Sin vacunas"}, {"vacunas", OJson::array()}, {"activa", true}});
        f.backend.api().vaccination().seedCampaign(
            OJson{{"nombre", "Antigua"}, {"vacuna", "Hepatitis B"}, {"activa", "true"}});
        open();
        QCOMPARE(screen->campaigns().size(), 2);
        QVERIFY(screentest::textContaining(screen, QStringLiteral("Esta campaña no tiene vacunas "
                                                                  "asignadas"))
                    .size() > 0);
        QVERIFY(!card(QStringLiteral("Vacunas Aplicadas al Estudiante")));
        clickCampaign(QStringLiteral("Antigua"));
        QVERIFY(chipIn(QStringLiteral("Vacunas Aplicadas al Estudiante"), QStringLiteral("Hepatitis B")));
        // Exactly one button shows that the older single "vaccine" text became one chip, and that
        // no standard vaccines were added beside it.
        QCOMPARE(card(QStringLiteral("Vacunas Aplicadas al Estudiante"))
                     ->findChildren<QPushButton*>()
                     .size(),
                 1);
        QVERIFY(screentest::textContaining(screen, QStringLiteral("Esta campaña no tiene vacunas "
                                                                  "asignadas"))
                    .isEmpty());
        // "activa" given as text is not active: no chip on that row (assistive tools are told
        // what the row shows).
        CampaignList* list = screen->campaignList();
        const auto shown = [&](const QString& title) {
            return list->model()
                ->index(list->rowOf(title), 0)
                .data(Qt::AccessibleDescriptionRole)
                .toString();
        };
        QCOMPARE(shown(QStringLiteral("Antigua")), QStringLiteral("Hepatitis B, 0 aplicadas"));
        // With no vaccines the description begins directly with the count, without an empty part
        // or a leading comma.
        QCOMPARE(shown(QStringLiteral("Sin vacunas")), QStringLiteral("0 aplicadas, Activa"));
    }

    // The two date pickers: their ranges, and a picked day at midnight in what is sent.
    void datePickers() {
        open();
        screentest::button(screen, QStringLiteral("Fecha de Inicio: 10/03/2026"))->click();
        QDialog* picker = screentest::dialogTitled(QStringLiteral("Fecha de Inicio"));
        QVERIFY(picker);
        auto* calendar = picker->findChild<QCalendarWidget*>();
        QCOMPARE(calendar->minimumDate(), QDate(2020, 1, 1));
        QCOMPARE(calendar->maximumDate(), QDate(2030, 1, 1));
        QCOMPARE(calendar->selectedDate(), QDate(2026, 3, 10));
        // The new day is confirmed with "Aceptar", and the button's own label must then show it as
        // 01/09/2026. The next picker is closed with "Cancelar" after a change, and its label must
        // stay as it was.
        calendar->setSelectedDate(QDate(2026, 9, 1));
        screentest::button(picker, QStringLiteral("Aceptar"))->click();
        QVERIFY(waitUntil([&] {
            return screentest::button(screen, QStringLiteral("Fecha de Inicio: 01/09/2026"));
        }));

        screentest::button(screen, QStringLiteral("Fecha de Aplicación: 10/03/2026"))->click();
        picker = screentest::dialogTitled(QStringLiteral("Fecha de Aplicación"));
        QVERIFY(picker);
        calendar = picker->findChild<QCalendarWidget*>();
        // The last day offered is 365 days after the fixture's date, which is 10 March 2027. The
        // limit moves with the clock, unlike the fixed years of the start date's picker.
        QCOMPARE(calendar->maximumDate(), QDate(2026, 3, 10).addDays(365));
        calendar->setSelectedDate(QDate(2026, 3, 2));
        screentest::button(picker, QStringLiteral("Cancelar"))->click();
        QVERIFY(waitUntil([&] { return !screentest::dialogOpen(QStringLiteral("Fecha de Aplicación")); }));
        QVERIFY(screentest::button(screen, QStringLiteral("Fecha de Aplicación: 10/03/2026")));

        edit(QStringLiteral("Nombre de la Campaña"))->setText(QStringLiteral("Otoño"));
        chipIn(QStringLiteral("Crear Nueva Campaña"), QStringLiteral("COVID-19"))->click();
        screentest::button(screen, QStringLiteral("Crear Campaña"))->click();
        QVERIFY(waitSnack(QStringLiteral("Campaña creada exitosamente")));
        const OJson sent = bodyOf(f.backend.requests("POST", "/vaccination-campaigns/").at(0));
        // A picked day is sent at midnight, whereas an untouched start date carries the clock's
        // time, 09:00 in exactRequests().
        QCOMPARE(qs(sent.at("fechaInicio").get<std::string>()),
                 QStringLiteral("2026-09-01T00:00:00.000"));
        // A creation keeps the start date.
        QVERIFY(screentest::button(screen, QStringLiteral("Fecha de Inicio: 01/09/2026")));
    }

    // Every dose of a visit ends uploaded or pending even when the screen closes meanwhile.
    void closingInTheMiddleOfARegistration() {
        open();
        f.backend.scriptAlways("POST", "/carnet/*", ScriptedBehaviour::respond(503, "{}"));
        // The single script takes the first dose and holds it, and the standing one refuses the
        // next with 503. Together they produce a visit with one dose in flight and one still to be
        // dealt with at the moment the screen closes.
        f.backend.scriptOnce("POST", "/carnet/*", ScriptedBehaviour::hung());
        registerVisit({QStringLiteral("COVID-19"), QStringLiteral("Influenza (Gripe)")});
        QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
        // Busy meanwhile: one registration at a time, and it shows.
        QAbstractButton* busy = screentest::button(screen, QStringLiteral("Guardando..."));
        QVERIFY(busy && !busy->isEnabled());
        QVERIFY(busy->findChild<Spinner*>()->isVisibleTo(screen));
        std::weak_ptr<AppDatabase> own = screen->database();
        f.window->setRootPage(new testsupport::BlankPage(f.db.get()));
        screen = nullptr;
        Fixture::settle();
        // The screen has gone but its database has not, since the registration still needs
        // somewhere to record the outcome. Closing it with the page would lose the second dose.
        QVERIFY(!own.expired());
        f.backend.releaseHung();
        QVERIFY(screentest::driveClock(f.clock, [&] { return own.expired(); }));
        const int uploaded = int(f.backend.api().vacunaciones("2021001").size());
        QCOMPARE(uploaded, 1); // the held dose went through once released
        // One dose was uploaded and the refused one is pending, so the sum must be the two doses
        // of the visit. A sum of 1 would mean a lost dose, and 3 a dose that is both uploaded and
        // still waiting.
        QCOMPARE(uploaded + pendingRows(), 2);
    }
};

// Supplies the program's main(), which creates the application object and runs the private slots
// as tests. The class has Q_OBJECT and is declared in a source file, so its generated moc code
// must be included after it, as the next line does.
QTEST_MAIN(TestVaccinationScreen)
#include "test_vaccination_screen.moc"
