#pragma once

#include <QString>

// The ids under which notes and vaccine doses travel to the backend. A service runs the
// application on several computers against one backend, and every local database numbers its
// rows from 1, so an id is never made from a row number: it carries a random 128-bit part,
// made once where the record is first written, stored with the row and sent unchanged on
// every attempt, so the backend keeps one copy however often it arrives.
namespace RecordIds {

// The backend may rely on the prefixes.
inline constexpr char kNotePrefix[] = "nota_local_";
inline constexpr char kDosePrefix[] = "vacuna_";

// A new random part: 32 lowercase hexadecimal digits, 128 bits from the system's generator.
QString randomPart();
// "nota_local_" + a random part.
QString newNoteId();
// "vacuna_" + matrícula + "_" + a random part.
QString newDoseId(const QString& matricula);

// SQL expressions giving the same forms to rows stored before they carried an id, for the
// migration that gives each such row its id once (SQLite's randomblob draws from its own
// cryptographic generator). The dose form reads the row's "matricula" column.
QString noteIdSql();
QString doseIdSql();
// The id versions from before upload ids sent a note under, "nota_local_" + its row id, as
// SQL over the row's "id" column. It names a row of one database only: it is looked for on
// the backend, never sent.
QString legacyNoteIdSql();

} // namespace RecordIds
