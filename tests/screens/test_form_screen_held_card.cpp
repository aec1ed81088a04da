// The card form edits the card this computer holds, whichever way it is opened: an edit still
// pending here is never replaced by the cloud card the workspace holds, a card in conflict opens
// with its picker from the workspace, the dashboard and after the quick synchronisation's
// report, a cloud answer holding another student's card is refused, the fields wait for the
// card's read, and a card that stays pending says why.
#include "data/api_test_fixture.h"
#include "data/card_merge.h"
#include "data/card_save.h"
#include "data/sync_service.h"
#include "platform/json.h"
#include "screen_test_support.h"
#include "screens/form_screen.h"
#include "screens/nueva_nota_screen.h"
#include "screens/shell/dashboard_card.h"
#include "shell_fixture.h"
#include "ui/brand.h"
#include "ui/expansion_tile.h"
#include "ui/snack_host.h"

#include <QLineEdit>
#include <QToolButton>

using namespace std::chrono_literals;
using namespace shelltest;
using Behaviour = ScriptedBehaviour;
using screentest::editorNamed;
using screentest::recordBars;
using screentest::visibleButtons;

namespace {
constexpr auto type = screentest::typeInto;
const QString kM = QStringLiteral("2021001"); // the demo student "Tavio Runel"

OJson heldCardBody(const RecordedRequest& r) {
    return OJson::parse(r.body);
}
} // namespace

class TestFormHeldCard : public QObject {
    Q_OBJECT
    Fixture f;
    QString dead;

    void goOffline() {
        f.useBackend(dead);
        f.monitor->setKinds({QStringLiteral("none")});
        Fixture::settle();
    }
    void goOnline() {
        f.useBackend(qs(f.backend.baseUrl()));
        f.monitor->setKinds({QStringLiteral("wifi")});
        Fixture::settle();
    }
    QString cloudText(const char* member) {
        const std::optional<OJson> card = f.backend.api().cardOf(apitest::ss(kM));
        return card ? Json::memberText(*card, member) : QString();
    }
    HealthRecord row() { return *runTask(CardSave::byMatricula(f.db.get(), kM)); }
    int cardUploads() {
        return int(f.backend.requests("POST", "/carnet").size() +
                   f.backend.requests("PUT", "/carnet/*").size());
    }

    // The workspace on top (opened if it is not), searched for `m` as Enter in the field does.
    NuevaNotaScreen* searchWorkspace(const QString& m) {
        auto* ws = qobject_cast<NuevaNotaScreen*>(f.top());
        if (!ws) {
            ws = new NuevaNotaScreen(f.db.get());
            f.nav()->open(ws);
            Fixture::settle();
        }
        ws->matriculaField()->setText(m);
        runTask(ws->buscarNotasMatricula());
        Fixture::settle();
        return ws;
    }
    // "Editar carnet" in the workspace: the form, once it has read the card.
    FormScreen* editarCarnet(NuevaNotaScreen* ws) {
        screentest::button(ws, QStringLiteral("Editar carnet"))->click();
        FormScreen* form = nullptr;
        waitUntil([&] { return (form = qobject_cast<FormScreen*>(f.top())) != nullptr; });
        if (form)
            waitUntil([&] { return !form->isPrefilling(); });
        return form;
    }
    void openAll(FormScreen* form) {
        for (auto* tile : form->findChildren<ExpansionTile*>())
            tile->setExpanded(true);
        Fixture::settle();
    }
    void save(FormScreen* form) {
        QAbstractButton* button = screentest::button(form, QStringLiteral("Guardar carnet"));
        QVERIFY(button && button->isEnabled());
        button->click();
        QVERIFY(waitUntil([&] { return !form->isSaving() && !form->isLoading(); }, 30s));
    }
    // Back to the page under the form (nothing unsaved: it leaves at once).
    void leave(FormScreen* form) {
        QPointer<FormScreen> page(form);
        screentest::button(form, QStringLiteral("Atrás"))->click();
        QVERIFY(waitUntil([&] { return !stillShown(page); }));
    }

