// Sign-in (online, with the offline fallback) and the forced synchronisation of AuthService.
#include "data/auth_service.h"

#include "data/db.h"
#include "data/offline_manager.h"
#include "data/sync_service.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "utils/error_text.h"

#include <stdexcept>

namespace {
QString loginKey(const char* name) {
    return QString::fromLatin1(name);
}

QString yesNo(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

LoginResult failure(const QString& error) {
    LoginResult result;
    result.success = false;
    result.error = error;
    return result;
}

// A failure of the online attempt that sends the sign-in to the offline fallback.
struct OnlineLoginError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a 200 reply brings, checked before anything is stored: a malformed reply must not
// replace a good user record (the offline sign-in and the next start-up read it).
struct AcceptedReply {
    // Empty when the reply has no access_token or a null one. Such a reply is still accepted, and
    // the caller gets an empty token string.
    std::optional<QString> token;
    // The user object as the backend sent it. This is what gets stored, so members that AuthUser
    // has no field for are kept too.
    OJson userJson;
    AuthUser user;
    // Empty when the reply gives no campus, which user.campus cannot show because it turns into an
    // empty string.
    std::optional<QString> replyCampus;
};

// The secure store (or the preferences) failed while a sign-in the backend had accepted was
// being stored.
struct LocalStoreError : std::runtime_error {
    // The text is held as UTF-8 and login reads it back with fromUtf8, so accented messages
    // survive the trip through what().
    LocalStoreError(const QString& text, bool secureStore)
        : std::runtime_error(text.toStdString()), secureStore(secureStore) {}
    bool secureStore; // the secure store failed (else the preferences)
};

// An exception_ptr cannot be inspected directly, so it is thrown again and sorted by the handlers.
// The pointer must not be null. Callers pass one taken inside a handler or tested beforehand.
bool isSecureStoreError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const SecureStoreError&) {
        return true;
    } catch (...) {
    }
    return false;
}

// The entries an online sign-in writes, as they were before it.
struct SessionSnapshot {
    // For these optionals, empty records that nothing was there, and restore hands that same
    // emptiness back.
    std::optional<QString> token;
    std::optional<QString> user;
    std::optional<QString> password;
    std::optional<QString> credentials;
    std::optional<QString> lastLogin;
    bool offlineMode = false;

    // Must finish before the first write of the sign-in, otherwise it would record new values as
    // old ones. A failed read is not caught here: it ends the snapshot while the store is still
    // untouched.
    static QCoro::Task<SessionSnapshot> take() {
        SecureStore& store = SecureStore::instance();
        SessionSnapshot s;
        s.token = co_await store.read(QString::fromLatin1(AuthService::kTokenKey));
        s.user = co_await store.read(QString::fromLatin1(AuthService::kUserKey));
        s.password = co_await store.read(QString::fromLatin1(AuthService::kCachedPasswordKey));
        s.credentials = co_await store.read(QString::fromLatin1(OfflineManager::kPasswordHashKey));
        s.lastLogin =
            Preferences::instance().getString(QString::fromLatin1(OfflineManager::kLastLoginKey));
        s.offlineMode = co_await OfflineManager::isOfflineModeEnabled();
        co_return s;
    }

    // Puts every entry back, each on its own: one that cannot be written must not keep the
    // others from being restored.
    QCoro::Task<> restore() const {
        SecureStore& store = SecureStore::instance();
        // The table points into this snapshot, and the loop suspends at each write, so the
        // snapshot must stay alive until the task is done. login ensures this by awaiting the call
        // on a local.
        const std::pair<const char*, const std::optional<QString>*> entries[] = {
            {AuthService::kTokenKey, &token},
            {AuthService::kUserKey, &user},
            {AuthService::kCachedPasswordKey, &password},
            {OfflineManager::kPasswordHashKey, &credentials},
        };
        for (const auto& [name, value] : entries) {
            try {
                co_await store.write(QString::fromLatin1(name), *value);
            } catch (...) {
                Console::line(
                    QStringLiteral("❌ No se pudo restaurar %1: %2")
                        .arg(QString::fromLatin1(name), errorText(std::current_exception())));
            }
        }
        try {
            const QString lastLoginKey = QString::fromLatin1(OfflineManager::kLastLoginKey);
            // With no earlier last-login value the key is removed, so a failed first sign-in does
            // not leave a date behind.
            if (lastLogin)
                Preferences::instance().setValue(lastLoginKey, *lastLogin);
            else
                Preferences::instance().remove(lastLoginKey);
            co_await Preferences::instance().commit();
            // login only switches offline mode off, so there is something to undo only if it was
            // on before.
            if (offlineMode)
                co_await OfflineManager::enableOfflineMode();
        } catch (...) {
            Console::line(QStringLiteral("❌ No se pudo restaurar el modo offline: ") +
                          errorText(std::current_exception()));
        }
    }
};

