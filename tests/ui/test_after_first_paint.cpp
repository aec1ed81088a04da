/*
 * Checks when AfterFirstPaint::run() calls the work handed to it: after a paint, after a fallback
 * delay if no paint comes, or at once when the widget is destroyed. Each test counts the calls and
 * then pushes time and events further to show that the count stays at one. Time comes from a fake
 * clock installed around each test, so the delays pass through advance() without real waiting.
 */
#include "platform/clock.h"
#include "support/run_task.h"
#include "ui/after_first_paint.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

using namespace std::chrono_literals;
using testsupport::waitUntil;

// Work deferred until a page is on the screen: it runs after the first paint pass, once.
class TestAfterFirstPaint : public QObject {
    Q_OBJECT
    FakeClock clock;

private slots:
    void init() { Clock::setInstance(&clock); }
    void cleanup() { Clock::setInstance(nullptr); }

    void runsOnceThePaintPassIsOver() {
        QWidget window;
        window.resize(200, 100);
        auto* column = new QVBoxLayout(&window);
        auto* page = new QWidget(&window);
        auto* inside = new QLabel(QStringLiteral("Hola"), page);
        column->addWidget(page);
        QStringList order;
        // Watches the label, inside the page: the page's paint pass paints it.
        struct Watch : QObject {
            QStringList* order;
            // Returning false lets the paint event go on to the label, so watching does not alter
            // what is drawn.
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint)
                    order->append(QStringLiteral("paint"));
                return false;
            }
        } watch;
        watch.order = &order;
        inside->installEventFilter(&watch);
        int runs = 0;
        AfterFirstPaint::run(page, [&] {
            ++runs;
            order.append(QStringLiteral("then"));
        });
        QCoreApplication::processEvents();
        QCOMPARE(runs, 0); // nothing painted yet: the window is not shown
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(waitUntil([&] { return runs == 1; }));
        QVERIFY(order.indexOf(QStringLiteral("paint")) >= 0);
        // Compares the first position of each entry, so repeated paints do not matter as long as
        // one came before the work.
        QVERIFY(order.indexOf(QStringLiteral("paint")) < order.indexOf(QStringLiteral("then")));
        // Later paints and the fallback run nothing more.
        inside->repaint();
        clock.advance(5s);
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);
    }

    void aWidgetThatNeverPaintsGetsItRunAfterTheFallback() {
        QWidget hidden;
        int runs = 0;
        AfterFirstPaint::run(&hidden, [&] { ++runs; }, 1000ms);
        // One millisecond short of the 1000 given above, so the work must still be waiting; the
        // single millisecond added below reaches the limit and pins the boundary.
        clock.advance(999ms);
        QCoreApplication::processEvents();
        QCOMPARE(runs, 0);
        clock.advance(1ms);
        QVERIFY(waitUntil([&] { return runs == 1; }));
        clock.advance(5s);
        QCOMPARE(runs, 1);
    }

    void aWidgetDestroyedFirstGetsItRunAtOnce() {
        auto* widget = new QWidget;
        int runs = 0;
        AfterFirstPaint::run(widget, [&] { ++runs; });
        delete widget;
        // No events are processed between the delete and this check, so the work has to run during
        // the destruction itself.
        QCOMPARE(runs, 1);
        clock.advance(5s);
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);
    }
};

QTEST_MAIN(TestAfterFirstPaint)
#include "test_after_first_paint.moc"
