// Sign-in online and offline, the fallback between them, the background upload that follows an
// online sign-in (on an instance of its own, closed afterwards) and the forced synchronisation.

#include "data/auth_service.h"
#include "data/offline_manager.h"
#include "data/sync_service.h"
#include "sync_test_fixture.h"

#include <QDir>
#include <QRegularExpression>

using namespace synctest;

namespace {
const QString kUser = QStringLiteral("medico");
const QString kPassword = QStringLiteral("medico123");
const QString kCampus = QStringLiteral("zintra-brenca");
// The message for a sign-in without network and without a usable record. A record made for another
// campus gives this one too, not one about the campus.
const QString kNoCacheError = QStringLiteral(
    "Sin conexión a internet.\n\nDebe conectarse a internet para el primer inicio de sesión.");

// The user as the backend would send it, used both to seed the store and to check what an online
// sign-in saved. A null value comes back if the demo users lack this name.
OJson medicoJson() {
    for (const StandinUser& user : StandinUser::demoUsers())
        if (user.username == "medico")
            return user.toJson();
    return {};
}

// Linux keeps one directory per running thread there, so the number of entries is the number of
// threads of this process.
int threadCount() {
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}
} // namespace

class TestAuthLogin : public QObject {
    Q_OBJECT

    SyncFixture fx;

    // Gives "" for a missing key as well as for an empty value. Where that difference matters, as
    // after a failed sign-in, use storedHas().
    QString stored(const char* key) const {
        return fx.store->entries().value(QString::fromLatin1(key));
    }
    bool storedHas(const char* key) const { return fx.store->contains(QString::fromLatin1(key)); }

    // A credential record and user record as an online sign-in `ageDays` ago left them.
    void seedCache(const QString& campus, int ageDays = 0, bool withUser = true) {
        // The record takes its date from the clock, so the clock is set back while it is written
        // and then restored. With ageDays 8 the record dates from eight days before now, and the
        // sign-in that follows sees it as that old.
        const QDateTime now = fx.clock.now();
        fx.clock.setNow(now.addDays(-ageDays));
        runTask(OfflineManager::savePasswordHash(kUser, kPassword, campus));
        fx.clock.setNow(now);
        // Without the user record the password can still be checked, but there is no user to
        // return; that is the "noUser" case of outcomes().
        if (withUser)
            runTask(fx.store->write(QString::fromLatin1(AuthService::kUserKey),
                                    Json::dump(medicoJson())));
    }

    // Runs a sign-in to its end, moving the clock over the 500 ms pause of an online success.
    LoginResult signIn(const QString& password = kPassword, const QString& campus = kCampus) {
        // Counted before the start, so the pause line of an earlier sign-in in the same test is
        // not taken for this one's.
        const int pausesBefore = fx.consoleCount("⏳ Esperando flush de datos al disco...");
        auto out = start(AuthService::login(kUser, password, campus));
        const bool ended = waitUntil([&] {
            // The clock moves only after the pause has been announced, 100 ms per poll, so five
            // polls cover the 500 ms. A sign-in that fails never gets there and leaves the time as
            // it was, which keeps the ages of the records right.
            if (fx.consoleCount("⏳ Esperando flush de datos al disco...") > pausesBefore)
                fx.clock.advance(std::chrono::milliseconds(100));
            return out->done;
        });
        // This helper returns a value, and QVERIFY leaves its function with a plain return, so it
        // can't be used here. An exception carries the failure out instead, and
        // anUnreadableStoredUserReachesTheCaller() relies on that for errors thrown by login().
        if (!ended)
            throw std::runtime_error("sign-in did not end");
        if (out->threw)
            throw std::runtime_error(out->error.toStdString());
        return *out->value;
    }