// Turns the body of a 200 reply into checked values and touches no storage. Every rejection is an
// exception that login's general handler catches, so a bad reply is treated like a lost
// connection. For example, the body [] is valid JSON but not an object: with cached credentials
// the sign-in goes on offline, without them it fails with the text thrown here.
AcceptedReply readAcceptedReply(const QString& body) {
    const std::optional<OJson> reply = Json::parse(body);
    if (!reply || !reply->is_object())
        throw OnlineLoginError("FormatException: la respuesta del servidor no es un objeto JSON");
    AcceptedReply accepted;
    const auto token = reply->find("access_token");
    // Absent and null are both taken as no token, while a value such as 12 rejects the whole
    // reply.
    if (token != reply->end() && !token->is_null()) {
        if (!token->is_string())
            throw OnlineLoginError("FormatException: access_token no es texto");
        accepted.token = Json::qt(token->get<std::string>());
    }
    const auto user = reply->find("user");
    if (user == reply->end() || !user->is_object())
        throw OnlineLoginError("FormatException: la respuesta no trae el objeto user");
    accepted.userJson = *user;
    accepted.user = AuthUser::fromJson(*user); // a member of the wrong kind throws
    // fromJson has already thrown for a campus that is neither text nor null, so this test only
    // separates real text from an absent or null value.
    const auto campus = user->find("campus");
    if (campus != user->end() && campus->is_string())
        accepted.replyCampus = Json::qt(campus->get<std::string>());
    return accepted;
}
} // namespace

