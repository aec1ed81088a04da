#include "ui/widgets/elevated_card.h"

#include <QColor>
#include <QPainter>

ElevatedCard::ElevatedCard(qreal radius, int elevation, QWidget* parent)
    : QFrame(parent), m_radius(radius), m_elevation(qMax(0, elevation)) {
    // The shadow falls a little below the card: it spreads `elevation` px to the sides and
    // below, from an offset of 3/4 of it, and stays under the body at the top.
    const int offset = m_elevation * 3 / 4;
    m_shadow = QMargins(m_elevation, 0, m_elevation, m_elevation + offset);
    setContentsMargins(m_shadow);
    setFrameShape(QFrame::NoFrame);
}

void ElevatedCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF body = QRectF(bodyRect());
    // Stacked translucent layers, each a little wider and further down.
    const QRectF under = body.translated(0, m_elevation * 3 / 4);
    for (int i = m_elevation; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, 6));
        p.drawRoundedRect(under.adjusted(-i, -i * 0.5, i, i), m_radius + i, m_radius + i);
    }
    p.setBrush(Qt::white);
    p.drawRoundedRect(body, m_radius, m_radius);
}
