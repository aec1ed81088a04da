/*
 * Supplies the shared building blocks of a page: a gradient background, rounded panels and
 * buttons, icon tiles, a transparent scroll area and the closing step of a PDF report. Panel and
 * PanelButton both paint through paintPanel, so fill, border and corners come out alike. The
 * setters store colours and request a repaint, and the paint events read what is stored. A
 * PanelButton needs its content in place before adoptChildren is called.
 */
#include "screens/psychology/psychology_widgets.h"

#include "ui/page.h"
#include "utils/error_text.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Psychology {

GradientBody::GradientBody(const QColor& top, const QColor& middle, const QColor& bottom,
                           QWidget* parent)
    : QWidget(parent), m_top(top), m_middle(middle), m_bottom(bottom) {
    setAttribute(Qt::WA_StyledBackground, false);
}

void GradientBody::setColors(const QColor& top, const QColor& middle, const QColor& bottom) {
    m_top = top;
    m_middle = middle;
    m_bottom = bottom;
    update();
}

// The gradient is rebuilt from the current height at each paint, so it follows a resize: at a
// height of 600 the middle colour lies at y = 300.
void GradientBody::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, m_top);
    g.setColorAt(0.5, m_middle);
    g.setColorAt(1, m_bottom);
    p.fillRect(rect(), g);
}

namespace {
// Elevation 2 gives a blur radius of 8 and a downward offset of 1 pixel; zero or less installs no
// effect. The widget owns the effect and can hold one at a time, so setting another graphics
// effect on it would remove the shadow.
void addShadow(QWidget* w, int elevation) {
    if (elevation <= 0)
        return;
    auto* shadow = new QGraphicsDropShadowEffect(w);
    shadow->setBlurRadius(4 * elevation);
    shadow->setOffset(0, elevation / 2.0);
    shadow->setColor(QColor(0, 0, 0, 40));
    w->setGraphicsEffect(shadow);
}

void paintPanel(QWidget* w, const QColor& fill, const QColor& border, qreal borderWidth,
                int radius) {
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the path moves in by half the border: with a width of 2 it
    // lies 1 pixel inside and the stroke ends at the widget's edge. Without this the outer half
    // would be clipped.
    const qreal inset = borderWidth / 2;
    QRectF r = QRectF(w->rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, fill);
    // The width test matters because a QPen of width 0 still draws a one-pixel line.
    if (borderWidth > 0 && border.isValid()) {
        p.setPen(QPen(border, borderWidth));
        p.drawPath(path);
    }
}
} // namespace

Panel::Panel(const QColor& fill, int radius, int elevation, QWidget* parent)
    : QFrame(parent), m_fill(fill), m_radius(radius) {
    addShadow(this, elevation);
}

void Panel::setBorder(const QColor& color, qreal width) {
    m_border = color;
    m_borderWidth = width;
    update();
}

void Panel::paintEvent(QPaintEvent*) {
    paintPanel(this, m_fill, m_border, m_borderWidth, m_radius);
}

// Callers fill the area through the layout handed back in column, which must point to a valid
// variable. Scroll area, viewport and holder all leave their background unfilled so that what lies
// behind the area shows through.
QScrollArea* transparentScroll(QWidget* parent, int margin, int spacing, QVBoxLayout** column) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus); // no unnamed Tab stop: the keys reach its controls
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    scroll->setWidget(holder);
    *column = layout;
    return scroll;
}

// A non-empty error means the report already failed: the success message and preview are skipped
// and the error is shown. An exception from either step is turned into the same kind of text and
// takes the same path. Strings and setup are passed by value because the coroutine can outlive the
// caller's variables.
QCoro::Task<> showWrittenReport(Page* page, QString error, SnackBar saved, PageSetup setup,
                                PdfPaint paint, QString fileName) {
    // The page may be destroyed while the preview is awaited; this guarded pointer is checked
    // before the raw one is used again.
    const QPointer<Page> shown(page);
    try {
        if (error.isEmpty()) {
            showSnackBar(page, std::move(saved));
            co_await PdfDocument::printWithPreview(page, setup, paint, fileName);
        }
    } catch (...) {
        error = errorText(std::current_exception());
    }
    if (!error.isEmpty() && stillShown(shown))
        showSnack(page, QStringLiteral("Error al generar PDF: ") + userErrorText(error),
                  SnackTone::Error);
}

QLabel* glyphLabel(Mdi::Glyph glyph, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Icons::pixmap(glyph, color, size));
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QWidget* iconTile(Mdi::Glyph glyph, const QColor& color, int iconSize, QWidget* parent) {
    QColor tint = color;
    tint.setAlphaF(0.1f);
    auto* tile = new Panel(tint, 12, 0, parent);
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 12, 12, 12);
    row->addWidget(glyphLabel(glyph, color, iconSize, tile));
    // Icon plus the 12-pixel margin on both sides: an icon of 24 makes a tile of 48.
    tile->setFixedSize(iconSize + 24, iconSize + 24);
    return tile;
}

PanelButton::PanelButton(int radius, QWidget* parent) : QAbstractButton(parent), m_radius(radius) {
    // As narrow as its laid-out content allows (a button's own policy would hold it at the
    // width of its unwrapped texts), its wrapped lines making it taller.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void PanelButton::setColors(const QColor& fill, const QColor& border, qreal borderWidth) {
    m_fill = fill;
    m_border = border;
    m_borderWidth = borderWidth;
    update();
}

// Lets clicks on the labels and icons inside reach the button itself. The search is recursive but
// covers the children present at the call, so it has to run after the content is added.
void PanelButton::adoptChildren() {
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PanelButton::paintEvent(QPaintEvent*) {
    paintPanel(this, m_fill, m_border, m_borderWidth, m_radius);
    // The dashed ring is drawn last, over the panel and 2 pixels inside its edge, to show keyboard
    // focus.
    if (hasFocus()) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x0F, 0x2A, 0x5A, 120), 1, Qt::DashLine));
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), m_radius, m_radius);
    }
}

} // namespace Psychology
