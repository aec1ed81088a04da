#pragma once

#include "data/auth_user.h"
#include "data/sync_result.h"
#include "ui/page.h"

#include <QPointer>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AppDatabase;
class AppBar;
class DashboardCard;
class QLabel;
class QToolButton;
class QVBoxLayout;
class QWidget;
class UpdateManager;

// The main menu and home page: who is signed in (role and campus in the app bar), the offline
// badge and the connection banner, the service's header, one card per main area the user's
// role allows (tested again at the tap), the fixed footer, and the app-bar actions (pending
// uploads, quick synchronisation, data cleaner, update check, About, logout). While it lives
// it owns the update manager and, 3 seconds after it opens, runs the automatic update check.
class DashboardScreen : public Page {
    Q_OBJECT
public:
    explicit DashboardScreen(AppDatabase* db, QWidget* parent = nullptr);
    ~DashboardScreen() override;

    // The card of the given title, or null when the user's permissions do not show it.
    DashboardCard* card(const QString& title) const;
    QList<DashboardCard*> cards() const;
    bool isLoading() const { return m_isLoading; }
    bool permissionsLoaded() const { return m_permissionsLoaded; }
    const std::optional<AuthUser>& currentUser() const { return m_currentUser; }
    UpdateManager* updateManager() const { return m_updateManager.get(); }
    // The app-bar action with this tooltip.
    QToolButton* action(const QString& tooltip) const;

    // The app-bar actions, also run by their buttons.
    QCoro::Task<> _handleSyncPendingData();
    QCoro::Task<> _handleLogout();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> _loadUserInfo();
    QCoro::Task<> _loadPermissions();
    QCoro::Task<> _initUpdateManager();
    // Asks for the permission again; when refused shows "Acceso Denegado" (not awaited).
    QCoro::Task<bool> _checkPermission(QString permission, QString featureName);
    QCoro::Task<> openCard(QString permission, QString featureName, int area);
    QCoro::Task<> showSyncError(QString message);
    QCoro::Task<> showSyncResult(SyncResult result);
    void checkForUpdatesManual();
    void rebuildTitle();
    // Where the user's name shows: beside the actions, or in a narrow window at the start of
    // the title's second line (beside six actions it would keep a few pixels only).
    void placeUserName();
    void rebuildCards();
    QWidget* buildHeaderCard();
    QWidget* buildNoPermissionBox();

    AppDatabase* db;
    std::optional<AuthUser> m_currentUser;
    bool m_isLoading = true;
    bool canWriteCarnets = false;
    bool canWriteNotas = false;
    bool canReadPromociones = false;
    bool canReadVacunacion = false;
    bool m_permissionsLoaded = false;
    std::shared_ptr<UpdateManager> m_updateManager;

    AppBar* m_bar;
    QWidget* m_title;
    QLabel* m_userName;
    QLabel* m_subtitle = nullptr;
    QString m_roleLine;
    bool m_narrow = false;
    QWidget* m_cardArea;
    QWidget* m_noPermission;
    QList<DashboardCard*> m_cards;
};
