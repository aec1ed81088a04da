#include "data/sync_guard.h"

std::atomic<bool> SyncGuard::s_held{false};

std::optional<SyncGuard> SyncGuard::tryAcquire() {
    if (s_held.exchange(true))
        return std::nullopt;
    return SyncGuard();
}

bool SyncGuard::isHeld() {
    return s_held.load();
}

SyncGuard::SyncGuard(SyncGuard&& other) noexcept : m_owner(other.m_owner) {
    other.m_owner = false;
}

SyncGuard::~SyncGuard() {
    if (m_owner)
        s_held.store(false);
}
