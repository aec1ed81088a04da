/*
 * Turns the brand colours and a table of text roles into a Qt look: a palette, a base font and one
 * application style sheet. styleSheet() joins the fragments that the smaller functions return, and
 * their order counts, because of two rules with equal weight the later one wins. applyLight()
 * installs it all over Fusion, wrapped in a proxy style that paints tall scroll bars band by band
 * and keeps their pictures in the pixmap cache. textStyle() holds the sizes and colours of the
 * roles, which font() and applyTextStyle() read.
 */
#include "ui/app_theme.h"

#include "ui/brand.h"
#include "ui/raster_bands.h"
#include "ui/velmor_widgets.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionComplex>
#include <QStyleOptionSlider>
#include <QThread>
#include <QWidget>
#include <iterator>

using Brand::hex;

// An entry is size in pixels, weight, letter spacing in pixels and colour. Headlines, the two
// larger titles and the two larger labels are navy; TitleSmall, the body roles and LabelSmall take
// the body text colour.
AppTheme::TextStyle AppTheme::textStyle(TextRole role) {
    const QColor navy = Brand::color(Brand::navy);
    const QColor body = Brand::color(Brand::bodyText);
    switch (role) {
    case TextRole::HeadlineLarge:
        return {32, 700, -0.25, navy};
    case TextRole::HeadlineMedium:
        return {28, 600, 0, navy};
    case TextRole::HeadlineSmall:
        return {24, 600, 0, navy};
    case TextRole::TitleLarge:
        return {22, 600, 0, navy};
    case TextRole::TitleMedium:
        return {16, 600, 0.15, navy};
    case TextRole::TitleSmall:
        return {14, 600, 0.1, body};
    case TextRole::BodyLarge:
        return {16, 400, 0.5, body};
    case TextRole::BodyMedium:
        return {14, 400, 0.25, body};
    case TextRole::BodySmall:
        return {12, 400, 0.4, body};
    case TextRole::LabelLarge:
        return {14, 500, 0.1, navy};
    case TextRole::LabelMedium:
        return {12, 500, 0.5, navy};
    case TextRole::LabelSmall:
        return {11, 500, 0.5, body};
    }
    // Reached only by a value cast from outside the enum, which then gets the BodyMedium look.
    return {14, 400, 0.25, body};
}

// Starts from the application's default font, so the family set there carries through. The weight
// is cast unchanged because QFont::Weight uses the same scale in Qt 6 (600 is DemiBold). Absolute
// spacing is added in pixels, so HeadlineLarge's -0.25 draws the letters closer.
QFont AppTheme::font(TextRole role) {
    const TextStyle s = textStyle(role);
    QFont f;
    f.setPixelSize(s.size);
    f.setWeight(QFont::Weight(s.weight));
    f.setLetterSpacing(QFont::AbsoluteSpacing, s.letterSpacing);
    return f;
}

// Replaces the widget's whole style sheet, so one set on it earlier is lost. The declaration has
// no selector and therefore reaches the widget's children as well.
void AppTheme::applyTextStyle(QWidget* widget, TextRole role) {
    widget->setFont(font(role));
    widget->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(textStyle(role).color)));
}

QPalette AppTheme::palette() {
    const ColorScheme& s = VelmorColorScheme::light();
    QPalette p;
    p.setColor(QPalette::Window, s.background);
    p.setColor(QPalette::WindowText, Brand::color(Brand::bodyText));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, s.surface);
    p.setColor(QPalette::Text, s.onSurface);
    p.setColor(QPalette::PlaceholderText, Brand::withAlpha(Brand::bodyText, 0.6));
    p.setColor(QPalette::Button, s.surface);
    p.setColor(QPalette::ButtonText, Brand::color(Brand::navy));
    p.setColor(QPalette::Highlight, Brand::color(Brand::navy));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, Brand::color(Brand::navy));
    p.setColor(QPalette::ToolTipBase, s.inverseSurface);
    p.setColor(QPalette::ToolTipText, s.onInverseSurface);
    p.setColor(QPalette::Mid, Brand::color(Brand::outline));
    p.setColor(QPalette::Dark, Brand::color(Brand::outline));
    p.setColor(QPalette::Light, Qt::white);
    // setColor() without a group writes the active, inactive and disabled groups alike, so these
    // overrides must follow the entries above; placed before them, they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, Brand::withAlpha(Brand::bodyText, 0.38));
    p.setColor(QPalette::Disabled, QPalette::WindowText, Brand::withAlpha(Brand::bodyText, 0.38));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, Brand::withAlpha(Brand::bodyText, 0.38));
    return p;
}

