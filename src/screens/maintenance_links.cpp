#include "screens/maintenance_links.h"

#include "screens/placeholder_screen.h"
#include "ui/navigator.h"
#include "ui/page.h"

// The pending-uploads screen and the data cleaner are not part of this build yet: plain pages
// stand in for them.

void openPendingSync(Page* from, AppDatabase* db) {
    if (Navigator* nav = from ? from->navigator() : nullptr)
        nav->open(new PlaceholderScreen(db, QStringLiteral("Datos pendientes")));
}

void openDatabaseCleaner(Page* from, AppDatabase* db) {
    if (Navigator* nav = from ? from->navigator() : nullptr)
        nav->open(new PlaceholderScreen(db, QStringLiteral("Gestión de datos locales")));
}
