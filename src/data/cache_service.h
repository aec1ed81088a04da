#pragma once

#include "data/api_payloads.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// Keeps the backend's health card and notes list of one student for 15 minutes in the
// preferences store, so that opening the same student again soon needs no network. Nothing
// is held in memory: every call goes to the store. No operation ever throws; a store failure
// is one "⚠️" console line and reads as a miss.
//
// Entry: key prefix + matrícula exactly as given (no trimming, no case folding), value the
// JSON text {"data": ..., "timestamp": <ms since the epoch>}.
class CacheService {
public:
    static QCoro::Task<> saveCarnet(QString matricula, CarnetData card);
    // The cached card, or none (no entry, expired - the entry is then removed -, or unreadable).
    static QCoro::Task<std::optional<CarnetData>> getCarnet(QString matricula);

    static QCoro::Task<> saveNotas(QString matricula, QList<NoteData> notas);
    // The cached list (an empty list is a hit), or none under the rules of getCarnet.
    static QCoro::Task<std::optional<QList<NoteData>>> getNotas(QString matricula);

    static QCoro::Task<> invalidateNotas(QString matricula);
    // Drops the card, notes and appointments entries of the matrícula.
    static QCoro::Task<> invalidateCarnet(QString matricula);

    static inline const QString carnetPrefix = QStringLiteral("cache_carnet_");
    static inline const QString notasPrefix = QStringLiteral("cache_notas_");
    static inline const QString citasPrefix = QStringLiteral("cache_citas_");
    // An entry older than this (strictly) has expired.
    static constexpr qint64 lifetimeMs = 15 * 60 * 1000;
    // An entry whose text is longer (UTF-8 bytes) is not stored, and the older entry it would
    // have replaced is dropped: every preference write rewrites the whole file, so one huge
    // entry slows down every later write.
    static constexpr qint64 maxEntryBytes = 1024 * 1024;
};