    // login() ends before its background upload does. The count covers all completion lines on the
    // console so far, so a test with several sign-ins passes the running total: 2 after the
    // second, 3 after the third.
    void waitForBackgroundUpload(int count = 1) {
        QVERIFY2(waitUntil([&] {
                     return fx.consoleCount("[SYNC] Sincronización en background completada") >=
                            count;
                 }),
                 qPrintable(fx.console.join('\n')));
    }

private slots:
    void initTestCase() { fx.startCase(); }
    void cleanupTestCase() { fx.endCase(); }
    void init() {
        fx.startSyncTest();
        // A previous sign-in's token would hide which token this one stored.
        fx.setToken(std::nullopt);
    }
    // The order matters: a run that outlived its test would go on working with a store, clock and
    // backend that are being taken down.
    void cleanup() {
        // Let a background upload of the case end while its seams still exist.
        waitUntil([] { return !SyncService::isSyncing(); });
        Fixture::settle();
        fx.endSyncTest();
    }

    // An empty mode means that the sign-in fails with the given error, and an error ending in "*"
    // fixes only its beginning. The rows cross the backend's reply with the local record: a 401 or
    // 403 is final, while a server error, a time-out, a lost connection or an unreadable 200 falls
    // back to the record if there is one.
    void outcomes_data() {
        QTest::addColumn<bool>("network");
        QTest::addColumn<QString>("cache"); // none, same, otherCampus, old, recent, noUser
        QTest::addColumn<QString>("reply"); // normal, 401, 403detail, 403bare, 403html, 500,
                                            // timeout, dropped, html200, userNotObject
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("error");

        const QString ok = kPassword;
        const QString timeoutText = QStringLiteral(
            "No se pudo conectar al servidor.\n\nTimeoutException: Backend no respondió en 3 "
            "segundos");
        QTest::newRow("online, first sign-in") << true << "none"
                                               << "normal" << ok << "online"
                                               << "";
        QTest::newRow("online, with record") << true << "same"
                                             << "normal" << ok << "online"
                                             << "";
        // The record would match, yet it must not be used: the backend did answer, and it said no.
        // Falling back here would let a changed or withdrawn password go on working.
        QTest::newRow("401 never falls back") << true << "same"
                                              << "401" << ok << ""
                                              << "Usuario o contraseña incorrectos";
        QTest::newRow("403 gives its detail") << true << "same"
                                              << "403detail" << ok << ""
                                              << "Usuario inactivo";
        QTest::newRow("403 without detail") << true << "same"
                                            << "403bare" << ok << ""
                                            << "Acceso denegado";
        // The body serves only to find a detail text. If it can't be read, the 403 still stands
        // and the general message is used.
        QTest::newRow("403 with an unreadable body") << true << "same"
                                                     << "403html" << ok << ""
                                                     << "Acceso denegado";
        QTest::newRow("500 with record") << true << "same"
                                         << "500" << ok << "offline"
                                         << "";
        // Same reply as in the row above; without a record the server's error itself is what the
        // user gets to see.
        QTest::newRow("500 without record") << true << "none"
                                            << "500" << ok << ""
                                            << "Error del servidor (500)";
        QTest::newRow("time-out with record") << true << "same"
                                              << "timeout" << ok << "offline"
                                              << "";
        // The text names the 3-second limit, so changing that limit means changing this row and
        // the steps in outcomes().
        QTest::newRow("time-out without record") << true << "none"
                                                 << "timeout" << ok << "" << timeoutText;
        QTest::newRow("dropped with record") << true << "same"
                                             << "dropped" << ok << "offline"
                                             << "";
        QTest::newRow("dropped without record") << true << "none"
                                                << "dropped" << ok << ""
                                                << "No se pudo conectar al servidor.\n\n*";
        // A 200 alone is no sign-in. With a body that isn't JSON it is treated like an unreachable
        // server, and the record is used.
        QTest::newRow("200 not JSON, with record") << true << "same"
                                                   << "html200" << ok << "offline"
                                                   << "";
        // Here the body is JSON, but its user is the number 5. With no record to fall back on, the
        // format error shows in the message.
        QTest::newRow("200 user not an object")
            << true << "none"
            << "userNotObject" << ok << ""
            << "No se pudo conectar al servidor.\n\nFormatException: *";
        // The backend would accept this sign-in; it ends offline because the connection is checked
        // first.
        QTest::newRow("no network, record") << false << "same"
                                            << "normal" << ok << "offline"
                                            << "";
        QTest::newRow("no network, no record") << false << "none"
                                               << "normal" << ok << "" << kNoCacheError;
        QTest::newRow("no network, record of another campus")
            << false << "otherCampus"
            << "normal" << ok << "" << kNoCacheError;
        // Together with the next row this fixes the age limit: 7 days still works, 8 days does
        // not. A record that is too old gives the same text as a wrong password.
        QTest::newRow("no network, record 8 days old") << false << "old"
                                                       << "normal" << ok << ""
                                                       << "Contraseña incorrecta.";
        QTest::newRow("no network, record 7 days old") << false << "recent"
                                                       << "normal" << ok << "offline"
                                                       << "";
        QTest::newRow("no network, wrong password") << false << "same"
                                                    << "normal"
                                                    << "otra"
                                                    << ""
                                                    << "Contraseña incorrecta.";
        // The password check would pass, but the user can't be restored, so the message asks for a
        // sign-in with internet instead of blaming the password.
        QTest::newRow("no network, no user record")
            << false << "noUser"
            << "normal" << ok << ""
            << "Sin conexión a internet.\n\nDebe iniciar sesión con internet al menos una vez "
               "antes de usar modo offline.";
    }
    void outcomes() {
        QFETCH(bool, network);
        QFETCH(QString, cache);
        QFETCH(QString, reply);
        QFETCH(QString, password);
        QFETCH(QString, mode);
        QFETCH(QString, error);

        if (cache == QLatin1String("same"))
            seedCache(kCampus);
        else if (cache == QLatin1String("otherCampus"))
            seedCache(QStringLiteral("otro-campus"));
        else if (cache == QLatin1String("old"))
            seedCache(kCampus, 8);
        else if (cache == QLatin1String("recent"))
            seedCache(kCampus, 7);
        else if (cache == QLatin1String("noUser"))
            seedCache(kCampus, 0, false);
        // Taken after the seeding and before the sign-in, so that an offline result can be shown
        // to have left the user record as it was.
        const QString userBefore = stored(AuthService::kUserKey);
        const std::string login = "/auth/login";
        // Scripted for good and not once, so that a second request, should there be one, could not
        // slip through to the backend's normal answer.
        if (reply == QLatin1String("401"))
            fx.backend.scriptAlways("POST", login, Behaviour::json(401, {{"detail", "x"}}));
        else if (reply == QLatin1String("403detail"))
            fx.backend.scriptAlways("POST", login,
                                    Behaviour::json(403, {{"detail", "Usuario inactivo"}}));
        else if (reply == QLatin1String("403bare"))
            fx.backend.scriptAlways("POST", login, Behaviour::json(403, OJson::object()));
        else if (reply == QLatin1String("403html"))
            fx.backend.scriptAlways("POST", login, Behaviour::notJson(403));
        else if (reply == QLatin1String("500"))
            fx.backend.scriptAlways("POST", login, Behaviour::respond(500, "{}"));
        else if (reply == QLatin1String("timeout"))
            fx.backend.scriptAlways("POST", login, Behaviour::hung());
        else if (reply == QLatin1String("dropped"))
            fx.backend.scriptAlways("POST", login, Behaviour::dropped());
        else if (reply == QLatin1String("html200"))
            fx.backend.scriptAlways("POST", login, Behaviour::notJson(200));
        else if (reply == QLatin1String("userNotObject"))
            fx.backend.scriptAlways("POST", login,
                                    Behaviour::json(200, {{"access_token", "t"}, {"user", 5}}));
        if (!network)
            fx.monitor->setKinds({QStringLiteral("none")});

        LoginResult result;
        // signIn() moves the clock only after the pause line, which a hung request never reaches,
        // so it would wait in vain. This row drives the clock by hand.
        if (reply == QLatin1String("timeout")) {
            // The 3-second limit runs on the clock seam.
            auto out = start(AuthService::login(kUser, password, kCampus));
            // Time may move only once the request is really held by the backend. Otherwise the
            // limit might not be running yet, and the 2999 ms would be spent before it began.
            QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
            Fixture::settle();
            // Checks both sides of the limit: at 2999 ms the sign-in is still waiting, and one
            // more millisecond, 3000 in all, ends it.
            fx.clock.advance(std::chrono::milliseconds(2999));
            Fixture::settle();
            QVERIFY(!out->done);
            fx.clock.advance(std::chrono::milliseconds(1));
            QVERIFY(waitUntil([&] { return out->done; }));
            QVERIFY(!out->threw);
            result = *out->value;
            QVERIFY(fx.consoleHas("⏱️ Timeout (3s) - backend no responde"));
        } else {
            result = signIn(password);
        }

        QCOMPARE(result.success, !mode.isEmpty());
        QCOMPARE(result.mode, mode);
        if (error.endsWith('*'))
            QVERIFY2(result.error.startsWith(error.chopped(1)), qPrintable(result.error));
        else
            QCOMPARE(result.error, error);
        // The console line is the sign that the record was tried, which the result alone doesn't
        // show when such an attempt fails.
        const bool triedOffline = fx.consoleHas("🔄 Intentando login offline...");
        const QString token = stored(AuthService::kTokenKey);
        if (mode == QLatin1String("offline")) {
            QVERIFY(triedOffline);
            // The made-up token is "offline_" and exactly 13 digits. The prefix is what tells it
            // from a backend token, as the online branch below checks.
            QVERIFY(
                QRegularExpression(QStringLiteral("^offline_\\d{13}$")).match(token).hasMatch());
            QCOMPARE(result.token, token);
            QCOMPARE(result.user->username, kUser);
            QCOMPARE(result.warning, QStringLiteral("Modo sin conexión. Los datos se "
                                                    "sincronizarán cuando tengas internet."));
            QVERIFY(runTask(OfflineManager::isOfflineModeEnabled()));
            // Two ways lead to an offline session: after a failed request, or straight away
            // without a network. The result is the same for both, so the console line has to show
            // which one was taken.
            if (network)
                QVERIFY(fx.consoleHas("🔄 Fallback a offline (hay cache disponible)"));
            else
                QVERIFY(fx.consoleHas("📴 Sin red pero hay cache - login offline directo"));
            // A reply that could not be read replaced nothing.
            QCOMPARE(stored(AuthService::kUserKey), userBefore);
        } else if (mode == QLatin1String("online")) {
            QVERIFY(!triedOffline);
            QVERIFY(!token.isEmpty() && !token.startsWith(QLatin1String("offline_")));
            QCOMPARE(result.token, token);
            // Asked of the backend itself, so the stored text has to be a token it issued and not
            // just any non-empty string.
            QVERIFY(fx.backend.api().isTokenValid(ss(token)));
            const OJson savedUser = Json::parse(stored(AuthService::kUserKey)).value();
            QCOMPARE(savedUser["username"], medicoJson()["username"]);
            QCOMPARE(savedUser["id"], medicoJson()["id"]);
            // The password, the credential record and the user are what later sign-ins and
            // renewals live on, so an online success must leave all of them behind and also end
            // offline mode.
            QCOMPARE(stored(AuthService::kCachedPasswordKey), kPassword);
            QVERIFY(runTask(OfflineManager::hasCachedCredentials(kUser, kCampus)));
            QVERIFY(!runTask(OfflineManager::isOfflineModeEnabled()));
            QVERIFY(fx.consoleHas("✅ Token verificado"));
            QVERIFY(fx.consoleHas("✅ Datos de usuario verificados"));
            // The upload is still running when login() returns; it has to be over before the
            // console is searched and the row is cleaned up.
            waitForBackgroundUpload();
        } else {
            // init() removed the token, so a token entry here could only come from this failed
            // sign-in.
            QVERIFY(!storedHas(AuthService::kTokenKey));
        }
        // Matches the 401 reply and the three 403 ones, and none of the other names. For these the
        // record must not even be tried.
        if (reply.startsWith(QLatin1String("40")))
            QVERIFY(!triedOffline);
        // No line carries the password or a token.
        for (const QString& line : fx.console) {
            QVERIFY2(!line.contains(kPassword), qPrintable(line));
            // The check for an empty token is needed because each string contains the empty one,
            // so a failed sign-in would otherwise fail on its first line.
            QVERIFY2(token.isEmpty() || !line.contains(token), qPrintable(line));
        }
    }

