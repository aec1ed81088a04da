// A health card edited on two computers against one backend: every upload reads the cloud's
// card first and merges field by field; a field changed on both sides is a conflict that sends
// nothing until the clinician picks; a read that fails sends nothing.

#include "data/card_merge.h"
#include "data/card_save.h"
#include "data/row_upload.h"
#include "data/sync_service.h"
#include "data/upload_session.h"
#include "support/sqlite_fixture.h"
#include "sync_test_fixture.h"

using namespace synctest;

namespace {
const QString kM = QStringLiteral("2021001");


// The card the form saves from `card`'s values.
HealthRecordsCompanion formRow(const OJson& card) {
    HealthRecordsCompanion row = CardMerge::fieldsFrom(card, CardMerge::members());
    row.timestamp = at(10, 9);
    return HealthRecordsCompanion::insert(qs(card.at("matricula").get<std::string>()),
                                          *row.nombreCompleto.value(), *row.correo.value(), row);
}
} // namespace

class TestCardMerge : public QObject {
    Q_OBJECT

    SyncFixture fx;
    std::unique_ptr<AppDatabase> b; // the second computer

    OJson cloud() {
        const std::optional<OJson> card = fx.backend.api().cardOf(ss(kM));
        return card ? *card : OJson();
    }
    QString cloudText(const char* member) { return Json::memberText(cloud(), member); }

    // The computer's card as the form saves it: `edits` over the card the form was filled from
    // (`filledFrom`, its base; none: typed anew). Nothing is uploaded.
    qint64 save(AppDatabase* db, const OJson& filledFrom, const OJson& edits, bool based = true) {
        OJson card = filledFrom;
        CardSave::Edit edit;
        for (const auto& item : edits.items()) {
            card[item.key()] = item.value();
            edit.changed.append(qs(item.key()));
        }
        edit.card = formRow(card);
        if (based)
            edit.filledFrom = filledFrom;
        else
            edit.changed = CardMerge::members();
        return runTask(CardSave::write(db, std::move(edit))).id;
    }
    RowUploadOutcome upload(AppDatabase* db, qint64 id) {
        UploadSession session;
        return runTask(RowUpload::card(db, session, id));
    }
    HealthRecord rowOf(AppDatabase* db) {
        return *runTask(CardSave::byMatricula(db, kM));
    }
    int cardUploads() {
        return int(fx.requests("POST", "/carnet").size() + fx.requests("PUT", "/carnet/*").size());
    }

private slots:
    void initTestCase() { fx.startCase(); }
    void cleanupTestCase() { fx.endCase(); }
    void init() {
        fx.startSyncTest();
        b = std::make_unique<AppDatabase>(fx.dir->filePath(QStringLiteral("b.sqlite")));
    }
    void cleanup() {
        runTask(b->close());
        b.reset();
        fx.endSyncTest();
    }

    // The merge alone, one field at a time: base, this computer, the cloud.
    void mergeOfOneField_data() {
        QTest::addColumn<QString>("base"); // "?" unknown
        QTest::addColumn<QString>("here");
        QTest::addColumn<QString>("there");
        QTest::addColumn<QString>("result"); // "conflict", or the value that goes up
        QTest::addColumn<bool>("kept");      // the value came from the cloud
        QTest::newRow("unchanged") << "Ninguna" << "Ninguna" << "Ninguna" << "Ninguna" << false;
        QTest::newRow("changed here") << "Ninguna" << "Polen" << "Ninguna" << "Polen" << false;
        QTest::newRow("changed there") << "Ninguna" << "Ninguna" << "Polen" << "Polen" << true;
        QTest::newRow("same change") << "Ninguna" << "Polen" << "Polen" << "Polen" << false;
        QTest::newRow("both, differently") << "Ninguna" << "Polen" << "Penicilina" << "conflict"
                                           << false;
        QTest::newRow("unknown base, equal") << "?" << "Polen" << "Polen" << "Polen" << false;
        QTest::newRow("unknown base, different")
            << "?" << "Polen" << "Penicilina" << "conflict" << false;
        QTest::newRow("blank and empty are one") << "" << "" << "" << "" << false;
    }
    void mergeOfOneField() {
        QFETCH(QString, base);
        QFETCH(QString, here);
        QFETCH(QString, there);
        QFETCH(QString, result);
        QFETCH(bool, kept);
        OJson local = sampleCard();
        OJson remote = sampleCard();
        remote["id"] = "carnet:2021001";
        std::optional<OJson> was = CardMerge::baseOf(sampleCard());
        if (base == QLatin1String("?"))
            was->erase("alergias");
        else
            (*was)["alergias"] = base.isEmpty() ? OJson(nullptr) : OJson(ss(base));
        local["alergias"] = ss(here);
        remote["alergias"] = ss(there);
        const CardMerge::Result merged = CardMerge::merge(local, was, remote);
        if (result == QLatin1String("conflict")) {
            QCOMPARE(merged.kind, CardMerge::Result::Kind::Conflict);
            QCOMPARE(merged.conflicts, QStringList{QStringLiteral("alergias")});
            return;
        }
        QCOMPARE(merged.kind, CardMerge::Result::Kind::Update);
        QCOMPARE(merged.cloudId, std::optional<QString>(QStringLiteral("carnet:2021001")));
        QCOMPARE(Json::memberText(merged.card, "alergias"), result);
        QCOMPARE(merged.keptFromCloud.contains(QStringLiteral("alergias")), kept);
        QCOMPARE(merged.base.at("alergias"), remote.at("alergias"));
    }

