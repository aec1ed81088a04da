/*
 * Turns what the system or a test says about the network into a list of kinds and passes changes
 * on to subscribers. Each monitor hands its lists to publish(), which remembers the last one and
 * emits only differences; subscribe() adds a first delivery of that remembered list. instance()
 * returns the monitor set by hand or else builds the system one, preferring the reachability
 * service over interface polling. Waiting coroutines guard against the monitor being destroyed
 * meanwhile.
 */
#include "platform/connection_monitor.h"

#include "platform/console.h"

#include <QCoreApplication>
#include <QNetworkInterface>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <qcoro/qcorofuture.h>
#include <stdexcept>

namespace {

// Not owned: whoever sets it must reset it before destroying the monitor.
ConnectionMonitor* g_monitor = nullptr;

// The order kinds are listed in.
const QStringList& kindOrder() {
    static const QStringList order = {QStringLiteral("ethernet"),  QStringLiteral("wifi"),
                                      QStringLiteral("mobile"),    QStringLiteral("vpn"),
                                      QStringLiteral("bluetooth"), QStringLiteral("other")};
    return order;
}

QString kindOf(QNetworkInterface::InterfaceType type) {
    switch (type) {
    case QNetworkInterface::Ethernet:
    case QNetworkInterface::Fddi:
        return QStringLiteral("ethernet");
    case QNetworkInterface::Wifi:
        return QStringLiteral("wifi");
    case QNetworkInterface::Ieee80216:
    case QNetworkInterface::Phonet:
        return QStringLiteral("mobile");
    case QNetworkInterface::Ppp:
    case QNetworkInterface::Virtual:
        return QStringLiteral("vpn");
    case QNetworkInterface::Ieee802154:
    case QNetworkInterface::SixLoWPAN:
        return QStringLiteral("bluetooth");
    default:
        return QStringLiteral("other");
    }
}

} // namespace

// ---- ConnectionMonitor ----

bool ConnectionMonitor::isOnline(const QStringList& kinds) {
    // One kind other than "none" is enough: {"none"} and an empty list give false, {"vpn"} gives
    // true.
    for (const QString& kind : kinds)
        if (kind != QLatin1String("none"))
            return true;
    return false;
}

void ConnectionMonitor::publish(const QStringList& kinds) {
    // The flag tells "nothing observed yet" from an observed empty list, so a first list is
    // emitted even if it is empty.
    if (m_hasLast && kinds == m_last)
        return;
    // Stored before the signal, so a slot that calls lastKinds() sees the new list and a nested
    // publish() compares against it.
    m_last = kinds;
    m_hasLast = true;
    emit connectivityChanged(kinds);
}

QMetaObject::Connection
ConnectionMonitor::subscribe(QObject* receiver, std::function<void(const QStringList&)> onChange) {
    // Shared by the signal connection and the posted first delivery, so that each knows what the
    // other has already handed over.
    struct Delivery {
        bool delivered = false;
        QStringList last;
        std::function<void(const QStringList&)> onChange;
    };
    auto delivery = std::make_shared<Delivery>();
    delivery->onChange = std::move(onChange);
    auto deliver = [delivery](const QStringList& kinds) {
        // Filters per subscriber, on top of publish(): this one may have joined late, so its last
        // list can differ from the monitor's.
        if (delivery->delivered && delivery->last == kinds)
            return;
        delivery->delivered = true;
        delivery->last = kinds;
        delivery->onChange(kinds);
    };
    // Without a receiver the subscription lives as long as the monitor.
    QObject* context = receiver ? receiver : this;
    const QMetaObject::Connection connection =
        connect(this, &ConnectionMonitor::connectivityChanged, context, deliver);
    // The first delivery reads the list when it runs, not now: a change published in between
    // has already been delivered through the signal and must not be followed by the old list.
    QPointer<ConnectionMonitor> self(this);
    QMetaObject::invokeMethod(
        context,
        [self, connection, delivery, deliver] {
            // Example: "wifi" is current at subscription and "ethernet" is published before this
            // runs. The signal has then delivered "ethernet", so this call does nothing. The
            // connection tests false once disconnected, which drops a pending first delivery. If
            // nothing was observed yet, the first publish() will serve the subscriber instead.
            if (!self || !connection || delivery->delivered || !self->m_hasLast)
                return;
            deliver(self->m_last);
        },
        Qt::QueuedConnection);
    return connection;
}

