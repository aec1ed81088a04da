#include "data/cache_service.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/parse_thread.h"
#include "platform/preferences.h"
#include "utils/error_text.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QHash>
#include <exception>
#include <limits>
#include <memory>
#include <set>
#include <qcoro/qcorofuture.h>

namespace {

enum class Kind { Carnet, Notas };

// Keeps the index of the cache (below) in step with an entry this class removed.
void cacheEntryRemoved(const QString& key);

QString keyFor(Kind kind, const QString& matricula) {
    return (kind == Kind::Carnet ? CacheService::carnetPrefix : CacheService::notasPrefix) +
           matricula;
}

QString whatOf(Kind kind) {
    return kind == Kind::Carnet ? QStringLiteral("carnet") : QStringLiteral("notas");
}

// What a stored entry holds, found without touching the store, the clock or the console, so
// that a large entry can be read on a worker thread. The checks keep the order in which they
// are reported: first whether the entry can be read at all, then (once the caller found it
// fresh) whether its data has the expected shape.
struct Decoded {
    QString unreadable; // the entry cannot be read (checked before its age)
    qint64 savedAt = 0;
    QString badData; // the data is not what the kind holds (checked after its age)
    OJson data;
};

Decoded decodeEntry(Kind kind, const QVariant& stored) {
    Decoded out;
    const int type = stored.typeId();
    if (type != QMetaType::QString && type != QMetaType::QByteArray) {
        out.unreadable = QStringLiteral("la entrada no es texto");
        return out;
    }
    std::optional<OJson> entry = Json::parse(stored.toString());
    if (!entry || !entry->is_object()) {
        out.unreadable = QStringLiteral("la entrada no es un objeto JSON válido");
        return out;
    }
    const auto stamp = entry->find("timestamp");
    if (stamp == entry->end() || !stamp->is_number_integer() ||
        (stamp->is_number_unsigned() && stamp->get<std::uint64_t>() > INT64_MAX)) {
        out.unreadable = QStringLiteral("\"timestamp\" ausente o no entero");
        return out;
    }
    out.savedAt = stamp->get<qint64>();
    const auto data = entry->find("data");
    if (data == entry->end()) {
        out.badData = QStringLiteral("falta \"data\"");
        return out;
    }
    if (kind == Kind::Carnet && !data->is_object()) {
        out.badData = QStringLiteral("\"data\" no es un objeto");
        return out;
    }
    if (kind == Kind::Notas) {
        if (!data->is_array()) {
            out.badData = QStringLiteral("\"data\" no es una lista");
            return out;
        }
        for (const OJson& item : *data) {
            if (!item.is_object()) {
                out.badData = QStringLiteral("una nota no es un objeto");
                return out;
            }
        }
    }
    out.data = std::move(*data);
    return out;
}

// The store's value of the entry (none when absent), or the failure's text.
struct Stored {
    std::optional<QVariant> value;
    QString failure;
};

Stored storedEntry(Kind kind, const QString& matricula) {
    Stored out;
    try {
        out.value = Preferences::instance().value(keyFor(kind, matricula));
    } catch (...) {
        out.failure = errorText(std::current_exception());
    }
    return out;
}

// The fresh "data" member of a decoded entry, or none. An expired entry is removed; an
// entry that cannot be read is reported and left for the next save to replace.
std::optional<OJson> finishRead(Kind kind, const QString& matricula, Decoded decoded) {
    const bool carnet = kind == Kind::Carnet;
    auto unreadable = [&](const QString& reason) {
        Console::line(QStringLiteral("⚠️ Error leyendo caché de %1 para %2: %3")
                          .arg(whatOf(kind), matricula, reason));
        return std::optional<OJson>{};
    };
    try {
        if (!decoded.unreadable.isEmpty())
            return unreadable(decoded.unreadable);
        // Expired only when strictly older than the lifetime; a stamp in the future (the
        // clock was set back) gives a negative age and is served. Compared without
        // subtracting the stamp, which could overflow for an absurd stored value.
        if (decoded.savedAt < Clock::instance().nowMs() - CacheService::lifetimeMs) {
            const QString expired = carnet ? QStringLiteral("⏰ Caché expirado para ")
                                           : QStringLiteral("⏰ Caché de notas expirado para ");
            Console::line(expired + matricula);
            Preferences::instance().remove(keyFor(kind, matricula));
            cacheEntryRemoved(keyFor(kind, matricula));
            return std::nullopt;
        }
        if (!decoded.badData.isEmpty())
            return unreadable(decoded.badData);
        Console::line(carnet ? QStringLiteral("⚡ Carnet obtenido de caché para ") + matricula
                             : QStringLiteral("⚡ Notas obtenidas de caché para ") + matricula);
        return std::move(decoded.data);
    } catch (...) {
        return unreadable(errorText(std::current_exception()));
    }
}

std::optional<OJson> readEntry(Kind kind, const QString& matricula) {
    const Stored stored = storedEntry(kind, matricula);
    if (!stored.failure.isEmpty()) {
        Decoded failed;
        failed.unreadable = stored.failure;
        return finishRead(kind, matricula, std::move(failed));
    }
    if (!stored.value)
        return std::nullopt;
    return finishRead(kind, matricula, decodeEntry(kind, *stored.value));
}

// The notes lists of the entries last stored or read, each beside the text it was made from
// (sharing its buffer with the store's copy). A read that finds that very text in the store
// gives the list back at once: parsing a student's 10,000 notes again took longer than
// fetching them. A text the store no longer holds (replaced, removed, read again from the
// file) is another buffer, so it is never mistaken for the one remembered. UI thread only.
struct CachedNotasList {
    QString text;
    qint64 savedAt = 0;
    QList<NoteData> notas;
};
// Bounded so the lists kept stay a few megabytes: the latest few students, and not many more
// notes than two large records hold.
constexpr qsizetype kNotasListsKept = 4;
constexpr qsizetype kNotasKeptInLists = 20000;

QList<std::pair<QString, CachedNotasList>>& cachedNotasLists() {
    static QList<std::pair<QString, CachedNotasList>> lists; // newest first
    return lists;
}

void forgetNotasList(const QString& matricula) {
    auto& lists = cachedNotasLists();
    lists.removeIf([&](const auto& kept) { return kept.first == matricula; });
}

void keepNotasList(const QString& matricula, CachedNotasList list) {
    forgetNotasList(matricula);
    auto& lists = cachedNotasLists();
    lists.prepend({matricula, std::move(list)});
    qsizetype notes = 0;
    for (qsizetype i = 0; i < lists.size(); ++i) {
        notes += lists.at(i).second.notas.size();
        if (i > 0 && (i >= kNotasListsKept || notes > kNotasKeptInLists)) {
            lists.resize(i);
            break;
        }
    }
}

// The list kept for the store's `stored` value of the matrícula's entry, when it was made
// from that very text.
const CachedNotasList* notasListFor(const QString& matricula, const QVariant& stored) {
    if (stored.typeId() != QMetaType::QString)
        return nullptr;
    const QString text = stored.toString(); // shares the store's buffer
    for (const auto& [kept, list] : std::as_const(cachedNotasLists()))
        if (kept == matricula)
            return list.text.constData() == text.constData() && list.text.size() == text.size()
                       ? &list
                       : nullptr;
    return nullptr;
}

// ---- The bounds of the cache ----

bool isCachedEntryKey(const QString& key) {
    return key.startsWith(CacheService::carnetPrefix) ||
           key.startsWith(CacheService::notasPrefix) ||
           key.startsWith(CacheService::citasPrefix);
}

// The stamp of a stored entry: read at its end, where this class writes it
// ({"data": ..., "timestamp": N}), so that a large entry is not parsed; else from the whole
// text. None when the entry has no readable stamp.
std::optional<qint64> storedStamp(const QVariant& stored) {
    const int type = stored.typeId();
    if (type != QMetaType::QString && type != QMetaType::QByteArray)
        return std::nullopt;
    const QString text = stored.toString();
    static const QString member = QStringLiteral("\"timestamp\":");
    const qsizetype at = text.lastIndexOf(member);
    if (at >= 0) {
        qsizetype end = at + member.size();
        while (end < text.size() && text.at(end).isDigit())
            ++end;
        qsizetype tail = end;
        while (tail < text.size() && text.at(tail).isSpace())
            ++tail;
        if (end > at + member.size() && tail < text.size() && text.at(tail) == QLatin1Char('}') &&
            text.sliced(tail + 1).trimmed().isEmpty()) {
            bool ok = false;
            const qint64 stamp = QStringView(text).sliced(at + member.size(),
                                                          end - at - member.size())
                                     .toLongLong(&ok);
            if (ok)
                return stamp;
        }
    }
    const std::optional<OJson> entry = Json::parse(text);
    if (!entry || !entry->is_object())
        return std::nullopt;
    const auto stamp = entry->find("timestamp");
    if (stamp == entry->end() || !stamp->is_number_integer() ||
        (stamp->is_number_unsigned() && stamp->get<std::uint64_t>() > INT64_MAX))
        return std::nullopt;
    return stamp->get<qint64>();
}

// Every cache entry of the store with its stamp and its length, oldest first, so that a write
// drops the expired and the oldest entries without reading the others again: its cost does not
// grow with what else is cached. Built from the store at the sweep after the first paint (or
// at the first write), then kept by every write and removal of this class; built again for
// another store. An entry without a readable stamp counts as the oldest. UI thread only.
class CacheIndex {
public:
    bool current() const {
        return m_built && m_generation == Preferences::instanceGeneration();
    }

