// Dates and times as the clinic reads them: day first, the 24-hour clock, local time, whatever
// form the backend, a payload or the database gave them in.
#include "utils/clinic_dates.h"

#include <QtTest>
#include <ctime>

// Every expected text here depends on the local zone being six hours behind UTC all year, so the
// class gives these results only when it is started by the main() below.
class TestClinicDates : public QObject {
    Q_OBJECT
private slots:
    // A text without a zone is taken as local and only rearranged; one with Z or an offset is
    // converted first. Seconds are dropped, not rounded.
    void textsAsTheClinicReadsThem_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // The zone of this test is six hours behind UTC (main()).
        QTest::newRow("cloud note, local with milliseconds")
            << "2026-12-16T11:28:06.120" << "16/12/2026 11:28";
        QTest::newRow("local without seconds' fraction") << "2026-12-16T09:05:00"
                                                         << "16/12/2026 09:05";
        QTest::newRow("a blank for the T") << "2026-12-16 09:05:00" << "16/12/2026 09:05";
        QTest::newRow("UTC") << "2026-12-16T15:00:00Z" << "16/12/2026 09:00";
        QTest::newRow("UTC with milliseconds") << "2026-12-16T15:00:00.000Z" << "16/12/2026 09:00";
        // 09:00 at +02:00 is 07:00 UTC, and six hours less is 01:00.
        QTest::newRow("an offset") << "2026-12-16T09:00:00+02:00" << "16/12/2026 01:00";
        // 03:30 UTC less six hours falls on the evening before, so the date has to be taken after
        // the conversion.
        QTest::newRow("UTC of the day before here") << "2026-12-17T03:30:00Z"
                                                    << "16/12/2026 21:30";
        QTest::newRow("afternoon, 24-hour clock") << "2026-12-16T17:45:00" << "16/12/2026 17:45";
        // No time is made up for a date alone, although parse() gives midnight for it.
        QTest::newRow("a date alone") << "2026-05-01" << "01/05/2026";
        QTest::newRow("blanks around") << "  2026-12-16T11:28:06  " << "16/12/2026 11:28";
        QTest::newRow("empty stays empty") << "" << "";
        QTest::newRow("unreadable as it came") << "ayer por la tarde" << "ayer por la tarde";
    }
    void textsAsTheClinicReadsThem() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(ClinicDates::fromText(text), shown);
    }

    void partsOfADateTime() {
        const QDateTime t(QDate(2026, 3, 5), QTime(9, 7, 3));
        QCOMPARE(ClinicDates::dateTime(t), QStringLiteral("05/03/2026 09:07"));
        QCOMPARE(ClinicDates::date(t.date()), QStringLiteral("05/03/2026"));
        QCOMPARE(ClinicDates::time(t.time()), QStringLiteral("09:07"));
        QCOMPARE(ClinicDates::time(QTime(21, 30)), QStringLiteral("21:30"));
        // A UTC time is shown in local time.
        QCOMPARE(ClinicDates::dateTime(QDateTime(QDate(2026, 3, 5), QTime(15, 0), Qt::UTC)),
                 QStringLiteral("05/03/2026 09:00"));
        // A month 13 gives no value; it does not roll over into the next year.
        QVERIFY(!ClinicDates::parse(QStringLiteral("2026-13-40")).has_value());
        QCOMPARE(ClinicDates::parse(QStringLiteral("2026-05-01"))->time(), QTime(0, 0));
    }
};

// Written out because the zone must be set before Qt or the C library first converts a time. In
// the POSIX form the number counts hours west of Greenwich, so CST6 is UTC-6, and with no second
// name there is no summer time.
int main(int argc, char** argv) {
    qputenv("TZ", "CST6");
    tzset();
    QCoreApplication app(argc, argv);
    TestClinicDates test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_clinic_dates.moc"
