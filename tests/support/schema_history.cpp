#include "support/schema_history.h"

namespace schemahistory {

QStringList fileAt(int version) {
    const bool six = version >= 6;
    return {kRecords + ';', (six ? kNotes6 : kNotes5) + ';', kCitas + ';',
            (six ? kVacunaciones6 : kVacunaciones5) + ';',
            QStringLiteral("PRAGMA user_version = %1;").arg(version)};
}

} // namespace schemahistory
