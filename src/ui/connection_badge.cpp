/*
 * Shows or hides the orange chip according to the offline flag. The flag arrives from a read after
 * the first paint, from a new read at each network change and from the offline-mode stream; all
 * three end in setOfflineMode(), which stores it and calls rebuild(). The constructor builds the
 * chip hidden and leaves the subscriptions to a queued call.
 */
#include "ui/connection_badge.h"

#include "data/auth_service.h"
#include "data/offline_manager.h"
#include "data/sync_service.h"
#include "platform/connection_monitor.h"
#include "ui/after_first_paint.h"
#include "ui/brand.h"
#include "ui/icons.h"
#include "ui/velmor_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

namespace {} // namespace

ConnectionBadge::ConnectionBadge(QWidget* parent) : QWidget(parent), m_chip(new QWidget(this)) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 8, 0);
    outer->setSpacing(0);
    m_chip->setObjectName(QStringLiteral("offlineBadge"));
    m_chip->setAttribute(Qt::WA_StyledBackground, true);
    m_chip->setStyleSheet(QStringLiteral("QWidget#offlineBadge { background: %1;"
                                         " border-radius: 12px; }")
                              .arg(QColor::fromRgba(Material::orange700).name()));
    m_chip->setAccessibleName(QStringLiteral("OFFLINE"));
    auto* row = new QHBoxLayout(m_chip);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    auto* icon = new QLabel(m_chip);
    icon->setPixmap(Icons::pixmap(Mdi::cloudOff, Qt::white, 16));
    icon->setFixedSize(16, 16);
    icon->setStyleSheet(QStringLiteral("background: transparent;"));
    row->addWidget(icon);
    m_text = plainLabel(QStringLiteral("OFFLINE"), m_chip);
    m_text->setWordWrap(false);
    styleText(m_text, 11, 700, Qt::white);
    row->addWidget(m_text);
    outer->addWidget(m_chip);
    // The flag starts as false, so this hides the badge before it can appear.
    rebuild();

    // Queued, so it runs after the constructor has returned and the page's code has had a chance
    // to place the badge. With this as the context object, Qt drops the call if the badge is
    // destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The stored flag is first asked for once the page has painted.
            AfterFirstPaint::runOnPageOf(this, [this] { _checkOfflineMode(); });
            _listenToConnectivity();
            _listenToOfflineMode();
        },
        Qt::QueuedConnection);
}

ConnectionBadge::~ConnectionBadge() {
    dispose();
}

QCoro::Task<> ConnectionBadge::_checkOfflineMode() {
    // The badge can be destroyed while the read is pending, so members are touched after the wait
    // only through this guarded pointer.
    QPointer<ConnectionBadge> self(this);
    try {
        const bool offline = co_await AuthService::isOfflineMode();
        if (self)
            self->setOfflineMode(offline);
    } catch (...) {
        // The flag could not be read: the badge keeps what it shows.
    }
}

void ConnectionBadge::_listenToConnectivity() {
    m_connectivitySub =
        connect(&OfflineManager::connectivityStream(), &ConnectionMonitor::connectivityChanged,
                this, [this](const QStringList& kinds) { onNetworkChange(kinds); });
}

void ConnectionBadge::_listenToOfflineMode() {
    m_offlineSub = connect(&OfflineManager::offlineModeStream(), &OfflineModeStream::valueAdded,
                           this, [this](bool offline) { setOfflineMode(offline); });
}

// Uses no member after the wait, so it may finish after the badge is gone.
QCoro::Task<> ConnectionBadge::onNetworkChange(QStringList kinds) {
    Q_UNUSED(kinds); // only the stored flag matters here
    co_await _checkOfflineMode();
}

void ConnectionBadge::setOfflineMode(bool offline) {
    m_isOfflineMode = offline;
    rebuild();
}

// Narrows the right margin from 8 to 4 as well; minimumSizeHint() counts on exactly this
// difference.
void ConnectionBadge::setCompact(bool compact) {
    m_text->setVisible(!compact);
    layout()->setContentsMargins(0, 0, compact ? 4 : 8, 0);
}

QSize ConnectionBadge::minimumSizeHint() const {
    const QSize loose = QWidget::minimumSizeHint();
    // isHidden() reports only the label's own state. isVisible() would also be false whenever the
    // whole badge is hidden.
    if (m_text->isHidden())
        return loose;
    const int spacing = m_chip->layout()->spacing();
    // Takes away what compact mode saves: the text, the gap before it and 4 of the outer margin.
    // With a text 50 wide, 94 becomes 94 - 50 - 4 - 4 = 36, which is the icon's 16, the chip's
    // padding of 16 and the margin of 4.
    return QSize(loose.width() - m_text->minimumSizeHint().width() - spacing - 4, loose.height());
}

void ConnectionBadge::rebuild() {
    setVisible(m_isOfflineMode);
    // What an offline sign-in's session keeps from going up, when a run has said so.
    const QString waiting = m_isOfflineMode ? SyncService::waitingForSignIn() : QString();
    m_chip->setToolTip(waiting.isEmpty() ? QStringLiteral("OFFLINE") : waiting);
    m_chip->setAccessibleDescription(waiting);
}

// Ends both subscriptions before the members go. If the queued call never ran, the handles are
// still empty and disconnecting them does nothing.
void ConnectionBadge::dispose() {
    disconnect(m_connectivitySub);
    disconnect(m_offlineSub);
}
