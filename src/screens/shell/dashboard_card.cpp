/*
 * Draws a clickable dashboard card and turns mouse, keyboard and accessibility activation into one
 * action. The constructor stacks tile, title, subtitle and arrow in a column layout, while the
 * optional badge floats outside that layout and is placed by resizeEvent(). The input handlers all
 * end in tap(), which runs the stored callback if there is one.
 */
#include "screens/shell/dashboard_card.h"

#include "ui/accessibility.h"
#include "ui/brand.h"
#include "ui/velmor_widgets.h"

#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

// `badge` and `onTap` are moved into members before the body runs, so the body has to test
// m_badge, not the parameter.
DashboardCard::DashboardCard(Mdi::Glyph icon, const QString& title, const QString& subtitle,
                             const QColor& color, std::function<void()> onTap,
                             std::optional<QString> badge, QWidget* parent)
    : QFrame(parent), m_title(title), m_badge(std::move(badge)), m_onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("dashboardCard"));
    exposeAsButton(this, [this] { tap(); });
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The rules name the object because QLabel is itself a QFrame: a bare QFrame selector would
    // also give the labels inside the card its background and focus border.
    setStyleSheet(QStringLiteral("QFrame#dashboardCard { background: white; border: none;"
                                 " border-radius: 16px; }"
                                 "QFrame#dashboardCard:hover { background: %1; }"
                                 "QFrame#dashboardCard:focus { border: 2px solid %2; }")
                      .arg(cssColor(QColor(245, 246, 250)), cssColor(color)));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 60));
    shadow->setOffset(0, 4);
    shadow->setBlurRadius(12);
    setGraphicsEffect(shadow);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* tile = new QLabel(this);
    tile->setObjectName(QStringLiteral("cardTile"));
    // The tint is a copy at 10% opacity, so the icon, title and arrow keep the full colour.
    QColor tint = color;
    tint.setAlphaF(0.1f);
    tile->setStyleSheet(QStringLiteral("QLabel#cardTile { background: %1; border-radius: 12px; }")
                            .arg(cssColor(tint)));
    tile->setPixmap(Icons::pixmap(icon, color, 40));
    tile->setFixedSize(72, 72);
    tile->setAlignment(Qt::AlignCenter);
    // The tile and the arrow hold only a pixmap, so they borrow the title as their accessible
    // name.
    tile->setAccessibleName(title);
    column->addWidget(tile, 0, Qt::AlignHCenter);

    QLabel* heading = plainLabel(title, this);
    styleText(heading, 18, 700, color);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);

    QLabel* sub = plainLabel(subtitle, this);
    styleText(sub, 14, 400, QColor::fromRgba(Material::grey600));
    sub->setAlignment(Qt::AlignCenter);
    column->addWidget(sub);

    auto* arrow = new QLabel(this);
    arrow->setPixmap(Icons::pixmap(Mdi::arrowRight, color, 16));
    arrow->setStyleSheet(QStringLiteral("background: transparent;"));
    arrow->setAccessibleName(title);
    column->addWidget(arrow, 0, Qt::AlignHCenter);

    if (m_badge) {
        QLabel* label = plainLabel(*m_badge, this);
        label->setWordWrap(false);
        label->setObjectName(QStringLiteral("cardBadge"));
        QFont f = label->font();
        f.setPixelSize(10);
        f.setBold(true);
        label->setFont(f);
        label->setStyleSheet(QStringLiteral("QLabel#cardBadge { color: white; background: %1;"
                                            " border-radius: 8px; padding: 2px 8px; }")
                                 .arg(Brand::hex(Material::orange500)));
        // No layout sizes the badge, so it must do so itself, after the font and padding are set.
        // resizeEvent() relies on the resulting width.
        label->adjustSize();
        m_badgeLabel = label;
    }
}

void DashboardCard::tap() {
    if (m_onTap)
        m_onTap();
}

// Wrapped text needs more height as the card narrows, so the height is asked of the column layout
// for the given width.
int DashboardCard::heightForWidth(int width) const {
    return layout() ? layout()->totalHeightForWidth(width) : sizeHint().height();
}

void DashboardCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    QFrame::mousePressEvent(event);
}

// A click needs a left press and a left release, both on the card: pressing, dragging off and
// letting go does nothing. Any release clears m_pressed, so a stale press cannot count later.
// tap() comes last because the action may replace the page that holds this card.
void DashboardCard::mouseReleaseEvent(QMouseEvent* event) {
    const bool clicked = m_pressed && event->button() == Qt::LeftButton &&
                         rect().contains(event->position().toPoint());
    m_pressed = false;
    QFrame::mouseReleaseEvent(event);
    if (clicked)
        tap();
}

// The activation keys return before the base class, which would ignore the event and let it travel
// on to the parent.
void DashboardCard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
        tap();
        return;
    }
    QFrame::keyPressEvent(event);
}

// Keeps the badge 8 pixels from the top and right edges: on a card 280 wide, a badge 50 wide goes
// to x = 280 - 50 - 8 = 222.
void DashboardCard::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    if (m_badgeLabel)
        m_badgeLabel->move(width() - m_badgeLabel->width() - 8, 8);
}
