#pragma once

#include <QNetworkInformation>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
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

    // The system monitor is made at the first call (see createSystemMonitor).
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

// What the operating system says of the network: whether it is reachable and over what medium.
class ReachabilitySource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QNetworkInformation::Reachability reachability() const = 0;
    virtual QNetworkInformation::TransportMedium transportMedium() const = 0;
    // For the console line: which service answers ("networkmanager", "glib", ...).
    virtual QString name() const = 0;

signals:
    void changed();
};

// Qt's QNetworkInformation (NetworkManager or GLib on Linux, the Network List Manager on
// Windows). load() prefers a backend that also knows the transport medium; it gives null when
// no backend loads (no such service on the machine).
class QtReachabilitySource final : public ReachabilitySource {
    Q_OBJECT
public:
    static std::unique_ptr<ReachabilitySource> load();

    QNetworkInformation::Reachability reachability() const override;
    QNetworkInformation::TransportMedium transportMedium() const override;
    QString name() const override;

private:
    explicit QtReachabilitySource(QNetworkInformation* info);
    QNetworkInformation* m_info;
};

// Connection kinds from a reachability source: "none" when it says the network is
// disconnected, otherwise one kind from the transport medium (ethernet, wifi, mobile,
// bluetooth; "other" when the medium is unknown or the backend does not tell). Bridges and
// virtual adapters count for nothing here: only what the system's network service reports.
// An unknown reachability is not taken for a lost network.
class ReachabilityConnectionMonitor final : public ConnectionMonitor {
    Q_OBJECT
public:
    explicit ReachabilityConnectionMonitor(std::unique_ptr<ReachabilitySource> source,
                                           QObject* parent = nullptr);
    ~ReachabilityConnectionMonitor() override;
    QCoro::Task<QStringList> checkConnectivity() override;

    QStringList currentKinds() const;
    static QStringList kindsFor(QNetworkInformation::Reachability reachability,
                                QNetworkInformation::TransportMedium medium);
    const ReachabilitySource& source() const { return *m_source; }

private:
    std::unique_ptr<ReachabilitySource> m_source;
};

// The monitor the application uses: the reachability one over `load()` when a source loads,
// otherwise the interface poll. One console line says which.
std::unique_ptr<ConnectionMonitor> createSystemMonitor(
    const std::function<std::unique_ptr<ReachabilitySource>()>& load = QtReachabilitySource::load,
    QObject* parent = nullptr);

// The fallback where no network service answers: polls QNetworkInterface (up, running, not loopback) every 2 seconds, off the main thread,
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

// Test double of a reachability source: the test sets both values; every set emits changed().
class FakeReachabilitySource final : public ReachabilitySource {
    Q_OBJECT
public:
    explicit FakeReachabilitySource(
        QNetworkInformation::Reachability reachability = QNetworkInformation::Reachability::Online,
        QNetworkInformation::TransportMedium medium = QNetworkInformation::TransportMedium::WiFi,
        QObject* parent = nullptr);
    QNetworkInformation::Reachability reachability() const override { return m_reachability; }
    QNetworkInformation::TransportMedium transportMedium() const override { return m_medium; }
    QString name() const override { return QStringLiteral("prueba"); }
    void set(QNetworkInformation::Reachability reachability,
             QNetworkInformation::TransportMedium medium);

private:
    QNetworkInformation::Reachability m_reachability;
    QNetworkInformation::TransportMedium m_medium;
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
