/*
 * Shows the start page after sign-in: a bar with the user's name and six actions, and one card for
 * each area the account may open. The constructor draws the page without user data and queues
 * three tasks; _loadUserInfo and _loadPermissions then fill the members from which rebuildTitle
 * and rebuildCards draw again. A card click goes through openCard, which asks for the permission
 * afresh before it opens anything. Most handlers are coroutines, so the page may be gone when they
 * resume; they hold a QPointer to it and test that before touching members. _initUpdateManager
 * supplies the shared manager that both the delayed and the manual update check use.
 */
#include "screens/dashboard_screen.h"

#include "data/auth_service.h"
#include "data/sync_service.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "screens/about_screen.h"
#include "screens/shell/area_links.h"
#include "screens/shell/dashboard_card.h"
#include "screens/shell/dashboard_card_layout.h"
#include "ui/icon_title_dialog.h"
#include "screens/maintenance/maintenance_links.h"
#include "screens/maintenance/quick_sync_report.h"
#include "services/update_manager.h"
#include "services/version_service.h"
#include "ui/app_bar.h"
#include "ui/brand.h"
#include "ui/connection_indicator.h"
#include "ui/dialogs.h"
#include "ui/elided_label.h"
#include "ui/responsive.h"
#include "ui/feedback.h"
#include "ui/navigator.h"
#include "ui/progress_dialog.h"
#include "ui/velmor_widgets.h"
#include "utils/error_text.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
using namespace std::chrono_literals;

// Glyphs of the icon font used only here.
constexpr Mdi::Glyph kBlockGlyph = 0xF0AD;        // block-helper
constexpr Mdi::Glyph kSystemUpdateGlyph = 0xF1DA; // download

// Ties a card to the screen it opens. The value travels through openCard as a plain int, so a new
// area needs both a row in rebuildCards and a case in openCard.
enum Area { CrearCarnet, Expedientes, Promocion, Vacunacion };

QLabel* oneLine(const QString& s, int size, int weight, QWidget* parent, qreal spacing = 0) {
    QLabel* label = elidedLabel(s, parent);
    styleText(label, size, weight, Qt::white, spacing);
    return label;
}

} // namespace

