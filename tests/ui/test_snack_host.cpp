/*
 * Puts a real main window on screen, raises snack bars through the free functions the screens
 * call, and reads back from the window's host which bar is up, where it lies, how it looks and
 * when it goes. Bar lifetimes run on a fake clock installed before the window is built, so a bar
 * ages only when a test calls advance(); layout and focus still run on real events and are awaited
 * with the QTRY macros. Several tables carry the call to make as a std::function, so one test body
 * covers several entry points. Positions are compared in the coordinates of the host's parent
 * widget, so anything inside the page is mapped there first.
 */
#include "platform/clock.h"
#include "ui/app_theme.h"
#include "ui/brand.h"
#include "ui/feedback.h"
#include "ui/main_window.h"
#include "ui/navigator.h"
#include "ui/page.h"
#include "ui/snack_host.h"
#include "ui/spinner.h"

#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>
#include <functional>

using namespace std::chrono_literals;

namespace {
using Show = std::function<void(QWidget*, const QString&)>;
using PageChange = std::function<void(Navigator*)>;
} // namespace
// The test tables store these function types in typed columns, which needs them known to Qt's
// meta-type system. The macro specialises a Qt template, so it has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Show)
Q_DECLARE_METATYPE(PageChange)

class TestSnackHost : public QObject {
    Q_OBJECT
private:
    // Built anew by init() and deleted by cleanup() for every test function and every data row, so
    // no bar or elapsed time carries over from one row to the next.
    FakeClock* clock = nullptr;
    MainWindow* window = nullptr;
    Page* page = nullptr;
    // Asked of the window on each call and not stored, so it is valid only between init() and
    // cleanup().
    SnackHost* host() const { return window->snackHost(); }

private slots:
    // The clock goes in before the window is made, so that whatever the window takes from Clock
    // while it is built is already the fake one. The window must also be exposed before a test
    // starts: the tests check isVisible(), real geometry and keyboard focus, none of which can be
    // relied on in a window that is not up yet.
    void init() {
        clock = new FakeClock;
        Clock::setInstance(clock);
        window = new MainWindow(nullptr);
        page = new Page;
        window->setRootPage(page);
        window->resize(800, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    // The reverse of init(). The window goes first, while the clock its bars were timed by still
    // exists; then the global instance is reset, so that it does not point at the clock deleted
    // last.
    void cleanup() {
        delete window;
        Clock::setInstance(nullptr);
        delete clock;
    }

    // A bar never covers the field being typed in: above it, or below it when there is no
    // room above; and it moves when the user goes on to a field it would cover.
    void aBarKeepsOffTheFocusedField_data() {
        // With the page 600 px high, a field at 540 ends at 579, and a bar resting 12 px from the
        // foot ends at 587, so the two would overlap. A field at 20 is far from the bar, which
        // then has no reason to move.
        QTest::addColumn<int>("fieldTop"); // from the page's top; the page is 600 px high
        QTest::addColumn<bool>("barAbove");
        QTest::newRow("near the foot: the bar above it") << 540 << true;
        QTest::newRow("at the top: the bar where it was") << 20 << false;
    }
    void aBarKeepsOffTheFocusedField() {
        QFETCH(int, fieldTop);
        QFETCH(bool, barAbove);
        auto* field = new QLineEdit(page);
        field->setGeometry(20, fieldTop, 300, 40);
        field->show();
        field->setFocus();
        // Focus arrives through the event loop, and the bar takes its place from the focused
        // field, so the field must have the focus before the bar is shown.
        QTRY_VERIFY(field->hasFocus());
        showOk(page, QStringLiteral("Clave válida - Autorización concedida"));
        QVERIFY(host()->isVisible());
        // The field's geometry is relative to the page and the bar's to the host's parent. Both
        // must be in the same coordinates before they are compared.
        const QRect onField(field->mapTo(host()->parentWidget(), QPoint()), field->size());
        QVERIFY(!host()->geometry().intersects(onField));
        if (barAbove)
            QVERIFY(host()->geometry().bottom() < onField.top());
        else
            QCOMPARE(host()->geometry().bottom(), host()->parentWidget()->height() - 12 - 1);
        // Going on to a field under the bar moves the bar off it.
        auto* lower = new QLineEdit(page);
        // Placed from where the bar is now, 4 px below its top edge, so this field starts out
        // covered wherever the first half of the test left the bar. Only a bar that reacts to the
        // change of focus can pass the check below.
        lower->setGeometry(20, host()->geometry().top() + 4, 300, 30);
        lower->show();
        lower->setFocus();
        QTRY_VERIFY(lower->hasFocus());
        QVERIFY(!host()->geometry().intersects(
            QRect(lower->mapTo(host()->parentWidget(), QPoint()), lower->size())));
    }

    // The field typed in last stays clear after the focus left it (the key's check button
    // takes no focus; a field is disabled while its key is checked).
    void aBarKeepsOffTheFieldTypedInLast_data() {
        // Two ways for the field to lose the focus: another widget takes it, or the field itself
        // is disabled. In both the bar is shown only afterwards, so the host has to remember the
        // field and cannot just ask which widget has the focus.
        QTest::addColumn<bool>("disableField");
        QTest::newRow("focus went on to a button") << false;
        QTest::newRow("field disabled while checking") << true;
    }
    void aBarKeepsOffTheFieldTypedInLast() {
        QFETCH(bool, disableField);
        auto* field = new QLineEdit(page);
        field->setGeometry(20, 540, 300, 40);
        auto* button = new QPushButton(QStringLiteral("Validar"), page);
        button->setGeometry(20, 20, 100, 30);
        field->show();
        button->show();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        if (disableField)
            field->setEnabled(false);
        else
            button->setFocus();
        // Wait until the focus is really gone; otherwise the bar could be placed from a field that
        // still has it, and the test would repeat the one above.
        QTRY_VERIFY(!field->hasFocus());
        // Changes nothing in the button row. In the other it ends the simulated check, so both
        // rows show their bar over an enabled field.
        field->setEnabled(true);
        showOk(page, QStringLiteral("Clave válida - Autorización concedida"));
        const QRect onField(field->mapTo(host()->parentWidget(), QPoint()), field->size());
        QVERIFY(host()->geometry().bottom() < onField.top());
    }

    // One tick: a text that opens with its own sign shows no icon beside it.
    void aSignedTextShowsNoSecondIcon_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("iconShown");
        QTest::newRow("check mark") << QStringLiteral("✅ No hay notas pendientes de sincronizar")
                                    << false;
        QTest::newRow("cross") << QStringLiteral("❌ Error: No se pudo sincronizar ninguna nota")
                               << false;
        // The sign here is two code points, the warning sign and a variation selector after it, so
        // the row covers a sign longer than the single character of the two rows above.
        QTest::newRow("warning with variation selector")
            << QStringLiteral("⚠️ Espera un momento antes de guardar otra nota") << false;
        QTest::newRow("plain text") << QStringLiteral("Nota guardada") << true;
    }
    void aSignedTextShowsNoSecondIcon() {
        QFETCH(QString, text);
        QFETCH(bool, iconShown);
        SnackBar bar;
        bar.text = text;
        // Every row asks for an icon, so its absence in the signed rows can come only from the
        // text.
        bar.icon = Mdi::checkCircle;
        showSnackBar(page, bar);
        QCoreApplication::processEvents();
        // Icons are counted as visible labels holding a pixmap. A hidden label that still has the
        // pixmap of an earlier bar does not count.
        int icons = 0;
        for (QLabel* label : host()->findChildren<QLabel*>())
            if (label->isVisible() && !label->pixmap().isNull())
                ++icons;
        QCOMPARE(icons, iconShown ? 1 : 0);
        QCOMPARE(host()->currentText(), text);
    }

    void eachBarStaysItsDuration_data() {
        // The column holds the call itself, so the defaults of each function are what is measured:
        // showOk and showErr give 2 s, showSnack gives 4 s unless told otherwise, whatever its
        // tone.
        QTest::addColumn<Show>("show");
        QTest::addColumn<int>("durationMs");
        QTest::newRow("showOk") << Show([](QWidget* c, const QString& t) { showOk(c, t); }) << 2000;
        QTest::newRow("showErr") << Show([](QWidget* c, const QString& t) { showErr(c, t); })
                                 << 2000;
        QTest::newRow("plain default")
            << Show([](QWidget* c, const QString& t) { showSnack(c, t); }) << 4000;
        QTest::newRow("plain success")
            << Show([](QWidget* c, const QString& t) { showSnack(c, t, SnackTone::Success); })
            << 4000;
        QTest::newRow("plain custom 1 s")
            << Show([](QWidget* c, const QString& t) { showSnack(c, t, SnackTone::Warning, 1s); })
            << 1000;
        // The overload that takes a colour in place of a tone; it must honour its duration in the
        // same way.
        QTest::newRow("plain own colour 2 s") << Show([](QWidget* c, const QString& t) {
            showSnack(c, t, QColor::fromRgba(0xFF146C2E), 2s);
        }) << 2000;
    }
    void eachBarStaysItsDuration() {
        QFETCH(Show, show);
        QFETCH(int, durationMs);
        show(page, QStringLiteral("Guardado"));
        QVERIFY(host()->isShowing());
        QVERIFY(host()->isVisible());
        QCOMPARE(host()->currentText(), QStringLiteral("Guardado"));
        // Both sides of the limit are checked. For 2000 ms the bar is still up at 1999 and gone at
        // 2000, so a timer off by one millisecond either way fails.
        clock->advance(std::chrono::milliseconds(durationMs - 1));
        QVERIFY(host()->isShowing());
        clock->advance(1ms);
        QVERIFY(!host()->isShowing());
        QVERIFY(!host()->isVisible());
    }

    // A bar is news: a later one replaces it at once, with its own full duration, and no bar
    // is kept back to come up later.
    void aNewBarReplacesTheOneShowing() {
        // The list is shared with the slot, so the connection never refers to a local of this
        // function, even if the signal came after it returned.
        auto shown = std::make_shared<QStringList>();
        connect(host(), &SnackHost::barShown, this, [shown](const QString& t) { *shown << t; });
        showOk(page, QStringLiteral("uno"));
        clock->advance(1500ms);
        // At 1500 ms "dos" comes up with 4 s of its own, and "tres" replaces it in the same
        // instant with 2 s, due at 3500.
        showSnack(page, QStringLiteral("dos"), SnackTone::Error);
        QCOMPARE(host()->currentText(), QStringLiteral("dos"));
        showErr(page, QStringLiteral("tres"));
        QCOMPARE(host()->currentText(), QStringLiteral("tres"));
        // Brings the clock to 3499 ms, past the 2000 at which "uno" would have ended. If the timer
        // of a replaced bar were left running, it would take "tres" down here.
        clock->advance(1999ms);
        QCOMPARE(host()->currentText(), QStringLiteral("tres"));
        clock->advance(1ms);
        QVERIFY(!host()->isShowing());
        // Nothing was waiting.
        clock->advance(10s);
        // By now the clock is also past 5500 ms, where "dos" would have ended: it neither came
        // back nor was announced again, as the list below shows.
        QVERIFY(!host()->isShowing());
        QCOMPARE(*shown, (QStringList{QStringLiteral("uno"), QStringLiteral("dos"),
                                      QStringLiteral("tres")}));
    }

    // A page's message does not show over the next page; the next page's own does.
    void aPageChangeTakesTheBarDown_data() {
        QTest::addColumn<PageChange>("change");
        QTest::newRow("push") << PageChange([](Navigator* n) { n->open(new Page); });
        QTest::newRow("replace") << PageChange([](Navigator* n) { n->replace(new Page); });
        QTest::newRow("clear and push")
            << PageChange([](Navigator* n) { n->clearAndPush(new Page); });
        // Here the bar that is up at the change belongs to the page being popped, not to the root
        // page, so going back has to take it down as well as going forward.
        QTest::newRow("pop") << PageChange([](Navigator* n) {
            n->open(new Page);
            showSnack(n->currentPage(), QStringLiteral("Sesión iniciada"));
            n->pop();
        });
    }
    void aPageChangeTakesTheBarDown() {
        QFETCH(PageChange, change);
        showSnack(page, QStringLiteral("Sesión iniciada"), SnackTone::Success);
        change(window->navigator());
        // Pages released with deleteLater() are destroyed now and not at some later turn of the
        // event loop, so the checks below also cover the state after the old page is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!host()->isShowing());
        QVERIFY(!host()->isVisible());
        // The current page is asked for again because, except after a pop, it is no longer `page`.
        showOk(window->navigator()->currentPage(), QStringLiteral("siguiente"));
        QCOMPARE(host()->currentText(), QStringLiteral("siguiente"));
    }

    // Bars stand above the bar a page keeps at its foot, and follow it when it changes.
    void barsStandAboveThePagesFloor_data() {
        QTest::addColumn<Show>("show");
        QTest::newRow("floating") << Show([](QWidget* c, const QString& t) { showOk(c, t); });
        QTest::newRow("plain") << Show([](QWidget* c, const QString& t) { showSnack(c, t); });
    }
    void barsStandAboveThePagesFloor() {
        QFETCH(Show, show);
        // The stretch takes all spare height and the margins are zero, so the actions widget sits
        // exactly on the foot of the page.
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->addStretch(1);
        auto* actions = new QWidget(page);
        actions->setFixedHeight(72);
        column->addWidget(actions);
        page->setSnackBarFloor(actions);
        QWidget* area = host()->parentWidget();
        // The layout is applied by a posted event. Showing the bar before the actions widget has
        // reached the foot would measure it against a position that is about to change.
        QTRY_COMPARE(actions->mapTo(area, QPoint()).y() + 72, area->height());
        show(page, QStringLiteral("Carnet guardado"));
        // Read afresh on each call, since the widget moves when its height changes.
        auto floorTop = [&] { return actions->mapTo(area, QPoint()).y(); };
        QVERIFY(host()->geometry().bottom() < floorTop());
        // One range serves both kinds. A plain bar touches the floor and ends at floorTop - 1; a
        // floating one leaves 12 px more and ends at floorTop - 13. With the floor's top at 528
        // that is 527 and 515.
        QVERIFY(host()->geometry().bottom() >= floorTop() - 13);
        actions->setFixedHeight(120);
        QTRY_VERIFY(host()->geometry().bottom() < floorTop());
        QVERIFY(host()->geometry().bottom() >= floorTop() - 13);
        // Without it the bar goes back to the window's edge.
        actions->hide();
        // A floor that is hidden no longer counts, though it is still registered with the page. In
        // an area 600 px high the bar must end at 587 or lower, which is below where the hidden
        // widget began.
        QTRY_VERIFY(host()->geometry().bottom() >= area->height() - 13);
    }

    // A bar of two lines with a long path fits a phone-sized window: nothing runs past its
    // sides and every line has the height its wrapped text needs.
    void aTwoLineBarFitsANarrowWindow_data() {
        QTest::addColumn<bool>("floating");
        QTest::newRow("plain") << false;
        QTest::newRow("floating") << true;
    }
    void aTwoLineBarFitsANarrowWindow() {
        QFETCH(bool, floating);
        // The application's fonts: the bar is measured as it is drawn.
        AppTheme::applyLight(*qApp);
        // The style sheet and palette belong to the whole application. The guard resets them even
        // when a failed check returns early, so that later tests are not measured with this theme.
        auto plainAgain = qScopeGuard([] {
            qApp->setStyleSheet(QString());
            qApp->setPalette(QPalette());
        });
        window->resize(360, 740);
        // The bar's width and line wrapping follow from the window's, so the new size must have
        // taken effect before a bar is shown.
        QTRY_COMPARE(window->width(), 360);
        // A short bar first: the next one is measured anew, not as the bar before it.
        showSnack(page, QStringLiteral("Guardado"));
        QCoreApplication::processEvents();
        SnackBar bar;
        bar.text = QStringLiteral("✓ Odontograma guardado en PDF: odontogramas/2021001/");
        bar.detail = QStringLiteral("/home/usuario/.local/share/Velmor/ZINTRA BRENCA/"
                                    "odontogramas/2021001/odontograma_2021001_20260310_0900.pdf");
        bar.floating = floating;
        bar.icon = Mdi::checkCircle;
        bar.actionText = QStringLiteral("Abrir");
        showSnackBar(page, bar);
        QCoreApplication::processEvents();
        QVERIFY(host()->parentWidget()->rect().contains(host()->geometry()));
        for (QLabel* label : host()->findChildren<QLabel*>()) {
            // Labels without text, such as the icon's, have no lines to measure, and hidden ones
            // take no part in this bar.
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            const QRect inBar(label->mapTo(host(), QPoint()), label->size());
            QVERIFY2(host()->rect().contains(inBar), qPrintable(label->text()));
            // A wrapped label needs more height the narrower it is. One left at the height of a
            // single line would cut off the rest of its text.
            QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                     qPrintable(label->text()));
            // No line is wider than the label: the text wraps instead of running off.
            const QFontMetrics fm(label->font());
            // The height of 10000 only keeps the rectangle from limiting the text. Word wrap does
            // not split a run without a break point, so a piece of the path too long for the label
            // comes back wider than the label and fails the check.
            const QRect needed = fm.boundingRect(QRect(0, 0, label->width(), 10000),
                                                 Qt::TextWordWrap, label->text());
            QVERIFY2(needed.width() <= label->width(), qPrintable(label->text()));
        }
    }

