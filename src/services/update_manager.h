#pragma once

#include "services/update_check_response.h"

#include <QPointer>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

class Page;
class UpdateDownloader;

// The update conversation the dashboard owns while it lives: the automatic check (at most
// once per 24 hours, only when the update service answers its health check, silent on
// failure), the manual check with its dialogs, the offer of a new version, putting a version
// off ("skipped_version"), the download with its progress dialog, the digest check, the
// confirmation and the hand-over to the installer (UpdateDownloader).
//
// Preferences: "last_update_check" (local date-time text of the last automatic check that
// reached the backend and had its answer seen: nothing new, a version put off, or the offer
// shown) and "skipped_version". Dialogs open over the given page and only while
// it is shown; the automatic offer waits while another page lies over it. The checks keep what they use alive themselves, so the manager may go (with its
// dashboard) while one is under way: dispose() then cancels a running download.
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
    // Cancels a running download; returns at once. Calling it again does nothing.
    void dispose();

    QString currentVersion() const;
    qint64 currentBuild() const;
    UpdateDownloader& downloader();

    static constexpr const char* lastCheckKey = "last_update_check";
    static constexpr const char* skippedVersionKey = "skipped_version";

    struct State;

private:
    std::shared_ptr<State> m_state;
};
