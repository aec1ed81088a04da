/*
 * Keeps what an offline sign-in needs on this machine: one credential record in the secure store,
 * and the offline flag, timestamps and sync queue in the preferences. savePasswordHash writes the
 * record as JSON; the credential checks read it back through readRecord and turn its exceptions
 * into false or none, while the timestamp and queue getters let OfflineDataError reach their
 * caller. Preference getters wait for whenRead() before looking, and setters follow setValue with
 * commit(). Every stored time goes through formatLocalDateTime and parseLocalDateTime, so the two
 * must keep agreeing on the text.
 */
#include "data/offline_manager.h"

#include "platform/app_settings.h"
#include "platform/clock.h"
#include "platform/connection_monitor.h"
#include "platform/console.h"
#include "platform/preferences.h"
#include "platform/secure_compare.h"
#include "platform/secure_store.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace {
// Counts the first hash of password and salt as well. Stored hashes depend on it: with another
// count, a record saved earlier no longer matches even the right password.
constexpr int kHashRounds = 10000;
// A day here is 24 elapsed hours, not a calendar date: from 23:00 to 01:00 the next night is 0
// days.
constexpr qint64 kMsPerDay = 86'400'000;

QString quoted(const QString& s) {
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString whatText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// The offline credential record as stored. The hash and the timestamp are read only where
// they are used, so a record with a bad timestamp still reports its user and campus first.
struct CredentialRecord {
    OJson json;
    QString username;
    QString campus;

    QString field(const char* key) const {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_string())
            throw OfflineDataError(std::string("FormatException: el registro de credenciales no "
                                               "tiene \"") +
                                   key + "\" de texto");
        return Json::qt(it->get<std::string>());
    }
};

// Reads the record; none when there is none. Never puts the stored text into an error: it
// holds the hash.
QCoro::Task<std::optional<CredentialRecord>> readRecord() {
    const std::optional<QString> text = co_await SecureStore::instance().read(
        QString::fromLatin1(OfflineManager::kPasswordHashKey));
    if (!text)
        co_return std::nullopt;
    std::optional<OJson> json = Json::parse(*text);
    if (!json || !json->is_object())
        throw OfflineDataError("FormatException: el registro de credenciales no es JSON válido");
    // The JSON has to be moved in first, because field() searches the record's own json. A missing
    // user or campus throws here, so a returned record has both.
    CredentialRecord record{std::move(*json), {}, {}};
    record.username = record.field("username");
    record.campus = record.field("campus");
    co_return record;
}

// None means no text is stored; text that does not parse throws instead, so the two stay distinct.
// The preferences must have been read already, which is why the getters await whenRead() before
// calling.
std::optional<QDateTime> readTimestamp(const char* key) {
    const std::optional<QString> text = Preferences::instance().getString(QString::fromLatin1(key));
    if (!text)
        return std::nullopt;
    const std::optional<QDateTime> t = OfflineManager::parseLocalDateTime(*text);
    if (!t)
        throw OfflineDataError(std::string("FormatException: \"") + key +
                               "\" no es una fecha válida");
    return t;
}

void writeNow(const char* key) {
    Preferences::instance().setValue(QString::fromLatin1(key),
                                     OfflineManager::formatLocalDateTime(Clock::instance().now()));
}

OJson dateOrNull(const std::optional<QDateTime>& t) {
    return t ? OJson(Json::std(OfflineManager::formatLocalDateTime(*t))) : OJson(nullptr);
}
} // namespace

// Saving and checking must build the same text. If offlineHashSuffix changes in between, the
// stored hash no longer matches and the user has to sign in online again.
QString OfflineManager::saltFor(const QString& username, const QString& campus) {
    return username + QLatin1Char(':') + campus + AppSettings::current().offlineHashSuffix;
}

QString OfflineManager::hashPassword(const QString& password, const QString& salt) {
    // Only this first round sees the password and the salt. The loop starts at 1, so it adds 9,999
    // rounds over the raw 32-byte digest, 10,000 in all.
    QByteArray digest =
        QCryptographicHash::hash(password.toUtf8() + salt.toUtf8(), QCryptographicHash::Sha256);
    for (int round = 1; round < kHashRounds; ++round)
        digest = QCryptographicHash::hash(digest, QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64());
}

