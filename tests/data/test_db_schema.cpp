// Opening, creation and upgrade of the local database file, checked against fixture files
// written with raw SQL at every older schema version.
#include "data/db.h"
#include "data/db_migrations.h"
#include "platform/json.h"
#include "platform/folders.h"
#include "support/file_tools.h"
#include "support/run_task.h"
#include "support/schema_history.h"
#include "support/sqlite_fixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::runTask;
namespace fx = sqlitefixture;

namespace {
using namespace schemahistory;
const QString kSequence = QStringLiteral("CREATE TABLE sqlite_sequence(name,seq)");

QString entry(const QString& name, const QString& sql) {
    return QStringLiteral("table|%1|%1|%2").arg(name, sql);
}

// The definition of `table` at the program's own version, as the history records it.
QString now(const QString& table) {
    const QString start = QStringLiteral("CREATE TABLE \"%1\" (").arg(table);
    for (const QString& sql : tablesAt(AppDatabase::schemaVersion))
        if (sql.startsWith(start))
            return sql;
    return QString();
}
QString records() {
    return entry("health_records", now("health_records"));
}
QString notes(const QString& sql = now("notes")) {
    return entry("notes", sql);
}
QString sequence() {
    return entry("sqlite_sequence", kSequence);
}
QString citas() {
    return entry("citas", now("citas"));
}
QString vacunaciones() {
    return entry("vacunaciones_pendientes", now("vacunaciones_pendientes"));
}
// Every way to the current version (creation, or the steps from any older version) leaves
// the same definitions.
QStringList current() {
    return {records(), sequence(), notes(), citas(), vacunaciones()};
}

// The statements an opening that upgrades a file of `from` runs: the version read, BEGIN
// IMMEDIATE, the read inside it, every step's statements, the version write and COMMIT.
int upgrading(int from) {
    return int(DbMigrations::upgrade(from).size()) + 5;
}

QString version(int v) {
    return QStringLiteral("PRAGMA user_version = %1;").arg(v);
}

// A fixture row in each old table, to see that old rows keep their values.
const QString kOldRecord = QStringLiteral(
    "INSERT INTO health_records (timestamp, matricula, nombre_completo, correo, edad, alergias) "
    "VALUES (1700000000, 'A100', 'Tavio Runel', 't@u.mx', 21, 'polen');");
const QString kSyncedRecord = QStringLiteral(
    "INSERT INTO health_records (timestamp, matricula, nombre_completo, correo, edad, "
    "expediente_adjuntos, synced) VALUES (1700000050, 'A200', 'Maira Quendel', 'm@u.mx', 19, "
    "'[]', 1);");
const QString kOldNote =
    QStringLiteral("INSERT INTO notes (matricula, departamento, tratante, cuerpo, created_at) "
                   "VALUES ('A100', 'Consultorio médico', NULL, 'Dolor de cabeza', 1700000100);");
const QString kOldDose = QStringLiteral(
    "INSERT INTO vacunaciones_pendientes (matricula, campana, vacuna, dosis, fecha_aplicacion, "
    "created_at) VALUES ('A100', 'Invierno', 'Influenza', 1, '2026-03-05T00:00:00.000', "
    "1700000200);");
// The ids a note and a dose travel under: a prefix and 128 random bits in hexadecimal.
const QRegularExpression kOldNoteId(QStringLiteral("^nota_local_[0-9a-f]{32}$"));
const QRegularExpression kOldDoseId(QStringLiteral("^vacuna_A100_[0-9a-f]{32}$"));
} // namespace

class TestDbSchema : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    int m_serial = 0;
    QString newPath() { return m_dir.filePath(QStringLiteral("f%1.sqlite").arg(++m_serial)); }

    // sqlite_master of a file written by `statements`.
    QStringList masterOf(const QStringList& statements) {
        const QString path = newPath();
        fx::exec(path, statements);
        return fx::master(path);
    }
    // The columns of `table` in `path`, in column order, for a select list.
    static QString columnsOf(const QString& path, const QString& table) {
        QStringList names;
        for (const QStringList& column :
             fx::rows(path, QStringLiteral("SELECT name FROM pragma_table_info('%1');").arg(table)))
            names << column.front();
        return names.join(QStringLiteral(", "));
    }

