#include "data/auth_service.h"

#include "data/db.h"

QCoro::Task<LoginResult> AuthService::login(QString, QString, QString) {
    co_return LoginResult{};
}

QCoro::Task<ForceSyncOutcome> AuthService::forceSyncNow() {
    co_return ForceSyncOutcome{};
}

QCoro::Task<LoginResult> AuthService::tryOfflineLogin(QString, QString, QString) {
    co_return LoginResult{};
}

QCoro::Task<std::optional<SyncResult>> AuthService::syncPendingData() {
    co_return std::nullopt;
}

QCoro::Task<> AuthService::runBackgroundUpload() {
    co_return;
}

std::unique_ptr<AppDatabase> AuthService::getDatabase() {
    return nullptr;
}