    // No secret service: the backend answered, the machine cannot keep the session. The user
    // is told so, not that the server could not be reached.
    void aMissingSecureStoreIsSaidSo() {
        fx.store->setFailing(true);
        const LoginResult result = signIn();
        // Switched back before the checks, because isLoggedIn() reads the store, and its answer
        // should tell whether a session was saved and not that reading fails.
        fx.store->setFailing(false);
        QVERIFY(!result.success);
        QVERIFY2(result.error.startsWith(QStringLiteral(
                     "El almacén seguro del sistema no está disponible: no se pudo guardar la "
                     "sesión.\n\n")),
                 qPrintable(result.error));
        QVERIFY(!runTask(AuthService::isLoggedIn()));
    }

    // A write that fails after others succeeded: the sign-in fails and leaves the store as it
    // found it (no token behind a failed sign-in, the earlier user and password kept).
    void aSignInWhoseLaterWritesFailUndoesTheEarlierOnes_data() {
        // Each row makes a different write fail, so the undoing is tested from more than one point
        // in the sequence.
        QTest::addColumn<QString>("failingKey");
        QTest::newRow("user record") << QString::fromLatin1(AuthService::kUserKey);
        QTest::newRow("cached password") << QString::fromLatin1(AuthService::kCachedPasswordKey);
        QTest::newRow("credential record") << QString::fromLatin1(OfflineManager::kPasswordHashKey);
    }
    void aSignInWhoseLaterWritesFailUndoesTheEarlierOnes() {
        QFETCH(QString, failingKey);
        // An earlier user and password are put in first. Undoing then has to mean restoring the
        // old values; simply deleting the new ones would not pass.
        runTask(fx.store->write(QString::fromLatin1(AuthService::kUserKey),
                                QStringLiteral(R"({"username":"anterior"})")));
        runTask(fx.store->write(QString::fromLatin1(AuthService::kCachedPasswordKey),
                                QStringLiteral("anterior123")));
        const QHash<QString, QString> before = fx.store->entries();
        // A successful online sign-in switches offline mode off. Having it on beforehand shows
        // below that a failed one doesn't touch it.
        runTask(OfflineManager::enableOfflineMode());

        // Only writes of this key fail. Reading and the other writes go on working, so the sign-in
        // gets partway and has something to undo.
        fx.store->setFailingWrites({failingKey});
        const LoginResult result = signIn();
        fx.store->setFailingWrites({});
        QVERIFY(!result.success);
        QVERIFY2(result.error.startsWith(
                     QStringLiteral("El almacén seguro del sistema no está disponible")),
                 qPrintable(result.error));
        QVERIFY(!runTask(AuthService::isLoggedIn()));
        // Compares the whole store with the copy: no new token or credential record, and the
        // earlier user and password back in place.
        QCOMPARE(fx.store->entries(), before);
        QVERIFY(runTask(OfflineManager::isOfflineModeEnabled()));
        // Nothing was started in the background for a sign-in that did not happen.
        Fixture::settle();
        QCOMPARE(fx.consoleCount("[SYNC] Sincronización en background completada"), 0);
    }

