/*
 * Drives the dashboard page against a fixture that supplies the store, database, scripted backend,
 * clock, network monitor and captured console, then checks what the user sees and what was stored
 * or sent. Each test first prepares the state (role, token, pending rows, backend replies), then
 * opens the dashboard, acts on it through a card or a named action, and waits for the asynchronous
 * result with waitUntil or waitDialog. State must be ready before the page opens, unless a test
 * changes it later on purpose to show that the page reads it again. Two groups need no page at
 * all: the card layout is given a geometry directly, and the quick synchronisation report is built
 * straight from a result. The fixture is one member shared by the whole run, so init and cleanup
 * reset it around each test and each data row.
 */
#include "data/sync_result.h"
#include "data/sync_service.h"
#include "screens/auth/login_screen.h"
#include "screens/shell/dashboard_card.h"
#include "screens/shell/dashboard_card_layout.h"
#include "support/blank_page.h"
#include "screens/maintenance/quick_sync_report.h"
#include "services/update_manager.h"
#include "services/version_service.h"
#include "shell_fixture.h"
#include "ui/progress_dialog.h"

#include <QAccessible>
#include <QToolButton>

using namespace shelltest;

// Lets a SyncResult travel inside a QVariant, which addColumn and QFETCH need for the result
// column of quickSyncReportTexts.
Q_DECLARE_METATYPE(SyncResult)

namespace {
// The order counts. The lists are compared element by element with the cards on the page, and the
// tap rows pick titles by index, so kAllCards[3] has to stay the vaccination card.
const QStringList kAllCards = {QStringLiteral("Crear Carnet"),
                               QStringLiteral("Administrar Expedientes"),
                               QStringLiteral("Promoción de Salud"), QStringLiteral("Vacunación")};

// Keeps the order of cards(), so comparing the result checks the sequence as well as the set of
// titles.
QStringList titles(const DashboardScreen* d) {
    QStringList out;
    for (const DashboardCard* c : d->cards())
        out << c->title();
    return out;
}

// Uses isVisibleTo rather than isVisible, so the answer depends on what is hidden between the
// label and w and not on whether w itself is on screen. A label inside a hidden box is left out,
// which is how the tests tell that the no-permission box is absent.
QStringList visibleTexts(QWidget* w) {
    QStringList out;
    for (QLabel* l : w->findChildren<QLabel*>())
        if (l->isVisibleTo(w) && !l->text().isEmpty())
            out << l->text();
    return out;
}

HealthRecordsCompanion card(const QString& matricula) {
    return HealthRecordsCompanion::insert(matricula, QStringLiteral("Alumno ") + matricula,
                                          matricula + QStringLiteral("@x.mx"));
}
} // namespace

// QtTest calls init and cleanup around each data row too, so a row never starts with the role,
// token or scripted replies that the row before it set through the fixture.
class TestDashboardScreen : public QObject {
    Q_OBJECT
    Fixture f;

private slots:
    void initTestCase() { f.startCase(); }
    void cleanupTestCase() { f.endCase(); }
    // The version service is a process-wide singleton that the fixture does not own, so its path
    // is set again here. The path has to come before loadVersion, which reads from it. Without
    // this, a test that pointed the path elsewhere and stopped early would leave the next ones
    // with no version.
    void init() {
        f.startTest();
        VersionService::instance().setAssetPath(VersionService::defaultAssetPath());
        runTask(VersionService::instance().loadVersion());
    }
    void cleanup() { f.endTest(); }

    // The expected cards are either the full list or nothing; no row expects a part of it. A role
    // outside the table gets no cards and its raw name appears in the role line.
    void cardsFollowTheRole_data() {
        QTest::addColumn<QString>("rol");
        QTest::addColumn<QStringList>("cards");
        QTest::addColumn<QString>("roleLine");
        // These seven roles share one expectation, and their role line is computed with
        // formatRoleName. The rows below spell the line out, so the formatting itself is pinned
        // there for a known role, a read-only role and an unknown one.
        for (const char* rol : {"medico", "nutricion", "psicologia", "odontologia", "enfermeria",
                                "recepcion", "servicios_estudiantiles"})
            QTest::newRow(rol) << QString::fromLatin1(rol) << kAllCards
                               << AuthService::formatRoleName(QString::fromLatin1(rol)) +
                                      QStringLiteral(" - ZINTRA Brenca");
        QTest::newRow("admin") << "admin" << kAllCards << "Administrador - ZINTRA Brenca";
        QTest::newRow("lectura (only carnets:read)")
            << "lectura" << QStringList() << "Solo Lectura - ZINTRA Brenca";
        QTest::newRow("role outside the table")
            << "visitante" << QStringList() << "visitante - ZINTRA Brenca";
    }
    void cardsFollowTheRole() {
        QFETCH(QString, rol);
        QFETCH(QStringList, cards);
        QFETCH(QString, roleLine);
        f.setStoredRole(rol);
        DashboardScreen* d = f.openDashboard();
        // The role is read asynchronously after the page opens. Before loading ends the page shows
        // no cards, so an earlier check would pass for the wrong reason in the rows that expect an
        // empty list.
        QVERIFY(waitUntil([&] { return !d->isLoading(); }));
        QCOMPARE(titles(d), cards);
        const QStringList texts = visibleTexts(d);
        QVERIFY2(texts.contains(roleLine), qPrintable(texts.join(" | ")));
        QVERIFY(texts.contains(QStringLiteral("Administración Demo")));
        // Compares two booleans, so it fails both when the box is missing without cards and when
        // it is shown beside them.
        QCOMPARE(texts.contains(QStringLiteral("Sin Permisos Asignados")), cards.isEmpty());
        for (const char* fixed : {"PRELDA", "Prelda", "ZINTRA Brenca", "Selecciona una opción",
                                  "Versión 1.0 - ZINTRA Velmor 2025", "ZINTRA Ruzudev - Velmor"})
            QVERIFY2(texts.contains(QString::fromUtf8(fixed)), fixed);
        // The badges are checked where cards are expected, since the other rows have no card to
        // look up. An absent badge is nullopt, which differs from an empty string.
        if (!cards.isEmpty()) {
            QCOMPARE(d->card(QStringLiteral("Vacunación"))->badge(),
                     std::optional<QString>(QStringLiteral("NUEVO")));
            QCOMPARE(d->card(QStringLiteral("Crear Carnet"))->badge(), std::nullopt);
        }
    }

