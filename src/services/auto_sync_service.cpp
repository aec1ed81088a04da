/*
 * Starts a synchronization by itself when the connection returns after an offline spell.
 * initialize launches start, which reads the initial state, records it and only then subscribes to
 * connectivity changes. Each delivery is compared with m_wasOffline, and a change from offline to
 * online runs triggerSync, whose outcome goes to the console only.
 */
#include "services/auto_sync_service.h"

#include "data/auth_service.h"
#include "data/offline_manager.h"
#include "data/sync_service.h"
#include "platform/connection_monitor.h"
#include "platform/console.h"
#include "utils/error_text.h"

AutoSyncService& AutoSyncService::instance() {
    // Never destroyed: its subscription lasts as long as the application.
    static AutoSyncService* service = new AutoSyncService();
    return *service;
}

AutoSyncService::AutoSyncService() = default;

void AutoSyncService::initialize() {
    Console::line(
        QStringLiteral("[AUTO_SYNC] 🚀 Inicializando servicio de sincronización automática"));
    // The task is not awaited: a QCoro coroutine starts at once and keeps running after its
    // returned handle is dropped.
    start(this);
}

// The subscription starts once the initial state is known, so its first delivery (the
// current list) is judged against that state and not against the initial false.
QCoro::Task<> AutoSyncService::start(AutoSyncService* self) {
    // If the first read throws, hasConnection stays false and the service counts as offline, so a
    // connected first delivery starts a sync. If only the second throws, the connection already
    // read is kept.
    bool hasConnection = false;
    bool isOfflineMode = false;
    try {
        hasConnection = co_await OfflineManager::hasInternetConnection();
        isOfflineMode = co_await OfflineManager::isOfflineModeEnabled();
    } catch (...) {
        Console::line(QStringLiteral("[AUTO_SYNC] ❌ Error leyendo estado inicial: ") +
                      errorText(std::current_exception()));
    }
    self->checkInitialState(hasConnection, isOfflineMode);
    OfflineManager::connectivityStream().subscribe(
        self, [self](const QStringList& kinds) { self->onConnectivity(kinds); });
}

void AutoSyncService::checkInitialState(bool hasConnection, bool isOfflineMode) {
    // Offline mode counts as offline even with a network, so the first connected delivery then
    // starts a sync. Later deliveries overwrite the flag from the connection alone.
    m_wasOffline = !hasConnection || isOfflineMode;
    Console::line(QStringLiteral("[AUTO_SYNC] 📊 Estado inicial: hasConnection=") +
                  (hasConnection ? QStringLiteral("true") : QStringLiteral("false")) +
                  QStringLiteral(", isOfflineMode=") +
                  (isOfflineMode ? QStringLiteral("true") : QStringLiteral("false")));
}

// Reacts to the change, not the state: for offline, online, online, only the first online delivery
// triggers a sync, as it clears m_wasOffline.
void AutoSyncService::onConnectivity(const QStringList& kinds) {
    const bool connected = ConnectionMonitor::isOnline(kinds);
    const bool returned = connected && m_wasOffline;
    // Recorded on arrival, before any run it starts: a disconnect reported during that run
    // must still count when the network comes back.
    m_wasOffline = !connected;
    if (!returned)
        return;
    Console::line(
        QStringLiteral("[AUTO_SYNC] 🌐 Conexión recuperada - disparando sincronización automática"));
    triggerSync(this);
}

QCoro::Task<> AutoSyncService::triggerSync(AutoSyncService* self) {
    // A skipped trigger is not queued; the next one needs another disconnect and return.
    if (self->m_isSyncing || SyncService::isSyncing()) {
        Console::line(
            QStringLiteral("[AUTO_SYNC] ⏭️ Sincronización ya en proceso, omitiendo..."));
        co_return;
    }
    // Set before the first co_await, so a trigger arriving while this run is suspended sees it.
    self->m_isSyncing = true;
    try {
        Console::line(QStringLiteral("[AUTO_SYNC] 🔄 Iniciando sincronización automática..."));
        const ForceSyncOutcome outcome = co_await AuthService::forceSyncNow();
        // Success only for a run that sent everything it found.
        const std::optional<SyncResult>& result = outcome.result;
        // The order decides the message: a run with both waiting items and errors is logged as
        // incomplete.
        if (!outcome.ran || (result && result->failed()))
            Console::line(
                QStringLiteral("[AUTO_SYNC] ⚠️ Sincronización automática falló (sin "
                               "conexión o error)"));
        else if (result && result->waitsForSignIn())
            Console::line(
                QStringLiteral("[AUTO_SYNC] ⚠️ Sincronización automática incompleta: ") +
                result->waitingText());
        else if (result && result->hasErrors())
            Console::line(
                QStringLiteral("[AUTO_SYNC] ⚠️ Sincronización automática con errores: "
                               "%1 items fallaron")
                    .arg(result->totalFailed()));
        else
            Console::line(
                QStringLiteral("[AUTO_SYNC] ✅ Sincronización automática completada exitosamente"));
    } catch (...) {
        Console::line(QStringLiteral("[AUTO_SYNC] ❌ Error en sincronización automática: ") +
                      errorText(std::current_exception()));
    }
    // Reached after success and after a caught exception alike; leaving the flag set would make
    // every later trigger skip.
    self->m_isSyncing = false;
}