    // Throws PreferencesError when the store cannot be read.
    void rebuild() {
        m_byAge.clear();
        m_entries.clear();
        m_total = 0;
        m_built = false;
        Preferences& prefs = Preferences::instance();
        for (const QString& key : prefs.keys()) {
            if (!isCachedEntryKey(key))
                continue;
            const std::optional<QVariant> stored = prefs.value(key);
            if (!stored)
                continue;
            const qint64 length =
                stored->typeId() == QMetaType::QString ? stored->toString().size() : 0;
            noteStored(key, storedStamp(*stored).value_or(std::numeric_limits<qint64>::min()),
                       length);
        }
        m_built = true;
        m_generation = Preferences::instanceGeneration();
    }

    void noteStored(const QString& key, qint64 savedAt, qint64 length) {
        noteRemoved(key);
        m_entries.insert(key, {savedAt, length});
        m_byAge.insert({savedAt, key});
        m_total += length;
    }

    void noteRemoved(const QString& key) {
        const auto it = m_entries.constFind(key);
        if (it == m_entries.cend())
            return;
        m_byAge.erase({it->savedAt, key});
        m_total -= it->length;
        m_entries.erase(it);
    }

    // The oldest entry but `keep`, when the cache holds one that expired before
    // `oldestFresh` or the cache is over its bounds; `expired` says which.
    std::optional<QString> next(qint64 oldestFresh, const QString& keep, bool* expired) const {
        for (const auto& [savedAt, key] : m_byAge) {
            if (key == keep)
                continue;
            *expired = savedAt < oldestFresh;
            if (*expired || overBounds())
                return key;
            return std::nullopt;
        }
        return std::nullopt;
    }

private:
    struct Entry {
        qint64 savedAt;
        qint64 length;
    };
    bool overBounds() const {
        return m_entries.size() > CacheService::maxEntries ||
               m_total > CacheService::maxTotalLength;
    }