ConnectionMonitor& ConnectionMonitor::instance() {
    if (g_monitor)
        return *g_monitor;
    // Owned by the application object, so its timer goes before the event loop does.
    static QPointer<ConnectionMonitor> system;
    // The pointer clears itself when the application object deletes the monitor, so a later call
    // under a new application object builds another. release() leaves ownership to that parent.
    if (!system)
        system = createSystemMonitor(QtReachabilitySource::load, QCoreApplication::instance())
                     .release();
    return *system;
}

void ConnectionMonitor::setInstance(ConnectionMonitor* monitor) {
    g_monitor = monitor;
}

std::unique_ptr<ConnectionMonitor>
createSystemMonitor(const std::function<std::unique_ptr<ReachabilitySource>()>& load,
                    QObject* parent) {
    // An empty `load` counts as no source and leads to the polling monitor.
    if (std::unique_ptr<ReachabilitySource> source = load ? load() : nullptr) {
        Console::line(QStringLiteral("🌐 [CONNECTIVITY] Estado de red según el sistema (%1)")
                          .arg(source->name()));
        return std::make_unique<ReachabilityConnectionMonitor>(std::move(source), parent);
    }
    Console::line(QStringLiteral("🌐 [CONNECTIVITY] Sin servicio de red del sistema: estado de "
                                 "red por sondeo de interfaces"));
    return std::make_unique<SystemConnectionMonitor>(parent);
}

// ---- QtReachabilitySource ----

std::unique_ptr<ReachabilitySource> QtReachabilitySource::load() {
    using Feature = QNetworkInformation::Feature;
    QNetworkInformation* info = QNetworkInformation::instance();
    // The backend with both features is tried first, then one with reachability alone. A backend
    // that is already loaded is taken as it is, even without the medium; transportMedium() covers
    // that case.
    if (!info && !QNetworkInformation::loadBackendByFeatures(Feature::Reachability |
                                                             Feature::TransportMedium))
        QNetworkInformation::loadBackendByFeatures(Feature::Reachability);
    info = QNetworkInformation::instance();
    if (!info)
        return nullptr;
    // Plain new, because std::make_unique cannot reach the private constructor.
    return std::unique_ptr<ReachabilitySource>(new QtReachabilitySource(info));
}

QtReachabilitySource::QtReachabilitySource(QNetworkInformation* info) : m_info(info) {
    connect(info, &QNetworkInformation::reachabilityChanged, this, &ReachabilitySource::changed);
    connect(info, &QNetworkInformation::transportMediumChanged, this,
            &ReachabilitySource::changed);
}

QNetworkInformation::Reachability QtReachabilitySource::reachability() const {
    return m_info->reachability();
}

QNetworkInformation::TransportMedium QtReachabilitySource::transportMedium() const {
    // Unknown ends up as "other" in kindsFor(), so a backend without this feature still counts as
    // online.
    if (!m_info->supports(QNetworkInformation::Feature::TransportMedium))
        return QNetworkInformation::TransportMedium::Unknown;
    return m_info->transportMedium();
}

QString QtReachabilitySource::name() const {
    return m_info->backendName();
}

// ---- ReachabilityConnectionMonitor ----

ReachabilityConnectionMonitor::ReachabilityConnectionMonitor(
    std::unique_ptr<ReachabilitySource> source, QObject* parent)
    : ConnectionMonitor(parent), m_source(std::move(source)) {
    // Published during construction so that lastKinds() holds a real list before anyone can
    // subscribe.
    publish(currentKinds());
    connect(m_source.get(), &ReachabilitySource::changed, this,
            [this] { publish(currentKinds()); });
}

ReachabilityConnectionMonitor::~ReachabilityConnectionMonitor() = default;

QStringList ReachabilityConnectionMonitor::kindsFor(QNetworkInformation::Reachability reachability,
                                                     QNetworkInformation::TransportMedium medium) {
    using Medium = QNetworkInformation::TransportMedium;
    // Tested before the medium, which may still name the old link: Disconnected with WiFi gives
    // "none". Any other state, including Unknown, goes by the medium, so Unknown with Ethernet
    // gives "ethernet".
    if (reachability == QNetworkInformation::Reachability::Disconnected)
        return {QStringLiteral("none")};
    switch (medium) {
    case Medium::Ethernet:
        return {QStringLiteral("ethernet")};
    case Medium::WiFi:
        return {QStringLiteral("wifi")};
    case Medium::Cellular:
        return {QStringLiteral("mobile")};
    case Medium::Bluetooth:
        return {QStringLiteral("bluetooth")};
    default:
        return {QStringLiteral("other")};
    }
}

