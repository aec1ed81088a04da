// The access token of a run of uploads: read from the secure store once for the run (a keyring
// job each time otherwise), again only after a 401 or a renewal, and a run stops before its
// next upload once the user has signed out.

#include "data/auth_service.h"
#include "data/offline_manager.h"
#include "data/row_upload.h"
#include "data/sync_service.h"
#include "data/sync_test_fixture.h"
#include "data/sync_vacunaciones.h"
#include "data/upload_session.h"
#include "services/note_save.h"
#include "services/vaccine_registration.h"
#include "support/counting_store.h"

using namespace synctest;

using testsupport::CountingStore;

class TestUploadSession : public QObject {
    Q_OBJECT
    SyncFixture fx;
    std::unique_ptr<CountingStore> counting;

private slots:
    void initTestCase() { fx.startCase(); }
    void cleanupTestCase() { fx.endCase(); }
    void init() {
        fx.startSyncTest();
        counting =
            std::make_unique<CountingStore>(*fx.store, QString::fromLatin1(AuthService::kTokenKey));
        SecureStore::setInstance(counting.get());
    }
    void cleanup() {
        SecureStore::setInstance(fx.store.get());
        counting.reset();
        fx.endSyncTest();
    }

    // Every kind of run reads the token once, however many rows it sends.
    void oneReadPerRun_data() {
        QTest::addColumn<QString>("run");
        QTest::addColumn<int>("sent");
        QTest::newRow("synchronisation run, 4 of each kind") << "syncAll" << 16;
        QTest::newRow("pending doses") << "doses" << 4;
    }
    void oneReadPerRun() {
        QFETCH(QString, run);
        QFETCH(int, sent);
        fx.seedAllKinds(4);
        if (run == QLatin1String("syncAll")) {
            const SyncResult result = runTask(SyncService(fx.db.get()).syncAll());
            QCOMPARE(result.totalSynced(), sent);
        } else {
            runTask(syncVacunacionesPendientes(fx.db.get()));
            QCOMPARE(runTask(fx.db->getPendingVacunaciones()).size(), 0);
        }
        QCOMPARE(counting->reads, 1);
    }

    // The session expired: the first 401 of the run renews it, once, and every row goes with
    // the new token. Without the credentials to renew, every row stays pending and says why,
    // and the run asks for no renewal again.
    void expiredSessionIsRenewedOncePerRun_data() {
        QTest::addColumn<bool>("renewable");
        QTest::newRow("renewed") << true;
        QTest::newRow("cannot be renewed") << false;
    }
    void expiredSessionIsRenewedOncePerRun() {
        QFETCH(bool, renewable);
        fx.seedAllKinds(3);
        if (renewable)
            fx.allowRenewal();
        fx.backend.api().revokeAllTokens();
        const SyncResult result = runTask(SyncService(fx.db.get()).syncAll());
        QCOMPARE(fx.requests("POST", "/auth/login").size(), std::size_t(renewable ? 1 : 0));
        const QString expired = QStringLiteral("Sesión expirada: inicia sesión de nuevo");
        if (renewable) {
            QCOMPARE(result.totalSynced(), 12);
            QCOMPARE(fx.pendingTotal(), 0);
            // The first read, the one after the 401, and the renewed token.
            QCOMPARE(counting->reads, 3);
        } else {
            // (The stand-in takes notes without a token.)
            QCOMPARE(result.carnetsFailed, 3);
            QCOMPARE(result.vacunacionesFailed, 3);
            QCOMPARE(result.carnetsReason, expired);
            QCOMPARE(result.vacunacionesReason, expired);
            QCOMPARE(runTask(fx.db->getPendingVacunaciones()).size(), 3);
        }
    }