    // `card` as the form's save writes it.
    static HealthRecordsCompanion cardRow(const OJson& card) {
        HealthRecordsCompanion values = CardMerge::fieldsFrom(card, CardMerge::members());
        values.timestamp = kStart;
        return HealthRecordsCompanion::insert(Json::memberText(card, "matricula"),
                                              Json::memberText(card, "nombreCompleto"),
                                              Json::memberText(card, "correo"), values);
    }

    // This computer's edit of the allergies and the e-mail, stored and not yet uploaded, over
    // the cloud card it read; then another computer uploads other allergies and a programme.
    void conflictingEdits() {
        const OJson read = *f.backend.api().cardOf(apitest::ss(kM));
        OJson mine = read;
        mine["alergias"] = "Polen";
        mine["correo"] = "tavio@nuevo.example";
        CardSave::Edit edit;
        edit.card = cardRow(mine);
        edit.changed = QStringList{QStringLiteral("alergias"), QStringLiteral("correo")};
        edit.filledFrom = read;
        runTask(CardSave::write(f.db.get(), std::move(edit)));
        f.backend.api().changeCard(apitest::ss(kM),
                                   {{"alergias", "Penicilina"}, {"programa", "Economía"}});
    }

private slots:
    void initTestCase() {
        f.startCase();
        dead = unreachableAddress();
    }
    void cleanupTestCase() { f.endCase(); }
    void init() {
        f.startTest();
        f.signInAs(QStringLiteral("admin"));
        f.backend.api().addDemoRecords();
        f.window->resize(1280, 800); // the wide layout's labels
    }
    void cleanup() { f.endTest(); }

    // The clinician saves an allergy offline over the cloud card the workspace had read, then
    // opens "Editar carnet" again (the workspace still holding the old cloud card) and changes
    // only the age: both edits stay, online and fully offline alike.
    void aPendingEditIsKeptByTheNextEdit_data() {
        QTest::addColumn<bool>("offline"); // the second edit is made offline too
        QTest::newRow("second edit online") << false;
        QTest::newRow("fully offline") << true;
    }
    void aPendingEditIsKeptByTheNextEdit() {
        QFETCH(bool, offline);
        const QString sulfas = QStringLiteral("Sulfas (reacción 2026-12)");
        NuevaNotaScreen* ws = searchWorkspace(kM);
        QVERIFY(ws->cloudRecord());
        auto bars = recordBars(f.window);
        goOffline();
        FormScreen* form = editarCarnet(ws);
        QVERIFY(form);
        QCOMPARE(form->text("alergias"), QStringLiteral("Ninguna"));
        openAll(form);
        type(form, QStringLiteral("Alergias"), sulfas);
        save(form);
        QVERIFY(waitUntil([&] { return !bars->isEmpty(); }));
        QCOMPARE(bars->last(), QStringLiteral("Carnet guardado localmente\n"
                                              "(Se sincronizará cuando haya internet)"));
        QCOMPARE(row().alergias, std::optional<QString>(sulfas));
        QVERIFY(!row().synced);
        leave(form);

        if (!offline)
            goOnline();
        ws = searchWorkspace(kM);
        // The workspace still holds the cloud card it read first.
        QCOMPARE(Json::memberText(*ws->cloudRecord(), "alergias"), QStringLiteral("Ninguna"));
        form = editarCarnet(ws);
        QVERIFY(form);
        QCOMPARE(form->text("alergias"), sulfas);
        openAll(form);
        type(form, QStringLiteral("Edad"), QStringLiteral("22"));
        bars->clear();
        save(form);
        QVERIFY(waitUntil([&] { return !bars->isEmpty(); }));
        if (offline) {
            QCOMPARE(bars->last(), QStringLiteral("Carnet guardado localmente\n"
                                                  "(Se sincronizará cuando haya internet)"));
            QVERIFY(!row().synced);
            goOnline();
            const SyncResult result = runTask(SyncService(f.db.get()).syncAll());
            QCOMPARE(result.carnetsSynced, 1);
        } else {
            QCOMPARE(bars->last(), QStringLiteral("Carnet guardado y sincronizado con la nube"));
        }
        QCOMPARE(cloudText("alergias"), sulfas);
        QCOMPARE(cloudText("edad"), QStringLiteral("22"));
        QCOMPARE(cloudText("nombreCompleto"), QStringLiteral("Tavio Runel"));
        const HealthRecord stored = row();
        QVERIFY(stored.synced);
        QCOMPARE(stored.alergias, std::optional<QString>(sulfas));
        QCOMPARE(stored.edad, std::optional<qint64>(22));
        QCOMPARE(runTask(f.db->getAllRecordsWithSyncStatus()).size(), 1);
    }