// Builds the fixed frame once. The parts that depend on the user stay as empty holders, m_title
// and m_cardArea, whose contents are replaced by rebuildTitle and rebuildCards.
DashboardScreen::DashboardScreen(AppDatabase* db, QWidget* parent) : Page(parent), db(db) {
    setObjectName(QStringLiteral("dashboardScreen"));
    setStyleSheet(QStringLiteral("QWidget#dashboardScreen { background: %1; }")
                      .arg(QColor::fromRgba(Brand::pageGrey).name()));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // App bar: title, the offline badge, the user's name, then the six actions.
    m_bar = new AppBar(this);
    m_bar->setBackgroundColor(QColor::fromRgba(Brand::deepNavy));
    // The title is a widget with its own column, so rebuildTitle can swap the lines inside it
    // without touching the bar.
    m_title = new QWidget(m_bar);
    auto* titleColumn = new QVBoxLayout(m_title);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(2);
    m_bar->setTitleWidget(m_title);
    m_bar->addActionWidget(new ConnectionBadge(m_bar));
    // The title and the user's name give way first when the window is narrow.
    m_userName = elidedLabel(QString(), m_bar);
    styleText(m_userName, 14, 400, Qt::white);
    m_userName->hide();
    m_bar->addActionWidget(m_userName);
    struct ActionSpec {
        Mdi::Glyph glyph;
        QString tooltip;
        std::function<void()> run;
    };
    // The lambdas capture only this, so they write this->db: a bare db would name the
    // constructor's parameter, which is not captured.
    const QList<ActionSpec> actions = {
        {Mdi::cloudSync, QStringLiteral("Ver y sincronizar datos pendientes"),
         [this] { openPendingSync(this, this->db); }},
        {Mdi::sync, QStringLiteral("Sincronizar datos pendientes (rápido)"),
         [this] { _handleSyncPendingData(); }},
        {Mdi::broom, QStringLiteral("Gestión de datos locales"),
         [this] { openDatabaseCleaner(this, this->db); }},
        {kSystemUpdateGlyph, QStringLiteral("Buscar actualizaciones"),
         [this] { checkForUpdatesManual(); }},
        {Mdi::informationOutline, QStringLiteral("Acerca de"),
         [this] {
             if (Navigator* nav = navigator())
                 nav->open(new AboutScreen(this->db));
         }},
        {Mdi::logout, QStringLiteral("Cerrar Sesión"), [this] { _handleLogout(); }},
    };
    // The tooltip is more than help text: action() finds a button by it, so changing one also
    // changes the key for that lookup.
    for (const ActionSpec& spec : actions) {
        QToolButton* button = iconButton(spec.glyph, spec.tooltip, Qt::white, 24, m_bar);
        connect(button, &QToolButton::clicked, this, spec.run);
        m_bar->addActionWidget(button);
    }
    page->addWidget(m_bar);

    // Body: one scrolling column over the navy-to-grey gradient.
    QScrollArea* scroll = scrollArea(this);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("dashboardBody"));
    const QColor navy = QColor::fromRgba(Brand::deepNavy);
    QColor navy80 = navy;
    navy80.setAlphaF(0.8f);
    body->setStyleSheet(
        QStringLiteral("QWidget#dashboardBody { background: qlineargradient("
                       "x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 %1, stop: 0.5 %2,"
                       " stop: 1 %3); }")
            .arg(cssColor(navy), cssColor(navy80), cssColor(QColor::fromRgba(Brand::pageGrey))));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    column->addWidget(new ConnectionIndicator(body));
    column->addWidget(buildHeaderCard());
    column->addSpacing(40);
    QLabel* choose = textLabel(QStringLiteral("Selecciona una opción"), 20, 700, Qt::white, body);
    choose->setAlignment(Qt::AlignCenter);
    column->addWidget(choose);
    column->addSpacing(24);
    m_cardArea = new QWidget(body);
    m_cardArea->setObjectName(QStringLiteral("cardArea"));
    // Constructing the layout with m_cardArea as its parent installs it there; rebuildCards gets
    // it back through m_cardArea->layout().
    new DashboardCardLayout(m_cardArea);
    column->addWidget(m_cardArea);
    m_noPermission = buildNoPermissionBox();
    // As wide as the column allows, up to its maximum, centred (its text wraps to that width).
    auto* boxRow = new QHBoxLayout;
    boxRow->addStretch(1);
    // With a stretch of 1000 against 1 on each side, the box gets nearly all the width until it
    // reaches its 560-pixel maximum. What is left over is then split evenly between the two sides.
    boxRow->addWidget(m_noPermission, 1000);
    boxRow->addStretch(1);
    column->addLayout(boxRow);
    column->addSpacing(40);
    QLabel* footer = textLabel(QStringLiteral("Versión 1.0 - ZINTRA Velmor 2025"), 12, 400,
                               QColor(255, 255, 255, 179), body);
    footer->setAlignment(Qt::AlignCenter);
    column->addWidget(footer);
    column->addStretch(1);
    scroll->setWidget(body);
    page->addWidget(scroll, 1);

    // Draws the page from the members' opening values, so something stands there at once;
    // _loadUserInfo and _loadPermissions draw again when they have answers.
    rebuildTitle();
    rebuildCards();

    // The three opening tasks run side by side, none waiting for another, once the page
    // stands on the navigator (the caller pushes it right after constructing it).
    QMetaObject::invokeMethod(
        this,
        [this] {
            _loadUserInfo();
            _loadPermissions();
            _initUpdateManager();
        },
        Qt::QueuedConnection);
}

