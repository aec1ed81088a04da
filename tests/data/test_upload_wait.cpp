// The time a piece of work may wait for the backend: each request at most its own limit, all of
// them together at most the total, none once a request has run out of time. On a fake clock.

#include "data/upload_wait.h"
#include "platform/clock.h"

#include <QtTest>

using namespace std::chrono_literals;

class TestUploadWait : public QObject {
    Q_OBJECT

    FakeClock clock;

private slots:
    void init() { Clock::setInstance(&clock); }
    void cleanup() { Clock::setInstance(nullptr); }

    void timeLeftForTheNextRequest_data() {
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<bool>("ranOut");
        QTest::addColumn<int>("nextMs"); // -1: none, nothing more is sent
        QTest::newRow("at the start: the request's own limit") << 0 << false << 5000;
        QTest::newRow("within the total, more than a request") << 4000 << false << 5000;
        QTest::newRow("less than a request left") << 7000 << false << 3000;
        QTest::newRow("one millisecond left") << 9999 << false << 1;
        QTest::newRow("the total spent") << 10000 << false << -1;
        QTest::newRow("past the total") << 60000 << false << -1;
        QTest::newRow("a request ran out of time") << 0 << true << -1;
    }
    void timeLeftForTheNextRequest() {
        QFETCH(int, elapsedMs);
        QFETCH(bool, ranOut);
        QFETCH(int, nextMs);
        UploadWait wait(5s, 10s);
        clock.advance(std::chrono::milliseconds(elapsedMs));
        if (ranOut)
            wait.ranOut();
        const std::optional<std::chrono::milliseconds> next = wait.next();
        QCOMPARE(next.has_value(), nextMs >= 0);
        if (next)
            QCOMPARE(next->count(), qint64(nextMs));
        QCOMPARE(wait.spent(), nextMs < 0);
    }

    // The wall time set back or forward does not change what is left.
    void wallTimeChangesDoNotCount() {
        UploadWait wait(5s, 10s);
        clock.setNow(clock.now().addSecs(-3600));
        QCOMPARE(wait.next(), std::optional<std::chrono::milliseconds>(5000ms));
        clock.setNow(clock.now().addSecs(7200));
        QCOMPARE(wait.next(), std::optional<std::chrono::milliseconds>(5000ms));
    }
};

QTEST_GUILESS_MAIN(TestUploadWait)
#include "test_upload_wait.moc"