    // A changes the allergies online, B the e-mail offline, then B synchronises: both edits
    // end in the cloud and in B's row, and B is told what came from the other computer.
    void twoComputersKeepBothEdits() {
        fx.backend.api().seedCard(sampleCard());
        const OJson first = cloud();
        const qint64 onB = save(b.get(), first, {{"correo", "nuevo@alumnos.example"}});
        const qint64 onA = save(fx.db.get(), first, {{"alergias", "Penicilina"}});
        QCOMPARE(upload(fx.db.get(), onA).kind, RowUploadOutcome::Kind::Sent);
        QCOMPARE(cloudText("alergias"), QStringLiteral("Penicilina"));

        fx.backend.clearRequests();
        const SyncResult result = runTask(SyncService(b.get()).syncAll());
        QCOMPARE(result.carnetsSynced, 1);
        QCOMPARE(result.carnetsFailed, 0);
        QCOMPARE(result.carnetsKept,
                 QStringList{QStringLiteral("Se conservaron cambios hechos en otro equipo: "
                                            "alergias")});
        // The whole card, to the cloud card's id.
        QCOMPARE(fx.requests("PUT", "/carnet/carnet:2021001").size(), std::size_t(1));
        QCOMPARE(fx.requests("POST", "/carnet").size(), std::size_t(0));
        QCOMPARE(cloudText("alergias"), QStringLiteral("Penicilina"));
        QCOMPARE(cloudText("correo"), QStringLiteral("nuevo@alumnos.example"));
        QCOMPARE(cloudText("nombreCompleto"), QStringLiteral("Ana Pérez"));
        const HealthRecord row = rowOf(b.get());
        QCOMPARE(row.id, onB);
        QVERIFY(row.synced);
        QCOMPARE(row.alergias, std::optional<QString>(QStringLiteral("Penicilina")));
        QCOMPARE(row.correo, QStringLiteral("nuevo@alumnos.example"));
        // Its base is what was sent: A's next edit of another field merges cleanly.
        const std::optional<OJson> base = CardMerge::storedObject(row.cloudBase);
        QVERIFY(base);
        QCOMPARE(base->at("correo"), OJson("nuevo@alumnos.example"));
        QCOMPARE(base->at("id"), OJson("carnet:2021001"));
    }

    // Both change the allergies differently: B shows the conflict and sends nothing; once B's
    // clinician has picked, the pick goes up.
    void aFieldChangedOnBothSidesIsAConflict() {
        fx.backend.api().seedCard(sampleCard());
        const OJson first = cloud();
        const qint64 onA = save(fx.db.get(), first, {{"alergias", "Penicilina"}});
        save(b.get(), first, {{"alergias", "Polen"}, {"correo", "nuevo@alumnos.example"}});
        QCOMPARE(upload(fx.db.get(), onA).kind, RowUploadOutcome::Kind::Sent);

        fx.backend.clearRequests();
        SyncResult result = runTask(SyncService(b.get()).syncAll());
        QCOMPARE(result.carnetsSynced, 0);
        QCOMPARE(result.carnetsFailed, 1);
        const QString reason = QStringLiteral(
            "El carnet de 2021001 cambió en otro equipo: elige qué valor conservar");
        QCOMPARE(result.carnetsReason, reason);
        QCOMPARE(result.carnetsConflicts, QStringList{reason});
        QCOMPARE(cardUploads(), 0);
        QCOMPARE(cloudText("alergias"), QStringLiteral("Penicilina"));
        QCOMPARE(cloudText("correo"), QStringLiteral("ana@alumnos.example"));

        // Both values are kept for the clinician; the row stays pending, and a second run
        // sends nothing and reads nothing.
        HealthRecord row = rowOf(b.get());
        QVERIFY(!row.synced);
        QCOMPARE(row.alergias, std::optional<QString>(QStringLiteral("Polen")));
        const std::optional<OJson> other = CardMerge::storedObject(row.cloudConflict);
        QVERIFY(other);
        QCOMPARE(other->at("alergias"), OJson("Penicilina"));
        QCOMPARE(CardMerge::mergeRow(row, other).conflicts, QStringList{QStringLiteral("alergias")});
        fx.backend.clearRequests();
        result = runTask(SyncService(b.get()).syncAll());
        QCOMPARE(result.carnetsConflicts, QStringList{reason});
        QCOMPARE(fx.requests("*", "/carnet*").size(), std::size_t(0));

        // The pick: "Polen" from this computer, against the cloud's card it was shown.
        CardSave::Edit pick;
        pick.card = formRow(SyncService::cardPayload(row));
        pick.resolved = *other;
        const qint64 id = runTask(CardSave::write(b.get(), std::move(pick))).id;
        QCOMPARE(upload(b.get(), id).kind, RowUploadOutcome::Kind::Sent);
        QCOMPARE(cloudText("alergias"), QStringLiteral("Polen"));
        QCOMPARE(cloudText("correo"), QStringLiteral("nuevo@alumnos.example"));
        row = rowOf(b.get());
        QVERIFY(row.synced);
        QCOMPARE(row.cloudConflict, std::nullopt);
    }

