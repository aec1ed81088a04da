#pragma once

#include "data/auth_roles.h"
#include "data/auth_user.h"
#include "platform/http_client.h"
#include "platform/json.h"

#include <QString>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

// The connection status map, keys in this order: "hasInternet" (bool), "isOfflineMode"
// (bool), "cacheInfo" (CacheInfoData).
using ConnectionInfoData = OJson;

// The login state, kept only in the secure store (never in memory), and the role and campus
// look-ups. Static operations only.
class AuthService {
public:
    static constexpr const char* kTokenKey = "auth_token";
    static constexpr const char* kUserKey = "auth_user";
    static constexpr const char* kCachedPasswordKey = "cached_password";
    static constexpr auto kRenewTimeout = std::chrono::seconds(10);

    // Login state.
    static QCoro::Task<std::optional<QString>> getToken();
    // Signs in again with the stored user's name and campus and the cached password; true
    // when a new token was stored. Never throws.
    static QCoro::Task<bool> renewTokenIfExpired();
    // "auth_token" holds a non-empty text (an "offline_" token counts).
    static QCoro::Task<bool> isLoggedIn();
    // The stored user record; none when absent or when it does not decode to a user.
    static QCoro::Task<std::optional<AuthUser>> getCurrentUser();
    // Removes the token only: the user record, cached password and offline record stay.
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
};
