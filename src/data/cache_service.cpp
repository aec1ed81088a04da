#include "data/cache_service.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/preferences.h"
#include "utils/error_text.h"

#include <exception>

namespace {

enum class Kind { Carnet, Notas };

// Returns the fresh "data" member of the entry, or none. An expired entry is removed; an
// entry that cannot be read is reported and left for the next save to replace.
std::optional<OJson> readEntry(Kind kind, const QString& matricula) {
    const bool carnet = kind == Kind::Carnet;
    const QString key =
        (carnet ? CacheService::carnetPrefix : CacheService::notasPrefix) + matricula;
    const QString what = carnet ? QStringLiteral("carnet") : QStringLiteral("notas");
    auto unreadable = [&](const QString& reason) {
        Console::line(QStringLiteral("⚠️ Error leyendo caché de %1 para %2: %3")
                          .arg(what, matricula, reason));
        return std::optional<OJson>{};
    };
    try {
        const std::optional<QVariant> stored = Preferences::instance().value(key);
        if (!stored)
            return std::nullopt;
        const int type = stored->typeId();
        if (type != QMetaType::QString && type != QMetaType::QByteArray)
            return unreadable(QStringLiteral("la entrada no es texto"));
        const std::optional<OJson> entry = Json::parse(stored->toString());
        if (!entry || !entry->is_object())
            return unreadable(QStringLiteral("la entrada no es un objeto JSON válido"));
        const auto stamp = entry->find("timestamp");
        if (stamp == entry->end() || !stamp->is_number_integer() ||
            (stamp->is_number_unsigned() && stamp->get<std::uint64_t>() > INT64_MAX))
            return unreadable(QStringLiteral("\"timestamp\" ausente o no entero"));
        const qint64 savedAt = stamp->get<qint64>();
        // Expired only when strictly older than the lifetime; a stamp in the future (the
        // clock was set back) gives a negative age and is served. Compared without
        // subtracting the stamp, which could overflow for an absurd stored value.
        if (savedAt < Clock::instance().nowMs() - CacheService::lifetimeMs) {
            const QString expired = carnet ? QStringLiteral("⏰ Caché expirado para ")
                                           : QStringLiteral("⏰ Caché de notas expirado para ");
            Console::line(expired + matricula);
            Preferences::instance().remove(key);
            return std::nullopt;
        }
        const auto data = entry->find("data");
        if (data == entry->end())
            return unreadable(QStringLiteral("falta \"data\""));
        if (carnet && !data->is_object())
            return unreadable(QStringLiteral("\"data\" no es un objeto"));
        if (!carnet) {
            if (!data->is_array())
                return unreadable(QStringLiteral("\"data\" no es una lista"));
            for (const OJson& item : *data) {
                if (!item.is_object())
                    return unreadable(QStringLiteral("una nota no es un objeto"));
            }
        }
        Console::line(carnet ? QStringLiteral("⚡ Carnet obtenido de caché para ") + matricula
                             : QStringLiteral("⚡ Notas obtenidas de caché para ") + matricula);
        return *data;
    } catch (...) {
        return unreadable(errorText(std::current_exception()));
    }
}

void writeEntry(Kind kind, const QString& matricula, OJson data) {
    const bool carnet = kind == Kind::Carnet;
    try {
        OJson entry = OJson::object();
        entry["data"] = std::move(data);
        entry["timestamp"] = Clock::instance().nowMs();
        const QString key =
            (carnet ? CacheService::carnetPrefix : CacheService::notasPrefix) + matricula;
        const QByteArray text = Json::dumpBytes(entry);
        if (text.size() > CacheService::maxEntryBytes) {
            Preferences::instance().remove(key);
            Console::line(QStringLiteral("⚠️ Caché de %1 para %2 no guardado: ocupa %3 bytes "
                                         "(máximo %4)")
                              .arg(carnet ? QStringLiteral("carnet") : QStringLiteral("notas"),
                                   matricula, QString::number(text.size()),
                                   QString::number(CacheService::maxEntryBytes)));
            return;
        }
        Preferences::instance().setValue(key, QString::fromUtf8(text));
        Console::line(carnet ? QStringLiteral("✅ Carnet guardado en caché para ") + matricula
                             : QStringLiteral("✅ Notas guardadas en caché para ") + matricula);
    } catch (...) {
        Console::line(QStringLiteral("⚠️ Error guardando caché de %1 para %2: %3")
                          .arg(carnet ? QStringLiteral("carnet") : QStringLiteral("notas"),
                               matricula, errorText(std::current_exception())));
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
        std::optional<OJson> data = readEntry(Kind::Notas, matricula);
        if (data) {
            QList<NoteData> notas;
            notas.reserve(qsizetype(data->size()));
            for (OJson& item : *data)
                notas.append(std::move(item));
            result = std::move(notas);
        }
    } catch (...) {
        Console::line(QStringLiteral("⚠️ Error leyendo caché de notas para %1: %2")
                          .arg(matricula, errorText(std::current_exception())));
        result.reset();
    }
    co_return result;
}

QCoro::Task<> CacheService::invalidateNotas(QString matricula) {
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