    // A sign-in answer of megabytes is not read, let alone stored.
    void anOversizedAnswerIsNoSignIn() {
        // Two mebibytes against a limit of 1 MB. No record is seeded, so no offline sign-in can
        // cover up the refusal.
        fx.backend.scriptOnce("POST", "/auth/login", Behaviour::huge(2 * 1024 * 1024));
        const LoginResult result = signIn();
        QVERIFY(!result.success);
        QCOMPARE(result.error, QStringLiteral("No se pudo conectar al servidor.\n\nLa respuesta "
                                              "del servidor supera el límite de 1 MB"));
        QVERIFY(!runTask(AuthService::isLoggedIn()));
        QVERIFY(!storedHas(AuthService::kUserKey));
    }

    // The campus sent and the campus in the reply differ here. The record has to be kept under the
    // one in the reply, so a later offline sign-in works with "campus-b" and not with the campus
    // that was typed in.
    void theReplyCampusIsTheOneRecorded() {
        OJson user = medicoJson();
        user["campus"] = "campus-b";
        fx.backend.scriptOnce("POST", "/auth/login",
                              Behaviour::json(200, {{"access_token", "tok"}, {"user", user}}));
        const LoginResult online = signIn();
        QCOMPARE(online.mode, QStringLiteral("online"));
        QCOMPARE(online.user->campus, QStringLiteral("campus-b"));
        QVERIFY(fx.consoleHas("💾 Guardando cache con campus: campus-b (backend: campus-b, "
                              "enviado: zintra-brenca)"));
        // The upload has to finish while the network is still up, before the next step takes it
        // away.
        waitForBackgroundUpload();

        fx.monitor->setKinds({QStringLiteral("none")});
        // The right password with the campus sent the first time finds no record, and the error is
        // that of a first sign-in.
        QCOMPARE(signIn(kPassword, kCampus).error, kNoCacheError);
        const LoginResult offline = signIn(kPassword, QStringLiteral("campus-b"));
        QCOMPARE(offline.mode, QStringLiteral("offline"));
    }

