#pragma once

#include "data/auth_roles.h"
#include "data/auth_user.h"
#include "data/login_result.h"
#include "data/sync_result.h"
#include "platform/http_client.h"
#include "platform/json.h"

#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// The connection status map, keys in this order: "hasInternet" (bool), "isOfflineMode"
// (bool), "cacheInfo" (CacheInfoData).
using ConnectionInfoData = OJson;

class AppDatabase;

// What a forced synchronisation did. `ran`: the machine was connected and the background
// upload was carried out (not that every item was uploaded). `result`: the counts of the run,
// none when no run took place (no connection, another run under way, no database).
struct ForceSyncOutcome {
    bool ran = false;
    std::optional<SyncResult> result;
};

// The login state, kept only in the secure store (never in memory), and the role and campus
// look-ups. Static operations only.
class AuthService {
public:
    static constexpr const char* kTokenKey = "auth_token";
    static constexpr const char* kUserKey = "auth_user";
    static constexpr const char* kCachedPasswordKey = "cached_password";
    static constexpr const char* kOfflineTokenPrefix = "offline_";
    static constexpr auto kRenewTimeout = std::chrono::seconds(10);

    static constexpr auto kLoginTimeout = std::chrono::seconds(3);
    static constexpr auto kFlushPause = std::chrono::milliseconds(500);
    // A longer sign-in answer is one that cannot be read (its user record would be stored).
    static constexpr qint64 kMaxLoginReplyBytes = 1024 * 1024;

    // Signs in online, or offline against the stored credential record when the machine has
    // no network or the backend fails (never after a 401 or 403). Every outcome of the online
    // attempt is a LoginResult; store failures of the offline sign-in reach the caller.
    static QCoro::Task<LoginResult> login(QString username, QString password, QString campus);
    // When connected: uploads everything pending over a database instance of its own and
    // switches offline mode off. Never throws.
    static QCoro::Task<ForceSyncOutcome> forceSyncNow();

    // Login state.
    static QCoro::Task<std::optional<QString>> getToken();
    // Signs in again with the stored user's name and campus and the cached password; true
    // when a new token was stored. A sign-out while it runs ends it: nothing more is sent and
    // no token is stored. Never throws.
    static QCoro::Task<bool> renewTokenIfExpired();
    // The token an offline sign-in stores ("offline_" + milliseconds), not one of the backend.
    static bool isOfflineToken(const QString& token);
    // "auth_token" holds a non-empty text (an "offline_" token counts).
    static QCoro::Task<bool> isLoggedIn();
    // The stored user record; none when absent or when it does not decode to a user.
    static QCoro::Task<std::optional<AuthUser>> getCurrentUser();
    // Removes the token only: the user record, cached password and offline record stay. Every
    // upload session under way ends first (UploadSession).
    static QCoro::Task<> logout();
    static QCoro::Task<ConnectionInfoData> getConnectionInfo();
    static QCoro::Task<bool> isOfflineMode();

    // The sign-in request: POST baseUrl + "/auth/login", JSON {"username", "password",
    // "campus"}. Failures come back in the response (HttpClient never throws).
    static QCoro::Task<HttpResponse> sendLoginRequest(QString username, QString password,
                                                      QString campus,
                                                      std::chrono::milliseconds timeout);

    // Roles and campuses.
    // Whether the current user's role grants `permission`; false without a stored user.
    static QCoro::Task<bool> hasPermission(QString permission);
    static bool roleHasPermission(const QString& rol, const QString& permission);
    static QString formatRoleName(const QString& rol);
    static QString formatCampusName(const QString& campus);
    static const QList<CampusOption>& campusOptions();
    static QString defaultCampus();

private:
    static QCoro::Task<LoginResult> tryOfflineLogin(QString username, QString password,
                                                    QString campus);
    // The background upload; the run's result, none when no run took place. Never throws.
    static QCoro::Task<std::optional<SyncResult>> syncPendingData();
    // The detached form started after an online sign-in.
    static QCoro::Task<> runBackgroundUpload();
    // A new instance over the same database file, separate from the application-wide one.
    static std::unique_ptr<AppDatabase> getDatabase();
};
