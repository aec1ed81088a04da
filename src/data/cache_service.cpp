#include "data/cache_service.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/preferences.h"
#include "utils/error_text.h"

#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>
#include <qcoro/qcorofuture.h>

namespace {

enum class Kind { Carnet, Notas };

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

// Stores an entry's text, or, when it is too long (`text` null), drops the older entry it
// would have replaced. True when the store holds `text` now.
bool storeEntry(Kind kind, const QString& matricula, const QString& text, qint64 bytes) {
    try {
        const QString key = keyFor(kind, matricula);
        if (text.isNull()) {
            Preferences::instance().remove(key);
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
        return true;
    } catch (...) {
        Console::line(QStringLiteral("⚠️ Error guardando caché de %1 para %2: %3")
                          .arg(whatOf(kind), matricula, errorText(std::current_exception())));
    }
    return false;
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

void writeEntry(Kind kind, const QString& matricula, OJson data) {
    if (kind == Kind::Notas)
        forgetNotasList(matricula);
    try {
        OJson entry = OJson::object();
        entry["data"] = std::move(data);
        entry["timestamp"] = Clock::instance().nowMs();
        const QByteArray text = Json::dumpBytes(entry);
        if (text.size() > CacheService::maxEntryBytes)
            storeEntry(kind, matricula, QString(), text.size());
        else
            storeEntry(kind, matricula, QString::fromUtf8(text), text.size());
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
            std::shared_ptr<Parsed> parsed = co_await QtConcurrent::run(parse);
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
    if (storeEntry(Kind::Notas, matricula, entry.text, entry.bytes))
        keepNotasList(matricula, {entry.text, entry.savedAtMs, notas});
}

QCoro::Task<> CacheService::invalidateNotas(QString matricula) {
    forgetNotasList(matricula);
    try {
        Preferences::instance().remove(notasPrefix + matricula);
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
        prefs.remove(carnetPrefix + matricula);
        prefs.remove(notasPrefix + matricula);
        prefs.remove(citasPrefix + matricula);
        Console::line(QStringLiteral("🗑️ Caché invalidado para ") + matricula);
    } catch (...) {
        Console::line(QStringLiteral("⚠️ Error invalidando caché para %1: %2")
                          .arg(matricula, errorText(std::current_exception())));
    }
    co_return;
}
