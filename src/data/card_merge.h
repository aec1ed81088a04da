#pragma once

#include "data/api_payloads.h"
#include "data/db_column.h"
#include "data/db_companions.h"
#include "data/db_rows.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The health card is one record several computers edit. Before a card goes up, the cloud's card
// is read and merged with this computer's card field by field, against what this computer's
// card was based on (HealthRecord::cloudBase, the cloud's values as last read or sent):
//   - changed only here: this computer's value goes up;
//   - changed only in the cloud: the cloud's value is kept (and written into the local row);
//   - unchanged, or changed to the same value on both sides: as is;
//   - changed on both sides to different values: a conflict, nothing is sent until the
//     clinician picks.
// A field whose base is unknown (a card never in the cloud, a row kept from before cards had a
// base) counts as changed here: a cloud value that differs from it is a conflict, never
// silently overwritten. An empty text and no value are the same blank field.
namespace CardMerge {

// One merged field: the member of the card map, the words a clinician reads for it, and its
// column of health_records.
struct Field {
    const char* member;
    QString label;
    const Column* column;
};
// The card's fields in upload order, the matrícula (the card's key, never merged) left out.
const QList<Field>& fields();
// Their members (Field::member), in the same order.
const QStringList& members();

struct Result {
    enum class Kind {
        Create,   // the cloud has no card: the local card goes up as a creation
        Update,   // merged: `card` goes up to the cloud card's id (`cloudId`, none if it has none)
        Conflict, // `conflicts` changed on both sides: nothing is sent
    };
    Kind kind = Kind::Create;
    // The card map to send (Create, Update): the local card with the cloud-only changes.
    CarnetData card;
    std::optional<QString> cloudId;
    // Members (Field::member) whose value came from the cloud, and those in conflict.
    QStringList keptFromCloud;
    QStringList conflicts;
    // The base the row keeps from now on: the cloud's values for every field not in conflict
    // (the conflicting ones keep their old base).
    OJson base = OJson::object();
};

// `local` is the row's card as it would be sent (SyncService::cardPayload); `base` the row's
// base (none: unknown); `cloud` the card the backend holds now (none: it has none).
Result merge(const CarnetData& local, const std::optional<OJson>& base,
             const std::optional<CarnetData>& cloud);
// The merge of a stored row: its card, its base, and `cloud`.
Result mergeRow(const HealthRecord& row, const std::optional<CarnetData>& cloud);

// A card as a base: its field members and "id" (when it has one), nothing else.
OJson baseOf(const CarnetData& card);
// A stored JSON text (cloudBase, cloudConflict) as an object; none when absent or unreadable.
std::optional<OJson> storedObject(const std::optional<QString>& text);
// The changes to a row that make its fields hold `card`'s values for `members` (a value of
// another kind than the column's is written as text; an age that is not a number is none).
HealthRecordsCompanion fieldsFrom(const CarnetData& card, const QStringList& members);
// `row` with `changes` applied to its fields, base, conflict and flag.
HealthRecord applied(HealthRecord row, const HealthRecordsCompanion& changes);
// Whether two values of `member` are the same for the merge.
bool sameValue(const char* member, const OJson& a, const OJson& b);
// "alergias, correo": the clinician's words for the members, in field order.
QString labels(const QStringList& members);

// What the clinician reads about a merge.
QString keptText(const QStringList& members); // "Se conservaron cambios hechos en otro equipo: …"
QString conflictText(const QString& matricula);
// Why a card stays pending when the cloud's card could not be read before sending it.
QString unreadText(const QString& failure);

} // namespace CardMerge
