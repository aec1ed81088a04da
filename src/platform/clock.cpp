/*
 * Supplies time and single-shot timers from either the system or a hand-driven clock, whichever
 * instance() selects. Sleeping is a timer plus a coroutine waiting on its signal, so it follows
 * the clock it was called on. The fake clock keeps weak references to its timers and fires them
 * from advance(), running the event queue between steps.
 */
#include "platform/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <qcoro/qcorosignal.h>

namespace {
Clock* g_clock = nullptr;

class SystemClockTimer final : public ClockTimer {
public:
    explicit SystemClockTimer(QObject* parent) : ClockTimer(parent) {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &ClockTimer::timeout);
    }
    void start(std::chrono::milliseconds ms) override { m_timer.start(ms); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};
} // namespace

class FakeClockTimer final : public ClockTimer {
public:
    FakeClockTimer(FakeClock* clock, QObject* parent) : ClockTimer(parent), m_clock(clock) {}
    void start(std::chrono::milliseconds ms) override {
        // The due time is fixed at the start: start(500 ms) at 09:00:00 is due at 09:00:00.500,
        // and a later setNow() does not shift it.
        m_due = m_clock ? m_clock->now().addMSecs(ms.count()) : QDateTime();
        m_active = true;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

    QPointer<FakeClock> m_clock;
    QDateTime m_due;
    bool m_active = false;
};

QCoro::Task<> Clock::sleep(std::chrono::milliseconds ms) {
    // Has no parent: the coroutine frame owns the timer and frees it when the sleep ends.
    std::unique_ptr<ClockTimer> timer(createTimer());
    timer->start(ms);
    co_await qCoro(timer.get(), &ClockTimer::timeout);
}

Clock& Clock::instance() {
    static SystemClock systemClock;
    return g_clock ? *g_clock : systemClock;
}

void Clock::setInstance(Clock* clock) { g_clock = clock; }

qint64 Clock::monotonicMs() const {
    // Starts at the first call and is shared by the clocks that use this base version.
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

QDateTime SystemClock::now() const { return QDateTime::currentDateTime(); }

qint64 SystemClock::monotonicMs() const { return Clock::monotonicMs(); }

ClockTimer* SystemClock::createTimer(QObject* parent) { return new SystemClockTimer(parent); }

FakeClock::FakeClock(QDateTime start) : m_now(std::move(start)) {}

FakeClock::~FakeClock() {
    // Detaches only itself, so destroying a fake clock that is not installed leaves the current
    // one in place.
    if (g_clock == this)
        g_clock = nullptr;
}

ClockTimer* FakeClock::createTimer(QObject* parent) {
    auto* t = new FakeClockTimer(this, parent);
    m_timers.append(t);
    return t;
}

int FakeClock::activeTimers() const {
    int n = 0;
    for (const auto& t : m_timers)
        if (t && t->m_active)
            ++n;
    return n;
}

void FakeClock::advance(std::chrono::milliseconds ms) {
    const QDateTime target = m_now.addMSecs(ms.count());
    // Lets work already posted start its timers before the time moves.
    QCoreApplication::processEvents();
    for (;;) {
        // Repeated in each round because a handler may have deleted timers, and the search below
        // dereferences them unchecked.
        m_timers.removeIf([](const QPointer<FakeClockTimer>& t) { return t.isNull(); });
        FakeClockTimer* next = nullptr;
        // The strict comparison gives timers with equal due times their creation order.
        for (const auto& t : m_timers)
            if (t->m_active && t->m_due <= target && (!next || t->m_due < next->m_due))
                next = t;
        if (!next)
            break;
        // A timer already overdue, for instance after setNow(), fires without turning the time
        // back. With advance(10 s), a 3 s timer restarted by its handler fires at 3, 6 and 9 s,
        // and the last second is added after the loop.
        if (next->m_due > m_now) {
            m_monotonicMs += m_now.msecsTo(next->m_due);
            m_now = next->m_due;
        }
        // Cleared before the signal, so a handler that calls start() again keeps its new run.
        next->m_active = false;
        emit next->timeout();
        QCoreApplication::processEvents();
    }
    // Clamped at zero so the monotonic count cannot go back if a handler moved the wall time past
    // the target.
    m_monotonicMs += std::max<qint64>(0, m_now.msecsTo(target));
    m_now = target;
    QCoreApplication::processEvents();
}