// The manager is held by shared_ptr and a copy may outlive this page, so dropping the member need
// not end it; dispose() is called outright. The pointer is null when the version could not be
// loaded or the page closes before that.
DashboardScreen::~DashboardScreen() {
    if (m_updateManager)
        m_updateManager->dispose();
}

// The card is created without a parent; adding it to the body's column gives it one. The card also
// owns the shadow effect.
QWidget* DashboardScreen::buildHeaderCard() {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("headerCard"));
    card->setStyleSheet(
        QStringLiteral("QFrame#headerCard { background: white; border-radius: 20px; }"));
    auto* shadow = new QGraphicsDropShadowEffect(card);
    // Black at alpha 26 of 255 is about a tenth opaque, a faint shadow 4 pixels below the card.
    shadow->setColor(QColor(0, 0, 0, 26));
    shadow->setOffset(0, 4);
    shadow->setBlurRadius(10);
    card->setGraphicsEffect(shadow);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(4);
    const QColor navy = QColor::fromRgba(Brand::deepNavy);
    column->addWidget(iconLabel(Mdi::stethoscope, navy, 60, card), 0, Qt::AlignHCenter);
    // The list creates the three labels from top to bottom and the loop centres them, so the order
    // here is the order on the card.
    for (QLabel* line : {textLabel(QStringLiteral("PRELDA"), 28, 700, navy, card, 2),
                         textLabel(QStringLiteral("Prelda"), 16, 600, navy, card),
                         textLabel(QStringLiteral("ZINTRA Brenca"), 14, 400,
                                   QColor::fromRgba(Material::grey600), card)}) {
        line->setAlignment(Qt::AlignCenter);
        column->addWidget(line);
    }
    return card;
}

// The box is built once and kept; rebuildCards shows it when there is no card to offer and hides
// it otherwise.
QWidget* DashboardScreen::buildNoPermissionBox() {
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("noPermissionBox"));
    // The selector names the object because QLabel is a QFrame too: a rule for every QFrame would
    // also give the icon and the texts inside a border.
    box->setStyleSheet(QStringLiteral("QFrame#noPermissionBox { background: #FFF3E0;"
                                      " border: 1px solid #FFB74D; border-radius: 12px; }"));
    box->setMaximumWidth(560);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addWidget(iconLabel(Mdi::information, QColor::fromRgba(Material::orange700), 48, box), 0,
                      Qt::AlignHCenter);
    QLabel* heading = textLabel(QStringLiteral("Sin Permisos Asignados"), 20, 700,
                                QColor::fromRgba(Material::orange900), box);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    QLabel* body =
        textLabel(QStringLiteral("Tu cuenta no tiene permisos para acceder a ninguna "
                                 "funcionalidad.\nContacta al administrador del sistema."),
                  14, 400, QColor::fromRgba(Material::grey700), box);
    body->setAlignment(Qt::AlignCenter);
    column->addWidget(body);
    return box;
}

// Draws one of three titles: while loading, the name alone in larger type; afterwards the smaller
// name with a role and campus line; or, when no user is stored, the smaller name alone.
void DashboardScreen::rebuildTitle() {
    QLayout* column = m_title->layout();
    clearLayout(column);
    const QString name = QStringLiteral("ZINTRA Ruzudev - Velmor");
    // The old subtitle belonged to the column just cleared. The pointer is reset at once because
    // placeUserName reads it as the sign that a role line exists.
    m_subtitle = nullptr;
    m_roleLine.clear();
    if (m_isLoading) {
        column->addWidget(oneLine(name, 20, 600, m_title, 0.15));
    } else {
        column->addWidget(oneLine(name, 16, 600, m_title));
        if (m_currentUser) {
            m_roleLine = AuthService::formatRoleName(m_currentUser->rol) + QStringLiteral(" - ") +
                         AuthService::formatCampusName(m_currentUser->campus);
            m_subtitle = oneLine(m_roleLine, 12, 400, m_title);
            column->addWidget(m_subtitle);
        }
    }
    setLabelText(m_userName, m_currentUser ? m_currentUser->nombreCompleto : QString());
    // The width class is read again here because placeUserName, called next, relies on m_narrow
    // and no resize may have happened yet.
    m_narrow = isMobile(this);
    placeUserName();
}

