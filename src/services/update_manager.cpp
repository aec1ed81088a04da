#include "services/update_manager.h"

#include "platform/console.h"
#include "ui/page.h"

UpdateManager::UpdateManager(QString currentVersion, qint64 currentBuild)
    : m_currentVersion(std::move(currentVersion)), m_currentBuild(currentBuild) {}

UpdateManager::~UpdateManager() {
    dispose();
}

QCoro::Task<> UpdateManager::checkForUpdatesAutomatic(QPointer<Page> page) {
    Q_UNUSED(page);
    Console::line(QStringLiteral("ℹ️ [UPDATE] Verificación automática omitida: servicio de "
                                 "actualizaciones no disponible (versión actual: %1, build %2)")
                      .arg(m_currentVersion)
                      .arg(m_currentBuild));
    co_return;
}

QCoro::Task<> UpdateManager::checkForUpdatesManual(QPointer<Page> page) {
    Q_UNUSED(page);
    Console::line(QStringLiteral("ℹ️ [UPDATE] Verificación manual omitida: servicio de "
                                 "actualizaciones no disponible (versión actual: %1, build %2)")
                      .arg(m_currentVersion)
                      .arg(m_currentBuild));
    co_return;
}

void UpdateManager::dispose() {
    m_disposed = true;
}