private slots:
    // The history holds the tables of every version up to the program's own; a version that
    // changes the tables records its definitions there with its step.
    void initTestCase() {
        QVERIFY2(!tablesAt(AppDatabase::schemaVersion).isEmpty(),
                 qPrintable(QStringLiteral("tests/support/schema_history records no tables of "
                                           "version %1")
                                .arg(AppDatabase::schemaVersion)));
    }

    void migrationTable_data() {
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("oldRows");
        // Statements the opening runs: 1 when the file is current, otherwise the version
        // read, BEGIN IMMEDIATE, the read inside it, the steps (or the four creations), the
        // version write, COMMIT.
        QTest::addColumn<int>("openingStatements");
        // Rows stored before notes and doses carried their upload ids, given theirs once.
        QTest::addColumn<int>("oldNotes");
        QTest::addColumn<int>("oldDoses");
        // Pending notes that keep "nota_local_" + row id, the id older versions sent them
        // under, for the backend to be asked about before they go up.
        QTest::addColumn<int>("legacyNotes");

        QTest::newRow("missing file") << QStringList() << current() << false << 9 << 0 << 0 << 0;
        QTest::newRow("0 with some tables kept unchanged")
            << QStringList{kNotesOld + ';', QStringLiteral("CREATE TABLE \"citas\" (\"x\" TEXT);")}
            << QStringList{notes(kNotesOld), sequence(),
                           entry("citas", QStringLiteral("CREATE TABLE \"citas\" (\"x\" TEXT)")),
                           records(), vacunaciones()}
            << false << 9 << 0 << 0 << 0;
        QTest::newRow("1: health_records only")
            << fileAt(1) + QStringList{kOldRecord} << current() << true << upgrading(1) << 0 << 0
            << 0;
        QTest::newRow("2: cards and notes without synced")
            << fileAt(2) + QStringList{kOldRecord, kOldNote} << current() << true << upgrading(2)
            << 1 << 0 << 1;
        QTest::newRow("3: synced present")
            << fileAt(3) + QStringList{kOldRecord, kOldNote} << current() << true << upgrading(3)
            << 1 << 0 << 1;
        QTest::newRow("4: citas present")
            << fileAt(4) + QStringList{kOldRecord, kOldNote} << current() << true << upgrading(4)
            << 1 << 0 << 1;
        QTest::newRow("5: notes and doses without their ids")
            << fileAt(5) + QStringList{kOldRecord, kOldNote, kOldNote, kOldDose} << current()
            << true << upgrading(5) << 2 << 1 << 2;
        QTest::newRow("6: brought to 6 by the previous version, one note already sent")
            << fileAt(6) + QStringList{kOldRecord, kOldNote, kOldNote,
                                       QStringLiteral("UPDATE notes SET synced = 1 WHERE id = 2;")}
            << current() << true << upgrading(6) << 0 << 0 << 1;
        // The two columns of what a card is based on, and the bases of the uploaded cards.
        QTest::newRow("7: cards without their base")
            << fileAt(7) + QStringList{kOldRecord, kOldNote} << current() << true << upgrading(7)
            << 0 << 0 << 0;
        QTest::newRow("current")
            << fileAt(AppDatabase::schemaVersion) + QStringList{kOldRecord, kOldNote} << current()
            << true << 1 << 0 << 0 << 0;
    }

    void migrationTable() {
        QFETCH(QStringList, setup);
        QFETCH(QStringList, expected);
        QFETCH(bool, oldRows);
        QFETCH(int, openingStatements);
        QFETCH(int, oldNotes);
        QFETCH(int, oldDoses);
        QFETCH(int, legacyNotes);
        const QString path = newPath();
        if (!setup.isEmpty())
            fx::exec(path, setup);

        AppDatabase db(path);
        QCOMPARE(db.statementsRun(), 0);
        QVERIFY(!QFile::exists(path) || !setup.isEmpty()); // nothing touched before use
        const QList<HealthRecord> cards = runTask(db.getAllRecordsWithSyncStatus());
        QCOMPARE(db.statementsRun(), openingStatements + 1);

        QCOMPARE(fx::master(path), expected);
        QCOMPARE(fx::userVersion(path), AppDatabase::schemaVersion);
        if (oldRows) {
            QCOMPARE(cards.size(), 1);
            const HealthRecord& card = cards.front();
            QCOMPARE(card.matricula, QStringLiteral("A100"));
            QCOMPARE(card.nombreCompleto, QStringLiteral("Tavio Runel"));
            QCOMPARE(card.edad, std::optional<qint64>(21));
            QCOMPARE(card.alergias, std::optional<QString>(QStringLiteral("polen")));
            QCOMPARE(card.sexo, std::nullopt);
            QCOMPARE(card.timestamp->toSecsSinceEpoch(), 1700000000);
            QVERIFY(!card.synced);
            QCOMPARE(runTask(db.getPendingRecords()).size(), 1);
        }
        if (oldNotes > 0) {
            const QList<Note> kept = runTask(db.getPendingNotes());
            QCOMPARE(kept.size(), oldNotes);
            QSet<QString> ids;
            for (const Note& note : kept) {
                QCOMPARE(note.cuerpo, QStringLiteral("Dolor de cabeza"));
                QVERIFY(note.uploadId && kOldNoteId.match(*note.uploadId).hasMatch());
                ids.insert(*note.uploadId);
            }
            QCOMPARE(ids.size(), oldNotes); // one of its own for each
        }
        int legacy = 0;
        for (const Note& note : oldRows ? runTask(db.select(db.notes).get()) : QList<Note>()) {
            if (!note.legacyUploadId)
                continue;
            QVERIFY(!note.synced); // a note already sent is not asked about
            QCOMPARE(*note.legacyUploadId, QStringLiteral("nota_local_%1").arg(note.id));
            ++legacy;
        }
        QCOMPARE(legacy, legacyNotes);
        if (oldDoses > 0) {
            const QList<VacunacionesPendiente> kept = runTask(db.getPendingVacunaciones());
            QCOMPARE(kept.size(), oldDoses);
            QVERIFY(kept[0].uploadId && kOldDoseId.match(*kept[0].uploadId).hasMatch());
            QCOMPARE(kept[0].campanaId, std::nullopt);
            QCOMPARE(kept[0].vacuna, QStringLiteral("Influenza"));
        }
        runTask(db.close());
        if (oldNotes > 0) {
            // Given once: opening the file again keeps them.
            const QList<QStringList> before =
                fx::rows(path, QStringLiteral("SELECT upload_id, legacy_upload_id FROM notes;"));
            AppDatabase again(path);
            runTask(again.getPendingNotes());
            runTask(again.close());
            QCOMPARE(fx::rows(path, QStringLiteral("SELECT upload_id, legacy_upload_id FROM notes;")),
                     before);
        }
    }

    // At the step to 9 a dose already uploaded went to the student's file and its campaign; a
    // pending one goes to both again, under its id, which the backend keeps once.
    void dosesKeepHowFarTheirUploadWent() {
        const QString path = newPath();
        fx::exec(path, fileAt(8) + QStringList{kOldDose, kOldDose,
                                               QStringLiteral("UPDATE vacunaciones_pendientes SET "
                                                              "upload_id = 'vacuna_A100_' || id;"),
                                               QStringLiteral("UPDATE vacunaciones_pendientes SET "
                                                              "synced = 1 WHERE id = 1;")});
        AppDatabase db(path);
        const QList<VacunacionesPendiente> rows =
            runTask(db.select(db.vacunacionesPendientes).get());
        runTask(db.close());
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].id, 1);
        QVERIFY(rows[0].synced);
        QVERIFY(rows[0].fileAccepted);
        QCOMPARE(rows[0].recordState, qint64(DoseRecordState::Stored));
        QVERIFY(!rows[1].synced);
        QVERIFY(!rows[1].fileAccepted);
        QCOMPARE(rows[1].recordState, qint64(DoseRecordState::ToSend));
        QCOMPARE(rows[1].recordRefusal, std::nullopt);
        QCOMPARE(rows[1].uploadId, std::optional<QString>(QStringLiteral("vacuna_A100_2")));
    }

    // Each step takes a file of the version before it to exactly the tables of its own
    // version, whatever version the upgrade started from: no step names a column of a later
    // version. So a column added at the next version the way every column is added, with a step
    // of its own, upgrades every stored older version, and the rows keep their values.
    void everyStepKeepsToItsOwnVersion_data() {
        QTest::addColumn<int>("from");
        // A file of this version takes the next version's step alone.
        for (int from = 1; from <= AppDatabase::schemaVersion; ++from)
            QTest::addRow("from %d", from) << from;
    }
    void everyStepKeepsToItsOwnVersion() {
        QFETCH(int, from);
        const QString path = newPath();
        // An uploaded card as well from the version on that tells one.
        fx::exec(path, fileAt(from) + (from >= 3 ? QStringList{kOldRecord, kSyncedRecord}
                                                 : QStringList{kOldRecord}));
        const QString cardColumns = QStringLiteral("SELECT %1 FROM health_records ORDER BY id;")
                                        .arg(columnsOf(path, QStringLiteral("health_records")));
        const QList<QStringList> cards = fx::rows(path, cardColumns);

        QStringList upgrade; // what the opening runs, step after step
        for (int step = from + 1; step <= AppDatabase::schemaVersion; ++step) {
            fx::exec(path, DbMigrations::step(step));
            upgrade += DbMigrations::step(step);
            QVERIFY2(fx::master(path) == masterOf(fileAt(step)),
                     qPrintable(QStringLiteral("the step to %1").arg(step)));
        }
        QCOMPARE(upgrade, DbMigrations::upgrade(from));

        // A name no version's table holds, so a real column of the next version cannot clash.
        const QString planted = QStringLiteral(
            R"(ALTER TABLE "health_records" ADD COLUMN "columna_plantada" TEXT NULL;)");
        fx::exec(path, {planted});
        QCOMPARE(fx::master(path), masterOf(fileAt(AppDatabase::schemaVersion) << planted));
        QCOMPARE(fx::rows(path, cardColumns), cards);
        for (const QStringList& card :
             fx::rows(path, QStringLiteral("SELECT columna_plantada FROM health_records;")))
            QCOMPARE(card, QStringList{QStringLiteral("NULL")});
    }

    // A file of a newer version, or one that is no database, is refused in Spanish and left
    // exactly as it was: no statement, no journal mode, no -wal, -shm or -journal beside it.
    void aFileThisVersionCannotReadIsLeftAsItIs_data() {
        QTest::addColumn<QStringList>("setup"); // empty: `garbage` is the file
        QTest::addColumn<QByteArray>("garbage");
        QTest::addColumn<QString>("message");
        // A newer file is refused from its header, before the engine reads it; the engine's
        // version read is what finds a file that is no database.
        QTest::addColumn<int>("statements");
        const QString newer = QStringLiteral("Actualiza el programa para abrirla: el archivo se "
                                             "dejó sin cambios.");
        const QString damaged = QStringLiteral("El archivo de la base de datos local está dañado");
        const QString next = version(AppDatabase::schemaVersion + 1);
        QTest::newRow("newer, rollback journal")
            << QStringList{now("health_records") + ';', now("notes") + ';', kOldRecord,
                           kOldNote, next}
            << QByteArray() << newer << 0;
        QTest::newRow("newer, in WAL mode")
            << QStringList{QStringLiteral("PRAGMA journal_mode=WAL;"), now("health_records") + ';',
                           now("notes") + ';', kOldNote, next}
            << QByteArray() << newer << 0;
        QTest::newRow("far newer") << QStringList{now("notes") + ';', version(1000)} << QByteArray()
                                   << newer << 0;
        QTest::newRow("not a database")
            << QStringList() << QByteArray(4096, 'x') << damaged << 1;
        QTest::newRow("shorter than a header")
            << QStringList() << QByteArray("SQLite format 3") << damaged << 1;
    }

    void aFileThisVersionCannotReadIsLeftAsItIs() {
        QFETCH(QStringList, setup);
        QFETCH(QByteArray, garbage);
        QFETCH(QString, message);
        QFETCH(int, statements);
        const QString path = newPath();
        if (setup.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(garbage);
        } else {
            fx::exec(path, setup);
        }
        const QByteArray before = testsupport::fileBytes(path);
        const QStringList beside = QDir(m_dir.path()).entryList(QDir::Files);

        {
            AppDatabase db(path);
            for (int attempt = 0; attempt < 2; ++attempt) {
                try {
                    runTask(db.open());
                    QFAIL("the file was opened");
                } catch (const DatabaseError& e) {
                    QCOMPARE(e.kind(), DatabaseError::Kind::Opening);
                    QVERIFY2(e.text().contains(message), qPrintable(e.text()));
                }
            }
            QCOMPARE(db.statementsRun(), statements); // the failure sticks: no second try
        }
        QVERIFY(testsupport::fileBytes(path) == before);
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), beside);
        for (const char* companion : {"-wal", "-shm", "-journal"})
            QVERIFY(!QFile::exists(path + QLatin1String(companion)));
    }

    // A newer version killed before its checkpoint: the file's header still shows this
    // version, the -wal beside it holds the newer one. The engine's read finds it; neither the
    // file nor its -wal is written (no checkpoint at closing).
    void aNewerCommitStillInTheWalIsRefusedToo() {
        const QString original = newPath();
        const QString path = newPath();
        fx::exec(original, fileAt(AppDatabase::schemaVersion));
        fx::leaveUncheckpointed(original, {version(AppDatabase::schemaVersion + 1)}, path);
        const QByteArray file = testsupport::fileBytes(path);
        const QByteArray wal = testsupport::fileBytes(path + QStringLiteral("-wal"));
        QVERIFY(!wal.isEmpty());
        {
            AppDatabase db(path);
            try {
                runTask(db.open());
                QFAIL("the file was opened");
            } catch (const DatabaseError& e) {
                QCOMPARE(e.kind(), DatabaseError::Kind::Opening);
                QVERIFY2(e.text().contains(QStringLiteral("Actualiza el programa")),
                         qPrintable(e.text()));
            }
        }
        QVERIFY(testsupport::fileBytes(path) == file);
        QVERIFY(testsupport::fileBytes(path + QStringLiteral("-wal")) == wal);
        QCOMPARE(fx::userVersion(path), AppDatabase::schemaVersion + 1);
    }

    // Fewer columns than the code expects: the engine's error reaches the caller unchanged.
    void engineErrorReachesCaller() {
        const QString path = newPath();
        fx::exec(path, {kNotesOld + ';'}); // version 0: kept as it is, without "synced"
        AppDatabase db(path);
        try {
            runTask(db.getPendingNotes());
            QFAIL("expected an engine error");
        } catch (const DatabaseError& e) {
            QCOMPARE(e.kind(), DatabaseError::Kind::Engine);
            QCOMPARE(e.text(), QStringLiteral("no such column: synced"));
        }
        // Only that operation failed: the instance is open and serves the others.
        QCOMPARE(runTask(db.getPendingCitas()).size(), 0);
    }

    // A step failing half-way leaves the file as it was, so a later opening succeeds; the
    // failed instance keeps failing with the same error without trying again.
    void failedUpgradeStepLeavesFileOpenable_data() {
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<int>("opening");
        QTest::addColumn<int>("notesKept");
        QTest::newRow("new file") << QStringList() << 9 << 0;
        QTest::newRow("version 1") << fileAt(1) + QStringList{kOldRecord} << upgrading(1) << 0;
        QTest::newRow("version 2")
            << fileAt(2) + QStringList{kOldRecord, kOldNote} << upgrading(2) << 1;
        QTest::newRow("version 5")
            << fileAt(5) + QStringList{kOldRecord, kOldNote, kOldDose} << upgrading(5) << 1;
        QTest::newRow("version 6")
            << fileAt(6) + QStringList{kOldRecord, kOldNote} << upgrading(6) << 1;
        QTest::newRow("version 7")
            << fileAt(7) + QStringList{kOldRecord, kSyncedRecord, kOldNote} << upgrading(7) << 1;
    }

    // Cards kept by the previous versions, uploaded or not, all stay, with their values: an
    // uploaded one is based on the values it holds (the cloud accepted them), a pending one's
    // base is unknown.
    void olderCardsKeepEveryRow_data() {
        QTest::addColumn<QStringList>("setup");
        QTest::newRow("6") << fileAt(6) + QStringList{kOldRecord, kSyncedRecord};
        QTest::newRow("7") << fileAt(7) + QStringList{kOldRecord, kSyncedRecord};
    }
    void olderCardsKeepEveryRow() {
        QFETCH(QStringList, setup);
        const QString path = newPath();
        fx::exec(path, setup);
        const QList<QStringList> before =
            fx::rows(path, QStringLiteral("SELECT * FROM health_records ORDER BY id;"));
        AppDatabase db(path);
        const QList<HealthRecord> cards = runTask(db.getAllRecordsWithSyncStatus());
        runTask(db.close());
        QCOMPARE(fx::userVersion(path), AppDatabase::schemaVersion);
        QCOMPARE(cards.size(), 2);
        QList<QStringList> after = fx::rows(
            path, QStringLiteral("SELECT * FROM health_records ORDER BY id;"));
        for (QStringList& row : after) {
            QVERIFY(row.size() > before.front().size()); // the columns added come last
            row = row.mid(0, before.front().size());
        }
        QCOMPARE(after, before);
        QCOMPARE(cards[0].cloudBase, std::nullopt);
        QVERIFY(cards[1].synced);
        const std::optional<OJson> base = Json::parse(cards[1].cloudBase.value_or(QString()));
        QVERIFY(base && base->is_object());
        QCOMPARE(base->size(), std::size_t(19));
        QCOMPARE(base->at("nombreCompleto"), OJson("Maira Quendel"));
        QCOMPARE(base->at("edad"), OJson(19));
        QCOMPARE(base->at("alergias"), OJson(nullptr));
        QCOMPARE(base->at("expedienteAdjuntos"), OJson("[]"));
        QCOMPARE(cards[1].cloudConflict, std::nullopt);
    }

    void failedUpgradeStepLeavesFileOpenable() {
        QFETCH(QStringList, setup);
        QFETCH(int, opening);
        QFETCH(int, notesKept);
        const QString reference = newPath();
        if (!setup.isEmpty())
            fx::exec(reference, setup);
        {
            AppDatabase db(reference);
            runTask(db.getPendingNotes());
            QCOMPARE(db.statementsRun() - 1, opening);
        }
        const QStringList expected = fx::master(reference);

        for (qint64 failing = 1; failing <= opening; ++failing) {
            const QString path = newPath();
            if (!setup.isEmpty())
                fx::exec(path, setup);
            const QStringList before = QFile::exists(path) ? fx::master(path) : QStringList();
            {
                AppDatabase broken(path);
                broken.failStatement(failing);
                QString first;
                try {
                    runTask(broken.getPendingNotes());
                    QFAIL(qPrintable(QStringLiteral("statement %1 did not fail").arg(failing)));
                } catch (const DatabaseError& e) {
                    QCOMPARE(e.kind(), DatabaseError::Kind::Injected);
                    first = e.text();
                }
                const qint64 ran = broken.statementsRun();
                try {
                    runTask(broken.getPendingRecords());
                    QFAIL("the failed opening did not stick");
                } catch (const DatabaseError& e) {
                    QCOMPARE(e.text(), first);
                }
                QCOMPARE(broken.statementsRun(), ran); // no new attempt
            }
            QCOMPARE(fx::master(path), before);
            AppDatabase again(path);
            QCOMPARE(runTask(again.getPendingNotes()).size(), notesKept);
            QCOMPARE(fx::master(path), expected);
            QCOMPARE(fx::userVersion(path), AppDatabase::schemaVersion);
        }
    }

    void defaultFileInDocumentsFolder() {
        const QString documents = m_dir.filePath(QStringLiteral("docs/a/b"));
        Folders::setOverride(Folders::Kind::Documents, documents);
        {
            AppDatabase db;
            QVERIFY(db.filePath().isEmpty()); // nothing resolved before the first operation
            QVERIFY(!QDir(documents).exists());
            QCOMPARE(runTask(db.getPendingNotes()).size(), 0);
            QCOMPARE(db.filePath(), QDir(documents).filePath("zintra_carnets.sqlite"));
            QVERIFY(QFile::exists(db.filePath()));
            QVERIFY(db.workerThread() != nullptr);
            QVERIFY(db.workerThread() != QThread::currentThread());
        }
        Folders::setOverride(Folders::Kind::Documents, QString());
    }

    void openingFailureSticks() {
        // The parent "folder" is a file: it can be neither created nor opened.
        const QString blocker = newPath();
        fx::exec(blocker, {QStringLiteral("CREATE TABLE t (x);")});
        AppDatabase db(blocker + QStringLiteral("/sub/zintra_carnets.sqlite"));
        QString first;
        try {
            runTask(db.getPendingNotes());
            QFAIL("expected an opening error");
        } catch (const DatabaseError& e) {
            QCOMPARE(e.kind(), DatabaseError::Kind::Opening);
            first = e.text();
        }
        QVERIFY(!first.isEmpty());
        try {
            runTask(db.markNoteAsSynced(1));
            QFAIL("expected the same opening error");
        } catch (const DatabaseError& e) {
            QCOMPARE(e.text(), first);
        }
    }
};

QTEST_GUILESS_MAIN(TestDbSchema)
#include "test_db_schema.moc"
