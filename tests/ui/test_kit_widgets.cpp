/*
 * Builds the kit's widgets, dialogs, icons and theme on small windows and checks what a user would
 * meet: where clicks land, which pixels are painted, which sizes and accessible names result.
 * Painting tests compare a widget with a reference drawn another way, or with itself in a simpler
 * shape. Dialog tests start a task, find its dialog by title, answer it, and then run the task to
 * its end. The light theme is put on the whole application, so the tests that apply it drop the
 * style sheet again for those that follow.
 */
#include "support/paint_log.h"
#include "support/run_task.h"
#include "ui/app_bar.h"
#include "ui/app_theme.h"
#include "ui/brand.h"
#include "ui/busy_overlay.h"
#include "ui/dialogs.h"
#include "ui/floating_label.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/mobile_adaptive.h"
#include "ui/progress_dialog.h"
#include "ui/raster_bands.h"
#include "ui/responsive.h"
#include "ui/velmor_widgets.h"
#include "ui/widgets/brand_sidebar.h"
#include "ui/widgets/section_card.h"

#include <QApplication>
#include <QComboBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QStyleFactory>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QtTest>
#include <memory>

using testsupport::runTask;
using testsupport::waitUntil;

namespace {
// Clicks at the centre of `target` through the window, so the click lands on whatever widget
// is on top at that point (QTest::mouseClick on a widget would bypass that).
void clickThroughWindow(QWidget* target) {
    QWidget* top = target->window();
    // The centre is turned into window coordinates, since the event goes to the window. The window
    // must have been shown before, as windowHandle is null until the native window exists.
    const QPoint pos = target->mapTo(top, target->rect().center());
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, pos);
}

// Looks through the top-level widgets because the caller has only a task, not the dialog it
// opened. Returns null if no visible dialog bears exactly this title before the wait runs out.
QDialog* openDialogTitled(const QString& title) {
    QDialog* found = nullptr;
    waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w);
                d && d->isVisible() && d->windowTitle() == title)
                found = d;
        return found != nullptr;
    });
    return found;
}

using testsupport::PaintLog;

// Finds a button by its exact accessible name, accents included, rather than by its text. The
// first match wins, and null means there is none.
QPushButton* buttonNamed(QWidget* parent, const QString& name) {
    for (auto* b : parent->findChildren<QPushButton*>())
        if (b->accessibleName() == name)
            return b;
    return nullptr;
}
} // namespace

class TestKitWidgets : public QObject {
    Q_OBJECT
private slots:
    void busyOverlayBlocksClicksOnlyWhileBusy() {
        QWidget window;
        window.resize(400, 300);
        auto* layout = new QVBoxLayout(&window);
        auto* content = new QWidget(&window);
        layout->addWidget(content);
        auto* inner = new QVBoxLayout(content);
        auto* button = new QPushButton(QStringLiteral("Guardar"), content);
        inner->addWidget(button);
        // The overlay is a child of the content but is not added to its layout, so it can lie over
        // the whole content instead of taking a place beside the button.
        auto* overlay = new BusyOverlay(content);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy clicks(button, &QPushButton::clicked);

        // Not busy: invisible, the click reaches the button.
        QVERIFY(!overlay->isVisible());
        clickThroughWindow(button);
        QCOMPARE(clicks.count(), 1);

        overlay->setBusy(true);
        // Being visible is not enough: the overlay must also fill the content, or clicks near an
        // edge would still reach what lies there.
        QVERIFY(overlay->isVisible());
        QCOMPARE(overlay->geometry(), content->rect());
        clickThroughWindow(button);
        // Still the one click from before: the second landed on the overlay.
        QCOMPARE(clicks.count(), 1);

        // A widget added under the layer while busy is covered too.
        auto* late = new QPushButton(QStringLiteral("Tarde"), content);
        inner->addWidget(late);
        late->show();
        // A child made after the overlay starts out above it. These events let the layout give the
        // new button its place and the overlay come out on top again, before the click is aimed.
        QCoreApplication::processEvents();
        QSignalSpy lateClicks(late, &QPushButton::clicked);
        clickThroughWindow(late);
        QCOMPARE(lateClicks.count(), 0);

        overlay->setBusy(false);
        clickThroughWindow(button);
        // Two clicks in all: the one before the busy time and this one. The click made while busy
        // was swallowed, not kept for later.
        QCOMPARE(clicks.count(), 2);
    }