    // The card changed here and on another computer: whichever way the form is opened after
    // the synchronisation met the conflict, it shows both values of the field; "Guardar"
    // without a pick sends nothing and keeps both; after the pick only the pick goes up, with
    // this computer's other edit and the other computer's.
    void aConflictOpensWithItsPicker_data() {
        QTest::addColumn<QString>("door");
        QTest::addColumn<bool>("keepCloud");
        QTest::newRow("workspace") << "workspace" << false;
        QTest::newRow("dashboard") << "dashboard" << true;
        QTest::newRow("quick synchronisation's report") << "notice" << false;
    }
    void aConflictOpensWithItsPicker() {
        QFETCH(QString, door);
        QFETCH(bool, keepCloud);
        conflictingEdits();
        const QString reason =
            QStringLiteral("El carnet de 2021001 cambió en otro equipo: elige qué valor conservar");
        if (door == QLatin1String("workspace")) {
            // The automatic synchronisation met it.
            const SyncResult result = runTask(SyncService(f.db.get()).syncAll());
            QCOMPARE(result.carnetsConflicts, QStringList{reason});
        } else {
            DashboardScreen* dashboard = f.openDashboard();
            if (door == QLatin1String("notice")) {
                dashboard->action(QStringLiteral("Sincronizar datos pendientes (rápido)"))->click();
                auto* report =
                    f.waitDialog<IconTitleDialog>(QStringLiteral("Sincronización Completada"));
                QVERIFY(report);
                QVERIFY(Fixture::lines(report).contains(QStringLiteral("   ⚠️ ") + reason));
                Fixture::button(report, QStringLiteral("Cerrar"))->click();
                QVERIFY(waitUntil([&] { return !f.openDialog<IconTitleDialog>(); }));
            } else {
                runTask(SyncService(f.db.get()).syncAll());
            }
            dashboard->card(QStringLiteral("Administrar Expedientes"))->tap();
            QVERIFY(waitUntil([&] { return qobject_cast<NuevaNotaScreen*>(f.top()) != nullptr; }));
        }
        QVERIFY(row().cloudConflict);
        QCOMPARE(cardUploads(), 0);

        FormScreen* form = editarCarnet(searchWorkspace(kM));
        QVERIFY(form);
        QCOMPARE(form->conflictFields(), QStringList{QStringLiteral("alergias")});
        Fixture::settle();
        QAbstractButton* here =
            visibleButtons(form, QStringLiteral("Alergias: En este equipo")).value(0);
        QAbstractButton* there = visibleButtons(form, QStringLiteral("Alergias: En la nube")).value(0);
        QVERIFY(here && there);
        QCOMPARE(here->accessibleDescription(), QStringLiteral("Polen"));
        QCOMPARE(there->accessibleDescription(), QStringLiteral("Penicilina"));
        // The form shows this computer's card, and what the merge kept from the other one.
        QCOMPARE(form->text("alergias"), QStringLiteral("Polen"));
        QCOMPARE(form->text("correo"), QStringLiteral("tavio@nuevo.example"));

        // No pick: nothing is written or sent, both values stay.
        auto bars = recordBars(f.window);
        save(form);
        QVERIFY(waitUntil([&] { return !bars->isEmpty(); }));
        QCOMPARE(bars->last(), QStringLiteral("Elige qué valor conservar en cada campo que "
                                              "cambió en otro equipo"));
        QCOMPARE(cardUploads(), 0);
        QCOMPARE(row().alergias, std::optional<QString>(QStringLiteral("Polen")));
        QVERIFY(row().cloudConflict);
        QCOMPARE(cloudText("alergias"), QStringLiteral("Penicilina"));

        (keepCloud ? there : here)->click();
        const QString picked = keepCloud ? QStringLiteral("Penicilina") : QStringLiteral("Polen");
        QCOMPARE(form->text("alergias"), picked);
        bars->clear();
        save(form);
        QVERIFY(waitUntil([&] { return !bars->isEmpty(); }));
        QVERIFY2(bars->last().startsWith(QStringLiteral("Carnet guardado y sincronizado con la "
                                                        "nube")),
                 qPrintable(bars->last()));
        const auto puts = f.backend.requests("PUT", "/carnet/carnet:2021001");
        QCOMPARE(puts.size(), size_t(1));
        const OJson sent = heldCardBody(puts[0]);
        QCOMPARE(qs(sent["alergias"].get<std::string>()), picked);
        QCOMPARE(sent["correo"], OJson("tavio@nuevo.example"));
        QCOMPARE(sent["programa"], OJson("Economía"));
        QCOMPARE(sent["nombreCompleto"], OJson("Tavio Runel"));
        QCOMPARE(cloudText("alergias"), picked);
        QCOMPARE(cloudText("programa"), QStringLiteral("Economía"));
        QVERIFY(waitUntil([&] { return form->conflictFields().isEmpty(); }));
        QVERIFY(row().synced);
        QCOMPARE(row().cloudConflict, std::nullopt);
        QCOMPARE(row().alergias, std::optional<QString>(picked));
    }

