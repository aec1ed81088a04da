/*
 * Picks, for each table, the latest definition that a schema version had reached, and turns the
 * result into the statements of an empty file stamped with that version.
 */
#include "support/schema_history.h"

namespace schemahistory {

QStringList tablesAt(int version) {
    if (version < 1 || version > kNewestVersion)
        return {};
    QStringList tables{version >= 8 ? kRecords8 : version >= 3 ? kRecords : kRecordsOld};
    // The highest bound is tested first, so version 6 takes kNotes6 and version 5 falls through to
    // kNotes5.
    if (version >= 2)
        tables << (version >= 7   ? kNotes7
                   : version >= 6 ? kNotes6
                   : version >= 3 ? kNotes5
                                  : kNotesOld);
    if (version >= 4)
        tables << kCitas;
    if (version >= 5)
        tables << (version >= 9   ? kVacunaciones9
                   : version >= 6 ? kVacunaciones6
                                  : kVacunaciones5);
    return tables;
}

QStringList fileAt(int version) {
    QStringList statements;
    for (const QString& table : tablesAt(version))
        statements << table + QLatin1Char(';');
    statements << QStringLiteral("PRAGMA user_version = %1;").arg(version);
    return statements;
}

} // namespace schemahistory
