// The child of the preferences durability test.
//
//   zintra_prefs_child state <file>: turns offline mode on and stamps the last synchronisation
//       through OfflineManager, caches a card, writes "done" and kills itself with SIGKILL at
//       once, so only what was on disk when the operations returned survives.
//   zintra_prefs_child quit <file> <n>: caches n cards and drops the notes of the first one,
//       changes a few preferences besides the cache at once, then quits the event loop and
//       ends as the application's main() does (Preferences::flush once the loop has ended)
//       without running any destructor: what the file holds afterwards was written at
//       quitting.

#include "data/cache_service.h"
#include "data/offline_manager.h"
#include "platform/preferences.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {
void say(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

CarnetData card(int i) {
    CarnetData c = OJson::object();
    c["matricula"] = "P" + std::to_string(i);
    c["nombreCompleto"] = "Alumno " + std::to_string(i);
    return c;
}

QCoro::Task<> stateThenKill() {
    co_await CacheService::saveCarnet(QStringLiteral("P0"), card(0));
    co_await OfflineManager::enableOfflineMode();
    co_await OfflineManager::updateLastSyncTimestamp();
    say("done");
    std::raise(SIGKILL);
}

QCoro::Task<> cacheThenQuit(int count) {
    for (int i = 0; i < count; ++i) {
        co_await CacheService::saveCarnet(QStringLiteral("P%1").arg(i), card(i));
        co_await CacheService::saveNotas(QStringLiteral("P%1").arg(i), {});
    }
    co_await CacheService::invalidateNotas(QStringLiteral("P0"));
    // Changed just before quitting: not yet handed to the writer when the loop ends.
    Preferences& prefs = Preferences::instance();
    prefs.setValue(QStringLiteral("offline_mode_enabled"), true);
    prefs.setValue(QStringLiteral("last_sync_timestamp"), QStringLiteral("2026-12-16T17:59:00"));
    prefs.setValue(QStringLiteral("ultima_campana"), QStringLiteral("Campaña Otoño, 2026 ñ"));
    prefs.remove(QStringLiteral("cache_carnet_P1"));
    say("done");
    QCoreApplication::quit();
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("zintra.*.info=false"));
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    auto* prefs = new SettingsPreferences(args.at(2)); // never deleted: see "quit" above
    Preferences::setInstance(prefs);
    if (args.at(1) == QLatin1String("state"))
        QTimer::singleShot(0, &app, [] { stateThenKill(); });
    else if (args.at(1) == QLatin1String("quit"))
        QTimer::singleShot(0, &app, [n = args.value(3).toInt()] { cacheThenQuit(n); });
    else
        return 2;
    app.exec();
    prefs->flush();
    std::_Exit(0);
}
