// The app bar: the back button's Spanish name, a title that elides instead of widening the
// window (its whole text in its tooltip and accessible name), and the icon buttons packed
// tighter in a narrow window and given back when wide.
#include "ui/app_bar.h"
#include "ui/elided_label.h"
#include "ui/main_window.h"
#include "ui/navigator.h"
#include "ui/page.h"
#include "ui/velmor_widgets.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {
class BarPage : public Page {
public:
    explicit BarPage(const QString& title) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        bar = new AppBar(this);
        bar->setTitle(title);
        for (int i = 0; i < 4; ++i)
            bar->addActionWidget(
                iconButton(Mdi::sync, QStringLiteral("Acción %1").arg(i), Qt::white, 24, bar));
        layout->addWidget(bar);
        layout->addStretch(1);
    }
    AppBar* bar;
};

void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}
} // namespace

class TestAppBar : public QObject {
    Q_OBJECT
private slots:
    void backButtonIsSpanish() {
        MainWindow window(nullptr);
        window.setRootPage(new BarPage(QStringLiteral("Inicio")));
        auto* second = new BarPage(QStringLiteral("Segunda"));
        window.navigator()->open(second);
        window.show();
        settle();
        QToolButton* back = second->bar->backButton();
        QVERIFY(back->isVisible());
        QCOMPARE(back->toolTip(), QStringLiteral("Atrás"));
        QCOMPARE(back->accessibleName(), QStringLiteral("Atrás"));
    }

    void narrowWindowElidesTheTitleAndPacksTheButtons() {
        const QString title =
            QStringLiteral("Un título de página muy largo que no cabe en una ventana estrecha");
        MainWindow window(nullptr);
        auto* page = new BarPage(title);
        window.setRootPage(page);
        window.resize(1000, 600);
        window.show();
        settle();
        auto* label = page->bar->findChild<ElidedLabel*>();
        QVERIFY(label);
        QVERIFY(!label->isElided());
        QVERIFY(label->toolTip().isEmpty());
        QToolButton* action = qobject_cast<QToolButton*>(page->bar->actionWidgets().first());
        const QSize wide = action->size();

        window.resize(320, 600);
        settle();
        QCOMPARE(window.width(), 320);
        QVERIFY(label->isElided());
        QCOMPARE(label->text(), title);
        QCOMPARE(label->accessibleName(), title);
        // Cut on screen, the whole title is still there to read, under the pointer.
        QCOMPARE(label->toolTip(), title);
        QVERIFY(action->width() < wide.width());
        for (QWidget* w : page->bar->actionWidgets())
            QVERIFY(w->geometry().right() < page->bar->width());

        window.resize(1000, 600);
        settle();
        QCOMPARE(action->size(), wide);
        QVERIFY(!label->isElided());
        QVERIFY(label->toolTip().isEmpty());
    }
};

QTEST_MAIN(TestAppBar)
#include "test_app_bar.moc"