// Chooses between the backend and the cached credentials. Without a network the cache alone
// decides. With one, a 200 reply is stored and returned as an online session, 401 and 403 are
// final refusals, and any other status, timeout or exception falls back to tryOfflineLogin if this
// user has cached credentials. A failure to store an accepted session is also final. The arguments
// are taken by value because the coroutine still needs them after it suspends.
QCoro::Task<LoginResult> AuthService::login(QString username, QString password, QString campus) {
    Console::line(QStringLiteral("🔐 Iniciando login para: ") + username +
                  QStringLiteral(", campus: ") + campus);

    // Computed once: it decides every fallback below.
    const bool hasCache = co_await OfflineManager::hasCachedCredentials(username, campus);
    Console::line(QStringLiteral("💾 Cache disponible para usuario: ") + yesNo(hasCache));
    if (!hasCache)
        Console::line(
            QStringLiteral("⚠️  Sin cache - se requiere conexión para primer login"));

    const bool online = co_await OfflineManager::hasInternetConnection();
    Console::line(QStringLiteral("🌐 Conectividad de red: ") + yesNo(online));
    if (!online) {
        if (hasCache) {
            Console::line(QStringLiteral("📴 Sin red pero hay cache - login offline directo"));
            co_return co_await tryOfflineLogin(username, password, campus);
        }
        Console::line(QStringLiteral("❌ Sin red y sin cache - imposible autenticar"));
        co_return failure(QStringLiteral("Sin conexión a internet.\n\nDebe conectarse a internet "
                                         "para el primer inicio de sesión."));
    }

    Console::line(QStringLiteral("🌍 Hay red - intentando login online..."));
    // Answered means that the variable answered holds the final result, be it a success or a
    // refusal. The other two mean that the backend gave no usable verdict, so the cache may be
    // tried. Since Answered is the starting value, the 200, 401 and 403 branches need not set it.
    enum class Outcome { Answered, ServerError, Exception };
    Outcome outcome = Outcome::Answered;
    LoginResult answered;
    int serverStatus = 0;
    QString exceptionText;
    try {
        const HttpResponse response =
            co_await sendLoginRequest(username, password, campus, kLoginTimeout);
        // Tested before the general failure check so that a timeout gets its own message. Both
        // throw into the same handler and lead to the same fallback.
        if (response.failure == HttpFailure::TimedOut) {
            Console::line(QStringLiteral("⏱️ Timeout (3s) - backend no responde"));
            throw OnlineLoginError("TimeoutException: Backend no respondió en 3 segundos");
        }
        // This check has to let error statuses through, because 401, 403 and the rest are told
        // apart by their number below.
        if (!response.ok())
            throw OnlineLoginError(response.errorText.isEmpty() ? std::string("error de red")
                                                                : response.errorText.toStdString());

        // Only 200 itself counts as accepted. A 201 or 204 would end in the last branch as a
        // server error.
        if (response.status == 200) {
            const AcceptedReply reply = readAcceptedReply(response.body);
            Console::line(QStringLiteral("✅ Login online exitoso"));
            SecureStore& store = SecureStore::instance();
            // What the writes below replace, so that a sign-in that cannot finish leaves the
            // store as it found it (never a token stored behind a failed sign-in).
            SessionSnapshot before;
            // Nothing has been written yet, so there is nothing to undo. The error is still
            // converted to LocalStoreError, because in its original type it would reach the
            // general handler and start the offline fallback.
            try {
                before = co_await SessionSnapshot::take();
            } catch (...) {
                const std::exception_ptr error = std::current_exception();
                throw LocalStoreError(errorText(error), isSecureStoreError(error));
            }
            // Carries the failure out of the handler: restoring needs co_await, which C++ does not
            // allow inside a catch block.
            std::exception_ptr storeError;
            try {
                Console::line(QStringLiteral("💾 Guardando token..."));
                co_await store.write(loginKey(kTokenKey), reply.token);
                Console::line(QStringLiteral("💾 Guardando datos de usuario..."));
                // Stored as the raw object and not through toJson. tryOfflineLogin later parses
                // this text and passes it to AuthUser::fromJson, which has already accepted the
                // same object once.
                co_await store.write(loginKey(kUserKey), Json::dump(reply.userJson));
                Console::line(
                    QStringLiteral("🔐 Guardando credenciales para renovación automática..."));
                co_await store.write(loginKey(kCachedPasswordKey), password);

                // The read-back only reports. A missing entry is logged and the sign-in continues,
                // whereas a read that throws undoes everything like a failed write.
                Console::line(QStringLiteral("🔍 Verificando datos guardados..."));
                const std::optional<QString> savedToken = co_await store.read(loginKey(kTokenKey));
                const std::optional<QString> savedUser = co_await store.read(loginKey(kUserKey));
                Console::line(savedToken ? QStringLiteral("✅ Token verificado")
                                         : QStringLiteral("❌ ERROR CRÍTICO: Token NO se guardó"));
                Console::line(savedUser ? QStringLiteral("✅ Datos de usuario verificados")
                                        : QStringLiteral(
                                              "❌ ERROR CRÍTICO: Datos de usuario NO se guardaron"));

                // The backend's campus wins: the next offline sign-in must choose that one.
                const QString cacheCampus = reply.replyCampus.value_or(campus);
                Console::line(QStringLiteral("💾 Guardando cache con campus: ") + cacheCampus +
                              QStringLiteral(" (backend: ") +
                              reply.replyCampus.value_or(QStringLiteral("null")) +
                              QStringLiteral(", enviado: ") + campus + QStringLiteral(")"));
                // If the user picks campus A and the reply says B, the cache is saved under B. A
                // later offline attempt with A then fails its first check and succeeds on the
                // retry with the cached campus.
                co_await OfflineManager::savePasswordHash(username, password, cacheCampus);

                Console::line(QStringLiteral("⏳ Esperando flush de datos al disco..."));
                co_await Clock::instance().sleep(kFlushPause);
                Console::line(QStringLiteral("✅ Flush completado"));

                // Last of the steps, so offline mode is left alone until every entry has been
                // written. If this call throws, the entries are put back as well.
                co_await OfflineManager::disableOfflineMode();

            } catch (...) {
                storeError = std::current_exception();
            }
            if (storeError) {
                Console::line(QStringLiteral("❌ Error guardando la sesión: ") +
                              errorText(storeError));
                // restore logs the failures of its own writes instead of throwing them, so the
                // error raised next still tells the first cause.
                co_await before.restore();
                throw LocalStoreError(errorText(storeError), isSecureStoreError(storeError));
            }

            // A new session: what an earlier one left waiting is its own run's to tell.
            SyncService::forgetWaiting();
            // Detached: the dashboard opens while the pending rows go up.
            runBackgroundUpload();

            // Filled only after storage has succeeded, so a success result is backed by a stored
            // session.
            answered.success = true;
            answered.user = reply.user;
            answered.token = reply.token.value_or(QString());
            answered.mode = QStringLiteral("online");
        } else if (response.status == 401) {
            Console::line(QStringLiteral("❌ Credenciales incorrectas - respuesta 401"));
            // The outcome stays Answered, so a password the backend has just refused is not tried
            // against the cache, even if the cached one still matches.
            answered = failure(QStringLiteral("Usuario o contraseña incorrectos"));
        } else if (response.status == 403) {
            Console::line(QStringLiteral("🚫 Acceso denegado - respuesta 403"));
            // A refusal stays a refusal whatever its body: an unreadable one must not open
            // the offline sign-in that the backend has just denied.
            QString detail = QStringLiteral("Acceso denegado");
            const std::optional<OJson> body = Json::parse(response.body);
            if (body && body->is_object()) {
                const auto found = body->find("detail");
                if (found != body->end() && found->is_string())
                    detail = Json::qt(found->get<std::string>());
            }
            answered = failure(detail);
        } else {
            // Kept outside the try block's scope because the message that needs it is built after
            // the cache has been considered.
            serverStatus = response.status;
            Console::line(QStringLiteral("⚠️ Error del servidor (%1)").arg(serverStatus));
            outcome = Outcome::ServerError;
        }
    } catch (const LocalStoreError& e) {
        // The backend accepted the sign-in; what failed is this machine's secure store (no
        // secret service, a locked keyring), which no offline sign-in can get round either.
        Console::line(QStringLiteral("❌ Excepción en login online: ") +
                      QString::fromUtf8(e.what()));
        const QString what = e.secureStore
                                 ? QStringLiteral("El almacén seguro del sistema no está "
                                                  "disponible: no se pudo guardar la sesión.")
                                 : QStringLiteral("No se pudo guardar la sesión en este equipo.");
        // Returns straight from the handler, which skips the fallback below.
        co_return failure(what + QStringLiteral("\n\n") + QString::fromUtf8(e.what()));
    } catch (...) {
        // Gathers everything else: the OnlineLoginError cases above, a user object that fromJson
        // rejects, and whatever the request itself throws.
        exceptionText = errorText(std::current_exception());
        Console::line(QStringLiteral("❌ Excepción en login online: ") + exceptionText);
        outcome = Outcome::Exception;
    }

    // The fallback sits after the handlers because it has to co_await, which a catch block cannot
    // do.
    if (outcome == Outcome::Answered)
        co_return answered;
    if (hasCache) {
        Console::line(QStringLiteral("🔄 Fallback a offline (hay cache disponible)"));
        co_return co_await tryOfflineLogin(username, password, campus);
    }
    // Reached without cached credentials. A 500 gives "Error del servidor (500)", while a timeout
    // gives the connection message followed by its exception text.
    if (outcome == Outcome::ServerError)
        co_return failure(QStringLiteral("Error del servidor (%1)").arg(serverStatus));
    co_return failure(QStringLiteral("No se pudo conectar al servidor.\n\n") + exceptionText);
}

