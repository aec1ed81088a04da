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
        auto sleeper = [](QString name, std::chrono::milliseconds ms,
                          QStringList* out) -> QCoro::Task<> {
            co_await Clock::instance().sleep(ms);
            out->append(name);
        };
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
};

QTEST_GUILESS_MAIN(TestClock)
#include "test_clock.moc"