QCoro::Task<> OfflineManager::savePasswordHash(QString username, QString password, QString campus) {
    Console::line(QStringLiteral("💾 [CACHE] Guardando hash para usuario: ") + username +
                  QStringLiteral(", campus: ") + campus);
    // These key names are the ones readRecord and validateOfflineCredentials look up; all four
    // values must be text, or field() rejects them.
    OJson record = OJson::object();
    record["username"] = Json::std(username);
    record["campus"] = Json::std(campus);
    record["hash"] = Json::std(hashPassword(password, saltFor(username, campus)));
    record["timestamp"] = Json::std(formatLocalDateTime(Clock::instance().now()));
    co_await SecureStore::instance().write(QString::fromLatin1(kPasswordHashKey),
                                           Json::dump(record));
    Console::line(QStringLiteral("✅ [CACHE] Hash guardado exitosamente"));
    // Written after the record, so a write that throws leaves the last sign-in time as it was.
    // This copy feeds getCacheInfo; the age check uses the timestamp inside the record, so
    // updateLastLoginTimestamp alone does not prolong offline access.
    writeNow(kLastLoginKey);
    co_await Preferences::instance().commit();
}

// Checks run from cheap to costly: user, campus, age, and only then the 10,000 hash rounds. The
// first one that fails answers false. An unreadable record, a missing field or a bad timestamp
// throws inside the try and also ends as false.
QCoro::Task<bool> OfflineManager::validateOfflineCredentials(QString username, QString password,
                                                             QString campus) {
    Console::line(QStringLiteral("🔍 [CACHE] Validando credenciales offline para: ") + username +
                  QStringLiteral(", campus: ") + campus);
    try {
        const std::optional<CredentialRecord> record = co_await readRecord();
        if (!record) {
            Console::line(QStringLiteral("❌ [CACHE] No hay cache guardado"));
            co_return false;
        }
        Console::line(QStringLiteral("📦 [CACHE] Cache encontrado - Usuario: ") + record->username +
                      QStringLiteral(", Campus: ") + record->campus);
        // Exact, case-sensitive comparison: a record for "user1" does not serve "USER1" or "user1
        // ".
        if (record->username != username) {
            Console::line(QStringLiteral("❌ [CACHE] Usuario no coincide: ") +
                          quoted(record->username) + QStringLiteral(" vs ") + quoted(username));
            co_return false;
        }
        if (record->campus != campus) {
            Console::line(QStringLiteral("❌ [CACHE] Campus no coincide: ") +
                          quoted(record->campus) + QStringLiteral(" vs ") + quoted(campus));
            co_return false;
        }

        const std::optional<QDateTime> stamp = parseLocalDateTime(record->field("timestamp"));
        if (!stamp)
            throw OfflineDataError("FormatException: \"timestamp\" no es una fecha válida");
        // Whole days, truncated toward zero: 7 days 23 hours is still 7. A clock set back
        // gives a negative count, which passes.
        const qint64 days = (Clock::instance().nowMs() - stamp->toMSecsSinceEpoch()) / kMsPerDay;
        // The limit is passed only when an eighth full day is complete: 691,199,999 ms gives 7 and
        // is accepted, 691,200,000 ms gives 8 and is refused.
        if (days > kMaxOfflineDays) {
            Console::line(QStringLiteral("❌ [CACHE] Cache expirado: ") + QString::number(days) +
                          QStringLiteral(" días sin conexión (máximo: ") +
                          QString::number(kMaxOfflineDays) + QLatin1Char(')'));
            co_return false;
        }
        Console::line(QStringLiteral("⏰ [CACHE] Cache válido (") + QString::number(days) +
                      QStringLiteral(" días desde último login)"));

        const QString stored = record->field("hash");
        // The salt is built from the arguments, which by now equal the record's own user and
        // campus, so with an unchanged suffix setting only the password can still differ.
        if (SecureCompare::equals(hashPassword(password, saltFor(username, campus)), stored)) {
            Console::line(QStringLiteral("✅ [CACHE] Hash válido - credenciales correctas"));
            co_return true;
        }
        Console::line(QStringLiteral("❌ [CACHE] Hash inválido - contraseña incorrecta"));
        co_return false;
    } catch (const std::exception& e) {
        Console::line(QStringLiteral("❌ [CACHE] Error validando credenciales offline: ") +
                      whatText(e));
    } catch (...) {
        Console::line(
            QStringLiteral("❌ [CACHE] Error validando credenciales offline: error desconocido"));
    }
    co_return false;
}