    // No role is stored here, so loading ends normally with nothing to grant. That differs from
    // the failing store in the next test, where loading does not end.
    void withoutStoredUserOnlyTheNoPermissionBoxShows() {
        DashboardScreen* d = f.openDashboard();
        QVERIFY(waitUntil([&] { return !d->isLoading(); }));
        QVERIFY(titles(d).isEmpty());
        const QStringList texts = visibleTexts(d);
        QVERIFY(texts.contains(QStringLiteral("Sin Permisos Asignados")));
        QVERIFY(texts.contains(QStringLiteral("ZINTRA Ruzudev - Velmor")));
        // No role line and no user name.
        QVERIFY(!texts.contains(QStringLiteral(" - ZINTRA Brenca"), Qt::CaseSensitive));
        // QStringList::contains compares whole entries, so the check above catches just a line
        // with an empty role. This loop catches the suffix after a role name as well, such as
        // "Administrador - ZINTRA Brenca".
        for (const QString& t : texts)
            QVERIFY2(!t.endsWith(QStringLiteral(" - ZINTRA Brenca")), qPrintable(t));
    }

    // A role that would grant all the cards is stored before the store starts failing, so the
    // empty page can be explained by the failed read and not by a missing role.
    void unreadableStoreLeavesThePageAsItOpened() {
        f.setStoredRole(QStringLiteral("admin"));
        f.store->setFailing(true);
        DashboardScreen* d = new DashboardScreen(f.db.get());
        f.window->setRootPage(d);
        // Lets pending work run instead of waiting for loading to end, because in this case
        // isLoading stays true and such a wait would run out.
        Fixture::settle();
        QVERIFY(d->isLoading());
        QVERIFY(!d->permissionsLoaded());
        QVERIFY(titles(d).isEmpty());
        QVERIFY(visibleTexts(d).contains(QStringLiteral("Sin Permisos Asignados")));
        // Reads work again before cleanup runs, so ending the test does not meet the simulated
        // failure.
        f.store->setFailing(false);
    }

    // Up to 600 a card takes the available width less 48: 600 gives 552 and 320 gives 272. From
    // 601 a card is 280 wide, and a row takes as many as fit with gaps of 16: 2 * 280 + 16 = 576
    // fits in 601, while a third would need 872. At 1300, four need 1168, so all the items share
    // one row.
    void cardWidthFollowsTheAvailableWidth_data() {
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("cardWidth");
        QTest::addColumn<int>("perRow");
        QTest::newRow("600: narrow") << 600 << 552 << 1;
        QTest::newRow("601: wide") << 601 << 280 << 2;
        QTest::newRow("very wide") << 1300 << 280 << 4;
        QTest::newRow("small") << 320 << 272 << 1;
    }
    // Checks the width rule twice, first through the static function and then on real widgets, so
    // that the placement cannot drift from the calculation.
    void cardWidthFollowsTheAvailableWidth() {
        QFETCH(int, available);
        QFETCH(int, cardWidth);
        QFETCH(int, perRow);
        QCOMPARE(DashboardCardLayout::cardWidthFor(available), cardWidth);
        QWidget area;
        // The layout and the four items are children of area and go with it when the test returns,
        // so nothing is deleted by hand.
        auto* layout = new DashboardCardLayout(&area);
        QList<QWidget*> items;
        for (int i = 0; i < 4; ++i) {
            auto* w = new QWidget(&area);
            // Gives each row a known height of 100, which the single-column check below relies on
            // to expect the second card at y = 116.
            w->setMinimumHeight(100);
            layout->addWidget(w);
            items << w;
        }
        // Calls the layout directly, so area needs neither to be shown nor resized and no event
        // loop has to run before the positions are read.
        layout->setGeometry(QRect(0, 0, available, 1000));
        for (QWidget* w : items)
            QCOMPARE(w->width(), cardWidth);
        // The first row holds perRow cards, centred, 16 apart.
        int inFirstRow = 0;
        // The comparison adds 1 for each item at y = 0, the top of the given rectangle, and 0 for
        // items that wrapped.
        for (QWidget* w : items)
            inFirstRow += w->y() == 0;
        QCOMPARE(inFirstRow, perRow);
        // There is one gap fewer than there are cards. For 601 this is 2 * 280 + 16 = 576, and the
        // integer division below puts the first card at (601 - 576) / 2 = 12.
        const int rowWidth = perRow * cardWidth + (perRow - 1) * 16;
        QCOMPARE(items[0]->x(), (available - rowWidth) / 2);
        if (perRow > 1)
            QCOMPARE(items[1]->x() - items[0]->x(), cardWidth + 16);
        else
            QCOMPARE(items[1]->y(), 100 + 16);
    }

