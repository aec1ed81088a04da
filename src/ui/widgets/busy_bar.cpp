#include "ui/widgets/busy_bar.h"

#include <QPainter>
#include <QTimerEvent>

BusyBar::BusyBar(const QString& accessibleName, QWidget* parent) : QProgressBar(parent) {
    setRange(0, 0);
    setTextVisible(false);
    setAccessibleName(accessibleName);
    // Every pixel is painted: nothing under the bar is painted again with it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize BusyBar::sizeHint() const {
    return {100, 4};
}

QSize BusyBar::minimumSizeHint() const {
    return {16, 4};
}

void BusyBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor accent = palette().color(QPalette::Highlight);
    QColor track = palette().color(QPalette::Base);
    // The accent at a fifth of its strength over the base, without blending at every frame.
    track.setRgbF(track.redF() * 0.8f + accent.redF() * 0.2f,
                  track.greenF() * 0.8f + accent.greenF() * 0.2f,
                  track.blueF() * 0.8f + accent.blueF() * 0.2f);
    p.fillRect(rect(), track);
    // A segment a third of the width enters at the left and leaves at the right.
    const int w = width();
    const int segment = std::max(8, w / 3);
    const int left = (w + segment) * m_frame / kFrames - segment;
    p.fillRect(QRect(left, 0, segment, height()) & rect(), accent);
}

void BusyBar::showEvent(QShowEvent* event) {
    QProgressBar::showEvent(event);
    m_frame = 0;
    m_timer.start(kFrameMs, Qt::CoarseTimer, this);
}

void BusyBar::hideEvent(QHideEvent* event) {
    m_timer.stop();
    QProgressBar::hideEvent(event);
}

void BusyBar::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timer.timerId()) {
        QProgressBar::timerEvent(event);
        return;
    }
    m_frame = (m_frame + 1) % kFrames;
    update();
}