    // The backend accepts the user but sends no token. The sign-in counts as a success, yet the
    // old token must go: kept, it would belong to a former session while the stored user is the
    // new one. So isLoggedIn() is false after a successful result.
    void aReplyWithoutTokenRemovesTheStoredOne() {
        fx.setToken(QStringLiteral("viejo"));
        fx.backend.scriptOnce("POST", "/auth/login",
                              Behaviour::json(200, {{"user", medicoJson()}}));
        const LoginResult result = signIn();
        QVERIFY(result.success);
        QCOMPARE(result.mode, QStringLiteral("online"));
        QVERIFY(result.token.isEmpty());
        QVERIFY(!storedHas(AuthService::kTokenKey));
        QVERIFY(fx.consoleHas("❌ ERROR CRÍTICO: Token NO se guardó"));
        QVERIFY(!runTask(AuthService::isLoggedIn()));
        waitForBackgroundUpload();
    }

    // Logging out ends the session but keeps the credential record, so the user can still get in
    // without a network.
    void offlineSignInAfterLogout() {
        QCOMPARE(signIn().mode, QStringLiteral("online"));
        waitForBackgroundUpload();
        runTask(AuthService::logout());
        // Six days keeps the record inside the 7-day limit that outcomes() checks.
        fx.clock.advance(std::chrono::hours(24 * 6));
        fx.monitor->setKinds({QStringLiteral("none")});
        const LoginResult result = signIn();
        QCOMPARE(result.mode, QStringLiteral("offline"));
        QVERIFY(runTask(AuthService::isLoggedIn()));
    }

