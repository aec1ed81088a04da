#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>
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

    // The current list of kinds (also published to the stream). May throw.
    virtual QCoro::Task<QStringList> checkConnectivity() = 0;

    // The last list observed (what a new subscriber receives first).
    QStringList lastKinds() const { return m_last; }

    // Subscribes `receiver` for as long as it lives: `onChange` first receives the current
    // list (posted, not called synchronously), then every changed list; a subscriber never
    // receives the same list twice in a row. Disconnecting the returned connection ends the
    // subscription (a first delivery still pending is dropped too).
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

// Polls QNetworkInterface (up, running, not loopback) every 2 seconds, off the main thread,
// and maps interface types to kinds: ethernet (and FDDI), wifi, mobile (WiMAX, Phonet),
// vpn (PPP and virtual tunnels), bluetooth (802.15.4 / 6LoWPAN radios), other; "none" when no
// interface qualifies. The list is sorted in that order without repeats, so the same set of
// connections always gives the same list. The real time is meant: the poll runs on a QTimer,
// not on the clock seam.
class SystemConnectionMonitor final : public ConnectionMonitor {
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 2000;

    explicit SystemConnectionMonitor(QObject* parent = nullptr);
    QCoro::Task<QStringList> checkConnectivity() override;
    static QStringList currentKinds();

private:
    QCoro::Task<> poll();
    QTimer m_timer;
    bool m_polling = false;
};

// Test double: the test sets the list. setFailing(true) makes checkConnectivity() throw.
class FakeConnectionMonitor final : public ConnectionMonitor {
    Q_OBJECT
public:
    explicit FakeConnectionMonitor(QStringList kinds = {QStringLiteral("wifi")},
                                   QObject* parent = nullptr);
    QCoro::Task<QStringList> checkConnectivity() override;
    void setKinds(const QStringList& kinds); // publishes (dropped when unchanged)
    QStringList kinds() const { return m_kinds; }
    void setFailing(bool failing) { m_failing = failing; }

private:
    QStringList m_kinds;
    bool m_failing = false;
};
