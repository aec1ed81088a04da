/*
 * A looping animation moves a phase from 0 to 1 every 1.4 seconds; each step stores it and asks
 * for a repaint, which derives the arc from it.
 */
#include "ui/spinner.h"

#include <QPainter>
#include <QVariantAnimation>
#include <cmath>

Spinner::Spinner(QWidget* parent, int diameter, qreal strokeWidth, const QColor& color)
    : QWidget(parent), m_diameter(diameter), m_stroke(strokeWidth), m_color(color),
      m_animation(new QVariantAnimation(this)) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Cargando"));
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(1400);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_phase = v.toReal();
        update();
    });
}

void Spinner::setColor(const QColor& color) {
    m_color = color;
    update();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, m_stroke);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    // The pen is centred on its path, so half the stroke would be cut off at the edges: 36 with a
    // stroke of 4 leaves a 32-pixel circle starting at 2.
    const qreal inset = m_stroke / 2.0;
    const QRectF r(inset, inset, m_diameter - m_stroke, m_diameter - m_stroke);
    // The arc grows and shrinks (20°..270°) while the whole spins.
    const qreal sweep = 20.0 + 250.0 * (0.5 - 0.5 * std::cos(m_phase * 2.0 * M_PI));
    // Two whole turns per loop, so it restarts without a jump: at phase 0.5 the start is -270°,
    // the top again, and the sweep 270°.
    const qreal start = 90.0 - m_phase * 720.0;
    // drawArc() takes sixteenths of a degree, and a negative span runs clockwise.
    p.drawArc(r, int(start * 16), int(-sweep * 16));
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_animation->start();
}

void Spinner::hideEvent(QHideEvent* event) {
    m_animation->stop();
    QWidget::hideEvent(event);
}