    void anUnreadableStoredUserReachesTheCaller() {
        seedCache(kCampus);
        // Replaces the good user record with broken JSON. The password check still passes, so the
        // error arises only when the user is read.
        runTask(fx.store->write(QString::fromLatin1(AuthService::kUserKey), QStringLiteral("{")));
        fx.monitor->setKinds({QStringLiteral("none")});
        bool threw = false;
        try {
            signIn();
        } catch (const std::exception&) {
            threw = true;
        }
        // login() has to let this error through instead of turning it into a failed result;
        // signIn() passes it on as an exception.
        QVERIFY(threw);
        // Not left signed in behind the error.
        QVERIFY(!storedHas(AuthService::kTokenKey));
    }

    // Checks the order of an online success: the pause of 500 ms, then the end of login(), then
    // the upload of what was pending. The upload opens a database connection of its own and must
    // close it again.
    void theBackgroundUploadFollowsThePauseOnItsOwnInstance() {
        fx.addNote("A1");
        fx.addCita("A1");
        // The starting point for the last check: one connection before, and one again once the
        // upload is done.
        QCOMPARE(SyncFixture::openDbConnections(), 1);
        auto out = start(AuthService::login(kUser, kPassword, kCampus));
        QVERIFY(waitUntil([&] { return fx.consoleHas("⏳ Esperando flush de datos al disco..."); }));
        Fixture::settle();
        // At 499 ms neither the result nor an upload may be there; the one millisecond more below
        // completes the pause.
        fx.clock.advance(std::chrono::milliseconds(499));
        Fixture::settle();
        QVERIFY(!out->done);
        QVERIFY(fx.uploads().isEmpty());
        fx.clock.advance(std::chrono::milliseconds(1));
        QVERIFY(waitUntil([&] { return out->done; }));
        QCOMPARE(out->value->mode, QStringLiteral("online"));
        waitForBackgroundUpload();

        // The exact list fixes the order, notes before citas, and that each goes out once.
        QCOMPARE(fx.uploads(), QStringList({"nota A1", "cita A1"}));
        QCOMPARE(fx.pendingTotal(), 0);
        QVERIFY(fx.prefs->value(QString::fromLatin1(OfflineManager::kLastSyncKey)).has_value());
        const qsizetype flushed = fx.console.indexOf("✅ Flush completado");
        const qsizetype began = fx.console.indexOf(
            "\n[SYNC] 🔄 Iniciando sincronización automática de datos pendientes...");
        // indexOf() gives -1 for a missing line. The first half is needed, since a missing flush
        // line would otherwise count as coming before the start of the upload.
        QVERIFY(flushed >= 0 && began > flushed);
        QVERIFY(fx.consoleHas("[SYNC] ✅ Sincronización exitosa: 2 items"));
        QVERIFY(fx.consoleHas("[SYNC] 🏁 Proceso de sincronización completado\n"));
        // The upload's own instance is closed: only the application-wide connection is left.
        QVERIFY(waitUntil([] { return SyncFixture::openDbConnections() == 1; }));
    }

