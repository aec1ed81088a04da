#include "data/sync_service.h"
#include "data/sync_test_fixture.h"
#include "services/note_save.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

using namespace synctest;

namespace {
NoteBody::Fields fields(const QString& matricula = QStringLiteral("2021001")) {
    NoteBody::Fields f;
    f.matricula = QStringLiteral(" ") + matricula + QStringLiteral(" ");
    f.departamento = QStringLiteral("Consultorio médico");
    f.tratante = QStringLiteral(" Dra. Ruiz ");
    f.diagnostico = QStringLiteral("Faringitis");
    f.consulta = QStringLiteral("Primera vez");
    f.texto = QStringLiteral("Reposo.");
    return f;
}
const QString kBody = QStringLiteral("Diagnóstico: Faringitis\nConsulta: Primera vez\n\nReposo.\n");

OJson bodyOf(const RecordedRequest& r) {
    return Json::parse(QByteArray::fromStdString(r.body)).value_or(OJson());
}

// "nota_local_" and 128 random bits: no other computer's database gives it to another note.
const QRegularExpression kNoteId(QStringLiteral("^nota_local_[0-9a-f]{32}$"));

QString writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}
} // namespace

class TestNoteSave : public QObject {
    Q_OBJECT
    SyncFixture fx;
    std::unique_ptr<QTemporaryDir> support;

    QList<Note> allNotes() { return runTask(fx.db->select(fx.db->notes).get()); }

private slots:
    void initTestCase() { fx.startCase(); }
    void cleanupTestCase() { fx.endCase(); }
    void init() {
        fx.startSyncTest();
        support = std::make_unique<QTemporaryDir>();
        Folders::setOverride(Folders::Kind::ApplicationSupport, support->path());
    }
    void cleanup() {
        Folders::setOverride(Folders::Kind::ApplicationSupport, QString());
        support.reset();
        fx.endSyncTest();
    }