    // Assistive tools see each card as a button they can press; pressing it opens the area.
    void cardsExposeAPressAction() {
        // Uses the role with all the cards, so the press is granted and the outcome depends on the
        // accessible action alone.
        f.setStoredRole(QStringLiteral("admin"));
        DashboardScreen* d = f.openDashboard();
        DashboardCard* c = d->card(kAllCards[0]);
        QVERIFY(c);
        QAccessibleInterface* card = QAccessible::queryAccessibleInterface(c);
        QVERIFY(card);
        QCOMPARE(card->role(), QAccessible::Button);
        QCOMPARE(card->text(QAccessible::Name), kAllCards[0]);
        QAccessibleActionInterface* actions = card->actionInterface();
        QVERIFY(actions);
        // Both the announced list and the effect are checked, since an action can be carried out
        // without being listed and an assistive tool relies on the list to offer it.
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
        // The press asks for the permission before it opens anything, so the page arrives later
        // and has to be waited for. Depth 2 means it was pushed over the dashboard.
        QVERIFY(waitUntil([&] { return f.nav()->depth() == 2; }));
        QCOMPARE(QString::fromLatin1(f.top()->metaObject()->className()),
                 QStringLiteral("FormScreen"));
    }

    void tapAsksForThePermissionAgain_data() {
        QTest::addColumn<QString>("title");
        // The page the card opens.
        QTest::addColumn<QString>("pageClass");
        QTest::newRow("Crear Carnet") << kAllCards[0] << "FormScreen";
        QTest::newRow("Administrar Expedientes") << kAllCards[1] << "NuevaNotaScreen";
        QTest::newRow("Promoción de Salud") << kAllCards[2] << "PromocionSaludScreen";
        QTest::newRow("Vacunación") << kAllCards[3] << "VaccinationScreen";
    }
    // Uses one dashboard for both halves. The card stays on the page after the role is changed in
    // the store, so the refusal can come just from a new permission check at the tap and not from
    // the cards drawn at opening.
    void tapAsksForThePermissionAgain() {
        QFETCH(QString, title);
        QFETCH(QString, pageClass);
        f.setStoredRole(QStringLiteral("admin"));
        DashboardScreen* d = f.openDashboard();
        DashboardCard* c = d->card(title);
        QVERIFY(c);

        // Granted: the area opens over the dashboard.
        QTest::mouseClick(c, Qt::LeftButton);
        QVERIFY(waitUntil([&] { return f.nav()->depth() == 2; }));
        Page* opened = f.top();
        // Compares the class name from the meta object, so the concrete page headers need not be
        // included here.
        QCOMPARE(QString::fromLatin1(opened->metaObject()->className()), pageClass);
        // Closes the opened page and waits until the dashboard is on top again. The second tap
        // must start from depth 1, or the depth check at the end would prove nothing.
        QVERIFY(opened->finish());
        QVERIFY(waitUntil([&] { return f.nav()->depth() == 1; }));

        // The role changed since the dashboard opened: refused at the tap.
        f.setStoredRole(QStringLiteral("lectura"));
        c->tap();
        auto* denied = f.waitDialog<IconTitleDialog>(QStringLiteral("Acceso Denegado"));
        QVERIFY(denied);
        // The message names the refused card, so title is inserted between the quotes, and it
        // arrives as one entry even though it contains line breaks.
        QCOMPARE(Fixture::lines(denied),
                 QStringList{QStringLiteral("No tienes permiso para acceder a \"") + title +
                             QStringLiteral("\".\n\nContacta al administrador si necesitas "
                                            "este acceso.")});
        Fixture::button(denied, QStringLiteral("Entendido"))->click();
        QVERIFY(waitUntil([&] { return !f.openDialog<IconTitleDialog>(); }));
        // Gives a wrongly opened page time to appear before the depth is read. Without it the
        // check could pass simply by being early.
        Fixture::settle();
        QCOMPARE(f.nav()->depth(), 1);
        QCOMPARE(f.top(), d);
    }