// The red border is switched on by a dynamic property, error, set to true on the field. Qt does
// not re-evaluate property selectors by itself, so a field already shown has to be polished again
// after the property changes.
QString AppTheme::inputDecorationTheme() {
    // Fields: filled, rounded outline; the border grows to 2 px on focus (padding shrinks by
    // the same pixel so the text does not move).
    const QString fields =
        QStringLiteral("QLineEdit, QTextEdit, QPlainTextEdit, QComboBox, QSpinBox, QDoubleSpinBox, "
                       "QDateEdit, QTimeEdit, QDateTimeEdit");
    // In a selector list a suffix binds only to the name it touches, so it has to be repeated:
    // ":focus" becomes "QLineEdit:focus, QTextEdit:focus, ..." and an empty suffix gives the plain
    // list.
    auto each = [&](const QString& suffix) {
        QStringList parts;
        for (const QString& f : fields.split(QStringLiteral(", ")))
            parts << f + suffix;
        return parts.join(QStringLiteral(", "));
    };
    // arg() binds before +, so the placeholders start again at %1 in each piece. Border plus
    // padding stays constant: 1 + 12 = 2 + 11 = 13 px above and below, 1 + 16 = 2 + 15 = 17 px at
    // the sides. A plain error rule weighs as much as a :focus rule and comes later, so a focused
    // field in error needs the combined rule to get its 2 px border back.
    return each(QString()) +
           QStringLiteral(" { background: %1; border: 1px solid %2; border-radius: 12px;"
                          " padding: 12px 16px; font-size: 14px; color: %3; }\n")
               .arg(hex(Brand::surface), hex(Brand::outlineVariant),
                    VelmorColorScheme::light().onSurface.name()) +
           each(QStringLiteral(":disabled")) +
           QStringLiteral(" { border: 1px solid %1; color: %2; }\n")
               .arg(hex(Brand::outline), cssColor(Brand::withAlpha(Brand::bodyText, 0.38))) +
           each(QStringLiteral(":focus")) +
           QStringLiteral(" { border: 2px solid %1; padding: 11px 15px; }\n")
               .arg(hex(Brand::navy)) +
           each(QStringLiteral("[error=\"true\"]")) +
           QStringLiteral(" { border: 1px solid %1; }\n").arg(hex(Brand::errorRed)) +
           each(QStringLiteral("[error=\"true\"]:focus")) +
           QStringLiteral(" { border: 2px solid %1; padding: 11px 15px; }\n")
               .arg(hex(Brand::errorRed)) +
           // The text box inside an editable combo box (the print preview's zoom) is part of
           // the combo's field: a frame and padding of its own would leave its value a few
           // pixels ("8 8%" for "100%").
           QStringLiteral("QComboBox QLineEdit, QComboBox QLineEdit:focus,"
                          " QComboBox QLineEdit:disabled { background: transparent; border: none;"
                          " border-radius: 0px; padding: 0px; margin: 0px; }\n") +
           // Room for a FloatingLabel on the outline (FloatingLabel::kRoom).
           QStringLiteral("*[floatingLabel=\"true\"] { margin-top: 8px; margin-bottom: 8px; }\n") +
           QStringLiteral("QTextEdit, QPlainTextEdit { padding: 8px 12px; }\n"
                          "QComboBox::drop-down { border: none; width: 28px; }\n") +
           spinButtonTheme();
}

