/*
 * Both functions look up the navigator of the calling page and open a newly allocated screen on
 * it; without page or navigator they do nothing.
 */
#include "screens/maintenance/maintenance_links.h"

#include "screens/database_cleaner_screen.h"
#include "screens/pending_sync_screen.h"
#include "ui/navigator.h"
#include "ui/page.h"

void openPendingSync(Page* from, AppDatabase* db) {
    if (Navigator* nav = from ? from->navigator() : nullptr)
        nav->open(new PendingSyncScreen(db));
}

void openDatabaseCleaner(Page* from, AppDatabase* db) {
    if (Navigator* nav = from ? from->navigator() : nullptr)
        nav->open(new DatabaseCleanerScreen(db));
}