    // A backend answer that holds another student's card under the matrícula or the id asked
    // for is a failed read: nothing of it is merged, nothing is sent, and the form says why.
    void aCardOfAnotherMatriculaIsRefused_data() {
        QTest::addColumn<QString>("read"); // "matricula" or "id"
        QTest::newRow("read by matrícula") << "matricula";
        QTest::newRow("read by the card's id") << "id";
    }
    void aCardOfAnotherMatriculaIsRefused() {
        QFETCH(QString, read);
        OJson other = *f.backend.api().cardOf(apitest::ss(kM));
        other["matricula"] = "8020017";
        other["nombreCompleto"] = "Otro Estudiante";
        other["alergias"] = "Sulfas";
        other["tipoSangre"] = "AB -";
        if (read == QLatin1String("matricula")) {
            // A card typed here offline, never based on a cloud card: it is read by matrícula.
            runTask(f.db->into(f.db->healthRecords)
                        .insert(cardRow(*f.backend.api().cardOf(apitest::ss(kM)))));
        }
        // Otherwise the form is filled from the workspace's cloud card, whose id it keeps.
        FormScreen* form = editarCarnet(searchWorkspace(kM));
        QVERIFY(form);
        if (read == QLatin1String("matricula")) {
            f.backend.scriptAlways("GET", "/carnet/2021001", Behaviour::json(200, other));
            f.backend.scriptAlways("GET", "/carnet/carnet:2021001", Behaviour::json(404, {}));
        } else {
            f.backend.scriptAlways("GET", "/carnet/carnet:2021001", Behaviour::json(200, other));
        }
        openAll(form);
        type(form, QStringLiteral("Edad"), QStringLiteral("23"));
        // The bar of a card that was not sent never has the success look.
        SnackHost* host = f.window->snackHost();
        std::optional<SnackHost::Request> shown;
        QObject listening; // the connection goes with this test
        connect(host, &SnackHost::barShown, &listening,
                [&shown, host] { shown = host->current(); });
        auto bars = recordBars(f.window);
        save(form);
        QVERIFY(waitUntil([&] { return !bars->isEmpty(); }));
        QVERIFY(shown);
        QVERIFY(shown->background != Brand::color(Brand::gold));
        QVERIFY(shown->icon != Mdi::checkCircle);
        QCOMPARE(bars->last(),
                 QStringLiteral("Carnet guardado localmente\nNo se pudo leer el carnet de la nube "
                                "para compararlo antes de enviarlo: queda pendiente (El servidor "
                                "respondió con el carnet de otra matrícula)"));
        QCOMPARE(cardUploads(), 0);
        const HealthRecord stored = row();
        QVERIFY(!stored.synced);
        QCOMPARE(stored.nombreCompleto, QStringLiteral("Tavio Runel"));
        QCOMPARE(stored.alergias, std::optional<QString>(QStringLiteral("Ninguna")));
        QCOMPARE(stored.edad, std::optional<qint64>(23));
        QCOMPARE(cloudText("alergias"), QStringLiteral("Ninguna"));
    }

