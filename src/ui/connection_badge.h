#pragma once

#include <QMetaObject>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;

// The offline badge of the dashboard's app bar: the orange chip "OFFLINE" while the stored
// offline-mode flag is on, nothing (no space) otherwise. It reads the flag once its page has
// first painted (so that page never waits for the preferences file) and again at every
// network change, and follows the offline-mode stream.
class ConnectionBadge : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionBadge(QWidget* parent = nullptr);
    ~ConnectionBadge() override;

    bool isOfflineMode() const { return m_isOfflineMode; }
    // Compact (a narrow window): the chip shows its icon only, "OFFLINE" staying its tooltip
    // and accessible name, so the app bar's actions keep their room.
    void setCompact(bool compact);
    // The compact size: the window must be able to get narrow before the bar packs tight.
    QSize minimumSizeHint() const override;

private:
    QCoro::Task<> _checkOfflineMode();
    void _listenToConnectivity();
    void _listenToOfflineMode();
    QCoro::Task<> onNetworkChange(QStringList kinds);
    void setOfflineMode(bool offline);
    void rebuild();
    void dispose();

    bool m_isOfflineMode = false;
    QMetaObject::Connection m_connectivitySub;
    QMetaObject::Connection m_offlineSub;
    QWidget* m_chip;
    QLabel* m_text;
};
