#pragma once

#include <QObject>

// Starts a forced synchronisation when the network comes back after the machine was offline.
// Follows connectivity events only; there is no periodic timer. Lives for the whole run.
class AutoSyncService : public QObject {
    Q_OBJECT
public:
    static AutoSyncService& instance();

    // Starts the initial-state check and the subscription; returns at once.
    void initialize();

private:
    AutoSyncService();
    void onConnectivity(const QStringList& kinds);

    bool m_wasOffline = false;
    bool m_isSyncing = false;
};
