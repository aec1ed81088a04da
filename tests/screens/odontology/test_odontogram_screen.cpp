/*
 * Runs the dental chart page inside the shell fixture and acts on it as a user does, by pressing
 * teeth, buttons, keys and menu entries. `open` brings a test to a loaded chart by way of the
 * dentition dialog, and the tests then compare the `Odontogram` model with what the page shows.
 * Points on teeth are written in full-size drawing coordinates and scaled by `onDrawing`, because
 * the cells shrink with the window. A print hook counts previews and keeps real printing out of
 * the run. The later tests follow the chart into its PDF and through the ways of leaving the page.
 */
#include "screens/odontology/odontogram_pdf.h"
#include "screens/odontology/odontogram_screen.h"
#include "screens/odontology/tooth_cell.h"
#include "screens/screen_test_support.h"
#include "screens/shell_fixture.h"
#include "support/file_tools.h"
#include "ui/pdf_document.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

using namespace shelltest;
using screentest::button;
using screentest::pressAccessibly;
using screentest::radioChecked;

namespace {
using testsupport::filesUnder;
using testsupport::pdfText;

// Not hidden on purpose, nor inside something hidden (rows just added are shown by the
// layout a moment later).
bool kept(const QWidget* w, const QWidget* top) {
    // `isHidden` is also true for a new child that was not shown yet. The explicit show/hide
    // attribute tells that case from a call to `hide`, and the walk up the parents finds a hidden
    // container.
    for (; w && w != top; w = w->parentWidget())
        if (w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->isHidden())
            return false;
    return true;
}

// The statistics rows shown: "label: count".
QStringList statistics(QWidget* screen) {
    QStringList rows;
    // The rows are found by object name, and the text is taken from the accessible name, which
    // holds the label and the count together.
    for (QLabel* l : screen->findChildren<QLabel*>(QStringLiteral("statCount")))
        if (kept(l, screen))
            rows << l->accessibleName();
    return rows;
}

// A point given on the full-size 60 x 80 drawing, where it lands on the cell as drawn (the
// chart shrinks its cells to fit the window).
QPoint onDrawing(ToothCell* cell, QPointF full) {
    // On a cell drawn at 30 by 40, the full-size point (30, 20) lands on (15, 10). The tests can
    // keep one set of coordinates whatever the size of the window.
    const QSize size = cell->drawing()->size();
    return QPoint(qRound(full.x() * size.width() / kToothDrawingWidth),
                  qRound(full.y() * size.height() / kToothDrawingHeight));
}

// Sends the press without a release, since the chart has to react to the press alone.
void press(ToothCell* cell, QPointF full) {
    QTest::mousePress(cell->drawing(), Qt::LeftButton, {}, onDrawing(cell, full));
}

// `grab` renders the widget afresh, so the pixel shows the current state without waiting for a
// repaint.
QColor pixelAt(ToothCell* cell, QPointF full) {
    return QColor(cell->drawing()->grab().toImage().pixel(onDrawing(cell, full)));
}
} // namespace