    void plainLabelShowsMarkupLiterally() {
        QLabel* label = plainLabel(QStringLiteral("<b>Tavio</b> & Runel"));
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), QStringLiteral("<b>Tavio</b> & Runel"));
        QCOMPARE(label->accessibleName(), QStringLiteral("<b>Tavio</b> & Runel"));
        QVERIFY(label->wordWrap());
        // Rendered literally: as wide as the literal text, not as the bold word alone.
        QLabel rich(QStringLiteral("<b>Tavio</b> & Runel"));
        rich.setTextFormat(Qt::RichText);
        // Wrapping is turned off because a wrapped label's size hint is based on a guessed width.
        // On one line the literal text is wider by its seven characters of tags.
        label->setWordWrap(false);
        QVERIFY(label->sizeHint().width() > rich.sizeHint().width());
        // setLabelText changes the text and the accessible name together, so a screen reader does
        // not go on reading the old text.
        setLabelText(label, QStringLiteral("<i>otro</i>"));
        QCOMPARE(label->text(), QStringLiteral("<i>otro</i>"));
        QCOMPARE(label->accessibleName(), QStringLiteral("<i>otro</i>"));
        delete label;
    }

    // A plain label keeps its measures (process-wide) and still measures as a QLabel set up
    // the same way, however its text, font, margins or interaction change.
    void plainLabelMeasuresAsAQLabel_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("as made") << QString();
        QTest::newRow("text set directly") << QStringLiteral("text");
        QTest::newRow("font") << QStringLiteral("font");
        QTest::newRow("margins") << QStringLiteral("margins");
        QTest::newRow("selectable") << QStringLiteral("selectable");
        QTest::newRow("no wrap") << QStringLiteral("nowrap");
    }
    void plainLabelMeasuresAsAQLabel() {
        QFETCH(QString, change);
        const QString first = QStringLiteral("Consulta: Subsecuente, paciente estable");
        QWidget box;
        QLabel* ours = plainLabel(first, &box);
        // The reference is a bare QLabel in the same parent, with the same format, wrapping and
        // text, so both start from the same inherited font and style.
        auto* plain = new QLabel(&box);
        plain->setTextFormat(Qt::PlainText);
        plain->setWordWrap(true);
        plain->setText(first);
        // Measured once before the change, so what was kept must not answer after it.
        for (int w : {80, 200, 1000})
            QCOMPARE(ours->heightForWidth(w), plain->heightForWidth(w));
        // Each row makes one change, to both labels alike; the row with an empty string makes
        // none. The text row calls setText directly, so the kept measures must notice a change
        // that did not pass through setLabelText.
        for (QLabel* l : {ours, plain}) {
            if (change == QStringLiteral("text"))
                l->setText(first + QStringLiteral(" y sin cambios en el tratamiento indicado"));
            if (change == QStringLiteral("font")) {
                QFont f = l->font();
                f.setPixelSize(22);
                l->setFont(f);
            }
            if (change == QStringLiteral("margins"))
                l->setContentsMargins(16, 6, 16, 12);
            if (change == QStringLiteral("selectable"))
                l->setTextInteractionFlags(Qt::TextSelectableByMouse);
            if (change == QStringLiteral("nowrap"))
                l->setWordWrap(false);
        }
        QCOMPARE(ours->sizeHint(), plain->sizeHint());
        QCOMPARE(ours->minimumSizeHint(), plain->minimumSizeHint());
        for (int w : {80, 200, 1000})
            QCOMPARE(ours->heightForWidth(w), plain->heightForWidth(w));
        // Another label with the same text answers the same.
        QLabel* again = plainLabel(ours->text(), &box);
        // Copies every property that a row may have changed, so the new label ends up in the same
        // state whichever row runs. If measures were shared between labels that differ in one of
        // these, a wrong height would show here.
        again->setFont(ours->font());
        again->setContentsMargins(ours->contentsMargins());
        again->setTextInteractionFlags(ours->textInteractionFlags());
        again->setWordWrap(ours->wordWrap());
        QCOMPARE(again->heightForWidth(200), plain->heightForWidth(200));
    }

    void controlsCarryTheirAccessibleNames() {
        // These three are made without a parent, so the test deletes them itself.
        QToolButton* icon = iconButton(Mdi::sync, QStringLiteral("Sincronizar ahora"), Qt::green);
        QCOMPARE(icon->accessibleName(), QStringLiteral("Sincronizar ahora"));
        QCOMPARE(icon->toolTip(), QStringLiteral("Sincronizar ahora"));
        QPushButton* push = pushButton(QStringLiteral("Guardar carnet"), ButtonKind::Filled);
        QCOMPARE(push->accessibleName(), QStringLiteral("Guardar carnet"));
        QCOMPARE(push->property("variant").toString(), QStringLiteral("filled"));
        auto* field = textField(QStringLiteral("Matrícula"));
        QCOMPARE(field->accessibleName(), QStringLiteral("Matrícula"));
        delete icon;
        delete push;
        delete field;
    }

    // The kit's fields keep their label on screen once they hold a value: the placeholder
    // while empty (with the hint after it), then the floating label, the hint alone left in
    // the placeholder.
    void fieldsKeepTheirLabelWhenFilled_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("line") << QStringLiteral("line");
        QTest::newRow("area") << QStringLiteral("area");
    }
    void fieldsKeepTheirLabelWhenFilled() {
        QFETCH(QString, kind);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        QWidget* field = nullptr;
        // The line edit and the text area have no common interface for setting text or reading the
        // placeholder. These two functions hide the difference, so the checks below are written
        // once.
        std::function<void(const QString&)> type;
        std::function<QString()> placeholder;
        if (kind == QStringLiteral("line")) {
            QLineEdit* line = textField(QStringLiteral("Peso (kg)"), &window, QStringLiteral("Ej: 70"));
            field = line;
            type = [line](const QString& t) { line->setText(t); };
            placeholder = [line] { return line->placeholderText(); };
        } else {
            QPlainTextEdit* area = textArea(QStringLiteral("Observaciones"), &window,
                                            QStringLiteral("Opcional"));
            field = area;
            type = [area](const QString& t) { area->setPlainText(t); };
            placeholder = [area] { return area->placeholderText(); };
        }
        column->addWidget(field);
        auto* other = new QPushButton(QStringLiteral("Otro"), &window);
        column->addWidget(other);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Moves the focus off the field, so that whether the label floats is decided by the value
        // and not by the cursor being in it.
        other->setFocus();
        FloatingLabel* label = FloatingLabel::of(field);
        QVERIFY(label);
        QCOMPARE(label->buddy(), field);
        QVERIFY(!label->isFloating());
        // For the line row this is "Peso (kg) — Ej: 70" while the field is empty. Once "70" is
        // typed, the label shows "Peso (kg)" and the placeholder keeps "Ej: 70".
        QCOMPARE(placeholder(), field->accessibleName() + QStringLiteral(" — ") + label->hint());
        type(QStringLiteral("70"));
        QVERIFY(label->isFloating());
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), field->accessibleName());
        QCOMPARE(placeholder(), label->hint());
        // Emptying the field takes the label back, so the state follows the value in both
        // directions.
        type(QString());
        QVERIFY(!label->isFloating());
    }

    // A "required" line empties and hides once its field holds something; blank input does
    // not count.
    void anErrorLineClearsWhenItsFieldIsFilled() {
        QWidget window;
        QLineEdit* field = textField(QStringLiteral("Nombre"), &window);
        QLabel* error = plainLabel(QStringLiteral("Requerido"), &window);
        clearErrorWhenFilled(field, error);
        auto* combo = new QComboBox(&window);
        combo->addItems({QStringLiteral("A"), QStringLiteral("B")});
        // Adding items to an empty combo box selects the first one. Index -1 undoes that, so the
        // field starts with no choice made.
        combo->setCurrentIndex(-1);
        QLabel* comboError = plainLabel(QStringLiteral("Seleccione una opción"), &window);
        clearErrorWhenFilled(combo, comboError);
        // The window has to be shown first: isVisible is false for any child of a hidden window,
        // and the checks for hidden lines would pass without meaning anything.
        window.show();
        field->setText(QStringLiteral("   "));
        QVERIFY(error->isVisible());
        field->setText(QStringLiteral("Ana"));
        QVERIFY(!error->isVisible());
        QVERIFY(error->text().isEmpty());
        // Filling the name leaves the other line alone; each error is tied to its own field.
        QVERIFY(comboError->isVisible());
        combo->setCurrentIndex(1);
        QVERIFY(!comboError->isVisible());
    }

    // Children built out of order are read in the order the layout shows them; a widget
    // outside the layout (an overlay) stays above them.
    void readInLayoutOrderFollowsTheLayout() {
        QWidget parent;
        auto* column = new QVBoxLayout(&parent);
        auto* inner = new QHBoxLayout;
        auto* third = new QLabel(QStringLiteral("c"), &parent);
        auto* first = new QLabel(QStringLiteral("a"), &parent);
        auto* overlay = new QLabel(QStringLiteral("o"), &parent);
        auto* second = new QLabel(QStringLiteral("b"), &parent);
        column->addWidget(first);
        column->addLayout(inner);
        // The row was put in the column before it had any content, between the first and third
        // labels. Its position there decides the reading order, not the moment this label joins
        // it.
        inner->addWidget(second);
        column->addWidget(third);
        readInLayoutOrder(&parent);
        QList<QWidget*> order;
        // The children of a widget come in stacking order, from bottom to top. The layout is among
        // them too, so the cast skips whatever is not a widget.
        for (QObject* child : parent.children())
            if (auto* w = qobject_cast<QWidget*>(child))
                order << w;
        QCOMPARE(order, (QList<QWidget*>{first, second, third, overlay}));
    }

    void appBarButtonsLightenUnderTheMouse() {
        AppTheme::applyLight(*qApp);
        QWidget window;
        window.resize(300, 100);
        auto* bar = new AppBar(&window);
        bar->setGeometry(0, 0, 300, 64);
        QToolButton* button = iconButton(Mdi::home, QStringLiteral("Ir al inicio"), Qt::white, 24);
        bar->addActionWidget(button);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A point 3 px from the left edge at half height shows the button's ground rather than the
        // icon in its middle, so the comparison is about the hover shade.
        const QPoint corner(3, button->height() / 2);
        const QColor before = button->grab().toImage().pixelColor(corner);
        QTest::mouseMove(window.windowHandle(), button->mapTo(&window, button->rect().center()));
        // Hovering arrives as an event some time after the move, so grabbing the button at once
        // could still catch the old look.
        QVERIFY(waitUntil([&] { return button->underMouse(); }));
        const QColor hovered = button->grab().toImage().pixelColor(corner);
        QVERIFY2(hovered.lightness() > before.lightness(),
                 qPrintable(before.name() + QStringLiteral(" ") + hovered.name()));
        qApp->setStyleSheet(QString());
    }

    // The theme paints a tall scroll bar in bands of rows, each with only the parts that reach
    // into it: pixel for pixel what Fusion paints when every band gets every part, wherever
    // the handle stands and whichever part is pressed.
    void theScrollBarPaintsEveryPartItReaches_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("pressed");
        // Twelve rows: three heights by four positions, with the handle at both ends (0 and 1000),
        // close to the top and in the middle. The last row adds a pressed handle at the middle
        // position.
        for (int height : {300, 701, 1200})
            for (int value : {0, 37, 500, 1000})
                QTest::addRow("%d px, at %d", height, value) << height << value << false;
        QTest::newRow("handle pressed") << 701 << 500 << true;
    }
    void theScrollBarPaintsEveryPartItReaches() {
        QFETCH(int, height);
        QFETCH(int, value);
        QFETCH(bool, pressed);
        AppTheme::applyLight(*qApp);
        // Fusion in every band, every part, as the bar itself would ask for it.
        class AllPartsBar : public QScrollBar {
        public:
            using QScrollBar::QScrollBar;
            // When false, the bar paints itself through the application's style, which is the side
            // being tested. When true, it paints the reference.
            bool allParts = false;
            bool sunken = false;

        protected:
            void paintEvent(QPaintEvent* event) override {
                if (!allParts) {
                    QScrollBar::paintEvent(event);
                    return;
                }
                QPainter painter(this);
                QStyleOptionSlider option;
                initStyleOption(&option);
                option.subControls = QStyle::SC_All;
                // initStyleOption does not fill in the pressed part; QScrollBar adds it in its own
                // paintEvent, which the reference bypasses. It is therefore set by hand, or the
                // handle would be drawn as at rest.
                if (sunken) {
                    option.activeSubControls = QStyle::SC_ScrollBarSlider;
                    option.state |= QStyle::State_Sunken;
                }
                // A Fusion style of its own, used directly, so that the theme's painting takes no
                // part in the reference.
                const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
                // The clip is saved and restored around each band. It is intersected with what is
                // already there, so without the restore the second band would be cut by the first
                // and nothing would be left of it.
                forEachRasterBand(option.rect, [&](const QRect& band) {
                    painter.save();
                    painter.setClipRect(band, Qt::IntersectClip);
                    fusion->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
                    painter.restore();
                });
            }
        };
        const auto painted = [&](bool allParts) {
            AllPartsBar bar(Qt::Vertical);
            bar.allParts = allParts;
            // The range is set before the value, because setValue clamps to the current range:
            // with the default end of 99, a value of 500 would become 99.
            bar.setRange(0, 1000);
            bar.setPageStep(120);
            bar.setValue(value);
            bar.resize(bar.sizeHint().width(), height);
            // At value 500 of 0 to 1000 the handle is centred on the bar, so pressing at half the
            // height hits the handle. A press beside it would move the bar by a page, and the two
            // images would differ in position.
            if (pressed) {
                bar.sunken = true;
                bar.show();
                QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(bar.width() / 2, height / 2));
            }
            QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
            // Both images start white, so pixels that the bar leaves clear or half transparent
            // blend with the same ground.
            image.fill(Qt::white);
            bar.render(&image);
            if (pressed)
                QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(bar.width() / 2, height / 2));
            return image;
        };
        const QImage themed = painted(false);
        const QImage reference = painted(true);
        // Dropped before the checks and not after them: a failing check returns from the function
        // at once and would leave the theme on for the tests that follow.
        qApp->setStyleSheet(QString());
        QCOMPARE(themed.height(), height);
        QVERIFY(themed == reference);
    }

    void spinBoxesHaveWorkingArrows() {
        // The rounded fields of the theme make the style draw spin boxes itself: without arrow
        // buttons of their own they showed none, and a time could not be stepped by mouse.
        AppTheme::applyLight(*qApp);
        QWidget window;
        auto* edit = new QTimeEdit(QTime(9, 0), &window);
        // The hour is the first section in this format, which makes it the one that the click
        // below steps.
        edit->setDisplayFormat(QStringLiteral("h:mm AP"));
        edit->setGeometry(10, 10, 180, 48);
        window.resize(200, 70);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage image = edit->grab().toImage();
        // Looks for a dark pixel in a strip at the right end, where the arrows are: for an image
        // 180 px wide, columns 140 to 175. The last 4 px, at the border, are left out.
        auto darkIn = [&](int top, int bottom) {
            for (int y = top; y < bottom; ++y)
                for (int x = image.width() - 40; x < image.width() - 4; ++x)
                    if (image.pixelColor(x, y).lightness() < 120)
                        return true;
            return false;
        };
        const int h = image.height();
        // Each half of the height is searched on its own, so one arrow alone cannot satisfy both
        // checks.
        QVERIFY(darkIn(0, h / 2));
        QVERIFY(darkIn(h / 2, h));
        // The upper arrow steps the section being edited (the hour at first).
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() - 18, edit->height() / 4));
        QCOMPARE(edit->time(), QTime(10, 0));
        qApp->setStyleSheet(QString());
    }

    void isMobileBelow600_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("mobile");
        // The limit itself belongs to the wide layout: 599 is mobile and 600 is not.
        QTest::newRow("599") << 599 << true;
        QTest::newRow("600") << 600 << false;
        QTest::newRow("320") << 320 << true;
        QTest::newRow("1280") << 1280 << false;
    }
    void isMobileBelow600() {
        QFETCH(int, width);
        QFETCH(bool, mobile);
        QWidget window;
        auto* child = new QWidget(&window);
        window.resize(width, 400);
        // The window's width decides, whichever widget is asked. The child is not in a layout and
        // stays small in every row, so judging by its own width would call the 1280 window mobile.
        QCOMPARE(isMobile(child), mobile);
        QCOMPARE(isMobile(&window), mobile);
        // The platform is a separate question from the width: a window of 320 px on this system is
        // still not a mobile platform.
        QVERIFY(!MobileAdaptive::isMobilePlatform());
    }

    // A tall card is painted in bands: its middle rows, sides and inside, are the same from
    // top to bottom, whatever part of the card a repaint reaches, and they are the rows of a
    // card short enough to be painted in one band.
    void aTallCardIsTheSameOnEveryMiddleRow_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("repainted"); // null: the whole card
        QTest::newRow("whole") << QSize(320, 777) << QRect();
        QTest::newRow("a strip across the middle") << QSize(320, 777) << QRect(0, 203, 320, 150);
        QTest::newRow("the right side only") << QSize(320, 777) << QRect(300, 40, 20, 700);
        QTest::newRow("inside the left edge") << QSize(320, 777) << QRect(9, 100, 40, 300);
    }
    void aTallCardIsTheSameOnEveryMiddleRow() {
        QFETCH(QSize, size);
        QFETCH(QRect, repainted);
        const auto painted = [](const QSize& size, const QRect& area) {
            SectionCard card(Mdi::accountCardDetails, QString(), nullptr);
            card.resize(size);
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            // The offset puts the repainted part at its own place in the image; without it, a
            // strip starting at row 203 would be drawn from row 0. Children are not among the
            // render flags, so the card's icon cannot disturb the rows compared.
            card.render(&image, area.isNull() ? QPoint() : area.topLeft(),
                        area.isNull() ? QRegion() : QRegion(area), QWidget::DrawWindowBackground);
            return image;
        };
        const QImage tall = painted(size, repainted);
        const QImage shortCard = painted(QSize(size.width(), 60), QRect());
        const QRect area = repainted.isNull() ? QRect(QPoint(), size) : repainted;
        // The middle rows of the short card: 16 rows of corners at the top, 20 at the bottom.
        const int shortRow = 30;
        // The area is cut to the rows between the corners, with both ends counted. For the whole
        // card of 777 rows that is 16 to 756, and for the strip 203 to 352. Row 30 of the short
        // card lies in its own middle, which runs from 16 to 39.
        for (int y = qMax(area.top(), 16); y <= qMin(area.bottom(), size.height() - 21); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                QVERIFY2(tall.pixel(x, y) == shortCard.pixel(x, shortRow),
                         qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
    }

    // A card resized paints again what it uncovers and its edges, where they were and where
    // they are, never what stays the same (its title, the fields in it).
    void aResizedCardPaintsItsEdgesOnly() {
        QWidget host;
        host.resize(420, 320);
        auto* card = new SectionCard(Mdi::accountCardDetails, QStringLiteral("Buscar notas"),
                                     nullptr, &host);
        card->setGeometry(10, 10, 320, 120);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The first full paint must be over before the log is attached, or it would count as part
        // of the first resize.
        QApplication::processEvents();
        auto* log = new PaintLog(card);
        // True when no pixel of the rectangle is missing from what was painted. It may have been
        // painted in several pieces, and more may have been painted around it.
        const auto covered = [&](const QRect& r) { return (QRegion(r) - log->painted).isEmpty(); };
        // From 320x120 the card grows taller, gets shorter, then narrower, then grows both ways,
        // shrinks both ways, and at last grows taller again. Each step starts from the size the
        // previous one left.
        for (const QSize& next : {QSize(320, 160), QSize(320, 130), QSize(300, 130),
                                  QSize(340, 170), QSize(330, 150), QSize(330, 190)}) {
            const QSize was = card->size();
            log->painted = QRegion();
            card->resize(next);
            QVERIFY(waitUntil([&] { return !log->painted.isEmpty(); }));
            // The wait ends at the first paint; this lets further pieces of the same resize reach
            // the log before it is judged.
            QApplication::processEvents();
            // As tall as before or not, a card as wide keeps its title row as it was.
            if (was.width() == next.width())
                QVERIFY2(!log->painted.intersects(QRect(0, 0, 250, 40)),
                         qPrintable(QStringLiteral("%1x%2").arg(next.width()).arg(next.height())));
            // The bottom edge (20 px) from where it was to where it is, and the right one (16).
            const int top = std::min(was.height(), next.height()) - 20;
            const int left = std::min(was.width(), next.width()) - 16;
            // From 320x120 to 320x160 the band starts at row 100, so rows 100 to 159 must be
            // painted: the old bottom edge, which is now inside the card, and the new one.
            if (was.height() != next.height())
                QVERIFY(covered(QRect(0, top, next.width(), next.height() - top)));
            // From 320x130 to 300x130 the strip starts at column 284, and its 16 columns are the
            // new right edge. When the card widens, the strip also takes in the old edge and all
            // the new width.
            if (was.width() != next.width())
                QVERIFY(covered(QRect(left, 0, next.width() - left, next.height())));
        }
    }

    void sectionCardWrapsALongTitleBesideItsIcon() {
        const QString title = QStringLiteral("Datos de identificación del estudiante y de su "
                                             "contacto de emergencia principal");
        auto* content = plainLabel(QStringLiteral("contenido"));
        SectionCard card(Mdi::accountCardDetails, title, content);
        card.setFixedWidth(260);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QLabel* titleLabel = nullptr;
        QLabel* iconLabel = nullptr;
        // The title is known by its text and the icon by holding a pixmap. The content's label has
        // neither, so it matches no branch.
        for (auto* l : card.findChildren<QLabel*>()) {
            if (l->text() == title)
                titleLabel = l;
            else if (!l->pixmap().isNull())
                iconLabel = l;
        }
        QVERIFY(titleLabel && iconLabel);
        QVERIFY(card.rect().contains(iconLabel->geometry()));
        QVERIFY(titleLabel->geometry().right() <= card.width());
        // More than two lines of text, with 2 px of slack for rounding: if a line is 20 px tall,
        // the label must be taller than 38 px. This proves that the title really wrapped at the
        // card's width of 260.
        QVERIFY(titleLabel->height() > 2 * QFontMetrics(titleLabel->font()).height() - 2);
        // The content starts at least 16 px below the last line of the title, so it has moved down
        // with the wrapping instead of being overlapped.
        QVERIFY(content->geometry().top() >= titleLabel->geometry().bottom() + 16);
        QCOMPARE(card.accessibleName(), title);
    }

    // A wrapping button's text takes more lines only when the button is narrower than its
    // text on one line; with room, as a full-width button or beside others, it is one line.
    void wrapButtonWrapsOnlyWhenOutOfRoom_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wraps");
        // Each text gets three rows. A width of 0 is not a size but a sign for the case with a
        // second button beside it, which the test then gives a window of 1280 px.
        for (const QString& text : {QStringLiteral("Sincronizar notas pendientes"),
                                    QStringLiteral("Adjuntar archivo(s) (opcional)")}) {
            QTest::addRow("%s full width", qPrintable(text)) << text << 600 << false;
            QTest::addRow("%s in a row of two", qPrintable(text)) << text << 0 << false;
            QTest::addRow("%s narrower than its text", qPrintable(text)) << text << 150 << true;
        }
    }
    void wrapButtonWrapsOnlyWhenOutOfRoom() {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(bool, wraps);
        QWidget holder;
        auto* row = new QHBoxLayout(&holder);
        WrapButton b =
            wrapButton(text, ButtonKind::Outlined, Mdi::sync, Brand::color(Brand::navy), &holder);
        // The stretch of 1, which the second button gets too, shares the width between them
        // instead of leaving each at its preferred size.
        row->addWidget(b.button, 1);
        if (width == 0) {
            // Beside another button, in the window's width: each takes its share.
            row->addWidget(wrapButton(QStringLiteral("Guardar nota"), ButtonKind::Raised,
                                      Mdi::contentSave, Qt::white, &holder)
                               .button,
                           1);
            width = 1280;
        }
        holder.resize(width, 200);
        holder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&holder));
        // The text's height depends on the width the button is given, so the layout has to settle
        // before anything is measured.
        QCoreApplication::processEvents();
        const int lineHeight = QFontMetrics(b.text->font()).height();
        QCOMPARE(b.text->text(), text);
        // Two line heights or more count as wrapped. The comparison works both ways: a text with
        // room must stay below two lines, and one held to 150 px must reach them.
        QCOMPARE(b.text->height() >= 2 * lineHeight, wraps);
        // Whatever the lines, the text fits the label it is drawn in.
        QVERIFY(b.text->height() >= b.text->heightForWidth(b.text->width()));
        QVERIFY(b.button->rect().contains(QRect(b.text->pos(), b.text->size())));
    }

    void brandSidebarIs104Wide() {
        BrandSidebar sidebar;
        // Equal minimum and maximum widths fix the column, so a layout can neither stretch nor
        // squeeze it.
        QCOMPARE(sidebar.minimumWidth(), 104);
        QCOMPARE(sidebar.maximumWidth(), 104);
        QStringList texts;
        for (auto* l : sidebar.findChildren<QLabel*>())
            texts << l->text();
        QVERIFY(texts.contains(QStringLiteral("Velmor")));
        QVERIFY(texts.contains(QStringLiteral("Medicina")));
    }

    // The column's shadow is a strip painted beside it, over the neighbour, and goes with it;
    // no effect re-renders the column on every repaint around it.
    void brandSidebarShadowIsAStripBesideIt() {
        QWidget page;
        page.resize(400, 300);
        auto* sidebar = new BrandSidebar(&page);
        auto* neighbour = new QWidget(&page);
        sidebar->setGeometry(0, 0, 104, 300);
        neighbour->setGeometry(104, 0, 296, 300);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(!sidebar->graphicsEffect());
        QWidget* shadow = sidebar->shadow();
        QVERIFY(shadow);
        // The shadow begins at x 104, the first column past the sidebar, and is as tall as it. It
        // lies in the neighbour's area and takes no room from it.
        QCOMPARE(shadow->geometry(), QRect(104, 0, shadow->width(), 300));
        QVERIFY(shadow->isVisible());
        // Later children are painted above earlier ones. The neighbour was created after the
        // sidebar, so the shadow must have been placed after it to show over it.
        QVERIFY(page.children().indexOf(shadow) > page.children().indexOf(neighbour));
        // Lying on top, the shadow would otherwise catch clicks meant for the neighbour's left
        // edge.
        QVERIFY(shadow->testAttribute(Qt::WA_TransparentForMouseEvents));
        const QImage strip = BrandSidebar::shadowStrip();
        QCOMPARE(strip.width(), shadow->width());
        const int nearest = strip.pixelColor(0, 0).alpha();
        // The darkest column, next to the sidebar, is faint: an alpha of at most 31 out of 255,
        // about 12 percent. It must not be zero either, and the far end must be fainter still.
        QVERIFY(nearest > 0 && nearest <= 31);
        QVERIFY(strip.pixelColor(strip.width() - 1, 0).alpha() < nearest);
        // The shadow is a separate widget of the page, so hiding, showing or moving the sidebar
        // does not carry it along by itself; it has to follow each time.
        sidebar->hide();
        QVERIFY(!shadow->isVisible());
        sidebar->show();
        sidebar->move(0, 10);
        QCOMPARE(shadow->geometry().top(), 10);
        QVERIFY(shadow->isVisible());
    }

    void logoTileIsSquare() {
        QWidget* logo = maybeVelmorLogo(48);
        QCOMPARE(logo->size(), QSize(48, 48));
        QCOMPARE(logo->accessibleName(), QStringLiteral("Velmor"));
        delete logo;
    }

    // The icons are drawn from the font file itself, without the font registered with the
    // font database; they come out pixel for pixel as the same glyph drawn as text in the
    // registered font, centred in its square.
    void iconsLookAsTheirGlyphsDrawnAsText() {
        QVERIFY(Icons::preload());
        const QString family = Icons::fontFamily();
        QVERIFY(!family.isEmpty());
        const qreal dpr = qApp->devicePixelRatio();
        for (const Mdi::Glyph glyph : {Mdi::hospital, Mdi::account, Mdi::lock, Mdi::eyeOff,
                                       Mdi::school, Mdi::chevronDown, Mdi::alertCircle}) {
            // Seven glyphs in three sizes and three colours make 63 comparisons. The last colour
            // is white at an alpha of 179, which shows whether transparency is applied as text
            // drawing applies it.
            for (const int size : {20, 22, 80}) {
                for (const QColor& color : {QColor::fromRgba(Brand::loginNavy), QColor(Qt::white),
                                            QColor(255, 255, 255, 179)}) {
                    // The pixmap has the size in device pixels, 40x40 for an icon of 20 at a ratio
                    // of 2. The ratio is set before painting, so the drawing below works in
                    // logical units.
                    QPixmap expected(QSize(size, size) * dpr);
                    expected.setDevicePixelRatio(dpr);
                    expected.fill(Qt::transparent);
                    QFont font(family);
                    font.setPixelSize(size);
                    // Without font merging, a glyph absent from this font is not borrowed from
                    // another one, which would give a wrong reference.
                    font.setStyleStrategy(QFont::NoFontMerging);
                    QPainter p(&expected);
                    p.setRenderHint(QPainter::TextAntialiasing);
                    p.setFont(font);
                    p.setPen(color);
                    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, Icons::text(glyph));
                    // The painter has to let go of the pixmap before its image is read.
                    p.end();
                    QCOMPARE(Icons::pixmap(glyph, color, size).toImage(), expected.toImage());
                }
            }
        }
    }

    void iconFontDrawsGlyphs() {
        QVERIFY(!Icons::fontFamily().isEmpty());
        const QImage img = Icons::pixmap(Mdi::home, Qt::black, 24).toImage();
        int inked = 0;
        // Counts the pixels more than half opaque, each comparison adding 0 or 1. An empty glyph
        // on the transparent ground gives 0, while a 24 px icon has at least 576 pixels to draw
        // in, so more than 20 is a low bar.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                inked += qAlpha(img.pixel(x, y)) > 128;
        QVERIFY(inked > 20);
    }

    void schemeKeepsTheBrandRoles() {
        const ColorScheme& s = VelmorColorScheme::light();
        QCOMPARE(s.surface, QColor::fromRgba(0xFFF6F7FB));
        QCOMPARE(s.background, QColor::fromRgba(0xFFFAFBFF));
        QCOMPARE(s.error, QColor::fromRgba(0xFFB00020));
        // Tones: primary (40) darker than its container (90), both bluish like the seed.
        QVERIFY(s.primary.lightnessF() < s.primaryContainer.lightnessF());
        QVERIFY(s.primary.blue() > s.primary.red());
        // The ends of the tone scale: at 100 the colour has become pure white and at 0 pure black,
        // so nothing of the hue is left there.
        QCOMPARE(ColorScheme::tone(200, 30, 100), QColor(Qt::white));
        QCOMPARE(ColorScheme::tone(200, 30, 0), QColor(Qt::black));
        QCOMPARE(AppTheme::textStyle(TextRole::HeadlineLarge).size, 32);
        QCOMPARE(AppTheme::font(TextRole::TitleMedium).pixelSize(), 16);
    }

    void progressDialogCannotBeDismissedByTheUser() {
        QWidget parent;
        parent.show();
        // The pointer turns null when the dialog is deleted, which is how the last check can tell
        // deleting from mere hiding.
        QPointer<ProgressDialog> dialog =
            ProgressDialog::showOver(&parent, QStringLiteral("Verificando actualizaciones..."));
        QVERIFY(dialog->isVisible());
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(dialog->isVisible());
        // close() reports that it was refused, just as the Escape key and reject() have no effect.
        // A window that is hidden and then shown again would not pass this.
        QVERIFY(!dialog->close());
        QVERIFY(dialog->isVisible());
        dialog->reject();
        QVERIFY(dialog->isVisible());
        dialog->dismiss();
        QVERIFY(!dialog->isVisible());
        // A dismissed dialog is deleted later, not at once. Delivering the deferred deletions here
        // makes it happen inside the test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!dialog);
    }

    void confirmDialogAnswers_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("expected");
        // Apart from "Esc", which is pressed as a key, the action is the accessible name of the
        // button to click.
        QTest::newRow("confirm") << "Sí, limpiar" << true;
        QTest::newRow("cancel") << "Cancelar" << false;
        QTest::newRow("escape") << "Esc" << false;
    }
    void confirmDialogAnswers() {
        QFETCH(QString, action);
        QFETCH(bool, expected);
        QWidget parent;
        parent.show();
        // The call returns with the task waiting and the dialog coming up, so the test can go on
        // to answer it. The task is kept because its result is read at the end.
        auto task = confirmDialog(&parent, QStringLiteral("Limpiar formulario"),
                                  QStringLiteral("¿Desea limpiar TODOS los campos?"),
                                  QStringLiteral("Cancelar"), QStringLiteral("Sí, limpiar"));
        QDialog* dialog = openDialogTitled(QStringLiteral("Limpiar formulario"));
        QVERIFY(dialog);
        if (action == QStringLiteral("Esc"))
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            buttonNamed(dialog, action)->click();
        // The answer is given before the task is run to its end, so runTask has only to collect
        // it. Escape gives false, the same as the cancel button.
        QCOMPARE(runTask(std::move(task)), expected);
    }

    void awaitDialogEndsWhenTheDialogIsDestroyed() {
        auto* dialog = new QDialog;
        auto task = awaitDialog(dialog);
        // The dialog goes away while the task waits on it and nobody has answered. The task must
        // still end, as a rejection, or its caller would wait for good.
        delete dialog;
        QCOMPARE(runTask(std::move(task)), int(QDialog::Rejected));
    }

    void messageDialogClosesWithItsButton() {
        QWidget parent;
        parent.show();
        auto task = messageDialog(&parent, QStringLiteral("Estás actualizado"),
                                  QStringLiteral("Ya tienes la última versión instalada."),
                                  QStringLiteral("OK"));
        QDialog* dialog = openDialogTitled(QStringLiteral("Estás actualizado"));
        QVERIFY(dialog);
        QStringList texts;
        for (auto* l : dialog->findChildren<QLabel*>())
            texts << l->text();
        QVERIFY(texts.contains(QStringLiteral("Ya tienes la última versión instalada.")));
        buttonNamed(dialog, QStringLiteral("OK"))->click();
        // The task has no value to compare; what counts is that it ends once the button is
        // clicked.
        runTask(std::move(task));
    }

    void flowLayoutWrapsToTheWidth() {
        QWidget box;
        auto* flow = new FlowLayout(&box, 8, 8);
        QList<QWidget*> chips;
        for (int i = 0; i < 5; ++i) {
            auto* chip = new QWidget(&box);
            chip->setFixedSize(100, 30);
            flow->addWidget(chip);
            chips << chip;
        }
        // Five chips of 100 with four gaps of 8 need 532 px, so at 1000 they fit in one row of 30.
        QCOMPARE(flow->heightForWidth(1000), 30);
        // At 250 two chips fit (208 px) and a third would need 316, so the rows hold two, two and
        // one: three times 30 plus two gaps of 8 is 106.
        QCOMPARE(flow->heightForWidth(250), 30 * 3 + 8 * 2);
        box.resize(250, flow->heightForWidth(250));
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // The second chip stands after the first and one gap, 100 + 8. The third opens the second
        // row, at 30 + 8. The layout adds no margins of its own.
        QCOMPARE(chips[1]->pos(), QPoint(108, 0));
        QCOMPARE(chips[2]->pos(), QPoint(0, 38));
    }

    // A wrapped text beside a badge is as tall as its lines at the width it gets, side by side
    // or stacked: a label's size hint, taken at a guessed width, is two lines for a line of
    // about forty characters, and that height spread out the lines of an appointment's tile.
    void rowOrColumnGivesAWrappedTextTheHeightOfItsWidth() {
        QWidget box;
        auto* layout = new RowOrColumn(&box, 8);
        QLabel* text = plainLabel(QStringLiteral("Departamento: Consultorio de Nutrición"), &box);
        auto* badge = new QWidget(&box);
        badge->setFixedSize(90, 24);
        layout->addWidget(text, 1);
        layout->addWidget(badge);
        // At 2000 px the text has room to spare, so its height there is that of a single line.
        const int oneLine = text->heightForWidth(2000);
        QVERIFY(text->sizeHint().height() > oneLine); // the guess this is about
        QVERIFY(layout->isRow(1000));
        // Side by side, the taller of the two decides the height: the one line of text or the
        // badge's 24 px.
        QCOMPARE(layout->heightForWidth(1000), std::max(oneLine, 24));
        // Half the label's preferred width is too little for the text and the badge together,
        // which forces the stacked form.
        const int narrow = text->sizeHint().width() / 2;
        QVERIFY(!layout->isRow(narrow));
        // Stacked, the heights add up: the text at the full narrow width, the gap of 8 and the
        // badge's 24.
        QCOMPARE(layout->heightForWidth(narrow), text->heightForWidth(narrow) + 8 + 24);
    }
};

QTEST_MAIN(TestKitWidgets)
#include "test_kit_widgets.moc"
