/*
 * Keeps the banner's status fields up to date and runs a synchronisation on request. A full read
 * in _checkConnection() sets all three status fields, while network and offline-mode events set
 * just their own one and may then start a run or a full read. _syncNow() runs the synchronisation,
 * reads the status again and reports the result in a snack bar. Field changes reach the screen
 * through rebuild(), which must follow them. Code that resumes after a wait checks that the banner
 * still exists and is shown before it touches a field.
 */
#include "ui/connection_indicator.h"

#include "data/auth_service.h"
#include "data/offline_manager.h"
#include "data/sync_service.h"
#include "platform/connection_monitor.h"
#include "ui/after_first_paint.h"
#include "ui/brand.h"
#include "ui/feedback.h"
#include "ui/icons.h"
#include "ui/page.h"
#include "ui/spinner.h"
#include "ui/velmor_widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
using namespace std::chrono_literals;

struct Palette {
    QRgb fill, border, icon, heading, line;
};
constexpr Palette kOffline{0xFFFFE0B2, Material::orange500, Material::orange700,
                            Material::orange900, Material::orange700};
constexpr Palette kPending{Material::blue50, Material::blue500, Material::blue700, Material::blue900,
                            Material::blue700};

// A missing key or a value that is not an integer counts as 0, so incomplete status data does not
// throw.
int intOf(const OJson& json, const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_number_integer() ? int(it->get<qint64>()) : 0;
}

// Only a real JSON true counts; a missing key, the number 1 or the text "true" gives false.
bool boolOf(const OJson& json, const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_boolean() && it->get<bool>();
}
} // namespace

// Members are initialised in the order the header declares them. m_box has to stay ahead of the
// labels, the button and the spinner, which take it as their parent.
ConnectionIndicator::ConnectionIndicator(QWidget* parent)
    : QWidget(parent), m_box(new QFrame(this)), m_icon(new QLabel(m_box)),
      m_heading(plainLabel(QString(), m_box)), m_line(plainLabel(QString(), m_box)),
      m_syncButton(iconButton(Mdi::sync, QStringLiteral("Sincronizar ahora"),
                              QColor::fromRgba(Material::green500), 24, m_box)),
      m_spinner(new Spinner(m_box, 24, 2)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->addWidget(m_box);
    m_box->setObjectName(QStringLiteral("connectionBanner"));
    auto* row = new QHBoxLayout(m_box);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    m_icon->setFixedSize(28, 28);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(m_heading);
    column->addWidget(m_line);
    row->addLayout(column, 1);
    // The button and the spinner are both 24 in size and share this end of the row; rebuild()
    // shows at most one of them.
    row->addWidget(m_syncButton, 0, Qt::AlignVCenter);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    connect(m_syncButton, &QToolButton::clicked, this, [this] { _syncNow(); });
    rebuild();

    // Started once the banner stands on its page (the page is pushed right after it is built).
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The status is first asked for once the page has painted.
            AfterFirstPaint::runOnPageOf(this, [this] { startCheck(); });
            _listenToConnectivity();
            _listenToOfflineMode();
        },
        Qt::QueuedConnection);
}

ConnectionIndicator::~ConnectionIndicator() {
    dispose();
}

// Reads the object itself, so after a wait the caller must test its QPointer first. A banner that
// stands on no page counts as shown.
bool ConnectionIndicator::stillShown() const {
    const Page* page = Page::of(this);
    return !page || page->isShown();
}

QCoro::Task<> ConnectionIndicator::startCheck() {
    co_await _checkConnection();
}

// Replaces the three fields together and only after the wait, so the banner never shows a mix of
// old and new status. It also returns false when the banner has gone or its page has left, which
// tells _syncNow() to stop.
QCoro::Task<bool> ConnectionIndicator::_checkConnection() {
    QPointer<ConnectionIndicator> self(this);
    ConnectionInfoData info;
    try {
        info = co_await AuthService::getConnectionInfo();
    } catch (...) {
        // The status could not be read: the banner keeps what it showed.
        co_return false;
    }
    if (!self || !self->stillShown())
        co_return false;
    const auto cache = info.find("cacheInfo");
    m_hasInternet = boolOf(info, "hasInternet");
    m_isOfflineMode = boolOf(info, "isOfflineMode");
    // Without a cacheInfo object the count is 0; with hasInternet true and offline mode off, that
    // hides the banner.
    m_pendingSync = cache != info.end() && cache->is_object() ? intOf(*cache, "pendingSync") : 0;
    rebuild();
    co_return true;
}

void ConnectionIndicator::_listenToConnectivity() {
    m_connectivitySub =
        connect(&OfflineManager::connectivityStream(), &ConnectionMonitor::connectivityChanged,
                this, [this](const QStringList& kinds) { onNetworkChange(kinds); });
}

void ConnectionIndicator::_listenToOfflineMode() {
    m_offlineSub = connect(&OfflineManager::offlineModeStream(), &OfflineModeStream::valueAdded,
                           this, [this](bool offline) { onOfflineModeChange(offline); });
}

// Takes the list by value because a coroutine's reference parameter could dangle once it suspends.
// When the network returns with offline mode on, a run starts by itself; with offline mode off and
// 3 actions pending, only the button appears.
QCoro::Task<> ConnectionIndicator::onNetworkChange(QStringList kinds) {
    if (!stillShown())
        co_return;
    const bool connected = ConnectionMonitor::isOnline(kinds);
    m_hasInternet = connected;
    rebuild();
    // Only the offline flag already known counts; it and the count are not re-read here.
    if (connected && m_isOfflineMode)
        co_await _syncNow();
}

