#include "platform/connection_monitor.h"

#include <QCoreApplication>
#include <QNetworkInterface>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <qcoro/qcorofuture.h>
#include <stdexcept>

namespace {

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
    for (const QString& kind : kinds)
        if (kind != QLatin1String("none"))
            return true;
    return false;
}

void ConnectionMonitor::publish(const QStringList& kinds) {
    if (m_hasLast && kinds == m_last)
        return;
    m_last = kinds;
    m_hasLast = true;
    emit connectivityChanged(kinds);
}

QMetaObject::Connection
ConnectionMonitor::subscribe(QObject* receiver, std::function<void(const QStringList&)> onChange) {
    struct Delivery {
        bool delivered = false;
        QStringList last;
        std::function<void(const QStringList&)> onChange;
    };
    auto delivery = std::make_shared<Delivery>();
    delivery->onChange = std::move(onChange);
    auto deliver = [delivery](const QStringList& kinds) {
        if (delivery->delivered && delivery->last == kinds)
            return;
        delivery->delivered = true;
        delivery->last = kinds;
        delivery->onChange(kinds);
    };
    QObject* context = receiver ? receiver : this;
    const QMetaObject::Connection connection =
        connect(this, &ConnectionMonitor::connectivityChanged, context, deliver);
    // The first delivery reads the list when it runs, not now: a change published in between
    // has already been delivered through the signal and must not be followed by the old list.
    QPointer<ConnectionMonitor> self(this);
    QMetaObject::invokeMethod(
        context,
        [self, connection, delivery, deliver] {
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
    static QPointer<SystemConnectionMonitor> system;
    if (!system)
        system = new SystemConnectionMonitor(QCoreApplication::instance());
    return *system;
}

void ConnectionMonitor::setInstance(ConnectionMonitor* monitor) {
    g_monitor = monitor;
}

// ---- SystemConnectionMonitor ----

SystemConnectionMonitor::SystemConnectionMonitor(QObject* parent) : ConnectionMonitor(parent) {
    // One look now, so the first subscriber receives a real list.
    publish(currentKinds());
    m_timer.setInterval(kPollIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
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
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack) ||
            iface.type() == QNetworkInterface::Loopback)
            continue;
        found << kindOf(iface.type());
    }
    QStringList kinds;
    for (const QString& kind : kindOrder())
        if (found.contains(kind))
            kinds << kind;
    if (kinds.isEmpty())
        kinds << QStringLiteral("none");
    return kinds;
}

QCoro::Task<QStringList> SystemConnectionMonitor::checkConnectivity() {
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
    if (m_failing)
        throw std::runtime_error("Fallo simulado del monitor de conexión");
    // A copy: QCoro's return_value(U&&) moves from a named lvalue, which would empty the list
    // the test set after the first check.
    co_return QStringList(m_kinds);
}

void FakeConnectionMonitor::setKinds(const QStringList& kinds) {
    m_kinds = kinds;
    publish(kinds);
}