QCoro::Task<bool> OfflineManager::hasCachedCredentials(QString username, QString campus) {
    Console::line(QStringLiteral("🔎 [CACHE] Verificando si existe cache para: ") + username +
                  QStringLiteral(", campus: ") + campus);
    try {
        const std::optional<CredentialRecord> record = co_await readRecord();
        if (!record) {
            Console::line(QStringLiteral("❌ [CACHE] No existe cache"));
            co_return false;
        }
        Console::line(QStringLiteral("📦 [CACHE] Cache existe - Usuario: ") + record->username +
                      QStringLiteral(", Campus: ") + record->campus);
        const bool matches = record->username == username && record->campus == campus;
        Console::line(matches ? QStringLiteral("✅ [CACHE] Cache coincide")
                              : QStringLiteral("❌ [CACHE] Cache NO coincide"));
        co_return matches;
    } catch (const std::exception& e) {
        Console::line(QStringLiteral("❌ [CACHE] Error verificando cache: ") + whatText(e));
    } catch (...) {
        Console::line(QStringLiteral("❌ [CACHE] Error verificando cache: error desconocido"));
    }
    co_return false;
}

// None has three causes the caller cannot tell apart: no record, a record of another user, and a
// failed read, which is only logged.
QCoro::Task<std::optional<QString>> OfflineManager::getCachedCampusForUser(QString username) {
    try {
        const std::optional<CredentialRecord> record = co_await readRecord();
        if (record && record->username == username)
            co_return record->campus;
    } catch (const std::exception& e) {
        Console::line(QStringLiteral("❌ [CACHE] Error obteniendo campus: ") + whatText(e));
    } catch (...) {
        Console::line(QStringLiteral("❌ [CACHE] Error obteniendo campus: error desconocido"));
    }
    co_return std::nullopt;
}

OfflineModeStream& OfflineManager::offlineModeStream() {
    // Never closed nor destroyed: listeners may hold it until the very end of the run.
    static auto* stream = new OfflineModeStream;
    return *stream;
}

QCoro::Task<> OfflineManager::enableOfflineMode() {
    // The flag is committed before the signal goes out, so a listener that reads it back finds the
    // new value, and a commit that throws announces nothing.
    Preferences::instance().setValue(QString::fromLatin1(kOfflineModeKey), true);
    co_await Preferences::instance().commit();
    offlineModeStream().add(true);
}

QCoro::Task<> OfflineManager::disableOfflineMode() {
    Preferences::instance().setValue(QString::fromLatin1(kOfflineModeKey), false);
    co_await Preferences::instance().commit();
    offlineModeStream().add(false);
}

QCoro::Task<bool> OfflineManager::isOfflineModeEnabled() {
    co_await Preferences::instance().whenRead();
    co_return Preferences::instance().getBool(QString::fromLatin1(kOfflineModeKey)).value_or(false);
}

ConnectionMonitor& OfflineManager::connectivityStream() {
    return ConnectionMonitor::instance();
}

QCoro::Task<bool> OfflineManager::hasInternetConnection() {
    try {
        const QStringList kinds = co_await ConnectionMonitor::instance().checkConnectivity();
        const bool online = ConnectionMonitor::isOnline(kinds);
        Console::line(QStringLiteral("🌐 [CONNECTIVITY] Conectividad de red: ") +
                      (online ? QStringLiteral("true") : QStringLiteral("false")) +
                      QStringLiteral(" (") + kinds.join(QStringLiteral(", ")) + QLatin1Char(')'));
        co_return online;
    } catch (const std::exception& e) {
        Console::line(QStringLiteral("❌ [CONNECTIVITY] Error verificando conectividad: ") +
                      whatText(e));
    } catch (...) {
        Console::line(
            QStringLiteral("❌ [CONNECTIVITY] Error verificando conectividad: error desconocido"));
    }
    co_return false;
}

QCoro::Task<> OfflineManager::updateLastSyncTimestamp() {
    writeNow(kLastSyncKey);
    co_await Preferences::instance().commit();
}

QCoro::Task<> OfflineManager::updateLastLoginTimestamp() {
    writeNow(kLastLoginKey);
    co_await Preferences::instance().commit();
}

QCoro::Task<std::optional<QDateTime>> OfflineManager::getLastSyncTimestamp() {
    co_await Preferences::instance().whenRead();
    co_return readTimestamp(kLastSyncKey);
}