    void repeatedSignInsLeaveNoConnectionOrThreadBehind() {
        fx.addNote("A1");
        signIn();
        waitForBackgroundUpload(1);
        QVERIFY(waitUntil([] { return SyncFixture::openDbConnections() == 1; }));
        Fixture::settle();
        // Counted after a first full round, because threads started once and then kept are no
        // leak. Only growth from one sign-in to the next would be.
        const int threads = threadCount();
        // i is at once the name of the new note and the total of uploads completed so far, which
        // is what waitForBackgroundUpload() expects; it starts at 2 because the first round came
        // before the loop.
        for (int i = 2; i <= 4; ++i) {
            fx.addNote(QStringLiteral("B%1").arg(i));
            signIn();
            waitForBackgroundUpload(i);
        }
        QCOMPARE(fx.pendingTotal(), 0);
        QVERIFY(waitUntil([] { return SyncFixture::openDbConnections() == 1; }));
        // At most as many as before: threads that have ended since the first count are fine,
        // additional ones are not. The wait gives finishing threads time to go.
        QVERIFY(waitUntil([&] { return threadCount() <= threads; }));
    }

    void aSignInDuringARunStartsNoSecondRun() {
        fx.addNote("A1");
        fx.addNote("A2");
        // Holds the first note's upload, so the run stays in progress and keeps its guard while
        // the sign-in below goes through.
        fx.backend.scriptOnce("POST", "/notas", Behaviour::hung());
        auto run = start(SyncService(fx.db.get()).syncAll());
        QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
        signIn();
        // The background step still reports its end, although it found the guard taken and
        // uploaded nothing.
        waitForBackgroundUpload();
        QCOMPARE(fx.consoleCount("🔄 SyncService: Iniciando sincronización completa..."), 1);
        // The skipped step must not record a sync time, since the data it was meant to send is
        // still under way.
        QVERIFY(!fx.prefs->value(QString::fromLatin1(OfflineManager::kLastSyncKey)).has_value());
        fx.backend.releaseHung();
        QVERIFY(waitUntil([&] { return run->done; }));
        // Each note appears once, so the sign-in didn't send them a second time beside the held
        // run.
        QCOMPARE(fx.uploads(), QStringList({"nota A1", "nota A2"}));
    }

