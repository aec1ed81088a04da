#pragma once

#include "data/api_payloads.h"
#include "data/db_companions.h"
#include "data/db_rows.h"
#include "data/sync_guard.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class AppDatabase;

// The local write of the health-card form's save, before its upload (RowUpload::card).
namespace CardSave {

struct Saved {
    qint64 id = 0; // 0 when the stored row went meanwhile
    // The row's upload claim, taken before the write (none: another path is uploading it
    // right now, and the row stays pending with the values written, for the next run).
    std::optional<UploadClaim> claim;
    // The row as it was before the write; none for a new card.
    std::optional<HealthRecord> before;
    // The conflict the clinician picked against was the one the row held, and is cleared.
    bool resolved = false;
};

// What the form's save writes.
struct Edit {
    // The card as the form holds it (HealthRecordsCompanion::insert's form).
    HealthRecordsCompanion card;
    // The fields (CardMerge::Field::member) the clinician changed since the form was filled:
    // only these are written over a stored card, so a value the form showed but nobody
    // touched never replaces what the row holds (an edit still pending, a value a merge
    // brought in meanwhile) and never goes up as changed here.
    QStringList changed;
    // The cloud card the form was filled from (none: a stored card, or nothing). A card not
    // stored here yet, or stored with nothing pending (uploaded, no conflict), becomes that
    // card with the changed fields, based on it: what a merge would have taken from the cloud.
    // Over a card that is pending, only the changed fields are written.
    std::optional<CarnetData> filledFrom;
    // The cloud card of a conflict the clinician has resolved field by field: when it is the
    // one the row holds, it becomes the card's base and the conflict is cleared.
    std::optional<CarnetData> resolved;
};

// The newest card stored for the matrícula (a card stored with blanks around it included).
QCoro::Task<std::optional<HealthRecord>> byMatricula(AppDatabase* db, QString matricula);

// Writes `edit` as the card of its matrícula, pending: over the stored card (see filledFrom),
// else as a new row (the card it was filled from with the changed fields, or the whole card
// typed anew, with no base). Database errors reach the caller.
QCoro::Task<Saved> write(AppDatabase* db, Edit edit);

} // namespace CardSave
