#pragma once

#include "data/db_companions.h"
#include "data/db_rows.h"
#include "data/sync_guard.h"

#include <QString>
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
};

// The newest card stored for the matrícula (a card stored with blanks around it included).
QCoro::Task<std::optional<HealthRecord>> byMatricula(AppDatabase* db, QString matricula);

// Writes `row` (HealthRecordsCompanion::insert's form) as the card of its matrícula: a new row,
// or over the stored one, pending. `base`, when given, is what the card is based on from now
// (the cloud card the form was filled from, or the one a conflict was resolved against);
// `resolved` clears the conflict the clinician has just resolved. Database errors reach the
// caller.
QCoro::Task<Saved> write(AppDatabase* db, HealthRecordsCompanion row,
                         std::optional<QString> base = std::nullopt, bool resolved = false);

} // namespace CardSave
