/*
 * Checks shared widget helpers by building each widget and reading its Qt properties back, so no
 * pixels are compared. Widgets hang from a parent on the stack, which deletes them when the slot
 * returns. The scroll test also shows its window, because its sizes depend on a finished layout.
 */
#include "ui/brand.h"
#include "ui/velmor_widgets.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

// The small helpers every screen builds with: one text label, one divider, one scroll area.
class TestSmallWidgets : public QObject {
    Q_OBJECT
private slots:
    void textLabelIsPlainStyledAndNamed() {
        QWidget parent;
        // The markup in the name is deliberate: under QLabel's default automatic format it would
        // be taken as rich text, so the tags must survive literally.
        QLabel* label = textLabel(QStringLiteral("<b>Núñez</b>"), 18, 700,
                                  Brand::color(Brand::darkText), &parent, 0.5);
        QCOMPARE(label->parentWidget(), &parent);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), QStringLiteral("<b>Núñez</b>"));
        QCOMPARE(label->accessibleName(), QStringLiteral("<b>Núñez</b>"));
        QVERIFY(label->wordWrap());
        QCOMPARE(label->font().pixelSize(), 18);
        QCOMPARE(label->font().weight(), QFont::Bold);
        QCOMPARE(label->font().letterSpacing(), 0.5);
    }

    void dividerIsAOnePixelRule() {
        QWidget parent;
        QFrame* line = divider(&parent);
        QCOMPARE(line->frameShape(), QFrame::HLine);
        QCOMPARE(line->frameShadow(), QFrame::Plain);
        QCOMPARE(line->styleSheet(), QStringLiteral("color: #E0E0E0;"));
        // A colour passed as second argument replaces the default grey checked above.
        QCOMPARE(divider(&parent, Brand::color(Brand::outlineVariant))->styleSheet(),
                 QStringLiteral("color: #C4C7C5;"));
    }

    void scrollAreaScrollsOnlyDownAndFitsItsContent() {
        QWidget parent;
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        // Forty rows of 14-pixel text need well over the 150 pixels of height set below, so the
        // vertical bar must get a range.
        for (int i = 0; i < 40; ++i)
            column->addWidget(textLabel(QStringLiteral("fila %1").arg(i), 14, 400, Qt::black));
        QScrollArea* scroll = scrollArea(&parent, content);
        QCOMPARE(scroll->widget(), content);
        QVERIFY(scroll->widgetResizable());
        QCOMPARE(scroll->frameShape(), QFrame::NoFrame);
        QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        scroll->resize(200, 150);
        // Layouts of hidden widgets are not settled; without showing and waiting, the width and
        // scroll range could be stale.
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QCOMPARE(content->width(), scroll->viewport()->width());
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        // Content is optional: without it the area holds no widget.
        QVERIFY(!scrollArea(&parent)->widget());
    }

    void numbersAndColoursAsText_data() {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("css");
        QTest::newRow("opaque") << Brand::color(Material::green500)
                                << QStringLiteral("rgba(76, 175, 80, 1.000)");
        // An alpha of 222/255 is 0.8706, hence 0.871; exactly 0.87 would print 0.870.
        QTest::newRow("87 % black")
            << Brand::color(Brand::darkText) << QStringLiteral("rgba(0, 0, 0, 0.871)");
        // Alpha must not be rounded to 8 bits: 26/255 would print 0.102.
        QTest::newRow("10 % red") << Brand::withAlpha(Brand::loginRed, 0.1)
                                  << QStringLiteral("rgba(200, 16, 46, 0.100)");
    }
    void numbersAndColoursAsText() {
        QFETCH(QColor, color);
        QFETCH(QString, css);
        QCOMPARE(cssColor(color), css);
        // Digits carry no thousands separators.
        QCOMPARE(numberText(1234567), QStringLiteral("1234567"));
        QCOMPARE(numberText(-3), QStringLiteral("-3"));
    }
};

QTEST_MAIN(TestSmallWidgets)
#include "test_small_widgets.moc"
