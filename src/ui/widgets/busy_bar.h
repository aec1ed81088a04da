#pragma once

#include <QBasicTimer>
#include <QProgressBar>

// A thin bar saying "work under way" without saying how much is done: a segment sliding along
// a pale track. It is a QProgressBar with no range (assistive tools read it as a busy
// progress bar, under its accessible name), painted with two filled rectangles a frame: the
// style's own busy bar strokes wide antialiased stripes at every frame, which took most of the
// window's time while a search waited for the backend. It moves only while shown.
class BusyBar : public QProgressBar {
    Q_OBJECT
public:
    explicit BusyBar(const QString& accessibleName, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Frames in one sweep of the segment.
    static constexpr int kFrames = 48;
    static constexpr int kFrameMs = 33;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QBasicTimer m_timer;
    int m_frame = 0;
};
