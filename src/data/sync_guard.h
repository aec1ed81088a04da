#pragma once

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <optional>

// The one application-wide mark that a synchronisation run is under way, whatever service or
// database instance runs it. A run takes it with tryAcquire(), which checks and sets in one
// step (no suspension can fall in between), and holds the returned object for its whole
// length; the mark is cleared when that object goes, on every path out of the run (return,
// error, or the coroutine frame being destroyed).
class SyncGuard {
public:
    // None when another run holds the mark.
    static std::optional<SyncGuard> tryAcquire();
    static bool isHeld();

    SyncGuard(SyncGuard&& other) noexcept;
    SyncGuard& operator=(SyncGuard&&) = delete;
    SyncGuard(const SyncGuard&) = delete;
    SyncGuard& operator=(const SyncGuard&) = delete;
    ~SyncGuard();

private:
    SyncGuard() = default;
    bool m_owner = true;

    static std::atomic<bool> s_held;
};

// The mark that one local row is being uploaded right now, so two paths never send it at the
// same time: the note composer uploads a note as soon as it is stored, while a synchronisation
// run (which holds SyncGuard) may have read that note among the pending ones. Whoever claims
// the row first sends it; the other leaves it alone, and a row still pending afterwards goes
// with the next run. Claims are per table and row id and end when the returned object goes.
class UploadClaim {
public:
    // The tables whose rows are claimed.
    static inline const QString kCarnets = QStringLiteral("health_records");
    static inline const QString kNotas = QStringLiteral("notes");
    static inline const QString kVacunaciones = QStringLiteral("vacunaciones_pendientes");

    // None when someone else is uploading that row now.
    static std::optional<UploadClaim> tryClaim(const QString& table, qint64 id);

    UploadClaim(UploadClaim&& other) noexcept;
    UploadClaim& operator=(UploadClaim&&) = delete;
    UploadClaim(const UploadClaim&) = delete;
    UploadClaim& operator=(const UploadClaim&) = delete;
    ~UploadClaim();

private:
    UploadClaim(QString table, qint64 id) : m_table(std::move(table)), m_id(id) {}
    QString m_table;
    qint64 m_id = 0;
    bool m_owner = true;
};