// One fixture serves all the tests of this class. `init` and `cleanup` reset it around each test
// and each data row.
class TestOdontogramScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { f.startCase(); }
    void cleanupTestCase() { f.endCase(); }
    void init() {
        f.startTest();
        previews = 0;
        // Returning false declines the print, so a preview is counted and goes no further. A test
        // that needs the document installs its own hook over this one.
        PdfDocument::setPrintHook([this](QPrinter&) {
            ++previews;
            return false;
        });
    }
    void cleanup() {
        // The hook captures this object, and in some tests local variables too, so it must not
        // stay installed after the test.
        PdfDocument::setPrintHook({});
        f.endTest();
    }

    // Opens the chart for `matricula` and answers the dentition dialog with `choice` (empty:
    // Escape).
    OdontogramScreen* open(const QString& choice,
                           const QString& matricula = QStringLiteral("2021001")) {
        // A null result means that one of the steps failed, so a caller has to check it before
        // using the screen. The order is fixed: the page asks for the dentition while it is
        // loading, and its chart can be used only after the answer.
        f.openDashboard();
        // Created with `new` and handed to the navigator, which shows it and later removes it.
        // Tests that leave the page hold it through a `QPointer` for this reason.
        auto* screen = new OdontogramScreen(matricula, QStringLiteral("Tavio Runel"));
        f.nav()->open(screen);
        QDialog* dialog = f.waitDialog(QStringLiteral("Tipo de Odontograma"));
        if (!dialog)
            return nullptr;
        // Nothing but the spinner and the bar while the dentition is asked for.
        if (button(screen, QStringLiteral("Generar PDF"))->isVisible())
            return nullptr;
        if (choice.isEmpty())
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            button(dialog, choice)->click();
        if (!waitUntil([&] { return !screen->isLoading(); }))
            return nullptr;
        f.settle();
        return screen;
    }

    // Covers the state of a freshly opened page: the chart has 20 teeth for the deciduous choice,
    // carries the signed-in user's name as its dentist, and has caries chosen with no tooth
    // selected.
    void openingAsksForTheDentition() {
        f.signInAs(QStringLiteral("odontologia"));
        OdontogramScreen* screen = open(QStringLiteral("Dentición Decidua"));
        QVERIFY(screen);
        QCOMPARE(screen->dentitionType(), DentitionType::deciduous);
        QCOMPARE(int(screen->odontogram()->teeth().size()), 20);
        QCOMPARE(screen->odontogram()->dentista,
                 qs(demoUser(QStringLiteral("odontologia")).nombreCompleto));
        QCOMPARE(screen->odontogram()->matricula, QStringLiteral("2021001"));
        // 55 belongs to the deciduous set and 18 to the permanent one, so this shows that only the
        // chosen set was built.
        QVERIFY(screen->toothCell(55) && !screen->toothCell(18));
        const QStringList texts = screentest::texts(screen);
        QVERIFY(texts.contains(QStringLiteral("DENTICIÓN DECIDUA (20 dientes)")));
        QVERIFY(texts.contains(QStringLiteral("Matrícula: 2021001 • 10/03/2026")));
        QVERIFY(texts.contains(QStringLiteral("09:00")));
        QVERIFY(texts.contains(QStringLiteral("Sin hallazgos registrados")));
        // Nothing selected yet: caries chosen, the tooth actions disabled, no tooth box.
        QCOMPARE(screen->selectedCondition(), ToothCondition::caries);
        QVERIFY(button(screen, QStringLiteral("Caries"))->isChecked());
        // The treatments are one choice: radio buttons to assistive tools, pressing one
        // chooses it and the one chosen before is no longer checked.
        QCOMPARE(radioChecked(screen, QStringLiteral("Caries")), std::optional<bool>(true));
        QCOMPARE(radioChecked(screen, QStringLiteral("Corona")), std::optional<bool>(false));
        pressAccessibly(screen, QStringLiteral("Corona"));
        // Waited for, because a press made through the accessibility interface need not have taken
        // effect when the call returns.
        QVERIFY(waitUntil([&] { return screen->selectedCondition() == ToothCondition::crown; }));
        QCOMPARE(radioChecked(screen, QStringLiteral("Corona")), std::optional<bool>(true));
        QCOMPARE(radioChecked(screen, QStringLiteral("Caries")), std::optional<bool>(false));
        button(screen, QStringLiteral("Caries"))->click();
        QCOMPARE(screen->selectedCondition(), ToothCondition::caries);
        QVERIFY(!button(screen, QStringLiteral("Aplicar al Diente"))->isEnabled());
        QVERIFY(!button(screen, QStringLiteral("Limpiar Diente"))->isEnabled());
        QLabel* boxTitle = nullptr;
        for (QLabel* l : screen->findChildren<QLabel*>())
            if (l->text() == QStringLiteral("Diente Seleccionado:"))
                boxTitle = l;
        // The title has to exist and be hidden. Checking visibility alone would also pass if the
        // label were gone or reworded.
        QVERIFY(boxTitle && !boxTitle->isVisibleTo(screen));
    }

    // Escape on the dialog does not close the page: it counts as the permanent dentition. No one
    // is signed in by this test, which is what gives the placeholder name.
    void escapeGivesPermanentAndNoUserGivesDrSinNombre() {
        OdontogramScreen* screen = open(QString());
        QVERIFY(screen);
        QCOMPARE(screen->dentitionType(), DentitionType::permanent);
        QCOMPARE(int(screen->odontogram()->teeth().size()), 32);
        QCOMPARE(screen->odontogram()->dentista, QStringLiteral("Dr. Sin Nombre"));
    }

    // The placeholder is for a missing user only. A user who is signed in with an empty full name
    // gives an empty dentist.
    void userWithoutFullNameGivesEmptyDentist() {
        StandinUser user = demoUser(QStringLiteral("odontologia"));
        user.nombreCompleto.clear();
        f.signIn(user);
        OdontogramScreen* screen = open(QStringLiteral("Dentición Permanente"));
        QVERIFY(screen);
        QCOMPARE(screen->odontogram()->dentista, QString());
    }

    // Presses at computed points of the real cells: each press selects the tooth and paints
    // the surface under it at once; the release does nothing.
    void pressingSurfacesPaintsThem() {
        OdontogramScreen* screen = open(QStringLiteral("Dentición Permanente"));
        QVERIFY(screen);
        ToothCell* t16 = screen->toothCell(16);
        QVERIFY(t16 && t16->drawing()->isVisible());
        QCOMPARE(t16->drawing()->accessibleName(), QStringLiteral("Diente 16 Primer Molar"));
        // 16 is an upper tooth, whose outer side is at the top, so a point above the centre is
        // vestibular.
        press(t16, QPointF(30, 20));
        QCOMPARE(screen->selectedTooth(), std::optional<int>(16));
        QCOMPARE(screen->selectedSurface(), std::optional(ToothSurface::vestibular));
        const Tooth* tooth = screen->odontogram()->tooth(16);
        QCOMPARE(tooth->surface(ToothSurface::vestibular).condition, ToothCondition::caries);
        QCOMPARE(pixelAt(t16, QPointF(30, 20)), QColor(Qt::black));
        QCOMPARE(t16->drawing()->accessibleDescription(), QStringLiteral("Vestibular: Caries"));
        // The release is sent by itself, and the single caries counted below shows that it added
        // nothing.
        QTest::mouseRelease(t16->drawing(), Qt::LeftButton, {}, onDrawing(t16, QPointF(30, 20)));
        QVERIFY(button(screen, QStringLiteral("Aplicar al Diente"))->isEnabled());
        QCOMPARE(screentest::textContaining(screen, QStringLiteral("FDI ")),
                 QStringLiteral("FDI 16"));
        QVERIFY(screentest::texts(screen).contains(QStringLiteral("Primer Molar")));
        QCOMPARE(statistics(screen), QStringList({"Caries: 1"}));
        // "Aplicar al Diente" changes nothing more.
        button(screen, QStringLiteral("Aplicar al Diente"))->click();
        // Entry 1 of the statistics is the caries count. It is still 1, because the surface
        // selected already has the chosen condition.
        QCOMPARE(screen->odontogram()->getStatistics()[1].second, 1);

        // The chosen cell stays chosen when pressed again; an assistive tool toggles cells.
        button(screen, QStringLiteral("Caries"))->click();
        QVERIFY(button(screen, QStringLiteral("Caries"))->isChecked());
        QCOMPARE(screen->selectedCondition(), ToothCondition::caries);
        // `toggle` emits `toggled` but not `clicked`, so this passes only if the page follows the
        // checked state and not just clicks.
        button(screen, QStringLiteral("Fractura"))->toggle();
        QCOMPARE(screen->selectedCondition(), ToothCondition::fracture);
        // Another condition, another surface of another tooth: the selection moves.
        button(screen, QStringLiteral("Restauración"))->click();
        QVERIFY(button(screen, QStringLiteral("Restauración"))->isChecked());
        QVERIFY(!button(screen, QStringLiteral("Caries"))->isChecked());
        ToothCell* t21 = screen->toothCell(21);
        // The right side of 21 faces away from the midline, so it is distal. On 11, across the
        // midline, the same side is mesial.
        press(t21, QPointF(55, 40));
        QCOMPARE(screen->selectedTooth(), std::optional<int>(21));
        QCOMPARE(screen->selectedSurface(), std::optional(ToothSurface::distal));
        QCOMPARE(screen->odontogram()->tooth(21)->surface(ToothSurface::distal).condition,
                 ToothCondition::restoration);
        // On the lower arch the outer side is at the bottom: a press low on 36 is vestibular,
        // and its midline side (the left) is mesial.
        press(screen->toothCell(36), QPointF(30, 60));
        QCOMPARE(screen->selectedSurface(), std::optional(ToothSurface::vestibular));
        QCOMPARE(screen->odontogram()->tooth(36)->surface(ToothSurface::vestibular).condition,
                 ToothCondition::restoration);
        // The two restorations are the ones on 21 and 36. The caries on 16 is untouched by the
        // change of condition.
        QCOMPARE(statistics(screen), QStringList({"Caries: 1", "Restauración: 2"}));

        // From the keyboard: the arrow keys paint the surface on that side; on 11 the right
        // side faces the midline.
        ToothCell* t11 = screen->toothCell(11);
        // Key events go to the drawing itself, so it takes the focus first as it would with the
        // Tab key.
        t11->drawing()->setFocus();
        QTest::keyClick(t11->drawing(), Qt::Key_Right);
        QCOMPARE(screen->selectedTooth(), std::optional<int>(11));
        QCOMPARE(screen->odontogram()->tooth(11)->surface(ToothSurface::mesial).condition,
                 ToothCondition::restoration);
    }

    // Caries on two surfaces of 11, then 46 extracted: statistics, chart and findings.
    void scenario() {
        OdontogramScreen* screen = open(QStringLiteral("Dentición Permanente"));
        QVERIFY(screen);
        ToothCell* t11 = screen->toothCell(11);
        // The centre of the cell, which is the oclusal surface.
        press(t11, QPointF(30.5, 40.5));
        press(t11, QPointF(45, 40)); // the midline side
        ToothCell* t46 = screen->toothCell(46);
        // This press selects 46 but also marks it with caries. The mark is then cleared, so that
        // the tooth enters the next step healthy.
        press(t46, QPointF(30, 40));
        // Recording starts before the click, so that a bar shown at once is not missed.
        auto shown = f.recordSnacks();
        button(screen, QStringLiteral("Limpiar Diente"))->click();
        QVERIFY(waitUntil([&] { return shown->contains(QStringLiteral("✓ Diente 46 limpiado")); }));
        QCOMPARE(screen->selectedTooth(), std::optional<int>(46));
        // Clearing keeps the tooth selected but drops the surface. What is applied next is
        // therefore meant for the whole tooth.
        QVERIFY(!screen->selectedSurface());
        button(screen, QStringLiteral("Extracción"))->click();
        button(screen, QStringLiteral("Aplicar al Diente"))->click();
        // Extraction is kept as the tooth being absent and not as a condition on its surfaces.
        QVERIFY(!screen->odontogram()->tooth(46)->isPresent);
        // The cross and nothing else.
        QCOMPARE(pixelAt(t46, QPointF(30, 22)), pixelAt(t46, QPointF(58, 2))); // background
        // The centre, where the strokes of the cross meet, has to be clearly red.
        QVERIFY(pixelAt(t46, QPointF(30, 40)).red() > 200);
        // An absent tooth counts once, while the other conditions are counted by surface. The two
        // caries here are both on tooth 11.
        QCOMPARE(statistics(screen), QStringList({"Caries: 2", "Extracción: 1"}));
        QCOMPARE(OdontogramPdf::findingsLines(*screen->odontogram()),
                 QStringList({"• Diente 11 (Incisivo Central): Oclusal: Caries, Mesial: Caries",
                              "• Diente 46 (Primer Molar): "}));

        // "Limpiar Diente" on the absent tooth brings it back healthy.
        button(screen, QStringLiteral("Limpiar Diente"))->click();
        QVERIFY(screen->odontogram()->tooth(46)->isPresent);
        QCOMPARE(statistics(screen), QStringList({"Caries: 2"}));
        // With no surface selected, another condition goes on all five surfaces.
        button(screen, QStringLiteral("Corona"))->click();
        button(screen, QStringLiteral("Aplicar al Diente"))->click();
        // The five are the surfaces of 46. The tooth stayed selected through the cleaning, and no
        // surface was chosen in between.
        QCOMPARE(statistics(screen), QStringList({"Caries: 2", "Corona: 5"}));
    }

    // Follows the three text fields into the chart and then through a change of dentition, first
    // cancelled and then confirmed.
    void textsGoIntoTheChart() {
        OdontogramScreen* screen = open(QStringLiteral("Dentición Permanente"));
        QVERIFY(screen);
        auto field = [&](const QString& name) {
            for (auto* e : screen->findChildren<QPlainTextEdit*>())
                if (e->accessibleName() == name)
                    return e;
            return static_cast<QPlainTextEdit*>(nullptr);
        };
        QTest::keyClicks(field(QStringLiteral("Diagnóstico")), QStringLiteral("Caries leve"));
        QTest::keyClicks(field(QStringLiteral("Plan de Tratamiento")), QStringLiteral("Resina"));
        QTest::keyClicks(field(QStringLiteral("Observaciones Generales")), QStringLiteral("Ok"));
        QCOMPARE(screen->odontogram()->diagnostico, QStringLiteral("Caries leve"));
        QCOMPARE(screen->odontogram()->planTratamiento, QStringLiteral("Resina"));
        QCOMPARE(screen->odontogram()->observacionesGenerales, QStringLiteral("Ok"));

        // Changing the dentition: "Cancelar" keeps everything, "Cambiar" starts afresh.
        press(screen->toothCell(11), QPointF(30, 40));
        // A condition other than the default is chosen here, so that the check after the change
        // can tell a kept choice from a reset one.
        button(screen, QStringLiteral("Movilidad"))->click();
        auto* menuButton =
            qobject_cast<QToolButton*>(button(screen, QStringLiteral("Cambiar tipo de dentición")));
        QVERIFY(menuButton && menuButton->menu());
        const QList<QAction*> entries = menuButton->menu()->actions();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0]->text(), QStringLiteral("Dentición Decidua (20 dientes)"));
        QVERIFY(entries[0]->isEnabled());
        // The entry for the dentition in use is disabled, so only a real change can be asked for.
        // After the change the two entries swap.
        QVERIFY(!entries[1]->isEnabled());
        // The id tells whether the chart was replaced. It has to stay the same after "Cancelar"
        // and differ after "Cambiar".
        const QString oldId = screen->odontogram()->id;
        entries[0]->trigger();
        QDialog* confirm = f.waitDialog(QStringLiteral("¿Cambiar tipo de dentición?"));
        QVERIFY(confirm);
        QVERIFY(screentest::texts(confirm).contains(
            QStringLiteral("Esto cambiará a dentición decidua (infantil, 20 dientes).\n\nSe "
                           "perderán los datos actuales del odontograma.")));
        button(confirm, QStringLiteral("Cancelar"))->click();
        f.settle();
        QCOMPARE(screen->odontogram()->id, oldId);
        QCOMPARE(screen->selectedTooth(), std::optional<int>(11));
        QCOMPARE(screen->odontogram()->diagnostico, QStringLiteral("Caries leve"));

        entries[0]->trigger();
        confirm = f.waitDialog(QStringLiteral("¿Cambiar tipo de dentición?"));
        QVERIFY(confirm);
        button(confirm, QStringLiteral("Cambiar"))->click();
        QVERIFY(waitUntil([&] { return screen->dentitionType() == DentitionType::deciduous; }));
        f.settle();
        QVERIFY(screen->odontogram()->id != oldId);
        QCOMPARE(int(screen->odontogram()->teeth().size()), 20);
        QVERIFY(!screen->selectedTooth() && !screen->selectedSurface());
        // The chosen condition belongs to the page and not to the chart, so it survives while the
        // tooth, the surface and the texts are reset.
        QCOMPARE(screen->selectedCondition(), ToothCondition::mobility);
        QVERIFY(field(QStringLiteral("Diagnóstico"))->toPlainText().isEmpty());
        QVERIFY(screen->odontogram()->diagnostico.isEmpty());
        QVERIFY(screen->toothCell(85) && !screen->toothCell(11));
        QVERIFY(!entries[0]->isEnabled() && entries[1]->isEnabled());
        QVERIFY(screentest::texts(screen).contains(QStringLiteral("Sin hallazgos registrados")));
    }

    // In a narrow window the columns stand one under the other, each as tall as its content.
    void narrowWindowStacksTheColumns() {
        OdontogramScreen* screen = open(QStringLiteral("Dentición Permanente"));
        QVERIFY(screen);
        QVERIFY(!screen->isStacked());
        // Side by side: tools, chart, details from left to right.
        auto x = [&](QWidget* w) { return w->mapTo(screen, QPoint()).x(); };
        // Looks the field up at each call and returns it as a plain widget, so that it can be
        // passed to `x`.
        auto diagnosis = [&] {
            for (auto* e : screen->findChildren<QPlainTextEdit*>())
                if (e->accessibleName() == QStringLiteral("Diagnóstico"))
                    return static_cast<QWidget*>(e);
            return static_cast<QWidget*>(nullptr);
        };
        QVERIFY(x(button(screen, QStringLiteral("Aplicar al Diente"))) <
                x(screen->toothCell(18)));
        QVERIFY(x(screen->toothCell(18)) < x(diagnosis()));
        f.window->resize(700, 800);
        // The layout changes some time after the resize, so the test waits for the page to report
        // it before measuring positions.
        QVERIFY(waitUntil([&] { return screen->isStacked(); }));
        f.settle();
        QAbstractButton* apply = button(screen, QStringLiteral("Aplicar al Diente"));
        ToothCell* t11 = screen->toothCell(11);
        QVERIFY(apply->mapTo(screen, QPoint()).y() < t11->mapTo(screen, QPoint()).y());
        QVERIFY(t11->mapTo(screen, QPoint()).y() < diagnosis()->mapTo(screen, QPoint()).y());
        // The teeth have to go on answering presses after their columns have been moved.
        press(t11, QPointF(30, 20));
        QCOMPARE(screen->selectedTooth(), std::optional<int>(11));
        // Widening the window again has to bring the columns back side by side.
        f.window->resize(1400, 800);
        QVERIFY(waitUntil([&] { return !screen->isStacked(); }));
    }

    // At the default 1280 x 800 window each row fits the centre column without a sideways
    // scroll bar, and every lower tooth stands under its upper neighbour.
    void chartFitsTheCentreColumn_data() {
        QTest::addColumn<QString>("dentition");
        QTest::addColumn<QList<int>>("columns"); // upper, lower, upper, lower...
        QTest::newRow("permanent") << QStringLiteral("Dentición Permanente")
                                   << QList<int>{18, 48, 11, 41, 21, 31, 28, 38, 16, 46, 26, 36};
        QTest::newRow("deciduous") << QStringLiteral("Dentición Decidua")
                                   << QList<int>{55, 85, 51, 81, 61, 71, 65, 75};
    }
    void chartFitsTheCentreColumn() {
        QFETCH(QString, dentition);
        QFETCH(QList<int>, columns);
        // Resized before the page is opened, so the chart is laid out for this width from the
        // start.
        f.window->resize(1280, 800);
        OdontogramScreen* screen = open(dentition);
        QVERIFY(screen);
        QVERIFY(!screen->isStacked());
        QScrollArea* scroll = nullptr;
        // Climbs from the first tooth to the nearest enclosing scroll area, which is the one that
        // would need a sideways bar if the row were too wide.
        for (QWidget* w = screen->toothCell(columns[0]); w && !scroll; w = w->parentWidget())
            scroll = qobject_cast<QScrollArea*>(w);
        QVERIFY(scroll);
        // A maximum of 0 means there is nothing to scroll sideways. The cells may need a few
        // layout passes to shrink that far.
        QVERIFY(waitUntil([&] { return scroll->horizontalScrollBar()->maximum() == 0; }));
        f.settle();
        const QRect view = scroll->viewport()->rect();
        // The limits are checked for every tooth of the dentition, measured in the viewport's own
        // coordinates.
        for (int n : dentitionNumbers(screen->dentitionType())) {
            ToothDrawing* d = screen->toothCell(n)->drawing();
            const QRect r(d->mapTo(scroll->viewport(), QPoint()), d->size());
            QVERIFY2(view.left() <= r.left() && r.right() <= view.right(),
                     qPrintable(QString::number(n)));
            // A drawing is never enlarged and never falls below half size: with a full width of 60
            // it stays between 30 and 60.
            QVERIFY(d->width() <= kToothDrawingWidth && d->width() >= kToothDrawingWidth / 2);
            // Shrunk as a whole, to the nearest pixel.
            QVERIFY(std::abs(d->height() - d->width() * kToothDrawingHeight /
                                               qreal(kToothDrawingWidth)) <= 1);
        }
        // Measures the middle of the drawing and not its left edge, because the cells of a column
        // need not be equally wide.
        auto centreX = [&](int n) {
            ToothDrawing* d = screen->toothCell(n)->drawing();
            return d->mapTo(screen, QPoint(d->width() / 2, 0)).x();
        };
        auto top = [&](int n) { return screen->toothCell(n)->mapTo(screen, QPoint()).y(); };
        // The list holds pairs of an upper tooth and the lower one beneath it, such as 18 and 48,
        // so the loop moves two at a time.
        for (qsizetype i = 0; i < columns.size(); i += 2) {
            QCOMPARE(centreX(columns[i + 1]), centreX(columns[i]));
            QVERIFY(top(columns[i + 1]) > top(columns[i]));
        }
        // Pressing a shrunk cell selects what the same place selects at full size.
        press(screen->toothCell(columns[0]), QPointF(55, 40));
        // 18 and 55 are both in the patient's upper right quadrant, where the right side of the
        // cell faces the midline and is mesial.
        QCOMPARE(screen->selectedSurface(), std::optional(ToothSurface::mesial));
    }

    // "Guardar y Salir" keeps the chart the only way it is kept, as its PDF: written, then
    // the page closes and the page beneath says where. A blank chart just closes; a write
    // that fails keeps the chart open and says why.
    void saveAndExitWritesTheReport_data() {
        QTest::addColumn<QString>("matricula");
        QTest::addColumn<bool>("mark");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("message"); // the bar shown; empty: none
        // `closes` and `written` are separate columns because a blank chart closes the page
        // without leaving a file.
        QTest::newRow("marked: written, then closed")
            << QStringLiteral("2021001") << true << true << true
            << QStringLiteral("✓ Odontograma guardado en PDF: odontogramas/2021001/");
        QTest::newRow("blank: closed, nothing written")
            << QStringLiteral("2021001") << false << true << false << QString();
        // The text cannot serve as a folder name, which makes the save fail without touching file
        // permissions.
        QTest::newRow("write fails: stays open")
            << QStringLiteral("../../evil") << true << false << false
            << QStringLiteral("Error al guardar el odontograma: la matrícula «../../evil» no "
                              "puede usarse como nombre de carpeta");
    }
    void saveAndExitWritesTheReport() {
        QFETCH(QString, matricula);
        QFETCH(bool, mark);
        QFETCH(bool, closes);
        QFETCH(bool, written);
        QFETCH(QString, message);
        OdontogramScreen* screen = open(QStringLiteral("Dentición Permanente"), matricula);
        QVERIFY(screen);
        // The page under the chart is remembered before the click, since the depth changes when
        // the chart closes. With two pages open, index 0 is the one beneath.
        Page* beneath = f.nav()->pages().at(f.nav()->depth() - 2);
        if (mark)
            press(screen->toothCell(26), QPointF(30, 40));
        // Read before the click, because the page may be gone by the time the file is compared
        // with it.
        const std::optional<QString> path = screen->reportPath();
        std::vector<Odontogram> saved;
        connect(screen, &OdontogramScreen::chartSaved, this,
                [&](const Odontogram& chart) { saved.push_back(chart); });
        // Becomes null if the page is deleted. The raw `screen` pointer must not be used after a
        // successful close.
        QPointer<OdontogramScreen> guard(screen);
        auto bars = std::make_shared<QList<SnackHost::Request>>();
        // `bars` is captured by value, so the list stays alive for as long as the connection does,
        // even after this function has returned. The other reference used is the fixture, which is
        // a member.
        connect(f.window->snackHost(), &SnackHost::barShown, this, [&, bars] {
            bars->append(*f.window->snackHost()->current());
        });
        button(screen, QStringLiteral("Guardar y Salir"))->click();
        if (closes) {
            QVERIFY(waitUntil([&] { return f.top() == beneath; }));
            // The signal is sent once on closing, for a blank chart as well, although no file is
            // written for it.
            QCOMPARE(saved.size(), size_t(1));
            if (mark)
                QCOMPARE(saved[0].tooth(26)->surface(ToothSurface::oclusal).condition,
                         ToothCondition::caries);
        } else {
            // Waits for the message and for the end of the writing, so that the checks below see
            // the final state of a failed save.
            QVERIFY(waitUntil([&] { return !bars->isEmpty() && !screen->isGeneratingPdf(); }));
            QCOMPARE(f.top(), static_cast<Page*>(screen));
            QVERIFY(saved.empty());
        }
        f.settle();
        // The page counts as closed if it was deleted or is merely no longer shown.
        QCOMPARE(!guard || !guard->isShown(), closes);
        // The whole temporary folder is searched, so a report written in the wrong place is found
        // too.
        const QStringList pdfs = filesUnder(f.dir->path()).filter(QStringLiteral(".pdf"));
        QCOMPARE(pdfs.size(), written ? 1 : 0);
        if (written) {
            QVERIFY(path);
            QCOMPARE(pdfs.first(), *path);
            QVERIFY(pdfText(*path).contains(QStringLiteral("Diente 26")));
        }
        // Saving on the way out writes the report without opening a preview, unlike "Generar PDF".
        QCOMPARE(previews, 0);
        QStringList texts;
        for (const SnackHost::Request& r : *bars)
            texts << r.text;
        QCOMPARE(texts, message.isEmpty() ? QStringList() : QStringList{message});
        if (written) {
            // Where exactly, and still up on the page the chart returned to.
            QCOMPARE(bars->first().detail, *path);
            // The bar must outlast the page that caused it, since the chart has already closed
            // when the user reads it.
            QCOMPARE(f.window->snackHost()->currentText(), message);
        }
    }

    // The PDF goes under odontogramas/<matrícula>, is replaced by a second export of the same
    // chart, and the preview paints the same document.
    void exportWritesAndPreviews() {
        f.signInAs(QStringLiteral("odontologia"));
        OdontogramScreen* screen = open(QStringLiteral("Dentición Permanente"));
        QVERIFY(screen);
        press(screen->toothCell(11), QPointF(30, 40));
        // Placed beside the "support" folder and not in it, so the listings of that folder count
        // only the reports.
        const QString printed = f.dir->filePath(QStringLiteral("printed.pdf"));
        std::optional<QPageLayout::Orientation> orientation;
        // Replaces the counting hook from `init`: the printer is redirected to a PDF file, and
        // returning true lets the document be painted on it. It refers to local variables, and
        // `cleanup` removes it.
        PdfDocument::setPrintHook([&](QPrinter& printer) {
            ++previews;
            orientation = printer.pageLayout().orientation();
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(printed);
            return true;
        });
        auto shown = f.recordSnacks();
        button(screen, QStringLiteral("Generar PDF"))->click();
        // Checked straight after the click, with no waiting, so the busy state has to be set
        // before the click returns. This keeps a second click from starting another export.
        QVERIFY(screen->isGeneratingPdf());
        QVERIFY(!button(screen, QStringLiteral("Generar PDF"))->isEnabled());
        QVERIFY(waitUntil([&] { return previews == 1 && !screen->isGeneratingPdf(); }));
        QVERIFY(button(screen, QStringLiteral("Generar PDF"))->isEnabled());
        QVERIFY(shown->contains(QStringLiteral("✓ PDF guardado en: odontogramas/2021001/")));
        const QString expected = f.dir->filePath(
            QStringLiteral("support/odontogramas/2021001/Odontograma_2021001_20260310_090000.pdf"));
        QCOMPARE(filesUnder(f.dir->filePath(QStringLiteral("support"))), QStringList{expected});
        QCOMPARE(screen->reportPath(), expected);
        const QString text = pdfText(expected);
        QVERIFY(text.contains(QStringLiteral("Diente 11 (Incisivo Central): Oclusal: Caries")));
        // Comparing the extracted text shows that the preview and the saved file have the same
        // content. The bytes of the two files need not match.
        QCOMPARE(pdfText(printed), text);
        QCOMPARE(orientation, std::optional(QPageLayout::Landscape));

        // Again, after another change: the same file, now with the new finding.
        press(screen->toothCell(12), QPointF(30, 40));
        // With five minutes more on the clock a freshly stamped name would differ. The name still
        // ends in 090000, so the second export replaces the first file and no second one appears.
        f.clock.advance(5min);
        button(screen, QStringLiteral("Generar PDF"))->click();
        QVERIFY(waitUntil([&] { return previews == 2 && !screen->isGeneratingPdf(); }));
        QCOMPARE(filesUnder(f.dir->filePath(QStringLiteral("support"))), QStringList{expected});
        QVERIFY(pdfText(expected).contains(QStringLiteral("Diente 12 (Incisivo Lateral)")));
    }

    // Unsaved marks are not dropped on one tap: the back arrow, the home action and closing
    // the window ask first; "Seguir editando" keeps every mark and text, "Descartar" leaves.
    // A blank chart, or one whose marks are all in its written report, leaves at once.
    void leavingWithUnsavedMarksAsks_data() { Fixture::leaveWays(); }
    // Runs once for each way of leaving supplied by the fixture. The marked chart is first kept
    // and then left, and the "back" row also follows what writing the report does to the question.
    void leavingWithUnsavedMarksAsks() {
        QFETCH(QString, how);
        auto leave = [&] { f.requestLeave(how); };
        // Takes a `QPointer` because the chart may be deleted while it is being waited for. The
        // dashboard is looked for only when the window itself was not the thing closed.
        auto gone = [&](const QPointer<OdontogramScreen>& chart) {
            return f.leftBy(how, chart.data()) &&
                   (how == QLatin1String("window") ||
                    qobject_cast<DashboardScreen*>(f.top()) != nullptr);
        };
        // Skipped for the window, because closing it with a blank chart would end the run before
        // the marked chart could be tried.
        if (how != QLatin1String("window")) {
            const QPointer<OdontogramScreen> blank = open(QStringLiteral("Dentición Permanente"));
            QVERIFY(blank);
            leave();
            f.settle();
            QVERIFY(!f.openDialog());
            QVERIFY(gone(blank));
        }
        const QPointer<OdontogramScreen> chart = open(QStringLiteral("Dentición Permanente"));
        QVERIFY(chart);
        press(chart->toothCell(16), QPointF(30, 20));
        // `value(0)` gives null instead of failing when the page has no such field, and the next
        // line checks it.
        auto* diagnosis = chart->findChildren<QPlainTextEdit*>().value(0);
        QVERIFY(diagnosis);
        diagnosis->setPlainText(QStringLiteral("Caries en 16"));

        leave();
        QDialog* question = f.waitDialog(QStringLiteral("¿Descartar el odontograma?"));
        QVERIFY(question);
        button(question, QStringLiteral("Seguir editando"))->click();
        QVERIFY(waitUntil([&] { return !f.openDialog(); }));
        f.settle();
        // Keeping the chart means the same page on top in a visible window, with the mark and the
        // text as they were.
        QCOMPARE(f.top(), chart.data());
        QVERIFY(f.window->isVisible());
        QCOMPARE(chart->odontogram()->tooth(16)->surface(ToothSurface::vestibular).condition,
                 ToothCondition::caries);
        QCOMPARE(diagnosis->toPlainText(), QStringLiteral("Caries en 16"));
        QCOMPARE(statistics(chart), QStringList({"Caries: 1"}));

        if (how == QLatin1String("back")) {
            // Written to its report, the chart has nothing left to lose; a new mark has again.
            button(chart, QStringLiteral("Generar PDF"))->click();
            // The hook from `init` declines the preview, and the chart still counts as saved: what
            // matters is the written file.
            QVERIFY(waitUntil([&] { return previews == 1 && !chart->isGeneratingPdf(); }));
            QVERIFY(!chart->discardQuestion());
            press(chart->toothCell(21), QPointF(30, 20));
            QVERIFY(chart->discardQuestion());
            press(chart->toothCell(21), QPointF(30, 20));
            button(chart, QStringLiteral("Limpiar Diente"))->click();
            // Clearing 21 brings the chart back to what the report holds, so the question goes
            // away again. It depends on the content and not on whether something was touched since
            // the export.
            QVERIFY(!chart->discardQuestion());
            leave();
            f.settle();
            QVERIFY(!f.openDialog());
            QVERIFY(gone(chart));
            // The chart has gone, so the steps for discarding it do not apply to this row.
            return;
        }
        leave();
        question = f.waitDialog(QStringLiteral("¿Descartar el odontograma?"));
        QVERIFY(question);
        button(question, QStringLiteral("Descartar"))->click();
        // Leaving takes effect some time after the answer, so it is waited for.
        QVERIFY(waitUntil([&] { return gone(chart); }));
    }

    // The four rows cover the parent folder, the current folder, a path with slashes and a name
    // with a backslash.
    void unsafeMatriculaIsRefusedWithNoFile_data() {
        QTest::addColumn<QString>("matricula");
        QTest::newRow("parent") << QStringLiteral("..");
        QTest::newRow("dot") << QStringLiteral(".");
        QTest::newRow("path") << QStringLiteral("../../evil");
        QTest::newRow("backslash") << QStringLiteral("a\\b");
    }
    void unsafeMatriculaIsRefusedWithNoFile() {
        QFETCH(QString, matricula);
        OdontogramScreen* screen = open(QStringLiteral("Dentición Permanente"), matricula);
        QVERIFY(screen);
        auto shown = f.recordSnacks();
        button(screen, QStringLiteral("Generar PDF"))->click();
        // The bar and the end of the work can come in either order, so both are waited for.
        QVERIFY(waitUntil([&] { return !shown->isEmpty() && !screen->isGeneratingPdf(); }));
        QCOMPARE(shown->first(), QStringLiteral("Error al generar PDF: la matrícula «") +
                                     matricula +
                                     QStringLiteral("» no puede usarse como nombre de carpeta"));
        // A refused export stops before the preview, leaves no file anywhere under the temporary
        // folder and gives no report path.
        QCOMPARE(previews, 0);
        QVERIFY(filesUnder(f.dir->path()).filter(QStringLiteral(".pdf")).isEmpty());
        QVERIFY(!screen->reportPath());
    }

private:
    // Shared by all the tests here, so state that must not carry over has to be reset in `init` or
    // `cleanup`.
    Fixture f;
    // Counts the calls to the print hook and is set back to 0 in `init`, so a test can expect an
    // exact number.
    int previews = 0;
};

QTEST_MAIN(TestOdontogramScreen)
#include "test_odontogram_screen.moc"
