#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

// Time seam. Everything in the logic that reads the time or waits goes through
// Clock::instance(), so tests can swap in a FakeClock and advance it by hand instead of
// sleeping for real.

class ClockTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Single-shot: fires timeout() once, `ms` after start(). start() again restarts it.
    virtual void start(std::chrono::milliseconds ms) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
signals:
    void timeout();
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0; // local time
    qint64 nowMs() const { return now().toMSecsSinceEpoch(); }
    // Milliseconds from a fixed point of this clock that only ever move forward: unlike now(),
    // they do not jump when the system time is set back or forward, so intervals measured
    // with them stay true.
    virtual qint64 monotonicMs() const;
    // The timer belongs to `parent` (may be null: the caller owns it).
    virtual ClockTimer* createTimer(QObject* parent = nullptr) = 0;

    // Resumes after `ms` of this clock's time.
    QCoro::Task<> sleep(std::chrono::milliseconds ms);

    static Clock& instance();
    // Not owned. nullptr restores the system clock.
    static void setInstance(Clock* clock);
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    qint64 monotonicMs() const override;
    ClockTimer* createTimer(QObject* parent = nullptr) override;
};

// A clock that only moves when told to. Timers fire in due order during advance(). setNow()
// changes the wall time alone, as a user setting the system clock would; advance() moves both.
class FakeClock final : public QObject, public Clock {
    Q_OBJECT
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 3, 10), QTime(9, 0)));
    ~FakeClock() override;

    QDateTime now() const override { return m_now; }
    qint64 monotonicMs() const override { return m_monotonicMs; }
    ClockTimer* createTimer(QObject* parent = nullptr) override;

    void setNow(const QDateTime& t) { m_now = t; }
    // Moves time forward, firing every timer that falls due (and processing posted events
    // between them so awaiting coroutines resume in order).
    void advance(std::chrono::milliseconds ms);
    int activeTimers() const;

private:
    friend class FakeClockTimer;
    QDateTime m_now;
    qint64 m_monotonicMs = 0;
    QList<QPointer<class FakeClockTimer>> m_timers;
};
