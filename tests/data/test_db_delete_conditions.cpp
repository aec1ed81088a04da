// A delete with two conditions removes only the rows matching both, in one statement.
#include "data/db.h"
#include "support/run_task.h"

#include <QTemporaryDir>
#include <QtTest>

using testsupport::runTask;

class TestDbDeleteConditions : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;

private slots:
    void bothConditionsMustHold() {
        AppDatabase db(m_dir.filePath(QStringLiteral("d.sqlite")));
        QList<qint64> ids;
        for (bool synced : {true, false, true}) {
            NotesCompanion note = NotesCompanion::insert(QStringLiteral("A"), QStringLiteral("D"),
                                                         QStringLiteral("c"));
            note.synced = synced;
            ids << runTask(db.into(db.notes).insert(note));
        }
        // A pending row is not removed by id alone when the synced condition is added.
        QCOMPARE(runTask(db.deleteFrom(db.notes)
                             .where(db.notes.id, ids[1])
                             .andWhere(db.notes.synced, true)
                             .go()),
                 qint64(0));
        QCOMPARE(runTask(db.deleteFrom(db.notes)
                             .where(db.notes.id, ids[0])
                             .andWhere(db.notes.synced, true)
                             .go()),
                 qint64(1));
        // where() after andWhere() starts the conditions afresh.
        QCOMPARE(runTask(db.deleteFrom(db.notes)
                             .andWhere(db.notes.synced, false)
                             .where(db.notes.id, ids[2])
                             .go()),
                 qint64(1));
        const QList<Note> left = runTask(db.select(db.notes).get());
        QCOMPARE(left.size(), 1);
        QCOMPARE(left[0].id, ids[1]);
        runTask(db.close());
    }
};

QTEST_GUILESS_MAIN(TestDbDeleteConditions)
#include "test_db_delete_conditions.moc"