    void coloursOfEachKind_data() {
        QTest::addColumn<Show>("show");
        QTest::addColumn<QColor>("background");
        // An invalid QColor() in a colour column means that the bar carries no colour of its own
        // for that part. The tones of showSnack set only a background, and the neutral bar sets
        // neither.
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<bool>("floating");
        QTest::addColumn<bool>("hasIcon");
        // Black at an alpha of 222 out of 255, so a little of the background shows through. The
        // comparison includes the alpha, and opaque black would fail.
        const QColor nearBlack(0, 0, 0, 222);
        QTest::newRow("ok: gold, near-black")
            << Show([](QWidget* c, const QString& t) { showOk(c, t); })
            << QColor::fromRgba(0xFFF2B705) << nearBlack << true << true;
        QTest::newRow("err: red, white")
            << Show([](QWidget* c, const QString& t) { showErr(c, t); })
            << QColor::fromRgba(0xFFB00020) << QColor(Qt::white) << true << true;
        QTest::newRow("success green")
            << Show([](QWidget* c, const QString& t) { showSnack(c, t, SnackTone::Success); })
            << QColor::fromRgba(0xFF4CAF50) << QColor() << false << false;
        QTest::newRow("warning orange")
            << Show([](QWidget* c, const QString& t) { showSnack(c, t, SnackTone::Warning); })
            << QColor::fromRgba(0xFFFF9800) << QColor() << false << false;
        QTest::newRow("error red")
            << Show([](QWidget* c, const QString& t) { showSnack(c, t, SnackTone::Error); })
            << QColor::fromRgba(0xFFF44336) << QColor() << false << false;
        QTest::newRow("neutral default")
            << Show([](QWidget* c, const QString& t) { showSnack(c, t); }) << QColor() << QColor()
            << false << false;
    }
    void coloursOfEachKind() {
        QFETCH(Show, show);
        QFETCH(QColor, background);
        QFETCH(QColor, foreground);
        QFETCH(bool, floating);
        QFETCH(bool, hasIcon);
        show(page, QStringLiteral("mensaje"));
        const auto& r = host()->current();
        // current() may hold no bar, so this has to come before the members are read.
        QVERIFY(r);
        QCOMPARE(r->background, background);
        QCOMPARE(r->foreground, foreground);
        QCOMPARE(r->floating, floating);
        QCOMPARE(r->icon != 0, hasIcon);
        // Floating bars keep 12 px from the edges; plain bars lie on the bottom edge.
        const QRect area = host()->parentWidget()->rect();
        const int margin = floating ? 12 : 0;
        // QRect's right() and bottom() are the last pixels inside it. In an area of 800 by 600 a
        // floating bar spans 12 to 787 and ends at 587; a plain one spans 0 to 799 and ends at
        // 599.
        QCOMPARE(host()->geometry().left(), margin);
        QCOMPARE(host()->geometry().right(), area.right() - margin);
        QCOMPARE(host()->geometry().bottom(), area.bottom() - margin);
    }