    std::set<std::pair<qint64, QString>> m_byAge;
    QHash<QString, Entry> m_entries;
    qint64 m_total = 0;
    bool m_built = false;
    quint64 m_generation = 0;
};

CacheIndex& cacheIndex() {
    static CacheIndex index;
    return index;
}

void cacheEntryRemoved(const QString& key) {
    CacheIndex& index = cacheIndex();
    if (index.current())
        index.noteRemoved(key);
}

// Removes the expired entries, then the oldest ones while the cache is over its bounds, never
// `keep` (the entry just written), with one console line for each kind of removal.
// PreferencesError from a removal reaches the caller.
CacheService::SweepOutcome trimCache(CacheIndex& index, const QString& keep) {
    CacheService::SweepOutcome out;
    const qint64 oldestFresh = Clock::instance().nowMs() - CacheService::lifetimeMs;
    bool expired = false;
    const auto report = [&] {
        if (out.expired > 0)
            Console::line(QStringLiteral("🗑️ Entradas de caché vencidas eliminadas: %1")
                              .arg(out.expired));
        if (out.overBounds > 0)
            Console::line(QStringLiteral("🗑️ Entradas de caché más antiguas eliminadas "
                                         "(máximo %1): %2")
                              .arg(CacheService::maxEntries)
                              .arg(out.overBounds));
    };
    try {
        while (const std::optional<QString> key = index.next(oldestFresh, keep, &expired)) {
            Preferences::instance().remove(*key);
            index.noteRemoved(*key);
            if (key->startsWith(CacheService::notasPrefix))
                forgetNotasList(key->sliced(CacheService::notasPrefix.size()));
            ++(expired ? out.expired : out.overBounds);
        }
    } catch (...) {
        report();
        throw;
    }
    report();
    return out;
}

// Stores an entry's text, or, when it is too long (`text` null), drops the older entry it
// would have replaced. True when the store holds `text` now. Then the cache is trimmed to its
// bounds (CacheService::maxEntries, maxTotalLength), the entries that expired going first.
bool storeEntry(Kind kind, const QString& matricula, const QString& text, qint64 bytes,
                qint64 savedAt) {
    try {
        const QString key = keyFor(kind, matricula);
        if (text.isNull()) {
            Preferences::instance().remove(key);
            cacheEntryRemoved(key);
            Console::line(QStringLiteral("⚠️ Caché de %1 para %2 no guardado: ocupa %3 bytes "
                                         "(máximo %4)")
                              .arg(whatOf(kind), matricula, QString::number(bytes),
                                   QString::number(CacheService::maxEntryBytes)));
            return false;
        }
        Preferences::instance().setValue(key, text);
        Console::line(kind == Kind::Carnet
                          ? QStringLiteral("✅ Carnet guardado en caché para ") + matricula
                          : QStringLiteral("✅ Notas guardadas en caché para ") + matricula);
        try {
            CacheIndex& index = cacheIndex();
            if (!index.current())
                index.rebuild();
            index.noteStored(key, savedAt, text.size());
            trimCache(index, key);
        } catch (...) {
            // The entry is stored; only the older ones could not be dropped this time.
            Console::line(QStringLiteral("⚠️ Error limpiando el caché: ") +
                          errorText(std::current_exception()));
        }
        return true;
    } catch (...) {
        Console::line(QStringLiteral("⚠️ Error guardando caché de %1 para %2: %3")
                          .arg(whatOf(kind), matricula, errorText(std::current_exception())));
    }
    return false;
}

void writeEntry(Kind kind, const QString& matricula, OJson data) {
    if (kind == Kind::Notas)
        forgetNotasList(matricula);
    try {
        OJson entry = OJson::object();
        entry["data"] = std::move(data);
        entry["timestamp"] = Clock::instance().nowMs();
        const QByteArray text = Json::dumpBytes(entry);
        const qint64 savedAt = entry["timestamp"].get<qint64>();
        if (text.size() > CacheService::maxEntryBytes)
            storeEntry(kind, matricula, QString(), text.size(), savedAt);
        else
            storeEntry(kind, matricula, QString::fromUtf8(text), text.size(), savedAt);
    } catch (...) {
        Console::line(QStringLiteral("⚠️ Error guardando caché de %1 para %2: %3")
                          .arg(whatOf(kind), matricula, errorText(std::current_exception())));
    }
}

} // namespace