// Puts the user's name in exactly one place. In a wide window it has its own label in the bar; in
// a narrow one it moves in front of the role line, as "name · role - campus". Without a role line
// it stays in the bar even when narrow.
void DashboardScreen::placeUserName() {
    const bool inTitle = m_narrow && m_subtitle;
    m_userName->setVisible(m_currentUser.has_value() && !inTitle);
    // m_currentUser can be read here because rebuildTitle creates m_subtitle only when there is a
    // user; code that empties the user must rebuild the title as well.
    if (m_subtitle)
        setLabelText(m_subtitle, inTitle ? m_currentUser->nombreCompleto +
                                               QStringLiteral(" · ") + m_roleLine
                                         : m_roleLine);
}

void DashboardScreen::resizeEvent(QResizeEvent* event) {
    Page::resizeEvent(event);
    // Resizing sends many events, but the name moves only when the window crosses between narrow
    // and wide.
    if (const bool narrow = isMobile(this); narrow != m_narrow) {
        m_narrow = narrow;
        placeUserName();
    }
}

// Throws away the old cards and makes new ones from the four permission flags, so it can be called
// again whenever the flags change.
void DashboardScreen::rebuildCards() {
    QLayout* layout = m_cardArea->layout();
    for (DashboardCard* card : m_cards) {
        // deleteLater leaves the card alive until control is back in the event loop, so it must
        // leave the layout first or it would still be given a place beside the new ones.
        layout->removeWidget(card);
        card->deleteLater();
    }
    m_cards.clear();
    struct CardSpec {
        bool shown;
        Mdi::Glyph glyph;
        QString title;
        QString subtitle;
        QRgb color;
        QString permission;
        Area area;
        std::optional<QString> badge;
    };
    // The order of the rows is the order of the cards. The permission in each row has to be the
    // one _loadPermissions asked for when setting that row's flag, since openCard checks it again
    // on a click.
    const CardSpec specs[] = {
        {canWriteCarnets, Mdi::accountCardDetails, QStringLiteral("Crear Carnet"),
         QStringLiteral("Registro de nuevo carnet estudiantil"), Brand::deepNavy,
         QStringLiteral("carnets:write"), CrearCarnet, std::nullopt},
        {canWriteNotas, Mdi::folderOutline, QStringLiteral("Administrar Expedientes"),
         QStringLiteral("Gestión de notas y expedientes médicos"), Brand::red,
         QStringLiteral("notas:write"), Expedientes, std::nullopt},
        {canReadPromociones, Mdi::bullhorn, QStringLiteral("Promoción de Salud"),
         QStringLiteral("Crear y gestionar promociones de salud"), Material::green700,
         QStringLiteral("promociones:read"), Promocion, std::nullopt},
        {canReadVacunacion, Mdi::needle, QStringLiteral("Vacunación"),
         QStringLiteral("Campañas y registro de vacunación"), Material::purple700,
         QStringLiteral("vacunacion:read"), Vacunacion, QStringLiteral("NUEVO")},
    };
    for (const CardSpec& spec : specs) {
        if (!spec.shown)
            continue;
        // The specs end with this function while the click handler lives as long as its card, so
        // the handler captures copies and not a reference to the row.
        const QString permission = spec.permission;
        const QString title = spec.title;
        const int area = spec.area;
        auto* card = new DashboardCard(
            spec.glyph, spec.title, spec.subtitle, QColor::fromRgba(spec.color),
            [this, permission, title, area] { openCard(permission, title, area); }, spec.badge,
            m_cardArea);
        layout->addWidget(card);
        m_cards.append(card);
    }
    // Exactly one of the two shows: the card area when there is a card, the no-permission box when
    // there is none.
    m_cardArea->setVisible(!m_cards.isEmpty());
    m_noPermission->setVisible(m_cards.isEmpty());
}