// The 32 px kept free at the right hold a 24 px button and its 6 px margin, with 2 px to spare
// before the text. :focus is listed too because the fields' focus rule sets all four paddings and
// outweighs a plain selector; without it the text would run under the buttons once focused. This
// fragment must also come after the fields' rules, which set the padding with equal weight. The
// :off images are for an arrow that cannot step further.
QString AppTheme::spinButtonTheme() {
    // The rounded field above makes the style draw the spin boxes itself, and then only styled
    // buttons and arrows show: two arrow buttons stacked at the end, inside the outline.
    return QStringLiteral(
        "QAbstractSpinBox, QAbstractSpinBox:focus { padding-right: 32px; }\n"
        "QAbstractSpinBox::up-button, QAbstractSpinBox::down-button { subcontrol-origin: border;"
        " width: 24px; border: none; border-radius: 6px; background: transparent;"
        " margin-right: 6px; }\n"
        "QAbstractSpinBox::up-button { subcontrol-position: top right; margin-top: 5px; }\n"
        "QAbstractSpinBox::down-button { subcontrol-position: bottom right; margin-bottom: 5px; }\n"
        "QAbstractSpinBox::up-button:hover, QAbstractSpinBox::down-button:hover {"
        " background: %1; }\n"
        "QAbstractSpinBox::up-arrow { image: url(:/spin_up.png); width: 10px; height: 6px; }\n"
        "QAbstractSpinBox::down-arrow { image: url(:/spin_down.png); width: 10px; height: 6px; }\n"
        "QAbstractSpinBox::up-arrow:disabled, QAbstractSpinBox::up-arrow:off {"
        " image: url(:/spin_up_off.png); }\n"
        "QAbstractSpinBox::down-arrow:disabled, QAbstractSpinBox::down-arrow:off {"
        " image: url(:/spin_down_off.png); }\n"
        "QDateTimeEdit::drop-down { subcontrol-origin: border; subcontrol-position: center right;"
        " width: 28px; border: none; margin-right: 6px; }\n"
        "QDateTimeEdit::down-arrow { image: url(:/spin_down.png); width: 10px; height: 6px; }\n")
        .arg(cssColor(Brand::withAlpha(Brand::navy, 0.08)));
}

// The placeholders are shared across the sheet: %2 colours both the list and its rows, %3 and %4
// serve the selection as well as the hover. A changed argument below therefore shows in several
// rules.
QString AppTheme::listPopupTheme() {
    // A combo box opens a list of at most its maxVisibleItems rows under itself (Fusion would
    // open a menu as tall as the screen, ignoring the limit). Rows are styled when the combo
    // uses a styled delegate (useListPopup()).
    return QStringLiteral(
               "QComboBox { combobox-popup: 0; }\n"
               "QComboBox QAbstractItemView { background: white; border: 1px solid %1;"
               " padding: 4px 0px; outline: 0px; color: %2; selection-background-color: %3;"
               " selection-color: %4; }\n"
               // A background of its own, or a row's padding applies only once it is selected.
               "QComboBox QAbstractItemView::item { min-height: 40px; padding: 0px 16px;"
               " background: white; color: %2; }\n"
               "QComboBox QAbstractItemView::item:selected,"
               " QComboBox QAbstractItemView::item:hover { background: %3; color: %4; }\n"
               "QComboBox QAbstractItemView QScrollBar:vertical { background: white; width: 8px;"
               " margin: 0px; border: none; }\n"
               "QComboBox QAbstractItemView QScrollBar::handle:vertical { background: %5;"
               " border-radius: 4px; min-height: 32px; }\n"
               "QComboBox QAbstractItemView QScrollBar::add-line:vertical,"
               " QComboBox QAbstractItemView QScrollBar::sub-line:vertical { height: 0px;"
               " border: none; }\n"
               "QComboBox QAbstractItemView QScrollBar::add-page:vertical,"
               " QComboBox QAbstractItemView QScrollBar::sub-page:vertical {"
               " background: none; }\n")
        .arg(hex(Brand::outlineVariant), VelmorColorScheme::light().onSurface.name(),
             cssColor(Brand::withAlpha(Brand::navy, 0.08)), hex(Brand::navy),
             cssColor(Brand::withAlpha(Brand::outline, 0.5)));
}

