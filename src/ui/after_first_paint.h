#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>

class ClockTimer;
class QWidget;

// Runs `then` once `widget` (or a widget inside it) has painted for the first time, after that
// paint pass is over, so that work the user need not wait for comes after what they wait for
// is on the screen. A window that paints nothing (it starts minimised) gets `then` run anyway
// once `fallback` of the clock's time has passed. If the widget goes away first, `then` runs
// at once. Either way it runs once.
class AfterFirstPaint : public QObject {
    Q_OBJECT
public:
    static void run(QWidget* widget, std::function<void()> then,
                    std::chrono::milliseconds fallback = std::chrono::milliseconds(1000));
    // Runs `then` once the page `widget` stands on (else its window) has first painted, unless
    // `widget` is gone by then: for a widget whose first look at a stored state would start
    // the read of the whole preferences file (the response cache in it can hold megabytes)
    // while its page is still being built and painted.
    static void runOnPageOf(QWidget* widget, std::function<void()> then);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AfterFirstPaint(QWidget* widget, std::function<void()> then,
                    std::chrono::milliseconds fallback);
    void fire();

    QPointer<QWidget> m_widget;
    std::function<void()> m_then;
    ClockTimer* m_fallback = nullptr;
    bool m_painted = false;
};