// Finds a card by the title shown on it; null means that the account has no such card at present.
DashboardCard* DashboardScreen::card(const QString& title) const {
    for (DashboardCard* c : m_cards)
        if (c->title() == title)
            return c;
    return nullptr;
}

QList<DashboardCard*> DashboardScreen::cards() const {
    return m_cards;
}

// The bar also holds the connection badge and the user's name; the cast skips whatever is not a
// tool button.
QToolButton* DashboardScreen::action(const QString& tooltip) const {
    for (QWidget* w : m_bar->actionWidgets())
        if (auto* button = qobject_cast<QToolButton*>(w); button && button->toolTip() == tooltip)
            return button;
    return nullptr;
}

// Reads the stored user and redraws the title. If the read throws, m_isLoading stays set and the
// title keeps its loading form.
QCoro::Task<> DashboardScreen::_loadUserInfo() {
    QPointer<DashboardScreen> self(this);
    try {
        std::optional<AuthUser> user = co_await AuthService::getCurrentUser();
        if (!stillShown(self))
            co_return;
        m_currentUser = std::move(user);
        // An empty user ends the loading state too; the title then has no role line and the name
        // label stays hidden.
        m_isLoading = false;
        rebuildTitle();
    } catch (...) {
        // The secure store failed: the page stays as it opened.
    }
}

// The four answers are awaited one after another into locals and reach the members together. A
// failure on the third, say, changes no flag, so the page does not show half a set of cards.
QCoro::Task<> DashboardScreen::_loadPermissions() {
    QPointer<DashboardScreen> self(this);
    try {
        const bool carnets = co_await AuthService::hasPermission(QStringLiteral("carnets:write"));
        const bool notas = co_await AuthService::hasPermission(QStringLiteral("notas:write"));
        const bool promociones =
            co_await AuthService::hasPermission(QStringLiteral("promociones:read"));
        const bool vacunacion =
            co_await AuthService::hasPermission(QStringLiteral("vacunacion:read"));
        // One test after the last wait is enough, because nothing between the waits touches the
        // page.
        if (!stillShown(self))
            co_return;
        canWriteCarnets = carnets;
        canWriteNotas = notas;
        canReadPromociones = promociones;
        canReadVacunacion = vacunacion;
        m_permissionsLoaded = true;
        rebuildCards();
    } catch (...) {
        // The secure store failed: only the no-permission box shows.
    }
}

// Prepares the manager for update checks and plans the automatic one. Until the manager exists,
// checkForUpdatesManual does nothing.
QCoro::Task<> DashboardScreen::_initUpdateManager() {
    QPointer<DashboardScreen> self(this);
    try {
        VersionService& versions = VersionService::instance();
        if (!versions.isLoaded()) {
            co_await versions.loadVersion();
            // Here it is enough that the page exists. It may be hidden for the moment, and the
            // timer asks about that when it fires.
            if (!self)
                co_return;
        }
        const std::optional<AppVersionInfo>& info = versions.versionInfo();
        if (!info) {
            Console::line(QStringLiteral("⚠️ No se pudo cargar información de versión"));
            co_return;
        }
        m_updateManager = std::make_shared<UpdateManager>(info->version, info->buildNumber);
        // Runs once, 3 seconds from now, only while the page is still shown.
        ClockTimer* timer = Clock::instance().createTimer(this);
        connect(timer, &ClockTimer::timeout, this, [this, timer] {
            timer->deleteLater();
            // If another page is on top at that moment, the automatic check is dropped and not put
            // off; the manual one still works.
            if (!isShown())
                return;
            if (std::shared_ptr<UpdateManager> manager = m_updateManager)
                manager->checkForUpdatesAutomatic(QPointer<Page>(this));
        });
        timer->start(3s);
    } catch (const std::exception& e) {
        Console::line(QStringLiteral("⚠️ Error al inicializar UpdateManager: ") +
                      QString::fromUtf8(e.what()));
        // Without self the member no longer exists, so even this reset has to be guarded.
        if (self)
            m_updateManager.reset();
    }
}

