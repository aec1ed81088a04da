#include "data/sync_service.h"

#include "data/db.h"

SyncService::SyncService(AppDatabase* db) : m_db(db) {}

QCoro::Task<SyncResult> SyncService::syncAll() {
    co_return SyncResult{};
}

QCoro::Task<std::optional<SyncResult>> SyncService::syncAllIfIdle() {
    co_return std::nullopt;
}

bool SyncService::isSyncing() {
    return false;
}
