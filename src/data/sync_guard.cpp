/*
 * Backs both marks with static storage, one atomic flag for the run and one mutex-guarded set of
 * (table, id) pairs for the rows, and ties each mark to the lifetime of a move-only object.
 */
#include "data/sync_guard.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <utility>

std::atomic<bool> SyncGuard::s_held{false};

std::optional<SyncGuard> SyncGuard::tryAcquire() {
    // exchange() returns the earlier value, so a losing caller only writes true over true.
    if (s_held.exchange(true))
        return std::nullopt;
    return SyncGuard();
}

bool SyncGuard::isHeld() {
    return s_held.load();
}

SyncGuard::SyncGuard(SyncGuard&& other) noexcept : m_owner(other.m_owner) {
    // Returning the guard inside an optional moves it; the emptied temporary's destructor would
    // otherwise clear the mark at once.
    other.m_owner = false;
}

SyncGuard::~SyncGuard() {
    if (m_owner)
        s_held.store(false);
}

namespace {
// Runs may use databases opened on other threads' behalf, so the set is locked.
QMutex& claimsLock() {
    static QMutex lock;
    return lock;
}
QSet<std::pair<QString, qint64>>& claims() {
    static QSet<std::pair<QString, qint64>> set;
    return set;
}
} // namespace

std::optional<UploadClaim> UploadClaim::tryClaim(const QString& table, qint64 id) {
    QMutexLocker locker(&claimsLock());
    auto& set = claims();
    const std::pair<QString, qint64> key{table, id};
    if (set.contains(key))
        return std::nullopt;
    set.insert(key);
    return UploadClaim(table, id);
}

UploadClaim::UploadClaim(UploadClaim&& other) noexcept
    : m_table(std::move(other.m_table)), m_id(other.m_id), m_owner(other.m_owner) {
    other.m_owner = false;
}

UploadClaim::~UploadClaim() {
    if (!m_owner)
        return;
    QMutexLocker locker(&claimsLock());
    claims().remove({m_table, m_id});
}
