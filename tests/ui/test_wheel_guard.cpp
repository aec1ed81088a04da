// A drop-down or a time field inside a page that scrolls takes the mouse wheel only once it has
// the focus: before that the wheel scrolls the page and the value stays.
#include "ui/wheel_guard.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

namespace {
// One notch of the wheel, turned down over the middle of `w`.
void turnWheelOver(QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &wheel);
}
} // namespace

class TestWheelGuard : public QObject {
    Q_OBJECT
private slots:
    void theWheelScrollsPastUnfocusedControls_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("focused");
        QTest::newRow("drop-down, not focused") << "combo" << false;
        QTest::newRow("drop-down, focused") << "combo" << true;
        QTest::newRow("time field, not focused") << "time" << false;
        QTest::newRow("time field, focused") << "time" << true;
    }
    void theWheelScrollsPastUnfocusedControls() {
        QFETCH(QString, control);
        QFETCH(bool, focused);
        QScrollArea page;
        page.setWidgetResizable(true);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        auto* search = new QLineEdit(content);
        column->addWidget(search);
        QWidget* spacerAbove = new QWidget(content);
        spacerAbove->setFixedHeight(300);
        column->addWidget(spacerAbove);
        auto* combo = new QComboBox(content);
        combo->addItems({QStringLiteral("Primera vez"), QStringLiteral("Subsecuente")});
        auto* time = new QTimeEdit(QTime(9, 0), content);
        QWidget* shown = control == QLatin1String("combo") ? static_cast<QWidget*>(combo) : time;
        takeWheelOnlyWhenFocused(shown);
        column->addWidget(combo);
        column->addWidget(time);
        QWidget* spacerBelow = new QWidget(content);
        spacerBelow->setFixedHeight(2000);
        column->addWidget(spacerBelow);
        page.setWidget(content);
        page.resize(300, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(shown->focusPolicy(), Qt::StrongFocus);
        // The focus is in another field, or in the control.
        QWidget* withFocus = focused ? shown : search;
        withFocus->setFocus();
        QTRY_VERIFY(withFocus->hasFocus());
        const int scrolled = page.verticalScrollBar()->value();
        turnWheelOver(shown);
        QCoreApplication::processEvents();
        const bool changed = combo->currentIndex() != 0 || time->time() != QTime(9, 0);
        QCOMPARE(changed, focused);
        QCOMPARE(page.verticalScrollBar()->value() > scrolled, !focused);
        // The wheel gave no focus either.
        QCOMPARE(shown->hasFocus(), focused);
    }
};

QTEST_MAIN(TestWheelGuard)
#include "test_wheel_guard.moc"