    // "escape" is a marker for the key press and not a button text; the other two answers are the
    // texts of the buttons to click.
    void logoutAsksFirst_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("leaves");
        QTest::newRow("Cancelar") << "Cancelar" << false;
        QTest::newRow("closed with Escape") << "escape" << false;
        QTest::newRow("Salir") << "Salir" << true;
    }
    void logoutAsksFirst() {
        QFETCH(QString, answer);
        QFETCH(bool, leaves);
        f.signInAs(QStringLiteral("medico"));
        // Taken before the question is asked, so the rows that stay can show that the very same
        // token is still stored and not just that there is one.
        const std::optional<QString> token = f.storedToken();
        DashboardScreen* d = f.openDashboard();
        d->action(QStringLiteral("Cerrar Sesión"))->click();
        auto* dialog = f.waitDialog<IconTitleDialog>(QStringLiteral("Cerrar Sesión"));
        QVERIFY(dialog);
        QCOMPARE(Fixture::lines(dialog),
                 QStringList{QStringLiteral("¿Estás seguro que deseas salir?")});
        if (answer == QStringLiteral("escape"))
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            Fixture::button(dialog, answer)->click();
        if (leaves) {
            QVERIFY(waitUntil([&] { return qobject_cast<LoginScreen*>(f.top()) != nullptr; }));
            // Depth 1 shows that the login page replaced the dashboard. Had it been pushed on top,
            // the user could go back to the signed-in page.
            QCOMPARE(f.nav()->depth(), 1);
            QCOMPARE(f.storedToken(), std::nullopt);
            // The user record stays for a later offline sign-in.
            QVERIFY(f.store->contains(QString::fromLatin1(AuthService::kUserKey)));
        } else {
            QVERIFY(waitUntil([&] { return !f.openDialog<IconTitleDialog>(); }));
            Fixture::settle();
            QCOMPARE(f.top(), d);
            QCOMPARE(f.storedToken(), token);
        }
    }

    // The store fails at the moment of deletion. The page must stay and the session must remain,
    // because leaving for the login page would tell the user that a token still on the computer
    // was gone.
    void logoutRefusedByTheStoreKeepsTheDashboard() {
        f.signInAs(QStringLiteral("medico"));
        DashboardScreen* d = f.openDashboard();
        d->action(QStringLiteral("Cerrar Sesión"))->click();
        auto* dialog = f.waitDialog<IconTitleDialog>(QStringLiteral("Cerrar Sesión"));
        QVERIFY(dialog);
        const auto snacks = f.recordSnacks();
        // Set after the dashboard and the dialog are open, so that the sign-in and the opening use
        // a working store and the failure meets the logout itself. Snacks are recorded from before
        // the click so that none is missed.
        f.store->setFailing(true);
        Fixture::button(dialog, QStringLiteral("Salir"))->click();
        QVERIFY(waitUntil([&] { return !f.openDialog<IconTitleDialog>(); }));
        Fixture::settle();
        // Switched back before storedToken is called, since that reads the same store and has to
        // see what is really in it.
        f.store->setFailing(false);
        QCOMPARE(f.top(), d);
        QVERIFY(f.storedToken().has_value());
        // The user is told what happened and what to do, the store's reason only as a detail.
        QVERIFY(waitUntil([&] { return !snacks->isEmpty(); }));
        QCOMPARE(snacks->first(),
                 QStringLiteral("No se pudo cerrar la sesión: el almacén seguro del sistema no "
                                "dejó borrarla, así que sigue abierta en este equipo. Vuelve a "
                                "intentarlo; si continúa, reinicia la sesión del equipo. "
                                "(Detalle: Fallo simulado del almacén seguro)"));
    }

    // Each row gives the counters of one run and the exact lines expected, where "---" stands for
    // the divider. A kind of data gets a line when something of it was sent or failed, and kinds
    // with two zeros are left out.
    void quickSyncReportTexts_data() {
        QTest::addColumn<SyncResult>("result");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("nothing pending")
            << SyncResult{} << false
            << QStringList{QStringLiteral("✅ No había datos pendientes para sincronizar")};
        // The total is the sum of both counters: 2 sent + 1 failed = 3. One failure is enough to
        // turn the report into a warning.
        SyncResult cards;
        cards.carnetsSynced = 2;
        cards.carnetsFailed = 1;
        QTest::newRow("two cards uploaded, one failed")
            << cards << true
            << QStringList{QStringLiteral("📊 Total items procesados: 3"),
                           QStringLiteral("✅ Sincronizados: 2"), QStringLiteral("❌ Con errores: 1"),
                           QStringLiteral("---"), QStringLiteral("Expedientes: 2✓ 1✗")};
        // Totals run across the kinds: sent 3 + 1 = 4, failed 2, processed 6. A kind with a
        // failure and nothing sent still shows its zero, as in "Citas: 0✓ 2✗".
        SyncResult mixed;
        mixed.notasSynced = 3;
        mixed.citasFailed = 2;
        mixed.vacunacionesSynced = 1;
        QTest::newRow("notes, appointments and doses")
            << mixed << true
            << QStringList{QStringLiteral("📊 Total items procesados: 6"),
                           QStringLiteral("✅ Sincronizados: 4"),
                           QStringLiteral("❌ Con errores: 2"),
                           QStringLiteral("---"),
                           QStringLiteral("Notas: 3✓ 0✗"),
                           QStringLiteral("Citas: 0✓ 2✗"),
                           QStringLiteral("Vacunaciones: 1✓ 0✗")};
        // The reason follows the line of its kind, indented by three spaces. The line for sent
        // items is kept at 0, unlike the error line, which is dropped at 0.
        SyncResult expired;
        expired.vacunacionesFailed = 1;
        expired.vacunacionesReason = QStringLiteral("Sesión expirada: inicia sesión de nuevo");
        QTest::newRow("a failed kind says why")
            << expired << true
            << QStringList{QStringLiteral("📊 Total items procesados: 1"),
                           QStringLiteral("✅ Sincronizados: 0"),
                           QStringLiteral("❌ Con errores: 1"), QStringLiteral("---"),
                           QStringLiteral("Vacunaciones: 0✓ 1✗"),
                           QStringLiteral("   Sesión expirada: inicia sesión de nuevo")};
        // A card changed on another computer too is named, never counted as sent; what a
        // merged card kept from the other computer is said.
        SyncResult merged;
        merged.carnetsSynced = 1;
        merged.carnetsFailed = 1;
        const QString conflict =
            QStringLiteral("El carnet de A2 cambió en otro equipo: elige qué valor conservar");
        // The reason repeats the conflict text on purpose. The expected lines contain it once, in
        // the form with the warning sign, so the report must not print the same sentence again as
        // a plain reason.
        merged.carnetsReason = conflict;
        merged.carnetsConflicts = {conflict};
        merged.carnetsKept = {
            QStringLiteral("Se conservaron cambios hechos en otro equipo: alergias")};
        QTest::newRow("cards merged and in conflict")
            << merged << true
            << QStringList{QStringLiteral("📊 Total items procesados: 2"),
                           QStringLiteral("✅ Sincronizados: 1"),
                           QStringLiteral("❌ Con errores: 1"), QStringLiteral("---"),
                           QStringLiteral("Expedientes: 1✓ 1✗"), QStringLiteral("   ⚠️ ") + conflict,
                           QStringLiteral("   Se conservaron cambios hechos en otro equipo: "
                                          "alergias")};
        // A dose that went whose campaign record the backend refused: what to do is said.
        SyncResult refusedRecord;
        // Nothing failed here, so there is no error line, yet the note alone makes the report a
        // warning. The warning flag therefore cannot be derived from the failed counter by itself.
        refusedRecord.vacunacionesSynced = 1;
        const QString note = QStringLiteral("El servidor rechazó el registro de campaña de 1 dosis");
        refusedRecord.vacunacionesNotes = {note};
        QTest::newRow("a dose whose campaign record was refused")
            << refusedRecord << true
            << QStringList{QStringLiteral("📊 Total items procesados: 1"),
                           QStringLiteral("✅ Sincronizados: 1"), QStringLiteral("---"),
                           QStringLiteral("Vacunaciones: 1✓ 0✗"), QStringLiteral("   ⚠️ ") + note};
        SyncResult clean;
        clean.notasSynced = 1;
        QTest::newRow("all uploaded: no error line")
            << clean << false
            << QStringList{QStringLiteral("📊 Total items procesados: 1"),
                           QStringLiteral("✅ Sincronizados: 1"), QStringLiteral("---"),
                           QStringLiteral("Notas: 1✓ 0✗")};
    }
    // Checks the texts first and the colours in a second pass, where the expected colour follows
    // from how each line begins.
    void quickSyncReportTexts() {
        QFETCH(SyncResult, result);
        QFETCH(bool, warning);
        QFETCH(QStringList, lines);
        const QuickSyncReport report = QuickSyncReport::from(result);
        QCOMPARE(report.warning, warning);
        QStringList texts;
        // Replaces a divider by the marker, so its position among the lines is compared along with
        // the texts.
        for (const QuickSyncReport::Line& line : report.lines)
            texts << (line.divider ? QStringLiteral("---") : line.text);
        QCOMPARE(texts, lines);
        for (const QuickSyncReport::Line& line : report.lines) {
            // The order of these branches matters. Notes with a warning sign and kept changes also
            // begin with three spaces, so they have to be tested before the general indent, which
            // expects the error colour. An invalid colour means that the line sets none of its
            // own.
            if (line.text.startsWith(QStringLiteral("✅ Sincronizados")))
                QCOMPARE(line.color, QColor::fromRgba(0xFF4CAF50));
            else if (line.text.startsWith(QStringLiteral("   ⚠️")))
                QCOMPARE(line.color, QColor::fromRgba(0xFFE65100));
            else if (line.text.startsWith(QStringLiteral("   Se conservaron")))
                QVERIFY(!line.color.isValid());
            else if (line.text.startsWith(QStringLiteral("❌")) ||
                     line.text.startsWith(QStringLiteral("   ")))
                QCOMPARE(line.color, QColor::fromRgba(0xFFF44336));
            else
                QVERIFY(!line.color.isValid());
        }
    }

    // An empty run still ends in the result dialog, with the success icon and a single line, so
    // the user gets an answer to the click.
    void quickSyncWithNothingPending() {
        f.signInAs(QStringLiteral("medico"));
        DashboardScreen* d = f.openDashboard();
        d->action(QStringLiteral("Sincronizar datos pendientes (rápido)"))->click();
        auto* result = f.waitDialog<IconTitleDialog>(QStringLiteral("Sincronización Completada"));
        QVERIFY(result);
        // The progress dialog has to be gone by the time the result is shown, or two dialogs would
        // lie over the page.
        QVERIFY(!f.openDialog<ProgressDialog>());
        QCOMPARE(Fixture::lines(result),
                 QStringList{QStringLiteral("✅ No había datos pendientes para sincronizar")});
        // The icon is found by object name and read through its properties, which gives the exact
        // glyph and colour without comparing pixels.
        auto* icon = result->findChild<QLabel*>(QStringLiteral("dialogIcon"));
        QCOMPARE(icon->property("glyph").toUInt(), uint(Mdi::checkCircle));
        QCOMPARE(icon->property("iconColor").value<QColor>(), QColor::fromRgba(0xFF4CAF50));
        Fixture::button(result, QStringLiteral("Cerrar"))->click();
        QVERIFY(waitUntil([&] { return !f.openDialog<IconTitleDialog>(); }));
    }

    void quickSyncWithTwoCardsUploadedAndOneRefused() {
        f.signInAs(QStringLiteral("medico"));
        for (const char* m : {"A1", "A2", "A3"})
            runTask(f.db->into(f.db->healthRecords).insert(card(QString::fromLatin1(m))));
        // The reply is used for one upload. Of the three cards, one meets the 422 and the other
        // two get the backend's normal answer, which gives 2 sent and 1 failed.
        f.backend.scriptOnce("POST", "/carnet",
                             ScriptedBehaviour::json(422, {{"detail", "duplicada"}}));
        DashboardScreen* d = f.openDashboard();
        d->action(QStringLiteral("Sincronizar datos pendientes (rápido)"))->click();
        auto* result = f.waitDialog<IconTitleDialog>(QStringLiteral("Sincronización Completada"));
        QVERIFY(result);
        // The dialog's text lines have no entry for the divider, unlike the "---" used in the
        // report test, so its presence is checked separately through the named frame.
        QCOMPARE(Fixture::lines(result), (QStringList{QStringLiteral("📊 Total items procesados: 3"),
                                                      QStringLiteral("✅ Sincronizados: 2"),
                                                      QStringLiteral("❌ Con errores: 1"),
                                                      QStringLiteral("Expedientes: 2✓ 1✗"),
                                                      QStringLiteral("   El servidor respondió 422")}));
        QVERIFY(result->findChild<QFrame*>(QStringLiteral("dialogDivider")));
        auto* icon = result->findChild<QLabel*>(QStringLiteral("dialogIcon"));
        QCOMPARE(icon->property("glyph").toUInt(), uint(Mdi::alert));
        QCOMPARE(icon->property("iconColor").value<QColor>(), QColor::fromRgba(0xFFFF9800));
        // The refused card stays pending for a later run, while the two that were sent have left
        // the list.
        QCOMPARE(runTask(f.db->getPendingRecords()).size(), 1);
        Fixture::button(result, QStringLiteral("Cerrar"))->click();
    }

    // Signed in offline, a card and a dose saved, the network back. Renewed with the cached
    // password, the session sends both under the backend's token and offline mode ends. The
    // renewal refused, both wait: the dashboard's banner and badge say what waits, and so does
    // its quick synchronisation's report, which is no success.
    void anOfflineSessionMeetsTheNetworkOnTheDashboard_data() {
        QTest::addColumn<bool>("renewable");
        QTest::newRow("renewed") << true;
        QTest::newRow("renewal refused") << false;
    }
    // Both rows share the setup and the return of the network, then part at the check of
    // renewable. The renewed row returns early, and what follows it belongs to the refused
    // renewal.
    void anOfflineSessionMeetsTheNetworkOnTheDashboard() {
        QFETCH(bool, renewable);
        f.signInAs(QStringLiteral("medico"));
        // The renewal has to sign in without asking the user, so the password must be in the store
        // before the network returns.
        runTask(f.store->write(QString::fromLatin1(AuthService::kCachedPasswordKey),
                               qs(demoUser(QStringLiteral("medico")).password)));
        const QString offlineToken = QStringLiteral("offline_1773129600000");
        // Replaces the token that signInAs left, so the session counts as one opened offline
        // although a normal sign-in prepared the user record.
        f.setToken(offlineToken);
        // The refusal is scripted for every login request, so a later attempt in this row, such as
        // one from the quick synchronisation, cannot succeed either.
        if (!renewable)
            f.backend.scriptAlways("POST", "/auth/login",
                                   ScriptedBehaviour::json(401, {{"detail", "no"}}));
        runTask(f.db->into(f.db->healthRecords).insert(card(QStringLiteral("W1"))));
        runTask(f.db->into(f.db->vacunacionesPendientes)
                    .insert({.matricula = QStringLiteral("W2"),
                             .campana = QStringLiteral("Campaña invierno"),
                             .vacuna = QStringLiteral("Influenza"),
                             .dosis = 1,
                             .fechaAplicacion = QStringLiteral("2026-03-05T00:00:00.000"),
                             .createdAt = QDateTime(QDate(2026, 3, 5), QTime(9, 0))}));
        // The network is down and offline mode is on before the page opens. The later change to
        // wifi is then a real transition, and that is what starts the renewal.
        f.monitor->setKinds({QStringLiteral("none")});
        f.prefs->setValue(QStringLiteral("offline_mode_enabled"), true);
        DashboardScreen* d = f.openDashboard();
        auto snacks = f.recordSnacks();
        auto* badge = d->findChild<QWidget*>(QStringLiteral("offlineBadge"));
        QVERIFY(badge);

        f.monitor->setKinds({QStringLiteral("wifi")});
        QVERIFY(waitUntil([&] { return !snacks->isEmpty(); }));
        Fixture::settle();
        // One return of the network makes one login attempt in both rows; a refusal must not lead
        // to repeated tries by itself.
        QCOMPARE(f.backend.requests("POST", "/auth/login").size(), std::size_t(1));
        const QString waiting =
            QStringLiteral("Inicia sesión con internet para subir 1 carnet y 1 vacuna");
        if (renewable) {
            QVERIFY(waitUntil([&] { return !badge->isVisibleTo(d); }));
            const std::optional<QString> renewed = f.storedToken();
            // A token that is merely present would not be enough, since the offline one was there
            // already. It must differ from it, and the backend must accept it.
            QVERIFY(renewed && *renewed != offlineToken);
            QVERIFY(f.backend.api().isTokenValid(renewed->toStdString()));
            const std::string bearer = "Bearer " + renewed->toStdString();
            // The card and the dose, both under it.
            const auto uploads = f.backend.requests("POST", "/carnet*");
            QCOMPARE(uploads.size(), std::size_t(2));
            for (const RecordedRequest& upload : uploads)
                QCOMPARE(upload.header("Authorization").value_or(""), bearer);
            QCOMPARE(runTask(f.db->getPendingRecords()).size(), 0);
            QCOMPARE(runTask(f.db->getPendingVacunaciones()).size(), 0);
            QVERIFY(!visibleTexts(d).join(' ').contains(QStringLiteral("Inicia sesión")));
            QVERIFY(!runTask(OfflineManager::isOfflineModeEnabled()));
            return;
        }
        // Compares the whole list, so the warning must appear exactly once and no other message
        // may accompany it.
        QCOMPARE(*snacks, QStringList{QStringLiteral("⚠️ ") + waiting});
        QVERIFY2(visibleTexts(d).contains(waiting), qPrintable(visibleTexts(d).join(" / ")));
        QVERIFY(badge->isVisibleTo(d));
        QCOMPARE(badge->toolTip(), waiting);

        // Asks for the synchronisation by hand while the renewal is still refused. The report must
        // show 0 sent and give the same waiting sentence as the reason, with the warning icon.
        d->action(QStringLiteral("Sincronizar datos pendientes (rápido)"))->click();
        auto* result = f.waitDialog<IconTitleDialog>(QStringLiteral("Sincronización Completada"));
        QVERIFY(result);
        const QStringList lines = Fixture::lines(result);
        QVERIFY2(lines.contains(QStringLiteral("✅ Sincronizados: 0")), qPrintable(lines.join('\n')));
        QVERIFY(lines.contains(QStringLiteral("   ") + waiting));
        auto* icon = result->findChild<QLabel*>(QStringLiteral("dialogIcon"));
        QCOMPARE(icon->property("glyph").toUInt(), uint(Mdi::alert));
        Fixture::button(result, QStringLiteral("Cerrar"))->click();
        QVERIFY(waitUntil([&] { return !f.openDialog<IconTitleDialog>(); }));

        // Nothing may be reported as a success in the console, no upload of either method may have
        // reached the backend, and both rows must still be pending.
        QVERIFY(!f.consoleHas(QStringLiteral("exitosamente")));
        QCOMPARE(f.backend.requests("POST", "/carnet*").size(), std::size_t(0));
        QCOMPARE(f.backend.requests("PUT", "/carnet*").size(), std::size_t(0));
        QCOMPARE(runTask(f.db->getPendingRecords()).size(), 1);
        QCOMPARE(runTask(f.db->getPendingVacunaciones()).size(), 1);
    }

    // Holds one run in the middle of an upload and then asks for a second. The second must stop at
    // the guard with a message, opening no dialog and sending no request.
    void quickSyncWhileAnotherRunIsUnderWay() {
        f.signInAs(QStringLiteral("medico"));
        runTask(f.db->into(f.db->healthRecords).insert(card(QStringLiteral("B1"))));
        f.backend.scriptOnce("POST", "/carnet", ScriptedBehaviour::hung());
        DashboardScreen* d = f.openDashboard();
        // Another trigger's run holds the shared guard.
        AppDatabase* db = f.db.get();
        // The slot is shared with the coroutine, so it remains valid for the write even if a
        // failed check makes this function return while the run is still suspended.
        auto other = std::make_shared<std::optional<SyncResult>>();
        // The lambda captures nothing and takes what it needs as parameters. Parameters are copied
        // into the coroutine frame and outlive each suspension, while captures would live in the
        // lambda object, which is gone once this function returns.
        auto run = [](AppDatabase* db,
                      std::shared_ptr<std::optional<SyncResult>> out) -> QCoro::Task<> {
            SyncService service(db);
            *out = co_await service.syncAll();
        };
        // The task is not awaited. A QCoro task starts at the call and goes on when its handle is
        // dropped, so the result is read later from the slot.
        run(db, other);
        // Waits until the upload has really reached the backend and hangs there. Clicking sooner
        // could let the second request for a run arrive before the first holds the guard.
        QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
        QVERIFY(SyncService::isSyncing());
        auto snacks = f.recordSnacks();

        d->action(QStringLiteral("Sincronizar datos pendientes (rápido)"))->click();
        Fixture::settle();
        QVERIFY(!f.openDialog<ProgressDialog>());
        QVERIFY(!f.openDialog<IconTitleDialog>());
        QCOMPARE(*snacks, QStringList{QStringLiteral("Ya hay una sincronización en curso")});
        // The count is still 1, the upload held by the first run.
        QCOMPARE(f.backend.requests("POST", "/carnet").size(), std::size_t(1));

        // Lets the held upload finish, which also shows that the rejected click did not disturb
        // the first run: its one card is counted as sent.
        f.backend.releaseHung();
        QVERIFY(waitUntil([&] { return other->has_value(); }));
        QCOMPARE((*other)->carnetsSynced, 1);
    }

    // Time is moved through the fixture's clock, so the three seconds cost no real waiting and the
    // limit can be tested closely: silent at 2900 ms, run at 2900 + 100 = 3000 ms.
    void automaticUpdateCheckRunsThreeSecondsAfterOpening() {
        f.signInAs(QStringLiteral("medico"));
        DashboardScreen* d = f.openDashboard();
        // The manager is created once the version is known, some time after the page opens. Its
        // version and build must be those the version service loaded in init.
        QVERIFY(waitUntil([&] { return d->updateManager() != nullptr; }));
        const VersionService& versions = VersionService::instance();
        QCOMPARE(d->updateManager()->currentVersion(), versions.versionInfo()->version);
        QCOMPARE(d->updateManager()->currentBuild(), versions.versionInfo()->buildNumber);
        // Drops what opening the page printed, so the messages found below belong to the checks
        // that follow.
        f.console.clear();
        f.clock.advance(2900ms);
        QVERIFY(!f.consoleHas(QStringLiteral("Verificación automática")));
        f.clock.advance(100ms);
        QVERIFY(f.consoleHas(QStringLiteral("Verificación automática")));
        d->action(QStringLiteral("Buscar actualizaciones"))->click();
        QVERIFY(f.consoleHas(QStringLiteral("Verificación manual")));
    }

    // The replacement comes before the delay has passed, and the clock then moves 5 s, well beyond
    // the 3 s limit. The pending check must not run for a page that has been left; d is not used
    // after the replacement.
    void automaticUpdateCheckDoesNothingOnceThePageIsGone() {
        f.signInAs(QStringLiteral("medico"));
        DashboardScreen* d = f.openDashboard();
        QVERIFY(waitUntil([&] { return d->updateManager() != nullptr; }));
        f.window->setRootPage(new testsupport::BlankPage(f.db.get()));
        f.console.clear();
        f.clock.advance(5s);
        QVERIFY(!f.consoleHas(QStringLiteral("Verificación automática")));
    }

    // init has already loaded a valid version, so the path is changed and loadVersion is run again
    // before the page opens. The page then finds no version and creates no manager.
    void withoutVersionInformationThereIsNoUpdateManager() {
        VersionService::instance().setAssetPath(QStringLiteral(":/no/such/version.json"));
        runTask(VersionService::instance().loadVersion());
        f.signInAs(QStringLiteral("medico"));
        f.console.clear();
        DashboardScreen* d = f.openDashboard();
        QVERIFY(f.waitConsole(QStringLiteral("⚠️ No se pudo cargar información de versión")));
        QVERIFY(!d->updateManager());
        f.console.clear();
        // Covers both ways to start a check, the delayed one and the button. Each must do nothing
        // without a manager: no console message and no dialog.
        f.clock.advance(5s);
        d->action(QStringLiteral("Buscar actualizaciones"))->click();
        Fixture::settle();
        QVERIFY(!f.consoleHas(QStringLiteral("Verificación")));
        QVERIFY(!f.openDialog());
        // Restores the path alone; the version itself is loaded again by init before the next
        // test.
        VersionService::instance().setAssetPath(VersionService::defaultAssetPath());
    }

    // The tooltip is the key by which action() finds a button, so these texts must match the page
    // exactly, accents included.
    void actionsOpenTheirPages_data() {
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("page");
        QTest::newRow("pending") << "Ver y sincronizar datos pendientes" << "PendingSyncScreen";
        QTest::newRow("cleaner") << "Gestión de datos locales" << "DatabaseCleanerScreen";
        QTest::newRow("about") << "Acerca de" << "AboutScreen";
    }
    void actionsOpenTheirPages() {
        QFETCH(QString, tooltip);
        QFETCH(QString, page);
        f.signInAs(QStringLiteral("medico"));
        DashboardScreen* d = f.openDashboard();
        QStringList tooltips;
        // Collects the visible buttons that have a tooltip in the order findChildren returns them.
        // The comparison below therefore fails when an action is added, removed, renamed or moved,
        // and not just when the one under test is missing.
        for (auto* b : d->findChildren<QToolButton*>())
            if (b->isVisibleTo(d) && !b->toolTip().isEmpty())
                tooltips << b->toolTip();
        QCOMPARE(tooltips,
                 (QStringList{QStringLiteral("Ver y sincronizar datos pendientes"),
                              QStringLiteral("Sincronizar datos pendientes (rápido)"),
                              QStringLiteral("Gestión de datos locales"),
                              QStringLiteral("Buscar actualizaciones"), QStringLiteral("Acerca de"),
                              QStringLiteral("Cerrar Sesión")}));
        d->action(tooltip)->click();
        QVERIFY(waitUntil([&] { return f.nav()->depth() == 2; }));
        QCOMPARE(QString::fromLatin1(f.top()->metaObject()->className()), page);
    }
};

// Creates the application object and runs the slots above. The moc output is included after it
// because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestDashboardScreen)
#include "test_dashboard_screen.moc"
