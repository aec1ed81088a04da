// A dialog shades what lies behind it: the window, and a dialog under it, while it is open.
#include "ui/dialog_shade.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/page.h"

#include <QDialog>
#include <QPointer>
#include <QtTest>

class TestDialogShade : public QObject {
    Q_OBJECT
    MainWindow* window = nullptr;

    QDialog* openDialog(QWidget* parent) {
        auto* dialog = new QDialog(parent);
        dialog->setWindowTitle(QStringLiteral("Diálogo"));
        dialog->resize(200, 100);
        dialog->open();
        return dialog;
    }

private slots:
    void init() {
        window = new MainWindow(nullptr);
        window->setRootPage(new Page);
        window->resize(800, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    void cleanup() { delete window; }

    void aDialogShadesTheWindowAndTheDialogUnderIt() {
        QVERIFY(!DialogShade::isShaded(window));
        QPointer<QDialog> first = openDialog(window);
        QTRY_VERIFY(first->isVisible());
        QVERIFY(DialogShade::isShaded(window));
        QVERIFY(!DialogShade::isShaded(first));
        // The shade lies over the whole window, above what it holds.
        QWidget* shade = window->findChild<QWidget*>(QStringLiteral("dialogShade"));
        QVERIFY(shade && shade->isVisible());
        QCOMPARE(shade->geometry(), window->rect());
        const auto topChild = [this] {
            return window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).last();
        };
        QCOMPARE(topChild(), shade);
        // Something the window shows meanwhile (a bar, a page) goes under it at the next
        // resize.
        auto* late = new QWidget(window);
        late->show();
        window->resize(700, 500);
        QTRY_COMPARE(shade->geometry(), window->rect());
        QCOMPARE(topChild(), shade);

        // A confirmation over the first dialog, even one opened from the page: both behind it
        // are shaded, it is not.
        QPointer<QDialog> second = openDialog(window->centralWidget());
        QTRY_VERIFY(second->isVisible());
        QVERIFY(DialogShade::isShaded(window));
        QVERIFY(DialogShade::isShaded(first));
        QVERIFY(!DialogShade::isShaded(second));

        second->reject();
        QTRY_VERIFY(!DialogShade::isShaded(first));
        QVERIFY(DialogShade::isShaded(window));
        first->reject();
        QTRY_VERIFY(!DialogShade::isShaded(window));
        delete second;
        delete first;
    }

    // A dialog that is not modal (nothing of the application's own) shades nothing.
    void aModelessWindowShadesNothing() {
        auto* tool = new QDialog(window);
        tool->show();
        QTRY_VERIFY(tool->isVisible());
        QVERIFY(!DialogShade::isShaded(window));
        delete tool;
    }
};

QTEST_MAIN(TestDialogShade)
#include "test_dialog_shade.moc"