    // The workspace and the form's own read show the refusal too, never the other card.
    void aCardOfAnotherMatriculaIsNeverShown() {
        OJson other = *f.backend.api().cardOf(apitest::ss(kM));
        other["matricula"] = "8020017";
        other["nombreCompleto"] = "Otro Estudiante";
        f.backend.scriptAlways("GET", "/carnet/2021001", Behaviour::json(200, other));
        f.backend.scriptAlways("GET", "/carnet/carnet:2021001", Behaviour::json(404, {}));
        NuevaNotaScreen* ws = searchWorkspace(kM);
        QVERIFY(!ws->cloudRecord());
        QVERIFY(!screentest::textContaining(ws, QStringLiteral("El servidor respondió con el "
                                                               "carnet de otra matrícula"))
                     .isNull());
        FormScreen* form = editarCarnet(ws);
        QVERIFY(form);
        QCOMPARE(form->text("nombre"), QString());
        QCOMPARE(form->readNotice(), QStringLiteral("No se pudo leer el carnet de la nube: El "
                                                    "servidor respondió con el carnet de otra "
                                                    "matrícula"));
        QVERIFY(screentest::visibleTexts(form).contains(form->readNotice()));
    }

    // The card's read takes long: the form says it is reading, nothing can be typed or saved
    // meanwhile (a value typed would be replaced when the read lands), leaving asks nothing;
    // once the card is in, the fields take input and leaving with a change asks.
    void aSlowPrefillLocksTheFields() {
        f.backend.scriptOnce("GET", "/carnet/2021001", Behaviour::hung());
        f.window->resize(1280, 800);
        QPointer<FormScreen> form = new FormScreen(f.db.get(), kM, true);
        f.nav()->open(form);
        QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
        Fixture::settle();
        QVERIFY(form->isPrefilling());
        QCOMPARE(form->readNotice(), QStringLiteral("Leyendo el carnet de 2021001…"));
        QVERIFY(screentest::visibleTexts(form).contains(form->readNotice()));
        openAll(form);
        auto* name = qobject_cast<QLineEdit*>(editorNamed(form, QStringLiteral("Nombre completo")));
        QVERIFY(name);
        QVERIFY(!name->isEnabled());
        QTest::keyClicks(name, QStringLiteral("Escrito antes"));
        QCOMPARE(form->text("nombre"), QString());
        QVERIFY(!screentest::button(form, QStringLiteral("Guardar carnet"))->isEnabled());
        QVERIFY(!screentest::button(form, QStringLiteral("Limpiar"))->isEnabled());
        QVERIFY(!form->discardQuestion());

        f.backend.releaseHung();
        QVERIFY(waitUntil([&] { return !form->isPrefilling(); }, 20s));
        QCOMPARE(form->text("nombre"), QStringLiteral("Tavio Runel"));
        QCOMPARE(form->readNotice(), QString());
        name = qobject_cast<QLineEdit*>(editorNamed(form, QStringLiteral("Nombre completo")));
        QVERIFY(name->isEnabled());
        QVERIFY(!editorNamed(form, QStringLiteral("Matrícula"))->isEnabled());
        QVERIFY(screentest::button(form, QStringLiteral("Guardar carnet"))->isEnabled());
        QVERIFY(!form->discardQuestion());
        name->end(false); // the clinician goes to the end of what the read filled in
        QTest::keyClicks(name, QStringLiteral(" Ruiz"));
        QCOMPARE(form->text("nombre"), QStringLiteral("Tavio Runel Ruiz"));
        QVERIFY(form->discardQuestion());
    }

    // Leaving while the card is read: nothing could be typed, so the form goes at once.
    void leavingDuringTheReadLeavesAtOnce() {
        f.backend.scriptOnce("GET", "/carnet/2021001", Behaviour::hung());
        f.openDashboard();
        QPointer<FormScreen> form = new FormScreen(f.db.get(), kM, true);
        f.nav()->open(form);
        QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
        screentest::button(form, QStringLiteral("Atrás"))->click();
        QVERIFY(waitUntil([&] { return !stillShown(form); }));
        QVERIFY(!f.openDialog());
        f.backend.releaseHung();
    }