    // B types a new card offline for a matrícula A has meanwhile created online: the fields
    // that differ are a conflict, never a silent replacement of A's card.
    void aNewOfflineCardForACardCreatedMeanwhile() {
        const qint64 onB = save(b.get(), sampleCard(), {{"alergias", "Polen"}}, false);
        OJson created = sampleCard();
        created["alergias"] = "Penicilina";
        fx.backend.api().seedCard(created);
        fx.backend.clearRequests();
        const RowUploadOutcome outcome = upload(b.get(), onB);
        QCOMPARE(outcome.kind, RowUploadOutcome::Kind::Conflict);
        QCOMPARE(cardUploads(), 0);
        QCOMPARE(cloudText("alergias"), QStringLiteral("Penicilina"));
        QVERIFY(rowOf(b.get()).cloudConflict);

        // Where nothing differs there is nothing to ask: the card goes up to A's card.
        runTask(b->deleteFrom(b->healthRecords).go());
        const qint64 same = save(b.get(), created, {}, false);
        QCOMPARE(upload(b.get(), same).kind, RowUploadOutcome::Kind::Sent);
        QCOMPARE(fx.requests("PUT", "/carnet/carnet:2021001").size(), std::size_t(1));
    }

    // The cloud's card could not be read: nothing is sent, the card stays pending and says so,
    // for the run and for a single upload; with no card in the cloud it goes up as a creation.
    void aFailedReadSendsNothing_data() {
        QTest::addColumn<int>("status"); // 0: no answer
        QTest::newRow("server error") << 500;
        QTest::newRow("no answer") << 0;
    }
    void aFailedReadSendsNothing() {
        QFETCH(int, status);
        const qint64 id = save(b.get(), sampleCard(), {}, false);
        fx.backend.scriptAlways("GET", "/carnet/*",
                                status ? Behaviour::json(status, OJson::object())
                                       : Behaviour::dropped());
        const SyncResult result = runTask(SyncService(b.get()).syncAll());
        QCOMPARE(result.carnetsFailed, 1);
        QVERIFY2(result.carnetsReason.startsWith(QStringLiteral(
                     "No se pudo leer el carnet de la nube para compararlo")),
                 qPrintable(result.carnetsReason));
        const RowUploadOutcome single = upload(b.get(), id);
        QCOMPARE(single.kind, RowUploadOutcome::Kind::Refused);
        QVERIFY(single.cloudUnread);
        QCOMPARE(cardUploads(), 0);
        QVERIFY(!rowOf(b.get()).synced);

        fx.backend.clearScripts();
        QCOMPARE(upload(b.get(), id).kind, RowUploadOutcome::Kind::Sent);
        QCOMPARE(fx.requests("POST", "/carnet").size(), std::size_t(1));
        QVERIFY(fx.backend.api().cardOf(ss(kM)));
    }

    // Another computer's edit lands between this computer's read of the card (the form's
    // filling) and its upload: the upload reads again and keeps it.
    void aChangeBetweenFillingAndSavingIsKept() {
        fx.backend.api().seedCard(sampleCard());
        const OJson filled = cloud();
        const qint64 id = save(fx.db.get(), filled, {{"correo", "nuevo@alumnos.example"}});
        fx.backend.scriptOnce("GET", "/carnet/*",
                              Behaviour::changingCard(ss(kM), {{"alergias", "Penicilina"}}));
        const RowUploadOutcome outcome = upload(fx.db.get(), id);
        QCOMPARE(outcome.kind, RowUploadOutcome::Kind::Sent);
        QCOMPARE(outcome.kept, QStringLiteral("Se conservaron cambios hechos en otro equipo: "
                                              "alergias"));
        QCOMPARE(cloudText("alergias"), QStringLiteral("Penicilina"));
        QCOMPARE(cloudText("correo"), QStringLiteral("nuevo@alumnos.example"));
    }

    // The card filed under an id of its own (a scanned card) is read by that id and updated
    // there: the backend keeps one card for the matrícula.
    void aCardUnderItsOwnIdIsUpdatedThere() {
        OJson scanned = sampleCard();
        scanned["id"] = "QR2021001";
        fx.backend.api().seedCard(scanned);
        const qint64 id = save(fx.db.get(), cloud(), {{"alergias", "Polen"}});
        QCOMPARE(upload(fx.db.get(), id).kind, RowUploadOutcome::Kind::Sent);
        QCOMPARE(fx.requests("PUT", "/carnet/QR2021001").size(), std::size_t(1));
        QCOMPARE(fx.backend.api().cards().size(), std::size_t(1));
        QCOMPARE(cloudText("alergias"), QStringLiteral("Polen"));
    }
};

QTEST_GUILESS_MAIN(TestCardMerge)
#include "test_card_merge.moc"