// Only frames whose dynamic property card is true match, so other QFrames, labels among them, stay
// without a border. The property has to be set before the frame is polished.
QString AppTheme::cardTheme() {
    return QStringLiteral("QFrame[card=\"true\"] { background: white; border: 1px solid %1;"
                          " border-radius: 12px; }\n")
        .arg(hex(Brand::outlineVariant));
}

// The plain QPushButton rules are the base for every variant, which keeps whatever it does not
// override, such as radius and font. A text button has no pressed rule: its transparent background
// outranks the base :pressed by coming later, so under the mouse a press keeps the hover tint.
// Hover and press shift navy's brightness: its strongest channel, 102, goes to about 133 with
// lighter(130) and to 85 with darker(120).
QString AppTheme::elevatedButtonTheme() {
    return QStringLiteral(
               "QPushButton { background: %1; color: white; border: none; border-radius: 12px;"
               " padding: 12px 24px; font-size: 14px; font-weight: 600; }\n"
               "QPushButton:hover { background: %2; }\n"
               "QPushButton:pressed { background: %3; }\n"
               "QPushButton:disabled { background: %4; color: %5; }\n"
               "QPushButton[variant=\"text\"] { background: transparent; color: %1;"
               " padding: 8px 12px; }\n"
               "QPushButton[variant=\"text\"]:hover { background: %6; }\n"
               "QPushButton[variant=\"text\"]:disabled { background: transparent; color: %5; }\n")
        .arg(hex(Brand::navy), Brand::color(Brand::navy).lighter(130).name(),
             Brand::color(Brand::navy).darker(120).name(),
             cssColor(Brand::withAlpha(Brand::bodyText, 0.12)),
             cssColor(Brand::withAlpha(Brand::bodyText, 0.38)),
             cssColor(Brand::withAlpha(Brand::navy, 0.08)));
}

// Has to be joined after elevatedButtonTheme(): a [variant] selector weighs the same as the base
// :hover and :pressed, and wins only by position. The padding comes from the base, so the 1 px
// border makes this button 2 px wider and taller than a borderless one.
QString AppTheme::outlinedButtonTheme() {
    return QStringLiteral("QPushButton[variant=\"outlined\"] { background: transparent; color: %1;"
                          " border: 1px solid %1; }\n"
                          "QPushButton[variant=\"outlined\"]:hover { background: %2; }\n"
                          "QPushButton[variant=\"outlined\"]:disabled { background: transparent;"
                          " border-color: %3; color: %3; }\n")
        .arg(hex(Brand::navy), cssColor(Brand::withAlpha(Brand::navy, 0.08)),
             cssColor(Brand::withAlpha(Brand::bodyText, 0.38)));
}

// Depends on the same order as the outlined variant. For the hover colour, gold's strongest
// channel, 242, times 1.1 would be 266; lighter() stops the brightness at 255 and takes the
// surplus out of the saturation, which gives a paler gold.
QString AppTheme::filledButtonTheme() {
    return QStringLiteral("QPushButton[variant=\"filled\"] { background: %1; color: %2; }\n"
                          "QPushButton[variant=\"filled\"]:hover { background: %3; }\n"
                          "QPushButton[variant=\"filled\"]:disabled { background: %4;"
                          " color: %5; }\n")
        .arg(hex(Brand::gold), hex(Brand::navy), Brand::color(Brand::gold).lighter(110).name(),
             cssColor(Brand::withAlpha(Brand::bodyText, 0.12)),
             cssColor(Brand::withAlpha(Brand::bodyText, 0.38)));
}

// "AppBar" is matched against the class name in the meta-object, so the class needs its Q_OBJECT
// and a rename must be repeated here. The white overlays have alpha 31 of 255 (about 12 %) and 51
// of 255 (20 %), which lets a solid or gradient bar show through. A radius of 20 px makes the
// background of a 40 px button a circle.
QString AppTheme::appBarTheme() {
    return QStringLiteral(
               "AppBar QToolButton { background: transparent; border: none; border-radius: 20px; }\n"
               "AppBar QToolButton:hover { background: %1; }\n"
               "AppBar QToolButton:pressed { background: %2; }\n")
        .arg(cssColor(QColor(255, 255, 255, 31)), cssColor(QColor(255, 255, 255, 51)));
}