    // Messages can carry a server's words, and a QLabel left to detect the format by itself would
    // take these tags for markup. Only labels set to plain text are collected, so a label in
    // another format leaves the list empty and fails the comparison. The accessible name has to
    // keep the tags as they were written.
    void barTextIsPlain() {
        showErr(page, QStringLiteral("<b>Error</b> del servidor"));
        auto* label = host()->findChild<QLabel*>();
        QStringList texts;
        for (auto* l : host()->findChildren<QLabel*>())
            if (l->textFormat() == Qt::PlainText && !l->text().isEmpty())
                texts << l->accessibleName();
        QCOMPARE(texts, QStringList{QStringLiteral("<b>Error</b> del servidor")});
        QVERIFY(label);
    }

    // The order matters to a callback that shows a bar of its own: if the old bar were taken down
    // after the callback, the new one would go with it. The text read inside the callback records
    // the order, as it is empty only when the bar has already gone.
    void anActionHidesTheBarThenRunsItsCallback() {
        int runs = 0;
        QString textWhenRun;
        SnackBar bar;
        bar.text = QStringLiteral("❌ Error al guardar nota");
        bar.detail = QStringLiteral("disco lleno");
        bar.actionText = QStringLiteral("Detalles");
        bar.foreground = Qt::white;
        bar.onAction = [&] {
            ++runs;
            textWhenRun = host()->currentText();
        };
        showSnackBar(page, bar);
        auto* action = host()->findChild<QPushButton*>();
        QVERIFY(action && action->isVisible());
        // The accessible name is the action's text as given, which is what assistive technology
        // reads out.
        QCOMPARE(action->accessibleName(), QStringLiteral("Detalles"));
        QTest::mouseClick(action, Qt::LeftButton);
        QCOMPARE(runs, 1);
        // The callback ran after the bar went.
        QVERIFY(textWhenRun.isEmpty());
        QVERIFY(!host()->isShowing());
        // The button is still read after the bar has gone, so the host must hide it and not delete
        // it during its own click.
        QVERIFY(!action->isVisible());
    }

