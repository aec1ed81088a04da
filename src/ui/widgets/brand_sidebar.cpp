/*
 * Lays out a fixed navy column of logo, names, bar and dots, and keeps a separate shadow widget in
 * step with it. The shadow's look is rendered once through a graphics scene and cached; the shadow
 * widget stretches that one-pixel row over its own height. Since the shadow is a child of the
 * column's parent, Qt does not move, hide or delete it together with the column: event() follows
 * those changes through placeShadow(), and the destructor removes it.
 */
#include "ui/widgets/brand_sidebar.h"

#include "ui/brand.h"
#include "ui/velmor_widgets.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// Both in px. Their sum, 2 + 4 = 6, is the width of the strip and therefore of the shadow widget.
constexpr int kShadowBlur = 4;
constexpr int kShadowOffset = 2;

// Draws the column's shadow strip over whatever lies to the right of the column; it takes no
// input and no focus.
class SidebarShadow : public QWidget {
public:
    explicit SidebarShadow(QWidget* parent) : QWidget(parent) {
        // The widget lies over the neighbour's first 6 px; without this, clicks there would land
        // on the shadow.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        const QImage strip = BrandSidebar::shadowStrip();
        m_strip = QPixmap::fromImage(strip);
        setFixedWidth(strip.width());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The strip is as wide as the widget and one pixel high, so drawing it into rect()
        // stretches it only downwards.
        p.drawPixmap(rect(), m_strip);
    }

private:
    QPixmap m_strip;
};
} // namespace

QImage BrandSidebar::shadowStrip() {
    // Rendered once by the same effect the column would carry, through a scene, then kept: a
    // row from the middle of a tall rectangle's right edge is the strip of any height.
    static const QImage strip = [] {
        constexpr int body = 40;
        const int reach = kShadowOffset + kShadowBlur;
        QGraphicsScene scene;
        auto* item = scene.addRect(QRectF(0, 0, body, body), Qt::NoPen,
                                   QBrush(Brand::color(Brand::navy)));
        // setGraphicsEffect() hands the effect to the item, and the scene owns the item, so both
        // go when the local scene does.
        auto* effect = new QGraphicsDropShadowEffect;
        effect->setColor(QColor(0, 0, 0, qRound(255 * 0.12)));
        effect->setBlurRadius(kShadowBlur);
        effect->setOffset(kShadowOffset, 0);
        item->setGraphicsEffect(effect);
        // The whole rectangle is rendered (the scene leaves out an item whose own bounds
        // miss the rendered area), on transparency, then the strip is cut out beside it.
        QImage area(body + reach, body, QImage::Format_ARGB32_Premultiplied);
        area.fill(Qt::transparent);
        QPainter p(&area);
        scene.render(&p, QRectF(area.rect()), QRectF(area.rect()));
        p.end();
        // Cuts 6 x 1 px starting at x = 40, y = 20: just right of the body, and 20 px from its top
        // and bottom edges, further than the blur reaches, so no corner fades the row.
        return area.copy(body, body / 2, reach, 1);
    }();
    return strip;
}

// The parent may have deleted the shadow before the column; the QPointer is then null and the
// delete does nothing.
BrandSidebar::~BrandSidebar() {
    delete m_shadow;
}

bool BrandSidebar::event(QEvent* event) {
    const bool handled = QFrame::event(event);
    switch (event->type()) {
    // The old shadow still belongs to the former parent, so it is replaced rather than moved. With
    // no new parent the QPointer stays null and placeShadow() returns at once.
    case QEvent::ParentChange:
        delete m_shadow;
        if (parentWidget())
            m_shadow = new SidebarShadow(parentWidget());
        placeShadow();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        placeShadow();
        break;
    default:
        break;
    }
    return handled;
}

void BrandSidebar::placeShadow() {
    if (!m_shadow)
        return;
    // A column at x = 0 and 104 px wide puts the shadow on x = 104 to 109, at the column's full
    // height.
    m_shadow->setGeometry(x() + width(), y(), m_shadow->width(), height());
    // isVisibleTo() asks whether the column would show once its parent does, so the shadow is also
    // right before the window is first shown.
    m_shadow->setVisible(isVisibleTo(parentWidget()));
    // Over the neighbour, which was added after the column.
    const QObjectList& siblings = parentWidget()->children();
    // The last child is drawn on top, so nothing is restacked when the shadow is already there.
    if (!siblings.isEmpty() && siblings.last() != m_shadow)
        m_shadow->raise();
}

BrandSidebar::BrandSidebar(QWidget* parent) : QFrame(parent) {
    // A ParentChange sent while the base class is being constructed cannot reach this class's
    // event(), so the first shadow is made here.
    if (parent)
        m_shadow = new SidebarShadow(parent);
    setObjectName(QStringLiteral("brandSidebar"));
    setFixedWidth(104);
    setStyleSheet(QStringLiteral("QFrame#brandSidebar { background: %1; border: none; }")
                      .arg(Brand::color(Brand::navy).name()));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 24, 0, 24);
    column->setSpacing(0);
    column->addWidget(maybeVelmorLogo(56, this), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    QLabel* name = plainLabel(QStringLiteral("Velmor"), this);
    name->setWordWrap(false);
    styleText(name, 14, 700, Qt::white, 1.2);
    column->addWidget(name, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    QLabel* unit = plainLabel(QStringLiteral("Medicina"), this);
    unit->setWordWrap(false);
    styleText(unit, 10, 400, QColor(255, 255, 255, 179), 0.8);
    column->addWidget(unit, 0, Qt::AlignHCenter);
    column->addSpacing(24);
    auto* bar = new QFrame(this);
    bar->setFixedSize(40, 2);
    bar->setStyleSheet(QStringLiteral("background: %1; border: none; border-radius: 1px;")
                           .arg(Brand::color(Brand::gold).name()));
    column->addWidget(bar, 0, Qt::AlignHCenter);
    column->addSpacing(24);
    // This stretch and the one after the dots share the spare height, which keeps the dots centred
    // in it.
    column->addStretch(1);
    column->addWidget(buildIndicator(QColor(255, 255, 255, 153), 8, this), 0, Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(buildIndicator(Brand::color(Brand::gold), 6, this), 0, Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(buildIndicator(QColor(255, 255, 255, 77), 4, this), 0, Qt::AlignHCenter);
    column->addStretch(1);
}

// A corner radius of half the size makes the square a circle: 8 px gets 4 px. The alpha is written
// as a fraction, so 153 becomes 0.600.
QWidget* BrandSidebar::buildIndicator(const QColor& color, int size, QWidget* parent) {
    auto* dot = new QFrame(parent);
    dot->setFixedSize(size, size);
    dot->setStyleSheet(QStringLiteral("background: rgba(%1, %2, %3, %4); border: none;"
                                      " border-radius: %5px;")
                           .arg(color.red())
                           .arg(color.green())
                           .arg(color.blue())
                           .arg(color.alphaF(), 0, 'f', 3)
                           .arg(size / 2.0));
    return dot;
}