QCoro::Task<> CacheService::saveCarnet(QString matricula, CarnetData card) {
    writeEntry(Kind::Carnet, matricula, std::move(card));
    co_return;
}

QCoro::Task<std::optional<CarnetData>> CacheService::getCarnet(QString matricula) {
    co_await Preferences::instance().whenRead();
    co_return readEntry(Kind::Carnet, matricula);
}

QCoro::Task<> CacheService::saveNotas(QString matricula, QList<NoteData> notas) {
    try {
        OJson list = OJson::array();
        for (NoteData& nota : notas)
            list.push_back(std::move(nota));
        writeEntry(Kind::Notas, matricula, std::move(list));
    } catch (...) {
        Console::line(QStringLiteral("⚠️ Error guardando caché de notas para %1: %2")
                          .arg(matricula, errorText(std::current_exception())));
    }
    co_return;
}

QCoro::Task<std::optional<QList<NoteData>>> CacheService::getNotas(QString matricula) {
    co_await Preferences::instance().whenRead();
    std::optional<QList<NoteData>> result;
    try {
        const Stored stored = storedEntry(Kind::Notas, matricula);
        const CachedNotasList* known =
            stored.value ? notasListFor(matricula, *stored.value) : nullptr;
        if (!stored.failure.isEmpty()) {
            forgetNotasList(matricula);
            Decoded failed;
            failed.unreadable = stored.failure;
            finishRead(Kind::Notas, matricula, std::move(failed));
        } else if (known) {
            // The text was read whole when the list was made: only its age is left to check.
            Decoded decoded;
            decoded.savedAt = known->savedAt;
            QList<NoteData> notas = known->notas;
            if (finishRead(Kind::Notas, matricula, std::move(decoded)))
                result = std::move(notas);
            else
                forgetNotasList(matricula);
        } else if (stored.value) {
            // The list is made on the worker too; only its (shared) handle comes back.
            struct Parsed {
                Decoded decoded;
                QList<NoteData> notas;
            };
            auto parse = [value = *stored.value]() {
                auto parsed = std::make_shared<Parsed>();
                parsed->decoded = decodeEntry(Kind::Notas, value);
                OJson& list = parsed->decoded.data;
                if (parsed->decoded.unreadable.isEmpty() && parsed->decoded.badData.isEmpty() &&
                    list.is_array()) {
                    parsed->notas.reserve(qsizetype(list.size()));
                    for (OJson& item : list)
                        parsed->notas.append(std::move(item));
                    list = OJson::array();
                }
                return parsed;
            };
            std::shared_ptr<Parsed> parsed =
                co_await QtConcurrent::run(ParseThread::pool(), parse);
            const qint64 savedAt = parsed->decoded.savedAt;
            if (finishRead(Kind::Notas, matricula, std::move(parsed->decoded))) {
                result = std::move(parsed->notas);
                // Kept only while the store still holds the text that was parsed.
                const std::optional<QVariant> now = Preferences::instance().value(
                    CacheService::notasPrefix + matricula);
                if (now && now->typeId() == QMetaType::QString &&
                    stored.value->typeId() == QMetaType::QString &&
                    now->toString().constData() == stored.value->toString().constData())
                    keepNotasList(matricula, {stored.value->toString(), savedAt, *result});
                else
                    forgetNotasList(matricula);
            }
        } else {
            forgetNotasList(matricula);
        }
    } catch (...) {
        Console::line(QStringLiteral("⚠️ Error leyendo caché de notas para %1: %2")
                          .arg(matricula, errorText(std::current_exception())));
        result.reset();
    }
    co_return result;
}