    // Each optional part is checked twice: present when asked for, and gone from the next bar,
    // because the host reuses its widgets.
    void aSecondLineAndALeadingSpinner() {
        SnackBar bar;
        bar.text = QStringLiteral("✓ PDF guardado exitosamente");
        bar.detail = QStringLiteral("Ubicación: tests_psicologicos/2021001/");
        bar.detailColor = QColor(255, 255, 255, 178);
        bar.spinner = true;
        bar.bold = true;
        showSnackBar(page, bar);
        QStringList texts;
        for (auto* l : host()->findChildren<QLabel*>())
            if (l->isVisible() && !l->text().isEmpty()) {
                QCOMPARE(l->textFormat(), Qt::PlainText);
                texts << l->accessibleName();
            }
        // The order counts too: the main text's label must come before the detail's among the
        // host's children.
        QCOMPARE(texts, (QStringList{bar.text, bar.detail}));
        auto* spinner = host()->findChild<Spinner*>();
        QVERIFY(spinner && spinner->isVisible());
        // The button is there even for a bar without an action, only hidden; the pointer is used
        // here without a null check.
        QVERIFY(!host()->findChild<QPushButton*>()->isVisible());
        QCOMPARE(host()->accessibleDescription(), bar.detail);

        // The next plain bar shows none of it.
        clock->advance(4000ms);
        showSnack(page, QStringLiteral("simple"));
        // The same spinner object as before, so the host has to keep it alive between bars and
        // only hide it.
        QVERIFY(!spinner->isVisible());
        texts.clear();
        for (auto* l : host()->findChildren<QLabel*>())
            if (l->isVisible() && !l->text().isEmpty())
                texts << l->accessibleName();
        QCOMPARE(texts, QStringList{QStringLiteral("simple")});
    }

