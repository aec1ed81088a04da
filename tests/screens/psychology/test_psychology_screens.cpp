/*
 * Drives the psychology pages inside the application window of a shared fixture: choosing an
 * instrument, answering it, reading the result, filing or exporting it, and leaving. The tests act
 * as a user would, finding buttons by their Spanish text and pressing them, then check the page on
 * top, the dialogs, the snack bars, the files and the requests that reached the test backend. The
 * fixture is started and ended around each test and holds the window, the navigation, the
 * database, the backend and a clock that the tests move by hand. Pages react through the event
 * loop, so checks mostly follow a settle or a bounded wait.
 */
#include "models/instrument_answers.h"
#include "screens/psychology/test_application_screen.h"
#include "screens/psychology/result_texts.h"
#include "screens/psychology/test_results_screen.h"
#include "screens/psychology/test_selection_screen.h"
#include "screens/screen_test_support.h"
#include "screens/shell_fixture.h"
#include "support/file_tools.h"
#include "ui/feedback.h"
#include "ui/pdf_document.h"

#include <QGraphicsView>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>

using namespace shelltest;
using screentest::button;
using screentest::pressAccessibly;
using screentest::radioChecked;

using testsupport::filesUnder;

// Qt Test runs each private slot as a test, except the four set-up and clean-up slots and those
// ending in _data, which supply the rows for the test of the same name. The helpers at the end sit
// under a plain private section, so they are not run as tests.
class TestPsychologyScreens : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { f.startCase(); }
    void cleanupTestCase() { f.endCase(); }
    void init() {
        f.startTest();
        // The hook counts its calls and returns false. With it in place an export still ends with
        // its success message, and the count tells a test whether the export got as far as
        // printing.
        PdfDocument::setPrintHook([this](QPrinter&) {
            ++previews;
            return false;
        });
        // Tests compare the count with exact values (1 after an export, 0 after a refusal), so
        // each one has to begin at zero.
        previews = 0;
    }
    void cleanup() {
        // The hook is shared by all documents and captures this object, so it is taken out after
        // each test.
        PdfDocument::setPrintHook({});
        f.endTest();
    }

    // A question's answers are radio buttons to assistive tools: one of them is chosen, and
    // pressing one chooses it.
    void answersAreRadioButtons() {
        f.signInAs(QStringLiteral("psicologia"));
        f.openDashboard();
        auto* app = new TestApplicationScreen(TestType::plutchik, QStringLiteral("2021001"),
                                              QStringLiteral("Tavio Runel"));
        f.nav()->open(app);
        f.settle();
        // The answer is an optional: no value means that no such radio button was found. Comparing
        // with an optional holding false therefore fails for a missing button instead of taking it
        // for an unchecked one.
        auto checked = [&](const QString& name) { return radioChecked(app, name); };
        QCOMPARE(checked(QStringLiteral("Sí")), std::optional<bool>(false));
        QCOMPARE(checked(QStringLiteral("No")), std::optional<bool>(false));
        pressAccessibly(app, QStringLiteral("Sí"));
        // A missing button compares unequal to true, so the wait goes on until the button exists
        // and is checked, or time runs out.
        QVERIFY(waitUntil([&] { return checked(QStringLiteral("Sí")) == true; }));
        // Choosing one answer must leave the other unchecked, as in any exclusive group.
        QCOMPARE(checked(QStringLiteral("No")), std::optional<bool>(false));
        QVERIFY(button(app, QStringLiteral("Siguiente"))->isEnabled());
        // Pressing the chosen answer again keeps it chosen.
        pressAccessibly(app, QStringLiteral("Sí"));
        f.settle();
        QCOMPARE(checked(QStringLiteral("Sí")), std::optional<bool>(true));
    }

    // The psychologist answers the whole suicide-risk scale through the screens.
    void answeringAWholeInstrument() {
        f.signInAs(QStringLiteral("psicologia"));
        f.openDashboard();
        // The selection page is opened over the dashboard, which fixes the page order checked at
        // the end: dashboard, selection, then whatever the selection opens.
        auto* selection = new TestSelectionScreen(QStringLiteral("2021001"),
                                                  QStringLiteral("Tavio Runel"), f.db.get());
        f.nav()->open(selection);
        QVERIFY(screentest::textContaining(selection, QStringLiteral("Matrícula: 2021001")).size() >
                0);
        button(selection, QStringLiteral("Escala de Riesgo Suicida de Plutchik"))->click();
        // The cast gives null when another kind of page is on top, so the next check fails cleanly
        // if the click opened nothing.
        auto* app = qobject_cast<TestApplicationScreen*>(f.top());
        QVERIFY(app);
        // The first question has nothing before it, so the back button is hidden; the forward
        // button is shown but stays disabled until an answer is chosen.
        QVERIFY(!button(app, QStringLiteral("Anterior"))->isVisible());
        QVERIFY(!button(app, QStringLiteral("Siguiente"))->isEnabled());
        QCOMPARE(screentest::textContaining(app, QStringLiteral("Pregunta ")),
                 QStringLiteral("Pregunta 1 de 15"));
        // Progress counts the question being shown, not the answers given: question 1 of 15 is
        // 6.67 %, rounded to 7 %.
        QVERIFY(screentest::texts(app).contains(QStringLiteral("7%")));
        // rs12 and rs15 "Sí", the others "No"; rs1 first "Sí" then changed to "No".
        for (int i = 0; i < 15; ++i) {
            // The first question is pressed twice with different answers. Its score is checked as
            // 0 below, which holds only if the second press replaced the first.
            if (i == 0)
                button(app, QStringLiteral("Sí"))->click();
            // The index is zero-based, so 11 and 14 are rs12 and rs15.
            button(app, (i == 11 || i == 14) ? QStringLiteral("Sí") : QStringLiteral("No"))
                ->click();
            f.settle();
            // On the last question the same step is labelled as finishing the test, so the
            // expected label depends on the index.
            const QString next =
                i == 14 ? QStringLiteral("Finalizar Test") : QStringLiteral("Siguiente");
            // The button is looked up anew for each question, by the label expected there. A
            // missing button and a disabled one both fail, and the message names the label.
            QAbstractButton* main = button(app, next);
            QVERIFY2(main && main->isEnabled(), qPrintable(next));
            // At the second question, already answered, the test steps back to the first. It must
            // show the changed answer "No" and allow going forward at once, because an answered
            // question needs no new press.
            if (i == 1) { // back and forth keeps the answer
                button(app, QStringLiteral("Anterior"))->click();
                f.settle();
                QVERIFY(button(app, QStringLiteral("No"))->isChecked());
                QVERIFY(button(app, QStringLiteral("Siguiente"))->isEnabled());
                button(app, QStringLiteral("Siguiente"))->click();
                f.settle();
                // After the trip back and forth the button is looked up again, so the click below
                // goes to the one shown now.
                main = button(app, next);
            }
            main->click();
            f.settle();
        }
        // Finishing the last question leads to the results page through the event loop, so the
        // test waits for the kind of page on top to change.
        QVERIFY(waitUntil([&] { return qobject_cast<TestResultsScreen*>(f.top()) != nullptr; }));
        auto* results = qobject_cast<TestResultsScreen*>(f.top());
        // The results page took the application page's place.
        QCOMPARE(f.nav()->depth(), 3);
        // The three pages are dashboard, selection and results. Had the application page stayed
        // underneath, the depth would be 4; the selection must still be the same object at index
        // 1.
        QCOMPARE(f.nav()->pages().at(1), selection);
        const TestResult& r = results->result();
        // Of the two answers "Sí", rs15 gives 3 points and rs12 the other 2, so the total is 3 + 2
        // = 5.
        QCOMPARE(r.puntuacionTotal, 5);
        QVERIFY(r.alertaCritica);
        QCOMPARE(r.responses.size(), 15);
        QCOMPARE(r.responses.first().score, 0);
        // No psychologist was passed to the selection page, so the name in the result has to come
        // from the signed-in user.
        QCOMPARE(r.psicologo, qs(demoUser(QStringLiteral("psicologia")).nombreCompleto));
        QVERIFY(screentest::texts(results).contains(QStringLiteral("ALERTA CRÍTICA")));
        QVERIFY(screentest::texts(results).contains(QStringLiteral("5 pts")));

        // The save offer comes 2 seconds later; "Guardar PDF" writes the report.
        f.clock.advance(2s);
        // The offer depends on the fixture's clock, so moving it by two seconds brings the dialog
        // without a real delay.
        QDialog* offer = f.waitDialog(QStringLiteral("Guardar Resultados"));
        QVERIFY(offer);
        QVERIFY(Fixture::lines(offer).join('\n').contains(
            QStringLiteral("Datos del paciente (Tavio Runel)")));
        // Recording starts before the click, so that a message shown quickly is not missed.
        auto shown = f.recordSnacks();
        button(offer, QStringLiteral("Guardar PDF"))->click();
        // Both conditions are needed: the count shows that the hook was reached, and the flag
        // shows that the page has finished its work. The file is looked for only after that.
        QVERIFY(waitUntil([&] { return previews == 1 && !results->isGeneratingPdf(); }));
        QVERIFY(shown->contains(QStringLiteral("✓ PDF guardado exitosamente")));
        // Reports are kept in one folder per matrícula, under the application's support folder,
        // which the fixture places inside its own directory.
        const QStringList files =
            filesUnder(f.dir->filePath(QStringLiteral("support/tests_psicologicos/2021001")));
        QCOMPARE(files.size(), 1);
        // The name is built from the instrument's name with underscores for spaces, the matrícula,
        // and the date and time as digits: 20260310_090000 is 10 March 2026, 09:00:00.
        QVERIFY(files.first().endsWith(QStringLiteral(
            "Test_Escala_de_Riesgo_Suicida_de_Plutchik_2021001_20260310_090000.pdf")));
        QCOMPARE(results->reportPath(), files.first());

        // "Aplicar Otro Test" comes back to the selection.
        button(results, QStringLiteral("Aplicar Otro Test"))->click();
        f.settle();
        // The page that comes back is the very selection opened at the start, not a new one, so
        // the same patient can take another test.
        QCOMPARE(f.top(), selection);
    }

    // Wherever the results page is scrolled (its top, its middle, its end), no text shows under
    // the floating buttons, at both window sizes; snack bars stand above the buttons.
    void theEndOfTheResultsClearsTheFloatingButtons_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280 x 800") << QSize(1280, 800);
        QTest::newRow("360 x 740") << QSize(360, 740);
    }
    void theEndOfTheResultsClearsTheFloatingButtons() {
        QFETCH(QSize, size);
        f.signInAs(QStringLiteral("psicologia"));
        f.openDashboard();
        // The resize comes before the page is opened, so the page is laid out for that size from
        // the beginning.
        f.window->resize(size);
        auto test = PsychologicalTest::create(TestType::plutchik);
        // Every question answered with its first option: the critical recommendations show.
        const TestResult r = test->calculateResult(
            QStringLiteral("2021001"), QStringLiteral("Tavio Runel"), QStringLiteral("Dra."),
            modeltest::answers(*test, QString(15, QLatin1Char('0'))));
        auto* results = new TestResultsScreen(r, test);
        f.nav()->open(results);
        f.settle();
        QAbstractButton* save = button(results, QStringLiteral("Guardar en Expediente"));
        QAbstractButton* another = button(results, QStringLiteral("Aplicar Otro Test"));
        QVERIFY(save && another);
        // The page may hold several scroll areas. The one wanted is visible and has content taller
        // than itself; if more than one matches, the last is taken.
        QScrollArea* scroll = nullptr;
        for (QScrollArea* a : results->findChildren<QScrollArea*>())
            if (a->isVisibleTo(results) && a->widget() && a->widget()->height() > a->height())
                scroll = a;
        QVERIFY(scroll);
        // The scroll range is set when the layout has run, so the check is repeated until there is
        // something to scroll.
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        QScrollBar* bar = scroll->verticalScrollBar();
        // Viewport, labels and buttons are all mapped to the coordinates of the results page.
        // Their rectangles can be compared only in one common system.
        const QRect viewport(scroll->viewport()->mapTo(results, QPoint()),
                             scroll->viewport()->size());
        // The three positions are worked out once, before the first scroll: with a maximum of 600
        // they are 0, 300 and 600.
        for (const int at : {0, bar->maximum() / 2, bar->maximum()}) {
            bar->setValue(at);
            f.settle();
            // The lowest visible text edge proves that the loop looked at something. If every
            // label were skipped, no overlap could be found and the test would pass without
            // checking anything.
            int lowest = 0;
            for (QLabel* l : scroll->widget()->findChildren<QLabel*>()) {
                if (!l->isVisibleTo(results) || l->text().isEmpty())
                    continue;
                // Only the part of a label inside the viewport counts. A label scrolled half out
                // of view keeps its full size, and its hidden part may lie behind a button without
                // any text showing there.
                const QRect shown =
                    QRect(l->mapTo(results, QPoint()), l->size()).intersected(viewport);
                if (shown.isEmpty())
                    continue;
                lowest = std::max(lowest, shown.bottom());
                for (QAbstractButton* b : {save, another})
                    QVERIFY2(!shown.intersects(QRect(b->mapTo(results, QPoint()), b->size())),
                             qPrintable(QStringLiteral("at %1: %2 under %3")
                                            .arg(at)
                                            .arg(l->text().left(40), b->accessibleName())));
            }
            QVERIFY(lowest > 0);
        }
        showSnack(results, QStringLiteral("Guardado"));
        // The geometry of the snack bar's host is relative to its parent, so the top of the button
        // is mapped to that same parent before the two heights are compared. Smaller y values are
        // higher on the screen.
        QVERIFY(f.window->snackHost()->geometry().bottom() <
                save->mapTo(f.window->snackHost()->parentWidget(), QPoint()).y());
    }

    // A score box shows its score or is not drawn: only the Hamilton scale has its band chart;
    // the others show their total in the first card and no empty box.
    void aScoreBoxOnlyWhereItShowsTheScore_data() {
        // The instrument travels through the table as an int and is cast back to the enum in the
        // test.
        QTest::addColumn<int>("type");
        QTest::newRow("Hamilton") << int(TestType::hamilton);
        QTest::newRow("Beck") << int(TestType::bai);
        // The enum value narcisismo creates the DASS-21: the report tests get depression, anxiety
        // and stress subscales from the same value.
        QTest::newRow("DASS-21") << int(TestType::narcisismo);
        QTest::newRow("Plutchik") << int(TestType::plutchik);
        QTest::newRow("Maslach") << int(TestType::mbi);
    }
    void aScoreBoxOnlyWhereItShowsTheScore() {
        QFETCH(int, type);
        auto test = PsychologicalTest::create(TestType(type));
        // The string has one digit per question, and each digit picks an option counted from 0, so
        // every question gets its second option. Its length follows the instrument, as the number
        // of questions differs.
        const TestResult r = test->calculateResult(
            QStringLiteral("2021001"), QStringLiteral("Tavio Runel"), QStringLiteral("Dra."),
            modeltest::answers(*test, QString(test->questions().size(), QLatin1Char('1'))));
        auto* results = new TestResultsScreen(r, test);
        f.nav()->open(results);
        f.settle();
        // Only visible texts are read, so a box that exists but is hidden counts as not drawn.
        const QStringList texts = screentest::visibleTexts(results);
        const bool hamilton = TestType(type) == TestType::hamilton;
        // The comparison works both ways: the chart's title must be there for Hamilton and must be
        // absent for the other four.
        QCOMPARE(texts.contains(QStringLiteral("Puntuación del Test")), hamilton);
        QVERIFY(texts.contains(QString::number(r.puntuacionTotal) + QStringLiteral(" pts")));
    }

    // The Hamilton result shows its band chart, drawn by the module that brings Qt Charts
    // (loaded when the first chart is shown).
    void theHamiltonResultShowsItsBandChart() {
        const Opened opened = openHamiltonResult();
        TestResultsScreen* results = opened.screen;
        QGraphicsView* chart = nullptr;
        // The chart is found by its accessible name, so this also checks that assistive tools are
        // told what the graphic shows.
        for (auto* view : results->findChildren<QGraphicsView*>())
            if (view->accessibleName() ==
                QStringLiteral("Gráfica de bandas de la escala de Hamilton"))
                chart = view;
        QVERIFY(chart);
        // The view may exist before its chart is ready, so its height, class and contents are read
        // only once it is visible.
        QVERIFY(waitUntil([&] { return chart->isVisible(); }));
        QCOMPARE(chart->height(), 200);
        // The class is checked by its name as text, so the test needs no Qt Charts header.
        QVERIFY(chart->inherits("QChartView"));
        QVERIFY(chart->scene()->items().size() >= 6);
    }

    // Filing the result with the backend unreachable shows the error; the result stays and
    // files once the backend answers again.
    void filingWhileTheBackendIsDown() {
        f.signInAs(QStringLiteral("psicologia"));
        const Opened opened = openHamiltonResult();
        const TestResult& r = opened.result;
        const auto& test = opened.test;
        TestResultsScreen* results = opened.screen;
        QVERIFY(results->findChild<QWidget*>() != nullptr);
        auto shown = f.recordSnacks();
        // From here requests go to a local address that is meant to be unreachable, so saving
        // fails on the connection itself and not on a reply.
        f.useBackend(QStringLiteral("http://127.0.0.1:9"));
        button(results, QStringLiteral("Guardar en Expediente"))->click();
        // This wait is given the fixture's clock, so the time that the save measures on it can
        // pass while the test waits.
        QVERIFY(screentest::driveClock(f.clock, [&] { return !results->isSaving(); }));
        // What failed, why, and that the PDF can still be made; no type of error.
        QVERIFY(waitUntil([&] {
            return shown->contains(QStringLiteral(
                "No se pudo guardar el resultado en el expediente. El resultado sigue en "
                "pantalla: puedes generar el PDF con «Generar PDF» y volver a intentarlo más "
                "tarde. (Detalle: No se pudo conectar con el servidor)"));
        }));
        QVERIFY(!shown->join(QLatin1Char('|')).contains(QStringLiteral("Exception")));
        // Nothing reached the test backend during the failed attempt, so the single request
        // counted later must come from the second press.
        QVERIFY(f.backend.requests("POST", "/notas").empty());

        // Back to the test backend. The page is the same one, which shows that the failure left it
        // able to save.
        f.useBackend(qs(f.backend.baseUrl()));
        button(results, QStringLiteral("Guardar en Expediente"))->click();
        QVERIFY(screentest::driveClock(f.clock, [&] { return !results->isSaving(); }));
        // The bar waits until the error bar has had its time.
        QVERIFY(screentest::driveClock(f.clock, [&] {
            return shown->contains(QStringLiteral("Test guardado en el expediente exitosamente"));
        }));
        const auto sent = f.backend.requests("POST", "/notas");
        // One request, not two: the failed attempt was not queued and sent later beside the new
        // one.
        QCOMPARE(sent.size(), std::size_t(1));
        const auto body = Json::parse(QByteArray::fromStdString(sent.front().body));
        QVERIFY(body);
        QCOMPARE(qs((*body)["departamento"]), QStringLiteral("Departamento psicopedagógico"));
        QCOMPARE(qs((*body)["matricula"]), QStringLiteral("2021001"));
        QCOMPARE(qs((*body)["tratante"]), QStringLiteral("Dra. Lía Ortega"));
        // The note carries the same text that noteBody gives for this result; the wording itself
        // is checked in the tests of the result texts.
        QCOMPARE(qs((*body)["cuerpo"]), TestResultTexts::noteBody(r, *test));
        QVERIFY(!body->contains("id"));
    }

    // The matrícula becomes a folder name, so one holding path steps must be refused before
    // anything is written. The user gets the reason, and the print hook is not reached.
    void unsafeMatriculaIsRefusedWithNoFile() {
        f.openDashboard();
        auto test = PsychologicalTest::create(TestType::bai);
        const TestResult r = test->calculateResult(QStringLiteral("../../evil"),
                                                   QStringLiteral("X"), QStringLiteral("Y"), {});
        auto* results = new TestResultsScreen(r, test);
        f.nav()->open(results);
        auto shown = f.recordSnacks();
        button(results, QStringLiteral("Generar PDF"))->click();
        QVERIFY(waitUntil([&] { return !shown->isEmpty(); }));
        QCOMPARE(shown->first(), QStringLiteral("Error al generar PDF: la matrícula «../../evil» "
                                                "no puede usarse como nombre de carpeta"));
        QVERIFY(!results->isGeneratingPdf());
        QCOMPARE(previews, 0);
        // The search covers the whole fixture directory, not just the support folder. Two steps up
        // from support/tests_psicologicos would lead to an evil folder directly inside that
        // directory, where a narrower search would miss a file.
        QVERIFY(filesUnder(f.dir->path()).filter(QStringLiteral(".pdf")).isEmpty());
        // The offer does not come after the page has been left.
        results->finish();
        // The clock has stood still since the page was opened, so the two-second offer was still
        // pending when the page was left. Three seconds go past its time.
        f.clock.advance(3s);
        f.settle();
        QVERIFY(!f.openDialog(QStringLiteral("Guardar Resultados")));
    }

    // Leaving a test with answers given asks first, by the back arrow, the home action and
    // closing the window: "Seguir editando" keeps every answer and the question shown,
    // "Descartar" leaves. A test with no answer leaves at once.
    void leavingATestWithAnswersAsks_data() { leaveWays(); }
    void leavingATestWithAnswersAsks() {
        QFETCH(QString, how);
        f.signInAs(QStringLiteral("psicologia"));
        f.openDashboard();
        // Opens the instrument from the selection page on top, or from a new one if another page
        // is there. After the back arrow the old selection is on top again; after the home action
        // the dashboard is.
        auto start = [&] {
            auto* selection = qobject_cast<TestSelectionScreen*>(f.top());
            if (!selection) {
                selection = new TestSelectionScreen(QStringLiteral("2021001"),
                                                    QStringLiteral("Tavio Runel"), f.db.get());
                f.nav()->open(selection);
            }
            button(selection, QStringLiteral("Escala de Riesgo Suicida de Plutchik"))->click();
            return qobject_cast<TestApplicationScreen*>(f.top());
        };
        // The untouched test is left first, with no question expected. The window row skips this
        // part, because the steps below still need the window open.
        if (how != QLatin1String("window")) {
            TestApplicationScreen* untouched = start();
            QVERIFY(untouched);
            // A QPointer turns null when its page is destroyed, so it can still be compared after
            // the page has gone.
            const QPointer<Page> gone(untouched);
            leaveBy(how);
            f.settle();
            QVERIFY(!f.openDialog());
            QVERIFY(left(how, gone));
        }
        TestApplicationScreen* app = start();
        QVERIFY(app);
        const QPointer<Page> guard(app);
        // Two answers are given, "Sí" to the first question and "No" to the second, and the second
        // stays on screen. Different answers let the checks below tell the two questions apart.
        button(app, QStringLiteral("Sí"))->click();
        button(app, QStringLiteral("Siguiente"))->click();
        f.settle();
        button(app, QStringLiteral("No"))->click();
        f.settle();
        QCOMPARE(app->answered(), 2);

        leaveBy(how);
        QDialog* question = f.waitDialog(QStringLiteral("¿Descartar las respuestas del test?"));
        QVERIFY(question);
        button(question, QStringLiteral("Seguir editando"))->click();
        // The next steps need the dialog to be gone, so the test waits until no dialog is open.
        QVERIFY(waitUntil([&] { return !f.openDialog(); }));
        f.settle();
        QCOMPARE(f.top(), app);
        // This matters for the window row: staying must also have stopped the window from closing.
        QVERIFY(f.window->isVisible());
        QCOMPARE(app->answered(), 2);
        // The index is zero-based, so 1 is the second question, the one shown when leaving was
        // tried.
        QCOMPARE(app->currentQuestionIndex(), 1);
        QVERIFY(button(app, QStringLiteral("No"))->isChecked());
        button(app, QStringLiteral("Anterior"))->click();
        f.settle();
        QVERIFY(button(app, QStringLiteral("Sí"))->isChecked());

        leaveBy(how);
        // Leaving asks a second time: choosing to stay once does not count as an answer for the
        // next attempt.
        question = f.waitDialog(QStringLiteral("¿Descartar las respuestas del test?"));
        QVERIFY(question);
        button(question, QStringLiteral("Descartar"))->click();
        // The page goes after the dialog has closed, so leaving is waited for and not checked at
        // once.
        QVERIFY(waitUntil([&] { return left(how, guard); }));
    }

    // A result neither filed nor exported asks before it goes ("Aplicar Otro Test" too); once
    // filed, or once its report is written, it leaves at once.
    void leavingAnUnsavedResultAsks_data() {
        // The shared ways are added first, then the one that exists only on the results page.
        leaveWays();
        QTest::newRow("Aplicar Otro Test") << QStringLiteral("another");
    }
    void leavingAnUnsavedResultAsks() {
        QFETCH(QString, how);
        f.signInAs(QStringLiteral("psicologia"));
        const Opened opened = openHamiltonResult();
        TestResultsScreen* results = opened.screen;
        const QPointer<Page> guard(results);
        leaveBy(how);
        QDialog* question = f.waitDialog(QStringLiteral("¿Descartar el resultado del test?"));
        QVERIFY(question);
        button(question, QStringLiteral("Seguir editando"))->click();
        QVERIFY(waitUntil([&] { return !f.openDialog(); }));
        f.settle();
        QCOMPARE(f.top(), results);
        QVERIFY(f.window->isVisible());
        QCOMPARE(results->result().puntuacionTotal, opened.result.puntuacionTotal);

        // From here the rows part: "back" files the result first, "another" exports it first, and
        // "home" and "window" discard it. Each of the first two then leaves without a question.
        if (how == QLatin1String("back")) {
            // Filed: nothing is lost any more.
            button(results, QStringLiteral("Guardar en Expediente"))->click();
            QVERIFY(screentest::driveClock(f.clock, [&] { return results->isFiled(); }));
            leaveBy(how);
            f.settle();
            QVERIFY(!f.openDialog());
            QVERIFY(left(how, guard));
            return;
        }
        if (how == QLatin1String("another")) {
            // Exported: the same.
            button(results, QStringLiteral("Generar PDF"))->click();
            // Both flags are awaited, so that the page is left after the report is written and no
            // export is still running.
            QVERIFY(
                waitUntil([&] { return results->isExported() && !results->isGeneratingPdf(); }));
            leaveBy(how);
            f.settle();
            QVERIFY(!f.openDialog());
            QVERIFY(left(how, guard));
            return;
        }
        leaveBy(how);
        question = f.waitDialog(QStringLiteral("¿Descartar el resultado del test?"));
        QVERIFY(question);
        button(question, QStringLiteral("Descartar"))->click();
        QVERIFY(waitUntil([&] { return left(how, guard); }));
    }