// Signs in from what an earlier online sign-in stored: the user record must exist, the credentials
// must validate, and only then is the session changed. A missing record or a failed validation is
// returned as a failure result. An unreadable record or a store error is thrown, and since login
// calls this outside its try block, it goes on to login's caller.
QCoro::Task<LoginResult> AuthService::tryOfflineLogin(QString username, QString password,
                                                      QString campus) {
    Console::line(QStringLiteral("🔄 Intentando login offline..."));
    Console::line(QStringLiteral("   📋 Usuario: ") + username);
    Console::line(QStringLiteral("   📋 Campus: ") + campus);

    SecureStore& store = SecureStore::instance();
    // Read for the console lines only. Its absence does not stop the sign-in, and a successful one
    // replaces it below.
    const std::optional<QString> token = co_await store.read(loginKey(kTokenKey));
    const std::optional<QString> userText = co_await store.read(loginKey(kUserKey));
    const auto presence = [](bool present) {
        return present ? QStringLiteral("SÍ existe") : QStringLiteral("NO existe");
    };
    Console::line(QStringLiteral("   🔑 Token: ") + presence(token.has_value()));
    Console::line(QStringLiteral("   👤 User: ") + presence(userText.has_value()));
    // The record supplies the user in the result, so valid credentials alone would not be enough.
    if (!userText) {
        Console::line(
            QStringLiteral("❌ No hay datos de usuario guardados - login offline imposible"));
        Console::line(
            QStringLiteral("   Usuario debe conectarse a internet y hacer login exitoso primero"));
        co_return failure(QStringLiteral("Sin conexión a internet.\n\nDebe iniciar sesión con "
                                         "internet al menos una vez antes de usar modo offline."));
    }
    Console::line(QStringLiteral("✅ Datos de usuario encontrados en cache"));

    // The campus passed in goes first, and the cached one serves as a second chance for a user who
    // chose another campus this time.
    bool ok = co_await OfflineManager::validateOfflineCredentials(username, password, campus);
    if (!ok) {
        Console::line(QStringLiteral("⚠️ [CACHE] Validación falló con campus: ") + campus);
        Console::line(QStringLiteral("🔄 [CACHE] Intentando obtener campus del cache guardado..."));
        const std::optional<QString> stored =
            co_await OfflineManager::getCachedCampusForUser(username);
        // With the same campus the second check would only repeat the first, so it is skipped.
        if (stored && *stored != campus) {
            Console::line(QStringLiteral("📦 [CACHE] Encontrado campus en cache: ") + *stored +
                          QStringLiteral(", reintentando..."));
            ok = co_await OfflineManager::validateOfflineCredentials(username, password, *stored);
        }
    }
    if (!ok) {
        Console::line(QStringLiteral("❌ Validación offline falló - credenciales incorrectas"));
        co_return failure(QStringLiteral("Contraseña incorrecta."));
    }

    // Converted before the token is written: a record that cannot be read must not leave the
    // machine signed in while the caller is told the sign-in failed.
    const std::optional<OJson> userJson = Json::parse(*userText);
    if (!userJson)
        throw AuthUserFormatError("FormatException: el usuario guardado no es JSON válido");
    const AuthUser user = AuthUser::fromJson(*userJson);
    Console::line(QStringLiteral("✅ Login offline exitoso para: ") + user.username);

    // The prefix followed by the current time in milliseconds: at 1700000000000 the token is the
    // prefix with those 13 digits appended. It takes the place of any backend token in the store.
    const QString offlineToken =
        QString::fromLatin1(kOfflineTokenPrefix) + QString::number(Clock::instance().nowMs());
    co_await store.write(loginKey(kTokenKey), offlineToken);
    // Comes after the token write, so if that write throws, offline mode has not been switched on.
    co_await OfflineManager::enableOfflineMode();

    LoginResult result;
    result.success = true;
    result.user = user;
    result.token = offlineToken;
    result.mode = QStringLiteral("offline");
    result.warning =
        QStringLiteral("Modo sin conexión. Los datos se sincronizarán cuando tengas internet.");
    co_return result;
}

