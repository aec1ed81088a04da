#pragma once

#include "platform/json.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

class ConnectionMonitor;

// The status summary of the offline state, keys in this order: "hasCache" (bool),
// "lastLogin" (text or null), "lastSync" (text or null), "pendingSync" (integer),
// "offlineMode" (bool), "daysSinceLastLogin" (integer or null).
using CacheInfoData = OJson;

// The broadcast stream of the offline-mode flag: valueAdded() is emitted once for every
// enableOfflineMode / disableOfflineMode call, also when the flag did not change. Listeners
// connected later do not receive earlier values.
class OfflineModeStream : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void add(bool value) { emit valueAdded(value); }
signals:
    void valueAdded(bool offline);
};

// A stored text (record, timestamp, queue) that cannot be read.
struct OfflineDataError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What lets the last user who signed in online sign in again without a network, and whether
// the machine is online. It never contacts the backend.
class OfflineManager {
public:
    static constexpr const char* kPasswordHashKey = "offline_password_hash"; // secure store
    static constexpr const char* kOfflineModeKey = "offline_mode_enabled";   // preferences
    static constexpr const char* kLastLoginKey = "offline_last_login";
    static constexpr const char* kLastSyncKey = "last_sync_timestamp";
    static constexpr const char* kSyncQueueKey = "offline_sync_queue";
    static constexpr int kMaxOfflineDays = 7;

    // Offline credential record (one per machine and OS user; each online sign-in replaces it).
    static QCoro::Task<> savePasswordHash(QString username, QString password, QString campus);
    // The offline sign-in check: same user and campus (exact text), at most 7 whole days old,
    // same password. Never throws: false with a console line.
    static QCoro::Task<bool> validateOfflineCredentials(QString username, QString password,
                                                        QString campus);
    // A record for this user and campus exists, of any age. Never throws.
    static QCoro::Task<bool> hasCachedCredentials(QString username, QString campus);
    // The stored campus when the record belongs to `username`. Never throws.
    static QCoro::Task<std::optional<QString>> getCachedCampusForUser(QString username);

    // username + ":" + campus + the offlineHashSuffix setting.
    static QString saltFor(const QString& username, const QString& campus);
    // 10,000 rounds of SHA-256 over UTF-8(password) + salt, then Base64 (44 characters).
    static QString hashPassword(const QString& password, const QString& salt);

    // Offline-mode flag.
    static QCoro::Task<> enableOfflineMode();
    static QCoro::Task<> disableOfflineMode();
    static QCoro::Task<bool> isOfflineModeEnabled();
    static OfflineModeStream& offlineModeStream();

    // Network state from the connection monitor seam. Its connectivityChanged() signal (or
    // subscribe()) is the stream of changes; an unchanged list is never delivered twice.
    static ConnectionMonitor& connectivityStream();
    // A connection kind other than "none" is present. Never throws; no server is contacted.
    static QCoro::Task<bool> hasInternetConnection();

    // Times of the last background synchronisation and of the last online sign-in.
    static QCoro::Task<> updateLastSyncTimestamp();
    static QCoro::Task<> updateLastLoginTimestamp();
    static QCoro::Task<std::optional<QDateTime>> getLastSyncTimestamp();
    static QCoro::Task<std::optional<QDateTime>> getLastLoginTimestamp();

    // "offline_sync_queue" (only read): its elements, each a JSON object.
    static QCoro::Task<QList<OJson>> getSyncQueue();
    static QCoro::Task<int> getSyncQueueCount();

    static QCoro::Task<CacheInfoData> getCacheInfo();

    // Local date-time text: "yyyy-MM-ddTHH:mm:ss.zzz", no offset.
    static QString formatLocalDateTime(const QDateTime& t);
    // ISO-8601 text read as local time (an offset, when present, is honoured and converted);
    // none when it is not a date-time.
    static std::optional<QDateTime> parseLocalDateTime(const QString& text);
};