    // The outcome has two parts: ran says whether the call got through, result holds the counts of
    // an actual run. The steps build on each other: the cita that fails in the second is still
    // pending in the third and goes out there.
    void forceSyncNowReportsWhatRan() {
        // No connection: nothing runs.
        fx.addNote("A1");
        fx.addCita("A1");
        fx.monitor->setKinds({QStringLiteral("none")});
        ForceSyncOutcome outcome = runTask(AuthService::forceSyncNow());
        QVERIFY(!outcome.ran);
        QVERIFY(!outcome.result);
        QVERIFY(fx.uploads().isEmpty());

        // A run with a failure: it ran, and the caller sees the failure.
        fx.monitor->setKinds({QStringLiteral("wifi")});
        // A forced run that finds the connection back has to switch offline mode off, even if some
        // items fail.
        runTask(OfflineManager::enableOfflineMode());
        fx.backend.scriptAlways("POST", "/citas", Behaviour::respond(500, "{}"));
        outcome = runTask(AuthService::forceSyncNow());
        QVERIFY(outcome.ran);
        QVERIFY(outcome.result);
        QCOMPARE(outcome.result->notasSynced, 1);
        // The note goes through and the cita gets the 500. The failure shows in the counts, while
        // ran stays true.
        QCOMPARE(outcome.result->citasFailed, 1);
        QVERIFY(!runTask(OfflineManager::isOfflineModeEnabled()));
        QVERIFY(fx.consoleHas("[SYNC] 🌐 Conexión restaurada: modo offline deshabilitado"));
        QVERIFY(fx.consoleHas("[SYNC] ⚠️ Errores en sincronización: 1 items fallaron"));
        // The time of the last sync is recorded although one item failed.
        QVERIFY(fx.prefs->value(QString::fromLatin1(OfflineManager::kLastSyncKey)).has_value());
        QCOMPARE(SyncFixture::openDbConnections(), 1);

        // The guard held by another run: it "ran", but no run took place.
        fx.backend.scriptOnce("POST", "/citas", Behaviour::hung());
        auto other = start(SyncService(fx.db.get()).syncAll());
        QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
        // The other run holds the guard, so this call returns without counts. Callers therefore
        // have to check result before reading it, even if ran is true.
        outcome = runTask(AuthService::forceSyncNow());
        QVERIFY(outcome.ran);
        QVERIFY(!outcome.result);
        // Takes the permanent 500 for citas away before the held run goes on; with it in place the
        // cita could stay pending, and the last step needs an empty queue.
        fx.backend.clearScripts();
        fx.backend.releaseHung();
        QVERIFY(waitUntil([&] { return other->done; }));

        // Nothing pending.
        fx.console.clear();
        outcome = runTask(AuthService::forceSyncNow());
        QVERIFY(outcome.ran);
        // With nothing to send, a result is still there, with zero pending; it is missing only
        // when no run took place.
        QCOMPARE(outcome.result->totalPending(), 0);
        QVERIFY(fx.consoleHas("[SYNC] ℹ️ No había datos pendientes para sincronizar"));
    }

    void forceSyncNowNeverThrows() {
        fx.addNote("A1");
        // The preferences fail, not the database, so the note is uploaded as usual and the error
        // comes from the bookkeeping around the run.
        fx.prefs->setFailing(true);
        const ForceSyncOutcome outcome = runTask(AuthService::forceSyncNow());
        fx.prefs->setFailing(false);
        // The reverse of the guarded case above: ran is false because of the error, yet result
        // holds the counts of the run that did take place.
        QVERIFY(!outcome.ran);
        QVERIFY(outcome.result); // the run itself took place
        QCOMPARE(outcome.result->notasSynced, 1);
        QVERIFY(std::any_of(fx.console.begin(), fx.console.end(), [](const QString& l) {
            return l.startsWith(QStringLiteral("Error en sincronización forzada: "));
        }));
        // The error must not leave the guard taken, or no later sync could start, nor the run's
        // own connection open.
        QVERIFY(!SyncService::isSyncing());
        QCOMPARE(SyncFixture::openDbConnections(), 1);
    }
};

QTEST_GUILESS_MAIN(TestAuthLogin)
#include "test_auth_login.moc"
