#include "services/auto_sync_service.h"

AutoSyncService& AutoSyncService::instance() {
    static AutoSyncService service;
    return service;
}

AutoSyncService::AutoSyncService() = default;

void AutoSyncService::initialize() {}

void AutoSyncService::onConnectivity(const QStringList&) {}
