#pragma once

#include <QStringList>

// The steps that bring a local database file of an older schema version to the current one
// (AppDatabase::schemaVersion). A file of version 0 is not upgraded: it is created from today's
// table descriptors (data/db_tables).
//
// A step is written once, with the tables and columns of its own version, and stays as it was:
// it names its columns itself and reads none of today's lists (the table descriptors, the
// card's fields), which hold columns that later steps add; a step reading them would name a
// column before the step that adds it has run. Each step takes a file of the version before
// it to exactly the tables its version had, whatever version the upgrade started from.
//
// A new column: add it to its descriptor (creation and row mapping take it from there), raise
// AppDatabase::schemaVersion and add a step for the new version at the end of steps(); record
// the new version's tables in tests/support/schema_history.
namespace DbMigrations {

// The statements of the step that brings a file of `version` - 1 to `version` (2 to the
// current version); empty for any other.
QStringList step(int version);

// Every statement that brings a file of `from` (1 to the current version) to the current
// version, step after step, without the user version's write.
QStringList upgrade(qint64 from);

} // namespace DbMigrations
