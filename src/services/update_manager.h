#pragma once

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

class Page;

// The self-update checks the dashboard owns while it lives. This build does not talk to an
// update service yet: both checks only write a console line and return.
class UpdateManager {
public:
    UpdateManager(QString currentVersion, qint64 currentBuild);
    ~UpdateManager();
    UpdateManager(const UpdateManager&) = delete;
    UpdateManager& operator=(const UpdateManager&) = delete;

    // The daily check the dashboard schedules 3 seconds after it opens. Never throws.
    QCoro::Task<> checkForUpdatesAutomatic(QPointer<Page> page);
    // "Buscar actualizaciones". Never throws.
    QCoro::Task<> checkForUpdatesManual(QPointer<Page> page);
    // Releases what the manager holds; returns at once. Calling it again does nothing.
    void dispose();

    QString currentVersion() const { return m_currentVersion; }
    qint64 currentBuild() const { return m_currentBuild; }
    bool isDisposed() const { return m_disposed; }

private:
    QString m_currentVersion;
    qint64 m_currentBuild;
    bool m_disposed = false;
};
