// Notes still pending in a file of an older version: that version sent a note as
// "nota_local_" + its row id, and when its answer was lost the note stayed pending; the
// upgrade gave it a new id. Before it goes up, the backend is asked whether it already holds
// it under the old id, so the backend ends with the note once.

#include "data/row_upload.h"
#include "data/sync_service.h"
#include "data/upload_session.h"
#include "support/schema_history.h"
#include "support/sqlite_fixture.h"
#include "sync_test_fixture.h"

using namespace synctest;

namespace {
const QString kBody = QStringLiteral("Dolor de cabeza desde ayer");
const QDateTime kWritten = at(3, 10, 15);

// A file of `version` with one pending note, row 1 of student A1, written at kWritten.
void writeOldFile(const QString& path, int version) {
    QStringList statements = schemahistory::fileAt(version);
    statements.append(QStringLiteral("INSERT INTO notes (id, matricula, departamento, tratante, "
                                     "cuerpo, created_at, synced) VALUES (1, 'A1', "
                                     "'Consultorio médico', 'Dra. Ruiz', '%1', %2, 0);")
                          .arg(kBody)
                          .arg(kWritten.toSecsSinceEpoch()));
    if (version >= 6) // the previous version gave it its random id at the upgrade
        statements.append(QStringLiteral(
            "UPDATE notes SET upload_id = 'nota_local_' || lower(hex(randomblob(16)));"));
    sqlitefixture::exec(path, statements);
}

// The note as the older version sent it, as the backend keeps it.
OJson earlierCopy(const QString& cuerpo) {
    OJson note = OJson::object();
    note["id"] = "nota_local_1";
    note["matricula"] = "A1";
    note["departamento"] = Json::std(QStringLiteral("Consultorio médico"));
    note["cuerpo"] = Json::std(cuerpo);
    note["tratante"] = "Dra. Ruiz";
    note["createdAt"] = Json::std(kWritten.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    return note;
}
} // namespace

class TestSyncMigratedNotes : public QObject {
    Q_OBJECT

    SyncFixture fx;

    // Uploads the note by the path named: the synchronisation run, or the one upload a
    // screen makes of a row (RowUpload). True when the note left the queue.
    bool upload(const QString& path, QString* why) {
        if (path == QStringLiteral("run")) {
            const SyncResult result = runTask(SyncService(fx.db.get()).syncAll());
            *why = result.notasReason;
            return result.notasSynced == 1;
        }
        UploadSession session;
        const RowUploadOutcome outcome = runTask(RowUpload::note(fx.db.get(), session, 1));
        *why = outcome.why;
        return outcome.kind == RowUploadOutcome::Kind::Sent;
    }
    Note noteRow() {
        return runTask(fx.db->select(fx.db->notes).where(fx.db->notes.id, qint64(1)).get())
            .value(0);
    }

private slots:
    void initTestCase() { fx.startCase(); }
    void cleanupTestCase() { fx.endCase(); }
    void init() { fx.startSyncTest(); }
    void cleanup() { fx.endSyncTest(); }

    void aMigratedNoteEndsOnceOnTheBackend_data() {
        QTest::addColumn<int>("version");
        // What the backend holds under "nota_local_1": "ours" (this note), "other" (another
        // computer's row 1, another body), "none".
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("readFails"); // the first look at the student's notes fails
        QTest::addColumn<int>("posts");
        QTest::addColumn<int>("onBackend");

        QTest::newRow("5, sent before, run") << 5 << "ours" << "run" << false << 0 << 1;
        QTest::newRow("5, sent before, one upload") << 5 << "ours" << "row" << false << 0 << 1;
        QTest::newRow("5, never sent, run") << 5 << "none" << "run" << false << 1 << 1;
        QTest::newRow("5, never sent, one upload") << 5 << "none" << "row" << false << 1 << 1;
        QTest::newRow("5, another computer's row 1") << 5 << "other" << "run" << false << 1 << 2;
        QTest::newRow("6 by the previous version, sent before")
            << 6 << "ours" << "run" << false << 0 << 1;
        QTest::newRow("6 by the previous version, never sent")
            << 6 << "none" << "row" << false << 1 << 1;
        QTest::newRow("5, sent before, the look fails first")
            << 5 << "ours" << "run" << true << 0 << 1;
        QTest::newRow("5, never sent, the look fails first")
            << 5 << "none" << "row" << true << 1 << 1;
    }

    void aMigratedNoteEndsOnceOnTheBackend() {
        QFETCH(int, version);
        QFETCH(QString, held);
        QFETCH(QString, path);
        QFETCH(bool, readFails);
        QFETCH(int, posts);
        QFETCH(int, onBackend);
        writeOldFile(fx.dbPath(), version);
        if (held == QStringLiteral("ours"))
            fx.backend.api().seedNote(earlierCopy(kBody));
        else if (held == QStringLiteral("other"))
            fx.backend.api().seedNote(earlierCopy(QStringLiteral("Control de peso")));
        const QString newId = noteRow().uploadId.value_or(QString());
        QVERIFY(newId.startsWith(QStringLiteral("nota_local_")) && newId.size() == 43);

        QString why;
        if (readFails) {
            fx.backend.scriptAlways("GET", "/notas/A1", ScriptedBehaviour::respond(500, "{}"));
            QVERIFY(!upload(path, &why));
            QVERIFY2(why.contains(QStringLiteral("No se pudo comprobar")), qPrintable(why));
            QVERIFY(!noteRow().synced);
            QVERIFY(fx.backend.requests("POST", "/notas").empty()); // nothing sent blind
            fx.backend.clearScripts();
        }
        QVERIFY2(upload(path, &why), qPrintable(why));
        QVERIFY(noteRow().synced);
        const auto sent = fx.backend.requests("POST", "/notas");
        QCOMPARE(int(sent.size()), posts);
        for (const RecordedRequest& request : sent) // never under the row id
            QCOMPARE(Json::parse(QByteArray::fromStdString(request.body)).value_or(OJson())["id"],
                     OJson(Json::std(newId)));
        QCOMPARE(int(fx.backend.api().notes("A1").size()), onBackend);

        // Nothing is left to go up a second time.
        fx.backend.clearRequests();
        runTask(SyncService(fx.db.get()).syncAll());
        QVERIFY(fx.backend.requests("POST", "/notas").empty());
        QCOMPARE(int(fx.backend.api().notes("A1").size()), onBackend);
    }

    // A note written since the upgrade goes up at once: the backend is not asked first.
    void aNoteWrittenSinceIsNotLookedFor() {
        writeOldFile(fx.dbPath(), 5);
        runTask(fx.db->markNoteAsSynced(1));
        fx.addNote("A2");
        const SyncResult result = runTask(SyncService(fx.db.get()).syncAll());
        QCOMPARE(result.notasSynced, 1);
        QVERIFY(fx.backend.requests("GET", "/notas/A2").empty());
        QCOMPARE(int(fx.backend.api().notes("A2").size()), 1);
    }
};

QTEST_GUILESS_MAIN(TestSyncMigratedNotes)
#include "test_sync_migrated_notes.moc"
