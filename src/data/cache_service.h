#pragma once

#include "data/api_payloads.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// Keeps the backend's health card and notes list of one student for 15 minutes in the
// preferences store, so that opening the same student again soon needs no network; the cache
// as a whole is bounded (sweep()). Every call goes to the store; beside it the notes lists of the last few entries stored or read
// are kept parsed, and a read that finds one of those very texts in the store gives its list
// without parsing it again. No operation ever throws; a store failure is one "⚠️" console
// line and reads as a miss.
//
// Entry: key prefix + matrícula exactly as given (no trimming, no case folding), value the
// JSON text {"data": ..., "timestamp": <ms since the epoch>}.
class CacheService {
public:
    static QCoro::Task<> saveCarnet(QString matricula, CarnetData card);
    // The cached card, or none (no entry, expired - the entry is then removed -, or unreadable).
    static QCoro::Task<std::optional<CarnetData>> getCarnet(QString matricula);

    static QCoro::Task<> saveNotas(QString matricula, QList<NoteData> notas);
    // The cached list (an empty list is a hit), or none under the rules of getCarnet. The
    // entry is parsed on a worker thread: a student with thousands of notes would otherwise
    // hold the window for tens of milliseconds.
    static QCoro::Task<std::optional<QList<NoteData>>> getNotas(QString matricula);

    // A notes entry made from the list's JSON text as received, so that a large list is
    // neither serialised again nor copied: `arrayJson` must be UTF-8 text already parsed as
    // a JSON array of objects. When the entry would be longer than maxEntryBytes it is not
    // built (`text` stays null) and `bytes` tells its length. Touches no shared state: made
    // on the worker thread that parsed the list.
    struct NotasEntry {
        QString text;
        qint64 bytes = 0;
        qint64 savedAtMs = 0;
    };
    static NotasEntry notasEntry(const QByteArray& arrayJson, qint64 savedAtMs);
    // Stores what notasEntry made of `notas` (or, for one too long, drops the older entry
    // it would have replaced), with the same console lines as saveNotas. UI thread.
    static void storeNotas(const QString& matricula, const NotasEntry& entry,
                           const QList<NoteData>& notas);

    // Removes every expired entry of every student, then, while the cache holds more than
    // maxEntries entries or maxTotalLength characters, the oldest ones (an entry without a
    // readable stamp first). Run once the first page has painted; every write trims the same
    // way (its own entry kept), so the preferences file, read whole at start-up and rewritten
    // whole at every change, stays small however many students were ever looked up.
    struct SweepOutcome {
        int expired = 0;
        int overBounds = 0;
    };
    static SweepOutcome sweep();

    static QCoro::Task<> invalidateNotas(QString matricula);
    // Drops the card, notes and appointments entries of the matrícula.
    static QCoro::Task<> invalidateCarnet(QString matricula);

    static inline const QString carnetPrefix = QStringLiteral("cache_carnet_");
    static inline const QString notasPrefix = QStringLiteral("cache_notas_");
    static inline const QString citasPrefix = QStringLiteral("cache_citas_");
    // An entry older than this (strictly) has expired.
    static constexpr qint64 lifetimeMs = 15 * 60 * 1000;
    // An entry whose text is longer (UTF-8 bytes) is not stored, and the older entry it would
    // have replaced is dropped: the preferences file is rewritten whole on every change (on a
    // thread of its own) and read whole at start-up, so an unbounded entry would slow both.
    // Sized for a student with 10,000 notes of about 600 bytes each.
    static constexpr qint64 maxEntryBytes = 8 * 1024 * 1024;
    // The whole cache: entries (a card and a notes list per student), and characters of their
    // texts (two of the largest entries).
    static constexpr int maxEntries = 60;
    static constexpr qint64 maxTotalLength = 2 * maxEntryBytes;
};