    // Two hours on the fake clock stand for no time limit at all. The second bar then shows that
    // clearing leaves nothing behind: it comes up at once and ends after its own 3 s.
    void aBarUntilDismissedStaysUntilCleared() {
        SnackBar bar;
        bar.text = QStringLiteral("🔄 Sincronizando 3 notas...");
        bar.duration = SnackHost::untilDismissed;
        showSnackBar(page, bar);
        clock->advance(std::chrono::hours(2));
        QCOMPARE(host()->currentText(), bar.text);
        clearSnackBars(page);
        QVERIFY(!host()->isShowing());
        QVERIFY(!host()->isVisible());
        showSnack(page, QStringLiteral("✅ 3 notas sincronizadas correctamente"), SnackTone::Success,
                  3s);
        QCOMPARE(host()->currentText(), QStringLiteral("✅ 3 notas sincronizadas correctamente"));
        clock->advance(3s);
        QVERIFY(!host()->isShowing());
        clearSnackBars(page); // nothing up: harmless
        clearSnackBars(nullptr);
    }

    // The clear cases set the two answers, and the mid green is the one near the limit between
    // them: a small shift of the threshold would turn its text from white to near-black.
    void onColorPicksWhiteOnDarkAndNearBlackOnLight_data() {
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("expected");
        const QColor nearBlack(0, 0, 0, 222);
        QTest::newRow("gold") << QColor::fromRgba(0xFFF2B705) << nearBlack;
        QTest::newRow("error red") << QColor::fromRgba(0xFFB00020) << QColor(Qt::white);
        QTest::newRow("navy") << QColor::fromRgba(0xFF0E2A66) << QColor(Qt::white);
        QTest::newRow("white") << QColor(Qt::white) << nearBlack;
        QTest::newRow("black") << QColor(Qt::black) << QColor(Qt::white);
        QTest::newRow("green 4CAF50 (just dark)")
            << QColor::fromRgba(0xFF4CAF50) << QColor(Qt::white);
    }
    void onColorPicksWhiteOnDarkAndNearBlackOnLight() {
        QFETCH(QColor, background);
        QFETCH(QColor, expected);
        QCOMPARE(onColor(background), expected);
    }

    // The window here is a bare QWidget and is never shown. The host is created for the top-level
    // window and not for the widget passed in, and asking through either gives the same object, so
    // one window does not collect several hosts. As a child of the window it is deleted with it.
    void aWindowWithoutMainWindowGetsItsOwnHost() {
        QWidget standalone;
        auto* child = new QWidget(&standalone);
        showOk(child, QStringLiteral("suelto"));
        auto* own = SnackHost::of(child);
        QVERIFY(own);
        QCOMPARE(own->parentWidget(), &standalone);
        QCOMPARE(own->currentText(), QStringLiteral("suelto"));
        QCOMPARE(SnackHost::of(&standalone), own);
        showOk(nullptr, QStringLiteral("nadie")); // no window: ignored
    }
};

// Widgets need a full QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestSnackHost)
#include "test_snack_host.moc"