void DashboardScreen::checkForUpdatesManual() {
    // The local copy keeps the manager alive for the length of the call, even if the page lets go
    // of its own pointer meanwhile.
    if (std::shared_ptr<UpdateManager> manager = m_updateManager)
        manager->checkForUpdatesManual(QPointer<Page>(this));
}

// Asks for the permission at the moment of the click, so a right withdrawn since the cards were
// drawn is noticed. The strings are taken by value because the coroutine uses featureName after a
// wait, when a caller's reference could be dead.
QCoro::Task<bool> DashboardScreen::_checkPermission(QString permission, QString featureName) {
    QPointer<DashboardScreen> self(this);
    bool granted = false;
    try {
        granted = co_await AuthService::hasPermission(permission);
    } catch (...) {
        granted = false; // a store that cannot be read grants nothing
    }
    if (!granted && stillShown(self)) {
        auto* dialog = new IconTitleDialog(this, QStringLiteral("Acceso Denegado"), kBlockGlyph,
                                           QColor::fromRgba(Brand::red));
        dialog->addText(QStringLiteral("No tienes permiso para acceder a \"") + featureName +
                        QStringLiteral("\".\n\nContacta al administrador si necesitas este "
                                       "acceso."));
        dialog->addButton(QStringLiteral("Entendido"), QDialog::Accepted);
        // The answer is returned while the dialog is still open, and nothing waits for it, so the
        // dialog has to delete itself when it is closed.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
        dialog->open();
    }
    co_return granted;
}

// Runs when a card is clicked. A refusal has already been explained by _checkPermission, so this
// just stops; it also stops if the user left the page while the permission was being read.
QCoro::Task<> DashboardScreen::openCard(QString permission, QString featureName, int area) {
    QPointer<DashboardScreen> self(this);
    const bool granted = co_await _checkPermission(permission, featureName);
    if (!granted || !stillShown(self))
        co_return;
    switch (area) {
    case CrearCarnet:
        openFormScreen(this, db);
        break;
    case Expedientes:
        openNuevaNota(this, db);
        break;
    case Promocion:
        openPromocionSalud(this, db);
        break;
    case Vacunacion:
        openVaccination(this, db);
        break;
    }
}

// Runs a quick sync behind a progress dialog and ends in one of three ways: an error dialog, a
// notice that another run is busy, or the report.
QCoro::Task<> DashboardScreen::_handleSyncPendingData() {
    // Another trigger's run under way: say so and start nothing.
    if (SyncService::isSyncing()) {
        showSnack(this, QStringLiteral("Ya hay una sincronización en curso"));
        co_return;
    }
    QPointer<DashboardScreen> self(this);
    QPointer<ProgressDialog> progress =
        ProgressDialog::showOver(this, QStringLiteral("Sincronizando datos pendientes..."));
    AppDatabase* database = db;
    std::optional<SyncResult> result;
    // The exception is kept for later because C++ does not allow co_await inside a catch block,
    // and showing the error means waiting for a dialog.
    std::exception_ptr error;
    try {
        SyncService service(database);
        // The check at the top can be out of date by now. An empty result means that another run
        // got in first, and it is answered with the same notice.
        result = co_await service.syncAllIfIdle();
    } catch (...) {
        error = std::current_exception();
    }
    // The progress dialog is taken down before the test on the page, so it does not linger when
    // the page is no longer shown.
    if (progress)
        progress->dismiss();
    if (!stillShown(self))
        co_return;
    // The order matters: a thrown error leaves the result empty, so testing for the empty result
    // first would report a run under way instead of the error.
    if (error)
        co_await showSyncError(errorText(error));
    else if (result && result->failed())
        co_await showSyncError(result->error);
    else if (!result)
        showSnack(this, QStringLiteral("Ya hay una sincronización en curso"));
    else
        co_await showSyncResult(*result);
}