// Turning offline mode on changes just the flag and keeps the last known count. Turning it off
// reads everything again, which also brings in the count that a run started elsewhere has left.
QCoro::Task<> ConnectionIndicator::onOfflineModeChange(bool offline) {
    if (!stillShown())
        co_return;
    m_isOfflineMode = offline;
    rebuild();
    if (!offline)
        co_await _checkConnection();
}

QCoro::Task<> ConnectionIndicator::_syncNow() {
    // A run of any trigger under way: the banner starts none and shows nothing; the end of
    // that run reaches it through the offline-mode stream.
    if (SyncService::isSyncing())
        co_return;
    // Covers this banner's own request for as long as it waits, even at moments when the shared
    // guard is not held.
    if (m_isSyncing)
        co_return;
    QPointer<ConnectionIndicator> self(this);
    // Set before the first wait, so a second click handled by the event loop meanwhile returns at
    // the check above.
    m_isSyncing = true;
    rebuild();
    ForceSyncOutcome outcome;
    try {
        outcome = co_await AuthService::forceSyncNow();
    } catch (...) {
        // An exception becomes a default outcome instead of leaving the coroutine, so the code
        // below still clears m_isSyncing and the spinner does not stay on.
        outcome = ForceSyncOutcome{};
    }
    if (!self || !self->stillShown())
        co_return;
    m_isSyncing = false;
    rebuild();
    if (!outcome.ran) {
        showSnack(this, QStringLiteral("❌ Error: Sin conexión a internet"),
                  QColor::fromRgba(Material::red500), 2s);
        co_return;
    }
    // Connected, but no run of its own took place (another one held the guard by then): as
    // when the banner finds a run under way, it says nothing.
    if (!outcome.result)
        co_return;
    // Read before the message is chosen, so the banner already shows the new count when the snack
    // bar appears. This is a second wait, hence the second check of self; if the read fails, no
    // message is shown.
    const bool read = co_await _checkConnection();
    if (!read || !self || !self->stillShown())
        co_return;
    // A run whose items failed is not reported as a success, nor one that could not read them.
    if (outcome.result && outcome.result->failed()) {
        showSnack(this, QStringLiteral("❌ Error al sincronizar: ") + outcome.result->error,
                  QColor::fromRgba(Material::red500), 4s);
    } else if (outcome.result && outcome.result->waitsForSignIn()) {
        // Tested before hasErrors(), so a run that both waits for a sign-in and has failed items
        // shows only the waiting text.
        showSnack(this, QStringLiteral("⚠️ ") + outcome.result->waitingText(),
                  QColor::fromRgba(Material::orange500), 4s);
    } else if (outcome.result && outcome.result->hasErrors()) {
        showSnack(this,
                  QStringLiteral("⚠️ Errores en sincronización: %1 items fallaron")
                      .arg(outcome.result->totalFailed()),
                  QColor::fromRgba(Material::orange500), 2s);
    } else {
        showSnack(this, QStringLiteral("✅ Sincronización completada"),
                  QColor::fromRgba(Material::green500), 2s);
    }
}

// Derives everything visible from the fields and changes none of them, so it can be called at any
// time and repeatedly.
void ConnectionIndicator::rebuild() {
    // All three conditions are needed: with no network, offline mode off and nothing pending, the
    // banner still shows, with the text "Conectando...".
    const bool hidden = m_hasInternet && !m_isOfflineMode && m_pendingSync == 0;
    setVisible(!hidden);
    const Palette& p = m_isOfflineMode ? kOffline : kPending;
    // QLabel is itself a QFrame, so the object name in the selector is what keeps this border off
    // the labels inside.
    m_box->setStyleSheet(
        QStringLiteral("QFrame#connectionBanner { background: %1;"
                       " border: 2px solid %2; border-radius: 12px; }")
            .arg(QColor::fromRgba(p.fill).name(), QColor::fromRgba(p.border).name()));
    m_icon->setPixmap(
        Icons::pixmap(m_isOfflineMode ? Mdi::cloudOff : Mdi::cloud, QColor::fromRgba(p.icon), 28));
    m_icon->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    setLabelText(m_heading, m_isOfflineMode ? QStringLiteral("Modo Sin Conexión")
                                           : QStringLiteral("Datos Pendientes"));
    styleText(m_heading, 14, 700, QColor::fromRgba(p.heading));
    QString line;
    // Signed in offline, the network back, and a run found cards or doses it could not send
    // under that session: what waits, and what lets it go up.
    const QString waiting = m_isOfflineMode ? SyncService::waitingForSignIn() : QString();
    // The first match wins. With offline mode off, a count of 0 gets this far visibly only without
    // a network, since otherwise the banner is hidden. 3 pending actions give "3 acciones
    // pendientes de sincronización", with or without a network.
    if (m_isOfflineMode && m_hasInternet && !waiting.isEmpty())
        line = waiting;
    else if (m_isOfflineMode)
        line = QStringLiteral("Los cambios se sincronizarán cuando tengas internet");
    else if (m_pendingSync <= 0)
        line = QStringLiteral("Conectando...");
    else
        line = QString::number(m_pendingSync) +
               QStringLiteral(" acciones pendientes de sincronización");
    setLabelText(m_line, line);
    styleText(m_line, 12, 400, QColor::fromRgba(p.line));
    // With nothing pending there is neither button nor spinner, even while a run that started by
    // itself is under way.
    const bool action = m_hasInternet && m_pendingSync > 0;
    m_syncButton->setVisible(action && !m_isSyncing);
    m_spinner->setVisible(action && m_isSyncing);
}

// The handles are still empty if the banner is destroyed before its queued start; disconnecting
// them then does nothing.
void ConnectionIndicator::dispose() {
    disconnect(m_connectivitySub);
    disconnect(m_offlineSub);
}