// The elevated rules must stay ahead of the outlined and filled ones, which override them at equal
// weight.
QString AppTheme::styleSheet() {
    return QStringLiteral("Page { background: %1; }\n").arg(hex(Brand::background)) +
           inputDecorationTheme() + listPopupTheme() + cardTheme() + elevatedButtonTheme() + outlinedButtonTheme() +
           filledButtonTheme() + appBarTheme() +
           QStringLiteral("QToolTip { color: %1; background: %2; border: none; padding: 4px; }\n")
               .arg(VelmorColorScheme::light().onInverseSurface.name(),
                    VelmorColorScheme::light().inverseSurface.name());
}

namespace {
// Fusion, with a scroll bar painted in bands of rows (ui/raster_bands.h): a page's scroll bar
// is as tall as the window and repainted whenever the page changes height (every search of the
// notes workspace). Each band is the same paint, clipped, of the parts that reach into it: the
// groove runs through every band, the arrows and the handle only through a few, and drawing
// each of them once per band of the whole bar was a tenth of the work of showing a search.
class BandedScrollBarStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    // Takes over only for scroll bars taller than one band; other controls, an option of another
    // type (the cast gives null) and short bars go to the base style unchanged. The test is on
    // height, so a flat horizontal bar passes straight through. When drawCached() declines, it has
    // painted nothing yet, and the bar is drawn directly.
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_ScrollBar || !painter || !bar ||
            option->rect.height() <= kRasterBandRows) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        if (drawCached(bar, painter, widget))
            return;
        drawBanded(bar, painter, widget);
    }