// The message is a copy, so it does not depend on the caller's string while the dialog is open.
// The dialog is a child of the page and can be destroyed with it during the wait; the QPointer
// then turns null and the deletion is skipped.
QCoro::Task<> DashboardScreen::showSyncError(QString message) {
    QPointer<IconTitleDialog> dialog = new IconTitleDialog(
        this, QStringLiteral("Error"), Mdi::alertCircle, QColor::fromRgba(Material::red500));
    dialog->addText(QStringLiteral("Error al sincronizar datos:\n") + message);
    dialog->addButton(QStringLiteral("Cerrar"), QDialog::Accepted);
    co_await awaitDialog(dialog);
    if (dialog)
        dialog->deleteLater();
}

// Turns the result into lines through QuickSyncReport. The same dialog serves both outcomes: a
// warning in the report changes the icon and its colour, while the title still says that the sync
// is complete.
QCoro::Task<> DashboardScreen::showSyncResult(SyncResult result) {
    const QuickSyncReport report = QuickSyncReport::from(result);
    QPointer<IconTitleDialog> dialog = new IconTitleDialog(
        this, QStringLiteral("Sincronización Completada"),
        report.warning ? Mdi::alert : Mdi::checkCircle,
        QColor::fromRgba(report.warning ? Material::orange500 : Material::green500));
    // A divider line carries no text into the dialog; every other line keeps the colour the report
    // gave it.
    for (const QuickSyncReport::Line& line : report.lines) {
        if (line.divider)
            dialog->addDivider();
        else
            dialog->addText(line.text, line.color);
    }
    dialog->addButton(QStringLiteral("Cerrar"), QDialog::Accepted);
    co_await awaitDialog(dialog);
    if (dialog)
        dialog->deleteLater();
}

// Asks first, then clears the stored session, and only then goes to the login page. Leaving before
// logout() has succeeded would show a login page while the session is still stored.
QCoro::Task<> DashboardScreen::_handleLogout() {
    QPointer<DashboardScreen> self(this);
    QPointer<IconTitleDialog> dialog = new IconTitleDialog(this, QStringLiteral("Cerrar Sesión"));
    dialog->addText(QStringLiteral("¿Estás seguro que deseas salir?"));
    dialog->addButton(QStringLiteral("Cancelar"), QDialog::Rejected);
    dialog->addButton(QStringLiteral("Salir"), QDialog::Accepted, QColor::fromRgba(Brand::red));
    const int answer = co_await awaitDialog(dialog);
    if (dialog)
        dialog->deleteLater();
    // Anything other than "Salir", such as closing the dialog another way, counts as a no.
    if (answer != QDialog::Accepted || !stillShown(self))
        co_return;
    try {
        co_await AuthService::logout();
    } catch (...) {
        // The store refused: the session is still stored, so the dashboard stays open and
        // says why.
        const QString error = errorText(std::current_exception());
        // The snack bar needs no waiting, so it can be shown straight from the catch block. It
        // stays for 8 seconds because the text is long.
        if (stillShown(self))
            showSnack(this,
                      withDetail(QStringLiteral("No se pudo cerrar la sesión: el almacén seguro "
                                                "del sistema no dejó borrarla, así que sigue "
                                                "abierta en este equipo. Vuelve a intentarlo; si "
                                                "continúa, reinicia la sesión del equipo."),
                                 error),
                      SnackTone::Error, 8s);
        co_return;
    }
    // logout() has succeeded by now. If the page went away during that wait, the restart at the
    // login page is left out.
    if (!stillShown(self))
        co_return;
    restartAtLogin(this, db);
}