    // Another path renewed the session while the run went on: the run's 401 reads the store
    // again and goes with the token found there, without a renewal of its own.
    void tokenRenewedElsewhereIsTakenAfterA401() {
        UploadSession session;
        QCOMPARE(runTask(session.token()), std::optional<QString>(fx.realToken));
        QCOMPARE(runTask(session.token()), std::optional<QString>(fx.realToken));
        QCOMPARE(counting->reads, 1);
        const QString fresh = qs(fx.backend.api().issueToken("medico"));
        fx.setToken(fresh);
        QCOMPARE(runTask(session.afterUnauthorized(fx.realToken)), std::optional<QString>(fresh));
        QCOMPARE(runTask(session.token()), std::optional<QString>(fresh));
        QCOMPARE(counting->reads, 2);
        // A 401 to that one too: one renewal for the run (there are no credentials here), then
        // no more.
        QCOMPARE(runTask(session.afterUnauthorized(fresh)), std::nullopt);
        QVERIFY(
            fx.consoleHas(QStringLiteral("❌ No hay credenciales guardadas para renovar token")));
        const int renewals =
            fx.consoleCount(QStringLiteral("🔄 Verificando si el token necesita renovación..."));
        QCOMPARE(runTask(session.afterUnauthorized(fresh)), std::nullopt);
        QCOMPARE(
            fx.consoleCount(QStringLiteral("🔄 Verificando si el token necesita renovación...")),
            renewals);
        QCOMPARE(fx.requests("POST", "/auth/login").size(), std::size_t(0));
    }

    // A save, and a visit's registration, ask the keyring for the token as they hand their rows
    // to the database, not once the rows are stored: the keyring's answer is off their path.
    void theTokenIsReadBesideTheInsert() {
        QStringList consoleAtRead;
        counting->onRead = [&] { consoleAtRead = fx.console; };
        NoteBody::Fields note;
        note.matricula = QStringLiteral("2021001");
        note.departamento = QStringLiteral("Consultorio médico");
        note.tratante = QStringLiteral("Dra. Ruiz");
        note.texto = QStringLiteral("Control.");
        QVERIFY(runTask(NoteSave::store(fx.db.get(), note, {})).uploaded);
        QCOMPARE(counting->reads, 1);
        QVERIFY(!consoleAtRead.join(u'\n').contains(QStringLiteral("Nota insertada")));
        QVERIFY(fx.console.join(u'\n').contains(QStringLiteral("Nota insertada")));

        // (Past the burst of that save.)
        fx.clock.advance(std::chrono::milliseconds(UploadSession::kBurstMs + 1));
        VaccineVisit visit;
        visit.campaign = CampaignSelection{QStringLiteral("campana_1"), QStringLiteral("Campaña")};
        visit.matricula = QStringLiteral("2021001");
        visit.fechaAplicacion = QStringLiteral("2026-03-10T00:00:00.000");
        visit.vacunas = {QStringLiteral("COVID-19"), QStringLiteral("Hepatitis B")};
        const std::shared_ptr<AppDatabase> borrowed(fx.db.get(), [](AppDatabase*) {});
        auto visiting = start(VaccineRegistration::registerVisit(borrowed, visit, {}));
        // The pause after each vaccine runs on the test's clock (20 ms of it per 5 ms of real
        // time: the requests' time-outs run on it too).
        QDeadlineTimer deadline(std::chrono::seconds(60));
        while (!visiting->done && !deadline.hasExpired()) {
            fx.clock.advance(std::chrono::milliseconds(20));
            QTest::qWait(5);
        }
        QVERIFY(visiting->done);
        QCOMPARE(visiting->value->uploaded, 2);
        QCOMPARE(counting->reads, 2);
        QVERIFY(!consoleAtRead.join(u'\n').contains(QStringLiteral("💉 Guardando")));
    }

