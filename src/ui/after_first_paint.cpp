/*
 * Delays a callback until a widget has painted, with a timer and the widget's destruction as the
 * other ways to trigger it. The object made for a run owns itself: whichever trigger comes first
 * unhooks it from the application's events, schedules its deletion and runs the callback.
 */
#include "ui/after_first_paint.h"

#include "platform/clock.h"
#include "ui/page.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

void AfterFirstPaint::run(QWidget* widget, std::function<void()> then,
                          std::chrono::milliseconds fallback) {
    if (!widget) {
        then();
        return;
    }
    new AfterFirstPaint(widget, std::move(then), fallback);
}

void AfterFirstPaint::runOnPageOf(QWidget* widget, std::function<void()> then) {
    QWidget* page = Page::of(widget);
    // Two lifetimes matter: the page is watched for its paint, while the guard drops the callback
    // if the widget itself has gone.
    run(page ? page : widget->window(),
        [guard = QPointer<QWidget>(widget), then = std::move(then)] {
            if (guard)
                then();
        });
}

AfterFirstPaint::AfterFirstPaint(QWidget* widget, std::function<void()> then,
                                 std::chrono::milliseconds fallback)
    : QObject(qApp), m_widget(widget), m_then(std::move(then)) {
    // Watched through the application: a page's paint reaches the widgets it holds, not
    // always the page itself.
    qApp->installEventFilter(this);
    connect(widget, &QObject::destroyed, this, &AfterFirstPaint::fire);
    m_fallback = Clock::instance().createTimer(this);
    connect(m_fallback, &ClockTimer::timeout, this, &AfterFirstPaint::fire);
    m_fallback->start(fallback);
}

bool AfterFirstPaint::eventFilter(QObject* watched, QEvent* event) {
    // The flag keeps the later paint events of the same pass from queueing more calls.
    if (event->type() == QEvent::Paint && !m_painted && m_widget && watched->isWidgetType() &&
        (watched == m_widget || m_widget->isAncestorOf(static_cast<QWidget*>(watched)))) {
        m_painted = true;
        // Once the whole paint pass is over: it is made of several paint events.
        QTimer::singleShot(0, this, &AfterFirstPaint::fire);
    }
    // The event is just observed, so it goes on to its receiver.
    return false;
}

void AfterFirstPaint::fire() {
    if (!m_then)
        return;
    qApp->removeEventFilter(this);
    // Emptied before the call, so a trigger arriving while the callback runs returns at the check
    // above.
    std::function<void()> then = std::move(m_then);
    m_then = nullptr;
    deleteLater();
    then();
}