QStringList ReachabilityConnectionMonitor::currentKinds() const {
    return kindsFor(m_source->reachability(), m_source->transportMedium());
}

QCoro::Task<QStringList> ReachabilityConnectionMonitor::checkConnectivity() {
    QStringList kinds = currentKinds();
    // Keeps the stream in step with the answer: a change found by this check reaches subscribers
    // too.
    publish(kinds);
    co_return kinds;
}

// ---- FakeReachabilitySource ----

FakeReachabilitySource::FakeReachabilitySource(QNetworkInformation::Reachability reachability,
                                               QNetworkInformation::TransportMedium medium,
                                               QObject* parent)
    : ReachabilitySource(parent), m_reachability(reachability), m_medium(medium) {}

void FakeReachabilitySource::set(QNetworkInformation::Reachability reachability,
                                 QNetworkInformation::TransportMedium medium) {
    // Both values are set before the signal, so a listener never reads a new reachability with an
    // old medium.
    m_reachability = reachability;
    m_medium = medium;
    emit changed();
}

// ---- SystemConnectionMonitor ----

SystemConnectionMonitor::SystemConnectionMonitor(QObject* parent) : ConnectionMonitor(parent) {
    // One look now, so the first subscriber receives a real list.
    publish(currentKinds());
    m_timer.setInterval(kPollIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Skips a tick while a look is still running. If one starts at 2 s and takes 5 s, the
        // ticks at 4 and 6 s do nothing and the one at 8 s starts the next.
        if (!m_polling)
            poll();
    });
    m_timer.start();
}

QStringList SystemConnectionMonitor::currentKinds() {
    QStringList found;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        const QNetworkInterface::InterfaceFlags flags = iface.flags();
        // Needs both flags: an interface can be enabled (up) without having a working link
        // (running).
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack) ||
            iface.type() == QNetworkInterface::Loopback)
            continue;
        found << kindOf(iface.type());
    }
    QStringList kinds;
    // Walking the fixed order both sorts and removes repeats: wifi, ethernet, wifi becomes
    // ethernet, wifi. Without it, a mere reordering by the system would look like a change to
    // publish().
    for (const QString& kind : kindOrder())
        if (found.contains(kind))
            kinds << kind;
    if (kinds.isEmpty())
        kinds << QStringLiteral("none");
    return kinds;
}

QCoro::Task<QStringList> SystemConnectionMonitor::checkConnectivity() {
    // Taken before the wait, since the monitor may be destroyed while the worker thread runs. The
    // worker calls a static function and touches no member; the caller still gets the list if the
    // monitor is gone.
    QPointer<SystemConnectionMonitor> self(this);
    // Listing interfaces can take a while on Windows; it stays off the UI thread.
    const QStringList kinds = co_await QtConcurrent::run(&SystemConnectionMonitor::currentKinds);
    if (self)
        self->publish(kinds);
    co_return kinds;
}

QCoro::Task<> SystemConnectionMonitor::poll() {
    // Nobody awaits this task: it catches everything itself.
    QPointer<SystemConnectionMonitor> self(this);
    // Set before the first suspension so the next tick sees it, and cleared below after success
    // and failure alike; a flag left set would stop the polling for good.
    m_polling = true;
    try {
        co_await checkConnectivity();
    } catch (...) {
        // A failed look changes nothing; the next poll tries again.
    }
    if (self)
        self->m_polling = false;
}

// ---- FakeConnectionMonitor ----

FakeConnectionMonitor::FakeConnectionMonitor(QStringList kinds, QObject* parent)
    : ConnectionMonitor(parent), m_kinds(std::move(kinds)) {
    publish(m_kinds);
}

QCoro::Task<QStringList> FakeConnectionMonitor::checkConnectivity() {
    // Thrown inside a coroutine, so the exception reaches the caller when the task is awaited, not
    // at the call.
    if (m_failing)
        throw std::runtime_error("Fallo simulado del monitor de conexión");
    // A copy: QCoro's return_value(U&&) moves from a named lvalue, which would empty the list
    // the test set after the first check.
    co_return QStringList(m_kinds);
}

void FakeConnectionMonitor::setKinds(const QStringList& kinds) {
    // Works while failing is set too: subscribers still receive the new list, and only
    // checkConnectivity() throws.
    m_kinds = kinds;
    publish(kinds);
}
