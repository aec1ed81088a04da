#include "data/sync_service.h"
#include "data/sync_test_fixture.h"
#include "services/note_save.h"

#include <QFile>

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
        QCOMPARE(keysOf(sent),
                 (QStringList{"matricula", "departamento", "cuerpo", "tratante", "id"}));
        QCOMPARE(qs(sent["id"].get<std::string>()), QStringLiteral("nota_local_1"));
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
        QCOMPARE(qs(bodyOf(posts[0])["id"].get<std::string>()), QStringLiteral("nota_local_1"));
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
