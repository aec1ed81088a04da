/*
 * Checks that pinning the time zone fills in TZ only where the environment leaves it unset, and
 * that local time does not move. Each row puts TZ into one state, takes the local offsets and Qt's
 * zone name, pins, and compares both again. TZ belongs to the whole process, so its first state is
 * saved once and put back after each row.
 */
#include "platform/local_time_zone.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimeZone>
#include <QtTest>
#include <ctime>

namespace {
void setTz(const QByteArray& value, bool set) {
    if (set)
        qputenv("TZ", value);
    else
        qunsetenv("TZ");
    // The C library keeps the zone it last read, so a changed TZ has to be announced before local
    // times are taken.
    tzset();
}

// Local offsets in winter and in summer, and at a few instants in between.
QList<int> offsets() {
    QList<int> out;
    for (qint64 secs : {1700000000LL, 1720000000LL, 1735000000LL, 1751000000LL, 946684800LL})
        out << QDateTime::fromSecsSinceEpoch(secs, Qt::LocalTime).offsetFromUtc();
    return out;
}
} // namespace

class TestLocalTimeZone : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { setTz(m_original, m_originalSet); }
    void initTestCase() {
        // Kept apart from the value, since qgetenv gives an empty array both for an unset TZ and
        // for an empty one.
        m_originalSet = qEnvironmentVariableIsSet("TZ");
        m_original = qgetenv("TZ");
    }

    void pinsOnlyAnUnsetZone_data() {
        QTest::addColumn<bool>("set");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("unset") << false << QByteArray();
        QTest::newRow("named zone") << true << QByteArray("America/Mexico_City");
        QTest::newRow("UTC") << true << QByteArray("UTC");
        QTest::newRow("empty (UTC for the C library)") << true << QByteArray("");
    }
    void pinsOnlyAnUnsetZone() {
        QFETCH(bool, set);
        QFETCH(QByteArray, value);
        if (!QFileInfo::exists(QStringLiteral("/etc/localtime")))
            QSKIP("no /etc/localtime on this machine");
        setTz(value, set);
        const QList<int> before = offsets();
        const QByteArray zoneBefore = QTimeZone::systemTimeZoneId();

        const bool pinned = LocalTimeZone::pinSystemZone();

        // An empty TZ counts as set: that row expects false and the empty value left in place.
        QCOMPARE(pinned, !set);
        QCOMPARE(qEnvironmentVariableIsSet("TZ"), true);
        QCOMPARE(qgetenv("TZ"), set ? value : QByteArray(":/etc/localtime"));
        // The same zone as before: the same local times, and Qt names the same zone.
        QCOMPARE(offsets(), before);
        QCOMPARE(QTimeZone::systemTimeZoneId(), zoneBefore);
        // A second call changes nothing.
        QCOMPARE(LocalTimeZone::pinSystemZone(), false);
    }

private:
    bool m_originalSet = false;
    QByteArray m_original;
};

QTEST_GUILESS_MAIN(TestLocalTimeZone)
#include "test_local_time_zone.moc"
