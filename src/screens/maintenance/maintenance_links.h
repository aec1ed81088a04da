#pragma once

class AppDatabase;
class Page;

// How the dashboard opens the maintenance screens. Each opens its page over `from`, with the
// application-wide database, and ignores the result.
void openPendingSync(Page* from, AppDatabase* db);
void openDatabaseCleaner(Page* from, AppDatabase* db);
