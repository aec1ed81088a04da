#include "screens/shell/app_startup.h"

#include "data/cache_service.h"
#include "data/db.h"
#include "platform/console.h"
#include "platform/preferences.h"
#include "screens/shell/my_app.h"
#include "services/auto_sync_service.h"
#include "services/note_attachments.h"
#include "services/version_service.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "utils/error_text.h"

#include <QCoreApplication>
#include <QPointer>
#include <exception>

namespace {
// Fire and forget: the copies a killed save left go while the user works.
QCoro::Task<> sweepLeftAttachmentCopies(AppDatabase* db) {
    try {
        co_await NoteAttachments::sweepUnconfirmed(db);
    } catch (...) {
        Console::line(QStringLiteral("⚠️ No se pudieron revisar los adjuntos sin nota: ") +
                      errorText(std::current_exception()));
    }
}

// The expired cache entries go once the preferences file, read on a thread of its own, is in.
QCoro::Task<> sweepCacheOnceRead() {
    co_await Preferences::instance().whenRead();
    CacheService::sweep();
}

} // namespace

QCoro::Task<> AppStartup::tellUnopenedDatabase(QPointer<MainWindow> window, AppDatabase* db) {
    QString error;
    try {
        co_await db->open();
        co_return;
    } catch (...) {
        error = userErrorText(std::current_exception());
    }
    Console::line(QStringLiteral("❌ No se pudo abrir la base de datos local: ") + error);
    try {
        if (window)
            co_await messageDialog(
                window, QStringLiteral("No se pudo abrir la base de datos local"),
                error + QStringLiteral("\n\nMientras no se abra, en este equipo no se puede "
                                       "guardar ni enviar nada. El archivo:"),
                QStringLiteral("Entendido"), db->filePath());
    } catch (...) {
        // The console line above stays.
    }
}

AppStartup::AppStartup() = default;
AppStartup::~AppStartup() = default;

QCoro::Task<> AppStartup::run() {
    co_await VersionService::instance().loadVersion();
    auto db = std::make_unique<AppDatabase>();
    AppDatabase* database = db.get();
    m_app = std::make_unique<MyApp>(std::move(db));
    // The synchronisation (its first look at the network and the preferences costs more than
    // the spinner page), the opening of the database (a file that cannot be opened is told
    // over that page), the sweep of attachment copies no note lists and that of the cache
    // entries that expired since the last run start once the first real page is on the screen.
    QPointer<MainWindow> window = m_app->window();
    m_app->setFirstPageShown([database, window] {
        // The preferences file (the response cache in it can hold megabytes), read on a
        // thread of its own, unless a page asked for a preference first.
        Preferences::instance().readAhead();
        tellUnopenedDatabase(window, database);
        AutoSyncService::instance().initialize();
        sweepLeftAttachmentCopies(database);
        sweepCacheOnceRead();
    });
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { atQuitting(); });
    m_app->show();
}

void AppStartup::atQuitting() {
    // What expired during the day goes, so the file the next start reads holds only what may
    // still be served; then the store hands what is left to its writer thread.
    CacheService::sweep();
    try {
        Preferences::instance().startFlush();
    } catch (...) {
        // The store's own console line names the failure.
    }
}
