/*
 * Drives FakeClock by hand, so no test waits for real time. Sleeps and timers that fall due run
 * inside advance(), which is why the results can be compared right after it.
 */
#include "platform/clock.h"
#include "support/run_task.h"

#include <QtTest>

using namespace std::chrono_literals;

class TestClock : public QObject {
    Q_OBJECT
private slots:
    void fakeClockResumesSleepsInDueOrder() {
        FakeClock clock;
        Clock::setInstance(&clock);
        QStringList order;
        // The name and the delay are taken by value because the coroutine still needs them after
        // its first suspension. The list goes in as a pointer and must outlive both tasks.
        auto sleeper = [](QString name, std::chrono::milliseconds ms,
                          QStringList* out) -> QCoro::Task<> {
            co_await Clock::instance().sleep(ms);
            out->append(name);
        };
        // Both tasks run up to their sleep at once, so both delays count from the same moment: 499
        // ms wakes nobody, 500 ms wakes "early", and 10500 ms is past the 3000 ms of "late".
        auto a = sleeper(QStringLiteral("late"), 3000ms, &order);
        auto b = sleeper(QStringLiteral("early"), 500ms, &order);
        clock.advance(499ms);
        QVERIFY(order.isEmpty());
        clock.advance(1ms);
        QCOMPARE(order, QStringList{QStringLiteral("early")});
        clock.advance(10s);
        QCOMPARE(order, (QStringList{QStringLiteral("early"), QStringLiteral("late")}));
        Clock::setInstance(nullptr);
    }

    // Setting the wall time (as a user or a time service does) never moves the monotonic
    // reading; only time that passes does, timers firing on the way included.
    void fakeClockMonotonicIgnoresWallChanges() {
        FakeClock clock;
        const qint64 start = clock.monotonicMs();
        clock.setNow(clock.now().addSecs(-3600));
        QCOMPARE(clock.monotonicMs(), start);
        clock.setNow(clock.now().addDays(2));
        QCOMPARE(clock.monotonicMs(), start);
        std::unique_ptr<ClockTimer> timer(clock.createTimer());
        qint64 atTimeout = -1;
        QObject::connect(timer.get(), &ClockTimer::timeout,
                         [&] { atTimeout = clock.monotonicMs(); });
        timer->start(700ms);
        clock.advance(1500ms);
        // The clock stops at each due time on its way: the handler reads 700, not the 1500 where
        // the advance ends.
        QCOMPARE(atTimeout, start + 700);
        QCOMPARE(clock.monotonicMs(), start + 1500);
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "test_clock.moc"