    // Saves made one right after the other read the keyring once; a save after a pause, after
    // the store was written (a renewal, a sign-in) or after a sign-out reads it again, and a
    // token read before a sign-out is never sent.
    void aBurstOfSavesReadsTheTokenOnce() {
        NoteBody::Fields note;
        note.matricula = QStringLiteral("2021001");
        note.departamento = QStringLiteral("Consultorio médico");
        note.tratante = QStringLiteral("Dra. Ruiz");
        note.texto = QStringLiteral("Control.");
        const auto save = [&] { return runTask(NoteSave::store(fx.db.get(), note, {})); };
        const auto bearerOfLast = [&] {
            const auto posts = fx.requests("POST", "/notas");
            return posts.empty() ? std::string()
                                 : posts.back().header("Authorization").value_or(std::string());
        };
        for (int i = 0; i < 3; ++i)
            QVERIFY(save().uploaded);
        QCOMPARE(counting->reads, 1);
        fx.clock.advance(std::chrono::milliseconds(UploadSession::kBurstMs + 1));
        QVERIFY(save().uploaded);
        QCOMPARE(counting->reads, 2);
        const QString fresh = qs(fx.backend.api().issueToken("medico"));
        fx.setToken(fresh);
        QVERIFY(save().uploaded);
        QCOMPARE(counting->reads, 3);
        QCOMPARE(bearerOfLast(), "Bearer " + fresh.toStdString());
        runTask(AuthService::logout());
        save();
        QCOMPARE(counting->reads, 4);
        QCOMPARE(bearerOfLast(), std::string());
    }

    // The token a session began reading is dropped when the user signs out before it is used.
    void aTokenReadBeforeASignOutIsNeverUsed() {
        UploadSession session;
        session.startReading();
        runTask(AuthService::logout());
        QCOMPARE(runTask(session.token()), std::nullopt);
        QCOMPARE(counting->reads, 1);
    }

    // Signing out while a run sends a note: that note's answer is still taken, but nothing
    // more goes up under the session that ended, and the run says it stopped.
    void signingOutStopsTheRun() {
        fx.allowRenewal();
        for (int i = 1; i <= 3; ++i)
            fx.addNote(QStringLiteral("A%1").arg(i));
        fx.addDose(QStringLiteral("A9"));
        fx.backend.scriptOnce("POST", "/notas", Behaviour::hung());
        auto running = start(SyncService(fx.db.get()).syncAll());
        QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
        runTask(AuthService::logout());
        const qsizetype sentBefore = fx.requestLines().size();
        fx.backend.releaseHung();
        QVERIFY(waitUntil([&] { return running->done; }));
        const SyncResult& result = *running->value;
        QCOMPARE(result.notasSynced, 1);
        QVERIFY(result.failed());
        QCOMPARE(fx.requests("POST", "/notas").size(), std::size_t(1));
        QCOMPARE(fx.requests("POST", "/carnet/*").size(), std::size_t(0));
        QCOMPARE(runTask(fx.db->getPendingNotes()).size(), 2);
        QVERIFY(fx.consoleHas(
            QStringLiteral("[SYNC] ⏹️ Sesión cerrada: sincronización detenida")));
        QCOMPARE(fx.requestLines().size(), sentBefore);
        QCOMPARE(fx.storedToken(), std::nullopt);
        QVERIFY(!runTask(AuthService::isLoggedIn())); // the next start shows the login page
    }

    // A sign-out while an upload waits for its answer, which is then a 401, or while a
    // renewal waits for its own: nothing more is sent (no renewal, no second attempt) and no
    // token is stored, so the next start shows the login page.
    void signingOutEndsWhatIsInFlight_data() {
        QTest::addColumn<QString>("waiting");
        QTest::newRow("a note's upload, answered 401") << "upload";
        QTest::newRow("a renewal") << "renewal";
    }
    void signingOutEndsWhatIsInFlight() {
        QFETCH(QString, waiting);
        fx.allowRenewal();
        const qint64 id = fx.addNote(QStringLiteral("S1"));
        std::shared_ptr<Running<bool>> running;
        UploadSession session;
        if (waiting == QLatin1String("upload")) {
            fx.backend.scriptOnce("POST", "/notas",
                                  Behaviour::hung(Behaviour::respond(401, "{\"detail\":\"x\"}")));
            running = startVoid([](AppDatabase* db, UploadSession* s, qint64 row) -> QCoro::Task<> {
                co_await RowUpload::note(db, *s, row);
            }(fx.db.get(), &session, id));
        } else {
            fx.backend.scriptOnce("POST", "/auth/login", Behaviour::hung());
            running = start(AuthService::renewTokenIfExpired());
        }
        QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
        runTask(AuthService::logout());
        const qsizetype sentBefore = fx.requestLines().size();
        fx.backend.releaseHung();
        QVERIFY(waitUntil([&] { return running->done; }));
        QVERIFY(!running->threw);
        if (waiting == QLatin1String("renewal"))
            QCOMPARE(running->value, std::optional<bool>(false));
        QCOMPARE(fx.requestLines().size(), sentBefore);
        QCOMPARE(fx.requests("POST", "/auth/login").size(),
                 std::size_t(waiting == QLatin1String("renewal") ? 1 : 0));
        QCOMPARE(fx.storedToken(), std::nullopt);
        QVERIFY(!runTask(AuthService::isLoggedIn()));
        QCOMPARE(runTask(fx.db->getPendingNotes()).size(), 1);
    }

