/*
 * Lays a dimming layer with a spinner over a target widget and takes its mouse and wheel input
 * while the busy flag is set. setBusy() switches the input at once, then a 180 ms fade drives
 * m_opacity, which the painted layer and the spinner's colour follow. An event filter on the
 * target keeps the layer at its size and on top.
 */
#include "ui/busy_overlay.h"

#include "ui/brand.h"
#include "ui/spinner.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

BusyOverlay::BusyOverlay(QWidget* target)
    : QWidget(target), m_spinner(new Spinner(this, 36, 3, Brand::color(Brand::navy))),
      m_fade(new QVariantAnimation(this)) {
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Cargando"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_fade->setDuration(180);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_opacity = v.toReal();
        m_spinner->setColor(Brand::withAlpha(Brand::navy, m_opacity));
        update();
    });
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        // A fade-in ends here too, so the layer is hidden only if the flag is off.
        if (!m_busy)
            hide();
    });
    target->installEventFilter(this);
    cover();
    hide();
}

void BusyOverlay::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    // Input follows the flag at once; only the look fades.
    setAttribute(Qt::WA_TransparentForMouseEvents, !busy);
    m_fade->stop();
    // Starting from the current opacity lets a fade turn round midway: cleared at 0.4, it runs
    // from 0.4 to 0 without a jump.
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(busy ? 1.0 : 0.0);
    if (busy) {
        cover();
        show();
        raise();
    }
    m_fade->start();
}

void BusyOverlay::cover() {
    if (auto* target = parentWidget())
        setGeometry(target->rect());
}

bool BusyOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize)
            cover();
        // A child added later would be stacked above the layer.
        else if (event->type() == QEvent::ChildAdded && m_busy)
            raise();
    }
    return QWidget::eventFilter(watched, event);
}

void BusyOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setOpacity(m_opacity);
    p.fillRect(rect(), QColor(0, 0, 0, 64));
}

// Accepting ends the event here; if ignored, it would pass on to the parent, the covered target.
void BusyOverlay::mousePressEvent(QMouseEvent* event) {
    event->accept();
}
void BusyOverlay::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}
void BusyOverlay::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}
void BusyOverlay::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}
void BusyOverlay::wheelEvent(QWheelEvent* event) {
    event->accept();
}
