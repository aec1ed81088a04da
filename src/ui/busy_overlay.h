#pragma once

#include <QWidget>

class QVariantAnimation;
class Spinner;

// The busy layer: covers its parent widget with a 25 % black scrim and a navy spinner. While
// busy it takes every pointer event, so nothing beneath it can be clicked; it does not take
// the keyboard focus. While not busy it lets all input through and fades out (180 ms).
//
// Create it over the content it guards and call setBusy() with the page's busy flag:
//     auto* overlay = new BusyOverlay(content);
//     overlay->setBusy(m_loading);
class BusyOverlay : public QWidget {
    Q_OBJECT
public:
    explicit BusyOverlay(QWidget* target);

    void setBusy(bool busy);
    qreal opacity() const { return m_opacity; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void cover();

    bool m_busy = false;
    qreal m_opacity = 0;
    Spinner* m_spinner;
    QVariantAnimation* m_fade;
};