private:
    // A bar is drawn once for each look (size, range, handle, state, palette, pixel ratio) and
    // its picture kept: a page's bar is repainted whenever anything under it changes height,
    // mostly into a look it had before (the workspace's pages of one student and the next).
    // Only on the UI thread, into a widget: the pixmap cache lives there.
    bool drawCached(const QStyleOptionSlider* bar, QPainter* painter, const QWidget* widget) const {
        const QPaintDevice* device = painter->device();
        // The picture is made pixel for pixel, so a scaled or rotated painter would resample it;
        // such a painter, like one on a printer or an image, gets the direct drawing.
        if (!device || device->devType() != QInternal::Widget || !qApp ||
            QThread::currentThread() != qApp->thread() || !painter->transform().isIdentity())
            return false;
        const qreal dpr = device->devicePixelRatio();
        const QRect& rect = bar->rect;
        // The key must name everything the drawing depends on: an input left out would bring back
        // a picture of another look. The bar's position is left out on purpose, as the picture is
        // drawn from its own origin and bars in different places can share it. A 12 by 900 bar
        // starts with "zintra-scrollbar/12x900/". The style pointer separates widgets that have a
        // style of their own.
        const QString key =
            QStringLiteral("zintra-scrollbar/%1x%2/%3/%4/%5/%6/%7/%8/%9")
                .arg(rect.width())
                .arg(rect.height())
                .arg(QString::number(bar->minimum) + QLatin1Char(',') +
                     QString::number(bar->maximum) + QLatin1Char(',') +
                     QString::number(bar->pageStep) + QLatin1Char(',') +
                     QString::number(bar->singleStep))
                .arg(QString::number(bar->sliderPosition) + QLatin1Char(',') +
                     QString::number(bar->sliderValue))
                .arg(QString::number(int(bar->orientation)) + QLatin1Char(',') +
                     QString::number(int(bar->upsideDown)) + QLatin1Char(',') +
                     QString::number(int(bar->direction)))
                .arg(QString::number(int(bar->state)) + QLatin1Char(',') +
                     QString::number(int(bar->subControls)) + QLatin1Char(',') +
                     QString::number(int(bar->activeSubControls)))
                .arg(bar->palette.cacheKey())
                .arg(dpr)
                .arg(quintptr(widget ? widget->style() : nullptr));
        QPixmap picture;
        if (!QPixmapCache::find(key, &picture)) {
            // Allocated in device pixels: 12 by 900 at a ratio of 1.5 gives 18 by 1350. A new
            // pixmap's content is undefined, so it is cleared to transparent, which also lets the
            // background show wherever the style paints nothing.
            picture = QPixmap(rect.size() * dpr);
            picture.setDevicePixelRatio(dpr);
            picture.fill(Qt::transparent);
            QPainter p(&picture);
            p.setRenderHints(painter->renderHints());
            p.setFont(painter->font());
            // The option's rectangles are in the widget's coordinates; the shift puts the bar's
            // top left corner on the picture's origin.
            p.translate(-rect.topLeft());
            drawBanded(bar, &p, widget);
            // Painting has to end before the pixmap is shared with the cache. Should insert()
            // refuse a picture too large for the cache, the local copy is still drawn below and
            // the next repaint builds it again.
            p.end();
            QPixmapCache::insert(key, picture);
        }
        // The target is in logical pixels, the source in the picture's device pixels: at a ratio
        // of 1.5, a band from row 100 with 40 rows reads 60 rows from row 150.
        forEachRasterBand(QRect(QPoint(0, 0), rect.size()), [&](const QRect& band) {
            painter->drawPixmap(band.translated(rect.topLeft()), picture,
                                QRectF(band.x() * dpr, band.y() * dpr, band.width() * dpr,
                                       band.height() * dpr));
        });
        return true;
    }

    // Works out once where each part lies, then paints the bar band by band, asking the base style
    // only for the parts that touch the band. It serves both the cached picture and the direct
    // drawing.
    void drawBanded(const QStyleOptionSlider* bar, QPainter* painter,
                    const QWidget* widget) const {
        const ComplexControl control = CC_ScrollBar;
        const QStyleOptionComplex* option = bar;
        constexpr SubControl kParts[] = {SC_ScrollBarSubLine, SC_ScrollBarAddLine,
                                         SC_ScrollBarSlider,  SC_ScrollBarSubPage,
                                         SC_ScrollBarAddPage, SC_ScrollBarFirst,
                                         SC_ScrollBarLast};
        QRect reach[std::size(kParts)];
        for (size_t i = 0; i < std::size(kParts); ++i)
            // A pixel around each part, for an outline drawn on its edge.
            reach[i] = subControlRect(control, bar, kParts[i], widget).adjusted(-2, -2, 2, 2);
        QStyleOptionSlider part(*bar);
        forEachRasterBand(option->rect, [&](const QRect& band) {
            // Starts again from the caller's set for each band; otherwise a part dropped in one
            // band would be missing from all those below. Bits are only cleared, so a part the
            // caller left out is not added.
            part.subControls = bar->subControls;
            for (size_t i = 0; i < std::size(kParts); ++i)
                if (!reach[i].intersects(band))
                    part.subControls &= ~SubControls(kParts[i]);
            // Intersecting keeps the clip the painter already had, such as the region under
            // repaint. Without the restore, the next band would be intersected with this one and
            // nothing more would be drawn.
            painter->save();
            painter->setClipRect(band, Qt::IntersectClip);
            // Names the base class explicitly: a plain call would land in the override above, with
            // the rectangle still at full height, and recurse without end.
            QProxyStyle::drawComplexControl(control, &part, painter, widget);
            painter->restore();
        });
    }
};
} // namespace

// The application takes ownership of the proxy style and the proxy that of Fusion, so neither is
// deleted here. The resource call registers the images even when they are linked in from a static
// library, and has to run before the style sheet's urls are resolved.
void AppTheme::applyLight(QApplication& app) {
    Q_INIT_RESOURCE(assets); // the spin boxes' arrows
    app.setStyle(new BandedScrollBarStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    app.setPalette(palette());
    // Copies the current font so that the platform's family stays and only the size is fixed, at
    // the 14 px of BodyMedium.
    QFont base = app.font();
    base.setPixelSize(14);
    app.setFont(base);
    app.setStyleSheet(styleSheet());
}