// Runs a synchronisation on request and then brings offline mode into line with it. Without a
// connection the outcome is returned as constructed. ran says only that the steps finished without
// an exception: the result can still be empty, when another run is under way or the database could
// not be opened, or can itself report a failure, so callers need to look at both.
QCoro::Task<ForceSyncOutcome> AuthService::forceSyncNow() {
    ForceSyncOutcome outcome;
    try {
        if (!co_await OfflineManager::hasInternetConnection())
            co_return outcome;
        outcome.result = co_await syncPendingData();
        if (outcome.result && outcome.result->waitsForSignIn()) {
            // The session is still an offline sign-in's and its cards or doses wait: offline
            // mode stays on, and the badge and the banner hear it again, with what waits.
            co_await OfflineManager::enableOfflineMode();
            Console::line(QStringLiteral("[SYNC] 🔑 Modo offline sigue activo: ") +
                          outcome.result->waitingText());
        } else if (co_await OfflineManager::isOfflineModeEnabled()) {
            // Guarded by the mode check so that an ordinary online session does not announce a
            // restored connection at each run.
            co_await OfflineManager::disableOfflineMode();
            Console::line(
                QStringLiteral("[SYNC] 🌐 Conexión restaurada: modo offline deshabilitado"));
        }
        outcome.ran = true;
    } catch (...) {
        Console::line(QStringLiteral("Error en sincronización forzada: ") +
                      errorText(std::current_exception()));
        // The exception may come from the mode change after the upload, in which case the result
        // stays filled although ran is false.
        outcome.ran = false;
    }
    co_return outcome;
}

