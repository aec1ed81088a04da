#include "data/card_save.h"

#include "data/db.h"

namespace CardSave {

QCoro::Task<std::optional<HealthRecord>> byMatricula(AppDatabase* db, QString matricula) {
    // A card stored before matrículas were trimmed ("3030303 ") is still this student's.
    const QList<HealthRecord> rows = co_await db->select(db->healthRecords)
                                         .whereTrimmed(db->healthRecords.matricula,
                                                       matricula.trimmed())
                                         .orderByDesc(db->healthRecords.timestamp)
                                         .limit(1)
                                         .get();
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return rows.first();
}

QCoro::Task<Saved> write(AppDatabase* db, HealthRecordsCompanion row, std::optional<QString> base,
                         bool resolved) {
    Saved saved;
    const QString matricula = row.matricula.value().value_or(QString());
    saved.before = co_await byMatricula(db, matricula);
    // The claim comes before the write: no other path can then send an older copy of the card
    // after this one's upload, and one already sending the older copy leaves the row pending.
    const auto takeClaim = [&saved](qint64 rowId) {
        if (std::optional<UploadClaim> taken = UploadClaim::tryClaim(UploadClaim::kCarnets, rowId))
            saved.claim.emplace(std::move(*taken));
    };
    if (base)
        row.cloudBase = *base;
    if (!saved.before) {
        saved.id = co_await db->into(db->healthRecords).insert(row);
        takeClaim(saved.id);
        co_return saved;
    }
    takeClaim(saved.before->id);
    HealthRecordsCompanion update = row;
    // The trimmed matrícula also mends a row stored with a stray blank.
    update.matricula = matricula;
    update.expedienteAdjuntos = QStringLiteral("[]");
    update.synced = false;
    if (resolved)
        update.cloudConflict = Value<QString>(std::nullopt);
    const qint64 changed = co_await db->update(db->healthRecords)
                               .where(db->healthRecords.id, saved.before->id)
                               .write(update);
    saved.id = changed > 0 ? saved.before->id : 0;
    co_return saved;
}

} // namespace CardSave
