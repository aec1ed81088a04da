#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

// The longest gap between the ticks of a 5 ms timer while it runs: how long the event loop was
// kept from the window at worst.
class TickWatch {
public:
    TickWatch() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_clock.restart()); });
    }
    void start() {
        m_longest = 0;
        m_clock.start();
        m_timer.start();
    }
    // Counts the time since the last tick too.
    qint64 stop() {
        m_timer.stop();
        return std::max(m_longest, m_clock.elapsed());
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};