    void acceptedNoteIsStoredThenUploadedAndMarked() {
        const auto outcome = runTask(NoteSave::store(fx.db.get(), fields(), {}));
        QVERIFY(outcome.uploaded);
        QVERIFY(!outcome.uploadError);
        const QList<Note> notes = allNotes();
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes[0].id, outcome.id);
        QCOMPARE(notes[0].matricula, QStringLiteral("2021001"));
        QCOMPARE(notes[0].departamento, QStringLiteral("Consultorio médico"));
        QCOMPARE(notes[0].tratante, std::optional<QString>(QStringLiteral("Dra. Ruiz")));
        QCOMPARE(notes[0].cuerpo, kBody);
        QCOMPARE(notes[0].createdAt, std::optional<QDateTime>(kStart));
        QVERIFY(notes[0].synced);
        const auto posts = fx.backend.requests("POST", "/notas");
        QCOMPARE(posts.size(), size_t(1));
        const OJson sent = bodyOf(posts[0]);
        // The local id, as the synchronisation run sends it: a second upload of the same note
        // updates it on the backend instead of adding a copy.
        QCOMPARE(keysOf(sent), (QStringList{"matricula", "departamento", "cuerpo", "tratante", "id",
                                            "createdAt"}));
        QVERIFY(notes[0].uploadId);
        QVERIFY2(kNoteId.match(*notes[0].uploadId).hasMatch(), qPrintable(*notes[0].uploadId));
        QCOMPARE(qs(sent["id"].get<std::string>()), *notes[0].uploadId);
        QCOMPARE(qs(sent["cuerpo"].get<std::string>()), kBody);
        QCOMPARE(qs(sent["tratante"].get<std::string>()), QStringLiteral("Dra. Ruiz"));
        QVERIFY(fx.console.contains(QStringLiteral("✅ [GUARDADO LOCAL] Nota insertada rowId=1 "
                                                   "para matrícula=2021001 depto=Consultorio "
                                                   "médico")));
        QVERIFY(fx.console.contains(
            QStringLiteral("✅ [SINCRONIZACIÓN] Nota 1 subida y marcada como sincronizada")));
    }

    // The note must survive whatever the backend does: stored pending first, uploaded by the
    // next synchronisation run.
    void unreachableBackendLeavesTheNotePending_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("backend down") << "down";
        QTest::newRow("server error") << "500";
        QTest::newRow("time-out") << "timeout";
        QTest::newRow("unauthorised") << "401";
    }
    void unreachableBackendLeavesTheNotePending() {
        QFETCH(QString, failure);
        if (failure == QLatin1String("down"))
            fx.backend.scriptAlways("POST", "/notas", Behaviour::dropped());
        else if (failure == QLatin1String("500"))
            fx.backend.scriptOnce("POST", "/notas", Behaviour::respond(500, "{}"));
        else if (failure == QLatin1String("401"))
            fx.backend.scriptOnce("POST", "/notas", Behaviour::respond(401, "{}"));
        else
            fx.backend.scriptOnce("POST", "/notas", Behaviour::hung());

        auto saving = start(NoteSave::store(fx.db.get(), fields(), {}));
        if (failure == QLatin1String("timeout")) {
            QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
            // Stored before the upload was even answered.
            QCOMPARE(allNotes().size(), 1);
            QVERIFY(!allNotes()[0].synced);
            fx.clock.advance(31s);
        }
        QVERIFY(waitUntil([&] { return saving->done; }, 20s));
        QVERIFY(!saving->threw);
        QVERIFY(!saving->value->uploaded);
        QVERIFY(!saving->value->uploadError);
        QCOMPARE(allNotes().size(), 1);
        QVERIFY(!allNotes()[0].synced);
        QVERIFY(fx.console.contains(
            QStringLiteral("⚠️ [SINCRONIZACIÓN] Nota 1 guardada local, respuesta false de la nube")));

        fx.backend.clearScripts();
        fx.backend.releaseHung();
        fx.backend.clearRequests();
        const SyncResult result = runTask(SyncService(fx.db.get()).syncAll());
        QCOMPARE(result.notasSynced, 1);
        QVERIFY(allNotes()[0].synced);
        const auto posts = fx.backend.requests("POST", "/notas");
        QCOMPARE(posts.size(), size_t(1));
        QCOMPARE(qs(bodyOf(posts[0])["id"].get<std::string>()), *allNotes()[0].uploadId);
        QCOMPARE(qs(bodyOf(posts[0])["cuerpo"].get<std::string>()), kBody);
    }

    void failedInsertStoresNothingAndSendsNothing() {
        runTask(fx.db->select(fx.db->notes).get()); // opens the file
        fx.db->failNext(DbStatement::Insert, fx.db->notes);
        auto saving = start(NoteSave::store(fx.db.get(), fields(), {}));
        QVERIFY(waitUntil([&] { return saving->done; }));
        QVERIFY(saving->threw);
        QVERIFY(!saving->error.isEmpty());
        fx.db->clearFaults();
        QCOMPARE(allNotes().size(), 0);
        QCOMPARE(fx.backend.requests("POST", "/notas").size(), size_t(0));
    }

    // The backend accepted the note but marking it failed: the next run sends it again, and
    // the backend still holds one note, not two.
    void failedMarkIsReportedAndTheNoteStaysPending() {
        runTask(fx.db->select(fx.db->notes).get());
        fx.db->failNext(DbStatement::Update, fx.db->notes); // the mark
        const auto outcome = runTask(NoteSave::store(fx.db.get(), fields(), {}));
        fx.db->clearFaults();
        QVERIFY(!outcome.uploaded);
        QVERIFY(outcome.uploadError);
        QCOMPARE(allNotes().size(), 1);
        QVERIFY(!allNotes()[0].synced);
        QCOMPARE(fx.backend.requests("POST", "/notas").size(), size_t(1));

        const SyncResult result = runTask(SyncService(fx.db.get()).syncAll());
        QCOMPARE(result.notasSynced, 1);
        QVERIFY(allNotes()[0].synced);
        QCOMPARE(fx.backend.requests("POST", "/notas").size(), size_t(2));
        QCOMPARE(fx.backend.api().notes("2021001").size(), size_t(1));
    }

    // Two computers, each with its own database numbering its rows from 1, against one
    // backend: each saves its note 1 for another student, and the backend keeps both.
    void twoComputersKeepTheirNotesApart() {
        QTemporaryDir otherComputer;
        AppDatabase other(otherComputer.filePath(AppDatabase::fileName()));
        const auto first =
            runTask(NoteSave::store(fx.db.get(), fields(QStringLiteral("2021001")), {}));
        const auto second = runTask(NoteSave::store(&other, fields(QStringLiteral("2021002")), {}));
        QCOMPARE(first.id, 1);
        QCOMPARE(second.id, 1);
        QVERIFY(first.uploaded);
        QVERIFY(second.uploaded);
        const auto a = fx.backend.api().notes("2021001");
        const auto b = fx.backend.api().notes("2021002");
        QCOMPARE(a.size(), size_t(1));
        QCOMPARE(b.size(), size_t(1));
        QCOMPARE(qs(a[0]["id"].get<std::string>()), *allNotes()[0].uploadId);
        QCOMPARE(qs(b[0]["id"].get<std::string>()),
                 *runTask(other.select(other.notes).get())[0].uploadId);
        QVERIFY(a[0]["id"] != b[0]["id"]);
        runTask(other.close());
    }

    // The first attempt reaches the backend but its answer never comes back: the note stays
    // pending, the next run sends it again under the same id, and the backend keeps one.
    void lostAnswerLeavesOneNote() {
        fx.backend.scriptOnce("POST", "/notas", Behaviour::hung());
        auto saving = start(NoteSave::store(fx.db.get(), fields(), {}));
        QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
        fx.clock.advance(31s);
        QVERIFY(waitUntil([&] { return saving->done; }, 20s));
        QVERIFY(!saving->value->uploaded);
        fx.backend.releaseHung(); // the backend takes the first attempt after all
        QVERIFY(waitUntil([&] { return fx.backend.api().notes("2021001").size() == 1; }));

        const SyncResult result = runTask(SyncService(fx.db.get()).syncAll());
        QCOMPARE(result.notasSynced, 1);
        QVERIFY(allNotes()[0].synced);
        const auto posts = fx.backend.requests("POST", "/notas");
        QCOMPARE(posts.size(), size_t(2));
        QCOMPARE(bodyOf(posts[0])["id"], bodyOf(posts[1])["id"]);
        QCOMPARE(fx.backend.api().notes("2021001").size(), size_t(1));
    }

    // A copy is kept under a name of its own until its note is stored. What a save killed in
    // between left behind goes at the next start; a copy whose note was stored (the kill came
    // just after the insert) is given its name; the copies of stored notes stay, and so do
    // those of notes no longer kept here (their cloud copies list them).
    void copiesWithoutTheirNoteGoAtTheNextStart() {
        const QString picked = writeFile(support->filePath(QStringLiteral("orig.pdf")), "%PDF");
        const NoteAttachments::PickedFile file{QStringLiteral("informe.pdf"), picked, 4};
        // A save that stored its note.
        runTask(NoteSave::store(fx.db.get(), fields(), {file}));
        // A save killed after the copy: no note lists it.
        const auto orphan = runTask(NoteAttachments::copyAll({file}, QStringLiteral("2021001")));
        // A save killed between its note's insert and the copy's confirmation.
        const auto unconfirmed =
            runTask(NoteAttachments::copyAll({file}, QStringLiteral("2021001")));
        NoteBody::Parts parts = NoteBody::partsFor(fields(), unconfirmed.copies);
        runTask(fx.db->insertNote(
            NotesCompanion::insert(QStringLiteral("2021001"), QStringLiteral("Consultorio médico"),
                                   NoteBody::compose(parts), QStringLiteral("Dra. Ruiz"), kStart)));
        // A copy half made when the save was killed.
        const QString folder = NoteAttachments::folderFor(QStringLiteral("2021001"));
        writeFile(QDir(folder).filePath(QStringLiteral(".copiando-Ab12Cd")), "%P");
        // The copy of a note removed from this computer once it was uploaded.
        const QString ofRemovedNote =
            writeFile(QDir(folder).filePath(QStringLiteral("1700000000000000_viejo.pdf")), "%PDF");

        const QDir waiting(QDir(folder).filePath(QStringLiteral(".sin_nota")));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 3);
        QCOMPARE(waiting.entryList(QDir::Files | QDir::Hidden).size(), 2);
        const NoteAttachments::SweepOutcome swept =
            runTask(NoteAttachments::sweepUnconfirmed(fx.db.get()));
        QCOMPARE(swept.removed, 2);
        QCOMPARE(swept.kept, 1);

        QStringList listed;
        for (const Note& note : allNotes()) {
            const qsizetype at = note.cuerpo.indexOf(QStringLiteral("\nAdjuntos:\n- "));
            QVERIFY(at >= 0);
            listed << QFileInfo(note.cuerpo.mid(at + 13).chopped(1)).fileName();
        }
        QStringList after = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        after.sort();
        QStringList expected = listed + QStringList{QFileInfo(ofRemovedNote).fileName()};
        expected.sort();
        QCOMPARE(after, expected);
        QCOMPARE(waiting.entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(!QFile::exists(orphan.unconfirmed.first()));
        QVERIFY(!QFile::exists(QDir::fromNativeSeparators(orphan.copies.first())));

        // Nothing left: nothing to do, and the notes are not read.
        const qint64 statements = fx.db->statementsRun();
        const NoteAttachments::SweepOutcome again =
            runTask(NoteAttachments::sweepUnconfirmed(fx.db.get()));
        QCOMPARE(again.removed + again.kept, 0);
        QCOMPARE(fx.db->statementsRun(), statements);
    }

    // A note that could not be stored lists no copy, and none is left.
    void failedInsertLeavesNoCopy() {
        const QString picked = writeFile(support->filePath(QStringLiteral("orig.pdf")), "%PDF");
        runTask(fx.db->select(fx.db->notes).get()); // opens the file
        fx.db->failStatement(fx.db->statementsRun() + 1);
        auto saving = start(
            NoteSave::store(fx.db.get(), fields(), {{QStringLiteral("informe.pdf"), picked, 4}}));
        QVERIFY(waitUntil([&] { return saving->done; }));
        fx.db->failStatement(0);
        QVERIFY(saving->threw);
        const QDir folder(NoteAttachments::folderFor(QStringLiteral("2021001")));
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(QDir(folder.filePath(QStringLiteral(".sin_nota"))).entryList(QDir::Files),
                 QStringList());
    }

    void attachmentsAreListedAndFailuresNamed() {
        const QString picked = support->filePath(QStringLiteral("orig.pdf"));
        QFile f(picked);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 sample");
        f.close();
        const QList<NoteAttachments::PickedFile> files{
            {QStringLiteral("informe: final?.pdf"), picked, 15},
            {QStringLiteral("perdido.png"), support->filePath(QStringLiteral("nope.png")), 3}};
        const auto outcome =
            runTask(NoteSave::store(fx.db.get(), fields(QStringLiteral("Tavio Runel")), files));
        QCOMPARE(outcome.failedAttachments, QStringList{QStringLiteral("perdido.png")});
        const QString cuerpo = allNotes()[0].cuerpo;
        const QString prefix = kBody + QStringLiteral("\nAdjuntos:\n- ");
        QVERIFY2(cuerpo.startsWith(prefix), qPrintable(cuerpo));
        const QString copy = cuerpo.mid(prefix.size()).chopped(1);
        QVERIFY(!copy.contains(QLatin1Char('\n')));
        QVERIFY(copy.startsWith(support->path() + QStringLiteral("/adjuntos/Tavio Runel/")));
        QVERIFY(copy.endsWith(QStringLiteral("_informe_ final_.pdf")));
        QFile copied(copy);
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QCOMPARE(copied.readAll(), QByteArray("%PDF-1.4 sample"));
        QCOMPARE(allNotes()[0].matricula, QStringLiteral("Tavio Runel"));
    }
};

QTEST_GUILESS_MAIN(TestNoteSave)
#include "test_note_save.moc"
