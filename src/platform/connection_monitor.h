#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

// The network connection monitor: the current connection kinds ("wifi", "ethernet",
// "mobile", "vpn", "bluetooth", "other", or "none") and a stream of changes that never
// repeats an unchanged list. Online means a kind other than "none"; an empty list is offline.
// No reachability probe is made.
class ConnectionMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QCoro::Task<QStringList> checkConnectivity() = 0;

    // Subscribes `receiver` for as long as it lives: `onChange` first receives the current
    // list (posted, not called synchronously), then every changed list.
    QMetaObject::Connection subscribe(QObject* receiver,
                                      std::function<void(const QStringList&)> onChange);

    static bool isOnline(const QStringList& kinds);

    static ConnectionMonitor& instance();
    // Not owned. nullptr restores the system monitor.
    static void setInstance(ConnectionMonitor* monitor);

signals:
    // Emitted only when the list differs from the last one delivered.
    void connectivityChanged(const QStringList& kinds);

protected:
    // Implementations call this with every list they observe; repeats are dropped.
    void publish(const QStringList& kinds);
    QStringList m_last;
    bool m_hasLast = false;
};

// Polls QNetworkInterface (up, running, not loopback) and maps interface types to kinds.
class SystemConnectionMonitor final : public ConnectionMonitor {
    Q_OBJECT
public:
    explicit SystemConnectionMonitor(QObject* parent = nullptr);
    QCoro::Task<QStringList> checkConnectivity() override;
    static QStringList currentKinds();
};

// Test double: the test sets the list.
class FakeConnectionMonitor final : public ConnectionMonitor {
    Q_OBJECT
public:
    explicit FakeConnectionMonitor(QStringList kinds = {QStringLiteral("wifi")},
                                   QObject* parent = nullptr);
    QCoro::Task<QStringList> checkConnectivity() override;
    void setKinds(const QStringList& kinds); // publishes (dropped when unchanged)
    QStringList kinds() const { return m_kinds; }

private:
    QStringList m_kinds;
};