// Shared by forceSyncNow and the background upload. It opens a database for one run, uploads, logs
// the counts and closes the database again. An empty return means that no result was obtained, and
// a filled one may still have failed() set. Exceptions from the run are logged here and not passed
// on.
QCoro::Task<std::optional<SyncResult>> AuthService::syncPendingData() {
    std::optional<SyncResult> result;
    // Declared outside the try block so that it can be closed after a failed run too. Closing is
    // awaited, so it cannot be done in the handler.
    std::unique_ptr<AppDatabase> db;
    try {
        Console::line(QStringLiteral(
            "\n[SYNC] 🔄 Iniciando sincronización automática de datos pendientes..."));
        // The run under way uploads what is pending.
        if (SyncService::isSyncing())
            co_return std::nullopt;
        db = getDatabase();
        if (!db) {
            Console::line(
                QStringLiteral("[SYNC] ⚠️ No se pudo obtener instancia de base de datos"));
            co_return std::nullopt;
        }
        // The service works on a borrowed pointer, so db must stay open until this await ends. The
        // temporary service itself lives just as long.
        result = co_await SyncService(db.get()).syncAllIfIdle();
        if (result) {
            if (result->totalSynced() > 0)
                Console::line(QStringLiteral("[SYNC] ✅ Sincronización exitosa: %1 items")
                                  .arg(result->totalSynced()));
            if (result->hasErrors())
                Console::line(QStringLiteral("[SYNC] ⚠️ Errores en sincronización: %1 items "
                                             "fallaron")
                                  .arg(result->totalFailed()));
            // Failed items alone do not make a failed run: with 3 synced and 1 failed, both counts
            // are logged and the time is still updated, provided failed() is false.
            if (result->failed()) {
                // Not a synchronisation: the time of the last one stays as it was.
                Console::line(QStringLiteral("[SYNC] ❌ Error en sincronización automática: ") +
                              result->error);
            } else {
                if (result->totalPending() == 0)
                    Console::line(QStringLiteral(
                        "[SYNC] ℹ️ No había datos pendientes para sincronizar"));
                co_await OfflineManager::updateLastSyncTimestamp();
            }
            Console::line(QStringLiteral("[SYNC] 🏁 Proceso de sincronización completado\n"));
        }
    } catch (...) {
        Console::line(QStringLiteral("[SYNC] ❌ Error en sincronización automática: ") +
                      errorText(std::current_exception()));
    }
    // The instance served this run only: its connection and worker thread go with it.
    if (db) {
        // A failure to close is only logged, so it does not cost the caller the result already
        // obtained.
        try {
            co_await db->close();
        } catch (...) {
            Console::line(QStringLiteral("[SYNC] ❌ Error cerrando base de datos: ") +
                          errorText(std::current_exception()));
        }
    }
    co_return result;
}

// login drops the returned task without awaiting it, so nobody would receive an exception from
// here. Everything is therefore caught and logged.
QCoro::Task<> AuthService::runBackgroundUpload() {
    try {
        co_await syncPendingData();
        Console::line(QStringLiteral("[SYNC] Sincronización en background completada"));
    } catch (...) {
        Console::line(QStringLiteral("[SYNC] Error en sincronización background: ") +
                      errorText(std::current_exception()));
    }
}

// Creates a new instance on each call and hands over its ownership. A constructor that throws
// becomes a null pointer, which syncPendingData tests before use.
std::unique_ptr<AppDatabase> AuthService::getDatabase() {
    try {
        return std::make_unique<AppDatabase>();
    } catch (...) {
        Console::line(QStringLiteral("[SYNC] Error creando instancia de base de datos: ") +
                      errorText(std::current_exception()));
    }
    return nullptr;
}