QCoro::Task<std::optional<QDateTime>> OfflineManager::getLastLoginTimestamp() {
    co_await Preferences::instance().whenRead();
    co_return readTimestamp(kLastLoginKey);
}

QCoro::Task<QList<OJson>> OfflineManager::getSyncQueue() {
    co_await Preferences::instance().whenRead();
    const QString text = Preferences::instance()
                             .getString(QString::fromLatin1(kSyncQueueKey))
                             .value_or(QStringLiteral("[]"));
    const std::optional<OJson> json = Json::parse(text);
    if (!json || !json->is_array())
        throw OfflineDataError("FormatException: \"offline_sync_queue\" no es una lista JSON");
    QList<OJson> items;
    // One element that is not an object fails the whole read, so a caller never takes a shortened
    // queue for the full one.
    for (const OJson& item : *json) {
        if (!item.is_object())
            throw OfflineDataError(
                "FormatException: \"offline_sync_queue\" tiene un elemento que no es un objeto");
        items.append(item);
    }
    co_return items;
}

QCoro::Task<int> OfflineManager::getSyncQueueCount() {
    const QList<OJson> queue = co_await getSyncQueue();
    co_return static_cast<int>(queue.size());
}

// Everything is awaited before the summary is built, and nothing is caught: one unreadable
// timestamp or queue makes the whole call throw instead of returning a partial summary.
QCoro::Task<CacheInfoData> OfflineManager::getCacheInfo() {
    const std::optional<QDateTime> lastLogin = co_await getLastLoginTimestamp();
    const std::optional<QDateTime> lastSync = co_await getLastSyncTimestamp();
    const int pending = co_await getSyncQueueCount();
    const bool offline = co_await isOfflineModeEnabled();
    // Looks only for stored text and does not parse it, so a damaged or expired record still
    // counts as a cache.
    const bool hasCache =
        (co_await SecureStore::instance().read(QString::fromLatin1(kPasswordHashKey))).has_value();

    CacheInfoData info = OJson::object();
    info["hasCache"] = hasCache;
    info["lastLogin"] = dateOrNull(lastLogin);
    info["lastSync"] = dateOrNull(lastSync);
    info["pendingSync"] = pending;
    info["offlineMode"] = offline;
    if (lastLogin)
        info["daysSinceLastLogin"] =
            (Clock::instance().nowMs() - lastLogin->toMSecsSinceEpoch()) / kMsPerDay;
    else
        info["daysSinceLastLogin"] = nullptr;
    co_return info;
}

// The text carries no offset and is read back in whatever zone the machine then has: 10:00 written
// at UTC-6 and read at UTC-5 is taken for an instant one hour earlier.
QString OfflineManager::formatLocalDateTime(const QDateTime& t) {
    // Qt keeps milliseconds only, so the optional microsecond digits never arise.
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

std::optional<QDateTime> OfflineManager::parseLocalDateTime(const QString& text) {
    // Groups 1 to 3 are the date, 4 to 6 the time, 7 the fraction and 8 the offset. Time, seconds,
    // fraction and offset are each optional, but the date is not; the anchors reject trailing
    // text.
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)?)"
        R"((Z|z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Fractions beyond milliseconds are dropped.
    const int ms =
        m.captured(7).isEmpty() ? 0 : m.captured(7).left(3).leftJustified(3, u'0').toInt();
    // Groups the text lacks are empty and convert to 0, so a bare date means midnight. A fraction
    // is padded on the right before it is read: ".5" is 500 ms, ".12345" is 123 ms.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    // The expression checks digits only; a date such as 2023-02-30 or an hour of 25 is turned away
    // here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    const QString zone = m.captured(8);
    if (zone.isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    int offsetSeconds = 0;
    if (zone != QLatin1String("Z") && zone != QLatin1String("z")) {
        // Drops the sign and the colon so the offset forms read alike: "+05:30" gives "0530" and
        // 19,800 seconds; "-03" gives "03", no minutes, and 10,800 seconds, negated below.
        const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
        offsetSeconds = digits.left(2).toInt() * 3600 + digits.mid(2).toInt() * 60;
        if (zone.startsWith(QLatin1Char('-')))
            offsetSeconds = -offsetSeconds;
    }
    const QDateTime t(date, time, Qt::OffsetFromUTC, offsetSeconds);
    return t.toLocalTime();
}