    // A card that stays pending says why: no answer, a server that cannot take it now, one
    // that refused it (a refusal does not go through later), and no network at all.
    void aPendingCardSaysWhy_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        const QString head = QStringLiteral("Carnet guardado en este equipo, sin enviar a la nube\n");
        QTest::newRow("503") << "503"
                             << head + "El servidor respondió 503: se enviará en la próxima "
                                       "sincronización.";
        QTest::newRow("answer lost") << "lost"
                                     << head + "El servidor no respondió a tiempo: se enviará "
                                               "en la próxima sincronización.";
        QTest::newRow("422") << "422"
                             << head + "El servidor lo rechazó (respondió 422): revisa los datos "
                                       "del carnet; si se repite, avisa a soporte técnico.";
        QTest::newRow("no network") << "offline"
                                    << "Carnet guardado localmente\n(Se sincronizará cuando haya "
                                       "internet)";
    }
    void aPendingCardSaysWhy() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        FormScreen* form = editarCarnet(searchWorkspace(kM));
        QVERIFY(form);
        openAll(form);
        type(form, QStringLiteral("Alergias"), QStringLiteral("Polen"));
        auto bars = recordBars(f.window);
        if (fault == QLatin1String("503"))
            f.backend.scriptOnce("PUT", "/carnet/*", Behaviour::json(503, {{"detail", "x"}}));
        else if (fault == QLatin1String("422"))
            f.backend.scriptOnce("PUT", "/carnet/*", Behaviour::json(422, {{"detail", "x"}}));
        else if (fault == QLatin1String("lost"))
            f.backend.scriptOnce("PUT", "/carnet/*", Behaviour::hung());
        else
            goOffline();
        QAbstractButton* button = screentest::button(form, QStringLiteral("Guardar carnet"));
        button->click();
        if (fault == QLatin1String("lost")) {
            QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
            f.clock.advance(ApiService::uploadInactivitySeconds * 1000ms + 1s);
        }
        QVERIFY(waitUntil([&] { return !form->isSaving() && !form->isLoading(); }, 30s));
        QVERIFY(waitUntil([&] { return !bars->isEmpty(); }));
        QCOMPARE(bars->last(), message);
        QVERIFY(!row().synced);
        QCOMPARE(row().alergias, std::optional<QString>(QStringLiteral("Polen")));
    }

    // The backend echoes a card longer than the limit of an upload's answer: the card was taken
    // (its status says so), is marked uploaded, and the next run sends nothing.
    void anEchoOverTheReplyLimitIsJudgedByItsStatus() {
        const QString longNotes(int(ApiService::maxUploadReplyBytes) + 1000, QLatin1Char('n'));
        f.backend.api().changeCard(apitest::ss(kM), {{"expedienteNotas", longNotes.toStdString()}});
        FormScreen* form = editarCarnet(searchWorkspace(kM));
        QVERIFY(form);
        QCOMPARE(form->text("expediente_notas").size(), longNotes.size());
        openAll(form);
        type(form, QStringLiteral("Alergias"), QStringLiteral("Polen"));
        auto bars = recordBars(f.window);
        save(form);
        QVERIFY(waitUntil([&] { return !bars->isEmpty(); }));
        QCOMPARE(bars->last(), QStringLiteral("Carnet guardado y sincronizado con la nube"));
        QVERIFY(row().synced);
        QCOMPARE(cloudText("expedienteNotas").size(), longNotes.size());
        f.backend.clearRequests();
        const SyncResult result = runTask(SyncService(f.db.get()).syncAll());
        QCOMPARE(result.totalPending(), 0);
        QCOMPARE(cardUploads(), 0);
    }

    // The form's "Sync" over a run that could not read what is pending says so.
    void syncSaysARunThatCouldNotRead() {
        f.window->resize(1280, 800);
        auto* form = new FormScreen(f.db.get());
        f.nav()->open(form);
        Fixture::settle();
        auto bars = recordBars(f.window);
        f.db->failNext(DbStatement::Select, f.db->healthRecords);
        screentest::button(form, QStringLiteral("Sync"))->click();
        QVERIFY(waitUntil([&] { return bars->size() >= 2; }, 20s));
        QVERIFY2(bars->at(1).startsWith(QStringLiteral("No se pudo sincronizar: No se pudieron "
                                                       "leer los datos pendientes (expedientes)")),
                 qPrintable(bars->at(1)));
    }
};

QTEST_MAIN(TestFormHeldCard)
#include "test_form_screen_held_card.moc"