private:
    // The three ways out of a page: its back arrow, the home action, closing the window.
    static void leaveWays() {
        // Adds to the table of the test now being prepared, so it must be called from a _data
        // slot. The strings are the keys that leaveBy and left tell apart.
        QTest::addColumn<QString>("how");
        QTest::newRow("back arrow") << QStringLiteral("back");
        QTest::newRow("Ir al inicio") << QStringLiteral("home");
        QTest::newRow("closing the window") << QStringLiteral("window");
    }
    // Only starts the leaving: a question may hold the page back, so callers look for a dialog or
    // ask left afterwards. Any key other than the three named ones closes the window.
    void leaveBy(const QString& how) {
        if (how == QLatin1String("back"))
            button(f.top(), QStringLiteral("Atrás"))->click();
        else if (how == QLatin1String("another"))
            button(f.top(), QStringLiteral("Aplicar Otro Test"))->click();
        else if (how == QLatin1String("home"))
            f.window->leaveToHome(f.db.get());
        else {
            // The test's application must outlive its window.
            QApplication::setQuitOnLastWindowClosed(false);
            f.window->close();
        }
    }
    // Each way has its own proof of having left: a hidden window, the dashboard alone on the
    // stack, or another page on top with the old one no longer shown. A page already destroyed
    // leaves a null pointer, which differs from the page on top.
    bool left(const QString& how, const QPointer<Page>& page) const {
        if (how == QLatin1String("window"))
            return !f.window->isVisible();
        if (how == QLatin1String("home"))
            return qobject_cast<DashboardScreen*>(f.top()) && f.nav()->depth() == 1;
        return f.top() != page && !stillShown(page);
    }

    // Holds the instrument and the result together with the page made from them, so that a test
    // can compare what the page shows or sends with what it was given. The page is a plain
    // pointer; tests that leave it keep a QPointer as well.
    struct Opened {
        std::shared_ptr<const PsychologicalTest> test;
        TestResult result;
        TestResultsScreen* screen = nullptr;
    };
    // A Hamilton result of the demo student (no answers), opened over the dashboard.
    Opened openHamiltonResult() {
        // The dashboard comes first so that there is a page to return to, and going home ends at
        // depth 1.
        f.openDashboard();
        Opened opened;
        opened.test = PsychologicalTest::create(TestType::hamilton);
        opened.result =
            opened.test->calculateResult(QStringLiteral("2021001"), QStringLiteral("Tavio Runel"),
                                         QStringLiteral("Dra. Lía Ortega"), {});
        opened.screen = new TestResultsScreen(opened.result, opened.test);
        f.nav()->open(opened.screen);
        return opened;
    }

    Fixture f;
    int previews = 0;
};

// The class with Q_OBJECT is declared in this .cpp, so the generated .moc has to be included below
// it. Without that its meta-object code would be missing when linking.
QTEST_MAIN(TestPsychologyScreens)
#include "test_psychology_screens.moc"
