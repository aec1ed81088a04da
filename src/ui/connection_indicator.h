#pragma once

#include "ui/connection_badge.h"

#include <QMetaObject>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QFrame;
class QLabel;
class QToolButton;
class Spinner;

// The connection banner, the first item of the dashboard's body. It tells about the network,
// offline mode and the stored synchronisation queue, and it is a synchronisation trigger: by
// its button "Sincronizar ahora" and by itself when the network comes back while offline mode
// is on. It starts no run while any synchronisation run is under way (the shared guard).
//
// Shown states, from its three status fields:
//   connected, not offline, nothing pending -> hidden (no space);
//   offline mode on                         -> orange "Modo Sin Conexión";
//   offline mode off otherwise              -> blue "Datos Pendientes";
// the sync button (or the spinner while its own run lasts) only when connected and the count
// is above 0. The status is first read once its page has painted (so that page never waits
// for the preferences file); until then the banner is hidden.
class ConnectionIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionIndicator(QWidget* parent = nullptr);
    ~ConnectionIndicator() override;

    bool hasInternet() const { return m_hasInternet; }
    bool isOfflineMode() const { return m_isOfflineMode; }
    int pendingSync() const { return m_pendingSync; }
    bool isSyncing() const { return m_isSyncing; }

private:
    // Re-reads the status; false when it could not be read (nothing changes then).
    QCoro::Task<bool> _checkConnection();
    void _listenToConnectivity();
    void _listenToOfflineMode();
    QCoro::Task<> _syncNow();
    QCoro::Task<> onNetworkChange(QStringList kinds);
    QCoro::Task<> onOfflineModeChange(bool offline);
    QCoro::Task<> startCheck();
    // Not destroyed, and its page (if any) still on the navigator.
    bool stillShown() const;
    void rebuild();
    void dispose();

    bool m_hasInternet = true;
    bool m_isOfflineMode = false;
    int m_pendingSync = 0;
    bool m_isSyncing = false;
    QMetaObject::Connection m_connectivitySub;
    QMetaObject::Connection m_offlineSub;

    QFrame* m_box;
    QLabel* m_icon;
    QLabel* m_heading;
    QLabel* m_line;
    QToolButton* m_syncButton;
    Spinner* m_spinner;
};
