#pragma once

#include <QObject>
#include <QStringList>
#include <qcoro/qcorotask.h>

// Starts a forced synchronisation when the network comes back after the machine was offline
// (at start-up, no connection or offline mode still on counts as offline). Follows
// connectivity events only; there is no periodic timer. Lives for the whole run, on the UI
// thread.
class AutoSyncService : public QObject {
    Q_OBJECT
public:
    static AutoSyncService& instance();

    // Starts the initial-state check, then the subscription to the connectivity stream;
    // returns at once. Call once.
    void initialize();

private:
    friend class TestAutoSyncService;
    AutoSyncService();

    static QCoro::Task<> start(AutoSyncService* self);
    void checkInitialState(bool hasConnection, bool isOfflineMode);
    void onConnectivity(const QStringList& kinds);
    static QCoro::Task<> triggerSync(AutoSyncService* self);

    bool m_wasOffline = false;
    bool m_isSyncing = false;
};
