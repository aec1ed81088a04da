#include "data/card_save.h"

#include "data/card_merge.h"
#include "data/db.h"
#include "data/sync_service.h"
#include "platform/json.h"

namespace {

// The cloud card the form was filled from, with the fields the clinician changed.
CarnetData cardSaveStart(const CarnetData& filledFrom, const CarnetData& typed,
                         const QStringList& changed) {
    CarnetData start = filledFrom;
    for (const QString& member : changed) {
        const std::string key = member.toStdString();
        start[key] = typed.contains(key) ? typed.at(key) : OJson();
    }
    return start;
}
} // namespace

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

QCoro::Task<Saved> write(AppDatabase* db, Edit edit) {
    Saved saved;
    const QString matricula = edit.card.matricula.value().value_or(QString());
    // The form's card as the card map its fields are read from.
    const CarnetData typed = SyncService::cardPayload(CardMerge::applied(HealthRecord{}, edit.card));
    saved.before = co_await byMatricula(db, matricula);
    // The claim comes before the write: no other path can then send an older copy of the card
    // after this one's upload, and one already sending the older copy leaves the row pending.
    const auto takeClaim = [&saved](qint64 rowId) {
        if (std::optional<UploadClaim> taken = UploadClaim::tryClaim(UploadClaim::kCarnets, rowId))
            saved.claim.emplace(std::move(*taken));
    };
    if (!saved.before) {
        HealthRecordsCompanion row = edit.card;
        if (edit.filledFrom) {
            // The cloud card with what the clinician changed: every other field is the
            // cloud's, as it was read, and the card is based on it.
            HealthRecordsCompanion values = CardMerge::fieldsFrom(
                cardSaveStart(*edit.filledFrom, typed, edit.changed), CardMerge::members());
            values.timestamp = edit.card.timestamp;
            row = HealthRecordsCompanion::insert(
                matricula, values.nombreCompleto.value().value_or(QString()),
                values.correo.value().value_or(QString()), values);
            row.expedienteAdjuntos = values.expedienteAdjuntos;
            row.cloudBase = Json::dump(CardMerge::baseOf(*edit.filledFrom));
        }
        saved.id = co_await db->into(db->healthRecords).insert(row);
        takeClaim(saved.id);
        co_return saved;
    }
    takeClaim(saved.before->id);
    HealthRecordsCompanion update = CardMerge::fieldsFrom(typed, edit.changed);
    if (edit.filledFrom && saved.before->synced && !saved.before->cloudConflict) {
        // A card with nothing pending here, edited over the newer cloud card the form showed:
        // that card is taken whole, as a merge would take it, with what was changed over it.
        update = CardMerge::fieldsFrom(cardSaveStart(*edit.filledFrom, typed, edit.changed),
                                       CardMerge::members());
        update.cloudBase = Json::dump(CardMerge::baseOf(*edit.filledFrom));
    }
    update.timestamp = edit.card.timestamp;
    // The trimmed matrícula also mends a row stored with a stray blank.
    update.matricula = matricula;
    update.synced = false;
    if (edit.resolved && CardMerge::storedObject(saved.before->cloudConflict) == *edit.resolved) {
        update.cloudBase = Json::dump(CardMerge::baseOf(*edit.resolved));
        update.cloudConflict = Value<QString>(std::nullopt);
        saved.resolved = true;
    }
    const qint64 changed = co_await db->update(db->healthRecords)
                               .where(db->healthRecords.id, saved.before->id)
                               .write(update);
    saved.id = changed > 0 ? saved.before->id : 0;
    co_return saved;
}

} // namespace CardSave