CacheService::NotasEntry CacheService::notasEntry(const QByteArray& arrayJson,
                                                  qint64 savedAtMs) {
    // A byte-order mark is valid only at the very start of a text.
    QByteArrayView array(arrayJson);
    if (array.startsWith("\xEF\xBB\xBF"))
        array = array.sliced(3);
    static constexpr QByteArrayView head = "{\"data\":";
    const QByteArray tail = ",\"timestamp\":" + QByteArray::number(savedAtMs) + '}';
    NotasEntry entry;
    entry.savedAtMs = savedAtMs;
    entry.bytes = head.size() + array.size() + tail.size();
    if (entry.bytes > maxEntryBytes)
        return entry;
    QByteArray text;
    text.reserve(entry.bytes);
    text.append(head).append(array).append(tail);
    entry.text = QString::fromUtf8(text);
    return entry;
}

void CacheService::storeNotas(const QString& matricula, const NotasEntry& entry,
                              const QList<NoteData>& notas) {
    forgetNotasList(matricula);
    if (storeEntry(Kind::Notas, matricula, entry.text, entry.bytes, entry.savedAtMs))
        keepNotasList(matricula, {entry.text, entry.savedAtMs, notas});
}

QCoro::Task<> CacheService::invalidateNotas(QString matricula) {
    forgetNotasList(matricula);
    try {
        Preferences::instance().remove(notasPrefix + matricula);
        cacheEntryRemoved(notasPrefix + matricula);
        Console::line(QStringLiteral("🗑️ Caché de notas invalidado para ") + matricula);
    } catch (...) {
        Console::line(QStringLiteral("⚠️ Error invalidando caché de notas para %1: %2")
                          .arg(matricula, errorText(std::current_exception())));
    }
    co_return;
}

QCoro::Task<> CacheService::invalidateCarnet(QString matricula) {
    forgetNotasList(matricula);
    try {
        Preferences& prefs = Preferences::instance();
        for (const QString& prefix : {carnetPrefix, notasPrefix, citasPrefix}) {
            prefs.remove(prefix + matricula);
            cacheEntryRemoved(prefix + matricula);
        }
        Console::line(QStringLiteral("🗑️ Caché invalidado para ") + matricula);
    } catch (...) {
        Console::line(QStringLiteral("⚠️ Error invalidando caché para %1: %2")
                          .arg(matricula, errorText(std::current_exception())));
    }
    co_return;
}

CacheService::SweepOutcome CacheService::sweep() {
    try {
        CacheIndex& index = cacheIndex();
        index.rebuild();
        return trimCache(index, QString());
    } catch (...) {
        Console::line(QStringLiteral("⚠️ Error revisando el caché: ") +
                      errorText(std::current_exception()));
    }
    return {};
}
