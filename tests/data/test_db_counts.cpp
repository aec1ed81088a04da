// Counting rows in the engine, and deleting a batch of rows in one transaction: the counts
// match the rows a select returns for the same conditions, a failed batch deletes nothing, and
// a clean-up running while another connection saves a note never takes the pending note.
#include "data/db.h"
#include "support/run_task.h"

#include <QTemporaryDir>
#include <QtTest>
#include <vector>

using testsupport::runTask;

namespace {
NotesCompanion note(const QString& matricula, bool synced) {
    NotesCompanion n =
        NotesCompanion::insert(matricula, QStringLiteral("Psicología"), QStringLiteral("cuerpo"));
    n.synced = synced;
    return n;
}
} // namespace

class TestDbCounts : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    int m_serial = 0;

    QString freshPath() { return m_dir.filePath(QStringLiteral("c%1.sqlite").arg(++m_serial)); }

    // 3 uploaded and 2 pending notes of "A", 1 uploaded of "B".
    static QList<qint64> seed(AppDatabase& db) {
        QList<qint64> ids;
        for (auto [m, s] : {std::pair{"A", true},
                            {"A", false},
                            {"A", true},
                            {"B", true},
                            {"A", false},
                            {"A", true}})
            ids << runTask(db.into(db.notes).insert(note(QString::fromLatin1(m), s)));
        return ids;
    }

private slots:
    void countsMatchTheRows_data() {
        QTest::addColumn<int>("conditions");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("every row") << 0 << qint64(6);
        QTest::newRow("uploaded") << 1 << qint64(4);
        QTest::newRow("pending") << 2 << qint64(2);
        QTest::newRow("uploaded of A") << 3 << qint64(3);
        QTest::newRow("pending of B") << 4 << qint64(0);
        QTest::newRow("a text value that looks like SQL is only a value") << 5 << qint64(0);
    }
    void countsMatchTheRows() {
        QFETCH(int, conditions);
        QFETCH(qint64, expected);
        AppDatabase db(freshPath());
        seed(db);
        const QList<Note> rows = runTask(db.select(db.notes).get());
        auto count = db.count(db.notes);
        std::function<bool(const Note&)> keep = [](const Note&) { return true; };
        switch (conditions) {
        case 1:
            count.where(db.notes.synced, true);
            keep = [](const Note& n) { return n.synced; };
            break;
        case 2:
            count.where(db.notes.synced, false);
            keep = [](const Note& n) { return !n.synced; };
            break;
        case 3:
            count.where(db.notes.synced, true).andWhere(db.notes.matricula, QStringLiteral("A"));
            keep = [](const Note& n) { return n.synced && n.matricula == QLatin1String("A"); };
            break;
        case 4:
            count.where(db.notes.synced, false).andWhere(db.notes.matricula, QStringLiteral("B"));
            keep = [](const Note& n) { return !n.synced && n.matricula == QLatin1String("B"); };
            break;
        case 5:
            count.where(db.notes.matricula, QStringLiteral("A' OR '1'='1"));
            keep = [](const Note&) { return false; };
            break;
        default:
            break;
        }
        const qint64 counted = runTask(count.get());
        QCOMPARE(counted, expected);
        QCOMPARE(counted, qint64(std::count_if(rows.cbegin(), rows.cend(), keep)));
        // The same count in a batch, between two others, gives the same, in its place.
        const QList<qint64> batch = runTask(
            db.counts({db.count(db.citas).spec(), count.spec(), db.count(db.notes).spec()}));
        QCOMPARE(batch, (QList<qint64>{0, expected, 6}));
        runTask(db.close());
    }

    void aBatchDeleteTakesOnlyMatchingRowsAndFailsWhole() {
        AppDatabase db(freshPath());
        const QList<qint64> ids = seed(db);
        // Ids 0 and 2 uploaded, 1 pending: the pending one stays despite its id being listed.
        const QList<SqlValue> batch{ids[0], ids[1], ids[2]};
        QCOMPARE(
            runTask(
                db.deleteFrom(db.notes).where(db.notes.synced, true).goForEach(db.notes.id, batch)),
            qint64(2));
        QCOMPARE(runTask(db.count(db.notes).get()), qint64(4));
        QCOMPARE(runTask(db.deleteFrom(db.notes).goForEach(db.notes.id, {})), qint64(0));

        // The second delete fails and the first is rolled back.
        db.failNext(DbStatement::Delete, db.notes, 2);
        const QList<SqlValue> rest{ids[3], ids[5]};
        QVERIFY_THROWS_EXCEPTION(
            DatabaseError,
            runTask(
                db.deleteFrom(db.notes).where(db.notes.synced, true).goForEach(db.notes.id, rest)));
        db.clearFaults();
        QCOMPARE(runTask(db.count(db.notes).get()), qint64(4));
        // The connection is usable again: no transaction was left open.
        QCOMPARE(
            runTask(
                db.deleteFrom(db.notes).where(db.notes.synced, true).goForEach(db.notes.id, rest)),
            qint64(2));
        runTask(db.close());
    }

    void aCleanUpRacingANoteSaveLeavesThePendingNote() {
        const QString path = freshPath();
        AppDatabase cleaner(path);
        AppDatabase editor(path);
        QList<SqlValue> uploaded;
        for (int i = 0; i < 300; ++i)
            uploaded << runTask(
                cleaner.into(cleaner.notes).insert(note(QStringLiteral("S"), true)));
        runTask(editor.count(editor.notes).get()); // opened before the race starts

        // Saves issued on the other connection while both clean-ups run on theirs.
        std::vector<QCoro::Task<qint64>> saves;
        QCoro::Task<qint64> batch = cleaner.deleteFrom(cleaner.notes)
                                        .where(cleaner.notes.synced, true)
                                        .goForEach(cleaner.notes.id, uploaded.mid(0, 150));
        for (int i = 0; i < 20; ++i)
            saves.push_back(editor.into(editor.notes).insert(note(QStringLiteral("P"), false)));
        QCoro::Task<qint64> all =
            cleaner.deleteFrom(cleaner.notes).where(cleaner.notes.synced, true).go();
        for (int i = 0; i < 20; ++i)
            saves.push_back(editor.into(editor.notes).insert(note(QStringLiteral("P"), false)));

        const qint64 first = runTask(std::move(batch));
        const qint64 second = runTask(std::move(all));
        for (QCoro::Task<qint64>& save : saves)
            runTask(std::move(save));
        QCOMPARE(first + second, qint64(300));
        QCOMPARE(runTask(editor.count(editor.notes).where(editor.notes.synced, false).get()),
                 qint64(40));
        QCOMPARE(runTask(editor.count(editor.notes).get()), qint64(40));
        runTask(editor.close());
        runTask(cleaner.close());
    }
};

QTEST_GUILESS_MAIN(TestDbCounts)
#include "test_db_counts.moc"