    // Signed in offline, the network back: the run renews the session once with the stored
    // credentials, then the card and the dose go up under the backend's token and offline mode
    // ends. A renewal refused sends neither, and the run says what waits and for what.
    void offlineSessionIsRenewedBeforeCardsAndDoses_data() {
        QTest::addColumn<bool>("renewable");
        QTest::newRow("renewed") << true;
        QTest::newRow("renewal refused") << false;
    }
    void offlineSessionIsRenewedBeforeCardsAndDoses() {
        QFETCH(bool, renewable);
        fx.allowRenewal();
        const QString offlineToken = QStringLiteral("offline_1773129600000");
        fx.setToken(offlineToken);
        runTask(OfflineManager::enableOfflineMode());
        fx.addCard(QStringLiteral("O1"));
        fx.addDose(QStringLiteral("O2"));
        if (!renewable)
            fx.backend.scriptAlways("POST", "/auth/login",
                                    Behaviour::respond(401, "{\"detail\":\"no\"}"));
        const ForceSyncOutcome outcome = runTask(AuthService::forceSyncNow());
        QVERIFY(outcome.ran);
        QVERIFY(outcome.result);
        const SyncResult& result = *outcome.result;
        QCOMPARE(fx.requests("POST", "/auth/login").size(), std::size_t(1));
        const bool offlineMode = runTask(OfflineManager::isOfflineModeEnabled());
        if (renewable) {
            const std::optional<QString> renewed = fx.storedToken();
            QVERIFY(renewed && *renewed != offlineToken);
            QCOMPARE(result.carnetsSynced, 1);
            QCOMPARE(result.vacunacionesSynced, 1);
            QVERIFY(!result.waitsForSignIn());
            const std::string bearer = "Bearer " + ss(*renewed);
            for (const RecordedRequest& r : fx.requests("*", "/carnet*"))
                if (r.method != "GET")
                    QCOMPARE(r.header("Authorization").value_or(""), bearer);
            QVERIFY(!offlineMode);
            QCOMPARE(SyncService::waitingForSignIn(), QString());
        } else {
            const QString waiting =
                QStringLiteral("Inicia sesión con internet para subir 1 carnet y 1 vacuna");
            QCOMPARE(fx.storedToken(), std::optional<QString>(offlineToken));
            QCOMPARE(result.totalSynced(), 0);
            QCOMPARE(result.carnetsWaiting, 1);
            QCOMPARE(result.vacunacionesWaiting, 1);
            QCOMPARE(result.carnetsReason, waiting);
            QCOMPARE(result.vacunacionesReason, waiting);
            QCOMPARE(result.waitingText(), waiting);
            // Neither was sent under the offline token.
            QCOMPARE(fx.requests("POST", "/carnet*").size(), std::size_t(0));
            QCOMPARE(fx.requests("PUT", "/carnet*").size(), std::size_t(0));
            QVERIFY(offlineMode);
            QCOMPARE(SyncService::waitingForSignIn(), waiting);
            QVERIFY(fx.consoleHas(QStringLiteral("[SYNC] 🔑 ") + waiting));
            QCOMPARE(fx.pendingTotal(), 2);
            // A sign-out forgets it: the next session's runs tell their own.
            runTask(AuthService::logout());
            QCOMPARE(SyncService::waitingForSignIn(), QString());
        }
    }
};

QTEST_GUILESS_MAIN(TestUploadSession)
#include "test_upload_session.moc"
