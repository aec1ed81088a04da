/*
 * Checks, row by row from one data table, that the text, error flag and total of a SyncResult
 * follow from its counters, and that a kind of row with both counters at zero is left out of the
 * text.
 */
#include "data/sync_result.h"

#include <QtTest>

Q_DECLARE_METATYPE(SyncResult)

class TestSyncResult : public QObject {
    Q_OBJECT
private slots:
    void textForm_data() {
        QTest::addColumn<SyncResult>("result");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("errors");
        QTest::addColumn<int>("pending");
        QTest::newRow("nothing handled") << SyncResult{} << "SyncResult()" << false << 0;
        SyncResult mixed;
        mixed.carnetsSynced = 2;
        mixed.notasFailed = 1;
        // 2 synced and 1 failed give a total of 3: totalPending adds up the rows handled, not the
        // rows still waiting. One failure is enough for hasErrors.
        QTest::newRow("cards ok, one note failed")
            << mixed << QString::fromUtf8("SyncResult(carnets: 2✓ 0✗, notas: 0✓ 1✗)") << true
            << 3;
        SyncResult doses;
        doses.vacunacionesSynced = 1;
        doses.citasSynced = 4;
        QTest::newRow("appointments and doses")
            << doses << QString::fromUtf8("SyncResult(citas: 4✓ 0✗, vacunaciones: 1✓ 0✗)")
            << false << 5;
    }
    void textForm() {
        QFETCH(SyncResult, result);
        QFETCH(QString, text);
        QFETCH(bool, errors);
        QFETCH(int, pending);
        QCOMPARE(result.toString(), text);
        QCOMPARE(result.hasErrors(), errors);
        QCOMPARE(result.totalPending(), pending);
    }
};

QTEST_GUILESS_MAIN(TestSyncResult)
#include "test_sync_result.moc"
