/*
 * Uploads one pending card, note or dose and writes the result back to its row. Each path claims
 * the row, reads it under the claim, sends it and then marks it; a row already claimed, gone or
 * synced ends the path early with that outcome. The claim travels inside the structures handed
 * from step to step, so the row stays claimed until it is marked. Marking compares with the row as
 * it was sent, so an edit made meanwhile leaves it pending. Cards are first merged with the
 * cloud's present copy, and a dose may be followed by its campaign record.
 */
#include "data/row_upload.h"

#include "data/api_service.h"
#include "data/cache_service.h"
#include "data/card_merge.h"
#include "data/db.h"
#include "data/sync_guard.h"
#include "data/sync_service.h"
#include "data/upload_session.h"
#include "data/upload_wait.h"
#include "data/vaccination_campaign_api.h"
#include "platform/console.h"

#include <optional>

namespace {
RowUploadOutcome rowUploadOutcome(RowUploadOutcome::Kind kind, QString why = {}) {
    RowUploadOutcome outcome;
    outcome.kind = kind;
    outcome.why = std::move(why);
    return outcome;
}

RowUploadOutcome rowUploadMarked(AppDatabase::MarkOutcome mark) {
    switch (mark) {
    case AppDatabase::MarkOutcome::Marked:
        return rowUploadOutcome(RowUploadOutcome::Kind::Sent);
    case AppDatabase::MarkOutcome::Gone:
        return rowUploadOutcome(RowUploadOutcome::Kind::Gone);
    case AppDatabase::MarkOutcome::Changed:
        break;
    }
    return rowUploadOutcome(RowUploadOutcome::Kind::Changed, RowUpload::changedText());
}
// A row whose claim the upload holds, read as it is now; `skip` when nothing is to be sent.
template <typename Row> struct ClaimedForUpload {
    std::optional<UploadClaim> claim;
    std::optional<Row> row;
    std::optional<RowUploadOutcome::Kind> skip;
};

// Claims first and reads after, so the row seen is the one left by whoever held the claim before.
// `held` stands in for a fresh claim. With skip Claimed both claim and row are empty; with Gone
// the claim is held without a row; with Done both are filled. Callers test skip before they use
// row.
template <typename Row>
QCoro::Task<ClaimedForUpload<Row>>
claimForUpload(AppDatabase* db, QString table, qint64 id,
               QCoro::Task<std::optional<Row>> (AppDatabase::*read)(qint64),
               std::optional<UploadClaim> held = std::nullopt) {
    ClaimedForUpload<Row> claimed;
    std::optional<UploadClaim> claim =
        held ? std::move(held) : UploadClaim::tryClaim(table, id);
    if (!claim) {
        claimed.skip = RowUploadOutcome::Kind::Claimed;
        co_return claimed;
    }
    claimed.claim.emplace(std::move(*claim));
    claimed.row = co_await (db->*read)(id);
    if (!claimed.row)
        claimed.skip = RowUploadOutcome::Kind::Gone;
    else if (claimed.row->synced)
        claimed.skip = RowUploadOutcome::Kind::Done;
    co_return claimed;
}
// A dose claimed and read under its claim already (its registration's insert).
ClaimedForUpload<VacunacionesPendiente> heldForUpload(RowUpload::HeldDose held) {
    ClaimedForUpload<VacunacionesPendiente> claimed;
    claimed.claim.emplace(std::move(held.claim));
    // Looked at before the row is moved out below.
    if (held.row.synced)
        claimed.skip = RowUploadOutcome::Kind::Done;
    claimed.row.emplace(std::move(held.row));
    return claimed;
}

// The card the cloud holds now for the row's student: by the id the row was based on (the
// card the form was filled from may be filed under an id of its own), else by the matrícula;
// never the cache's copy. `read` tells a card that is not there from one that could not be read;
// a card of another matrícula under that id is a failed read, never merged into this one.
QCoro::Task<std::optional<CarnetData>> cloudCardNow(HealthRecord row, ReadOutcome* read) {
    const std::optional<OJson> base = CardMerge::storedObject(row.cloudBase);
    const QString matricula = row.matricula.trimmed();
    // A base without a text id, or no base at all, goes straight to the search by matrícula. So
    // does an id the cloud has no card for, but not a failed read by id: that one ends the search
    // with none.
    if (base && base->contains("id") && base->at("id").is_string()) {
        std::optional<CarnetData> byId =
            co_await ApiService::getExpedienteById(Json::valueText(base->at("id")), read,
                                                   ReadSource::BackendOnly);
        if (read->failed())
            co_return std::nullopt;
        if (byId) {
            if (Json::memberText(*byId, "matricula").trimmed() == matricula)
                co_return byId;
            Console::line(QStringLiteral("[SYNC] ❌ El carnet ") + Json::valueText(base->at("id")) +
                          QStringLiteral(" de la nube es de otra matrícula: ") +
                          Json::memberText(*byId, "matricula"));
            *read = ReadOutcome::failure();
            // Set after the assignment above, which replaces the whole outcome and would wipe it.
            read->wrongStudent = true;
            co_return std::nullopt;
        }
    }
    co_return co_await ApiService::getExpedienteByMatricula(matricula, read,
                                                            ReadSource::BackendOnly);
}
} // namespace

namespace RowUpload {

QString changedText() {
    return QStringLiteral("Cambió mientras se enviaba: queda pendiente para la próxima "
                          "sincronización");
}

// Takes a card as far as the cloud's answer but does not mark it as sent. If the cloud took the
// card, `accepted` holds the claim and what to write; otherwise `accepted` is empty and `outcome`
// tells why. Local writes of merged values may already have happened in either case.
QCoro::Task<CardAttempt> sendCard(AppDatabase* db, UploadSession& session, qint64 id,
                                  std::optional<UploadClaim> held) {
    using Kind = RowUploadOutcome::Kind;
    CardAttempt attempt;
    ClaimedForUpload<HealthRecord> claimed = co_await claimForUpload(
        db, UploadClaim::kCarnets, id, &AppDatabase::recordForUpload, std::move(held));
    if (claimed.skip) {
        attempt.outcome = rowUploadOutcome(*claimed.skip);
        co_return attempt;
    }
    // Kept exactly as read: writeIfUnchanged compares the stored row with this copy.
    const HealthRecord row = *claimed.row;
    if (row.cloudConflict) {
        attempt.outcome = rowUploadOutcome(Kind::Conflict, CardMerge::conflictText(row.matricula));
        co_return attempt;
    }
    // A session that cannot upload is told as the upload itself would tell it, without a read.
    QString why;
    if (const std::optional<QString> refusal = co_await ApiService::uploadRefusal(session)) {
        attempt.outcome = rowUploadOutcome(Kind::Refused, *refusal);
        co_return attempt;
    }
    ReadOutcome read;
    const std::optional<CarnetData> cloud = co_await cloudCardNow(row, &read);
    // A failed read is not a missing card: merging against nothing could send values over changes
    // the cloud holds.
    if (read.failed()) {
        attempt.outcome =
            rowUploadOutcome(Kind::Refused, CardMerge::unreadText(ApiService::readFailureText(read)));
        attempt.outcome.cloudUnread = true;
        attempt.outcome.status = read.status;
        attempt.outcome.noConnection = read.kind == ReadOutcome::Kind::Unreachable;
        co_return attempt;
    }
    const CardMerge::Result merged = CardMerge::mergeRow(row, cloud);
    const QString base = Json::dump(merged.base);
    if (merged.kind == CardMerge::Result::Kind::Conflict) {
        // The fields not in conflict take the merge's values now; the conflicting ones wait
        // for the clinician, who picks from the cloud's card kept with the row.
        HealthRecordsCompanion changes = CardMerge::fieldsFrom(merged.card, merged.keptFromCloud);
        changes.cloudBase = base;
        changes.cloudConflict = Json::dump(*cloud);
        // An edit since the row was read turns the outcome into Changed instead of Conflict, and
        // the next upload merges again.
        const AppDatabase::MarkOutcome stored = co_await db->writeIfUnchanged(row, changes);
        Console::line(QStringLiteral("[SYNC] ⚠️ Carnet ") + row.matricula +
                      QStringLiteral(": cambios en ambos equipos (") +
                      CardMerge::labels(merged.conflicts) + QStringLiteral(")"));
        attempt.outcome = stored == AppDatabase::MarkOutcome::Marked
                              ? rowUploadOutcome(Kind::Conflict,
                                                 CardMerge::conflictText(row.matricula))
                              : rowUploadMarked(stored);
        co_return attempt;
    }
    // The merge's values and base are kept before anything is sent: should the program end
    // here, the next upload finds the cloud's values already in the row.
    // A card the cloud does not hold keeps its base until the cloud has accepted it.
    HealthRecord sending = row;
    const bool rebased = merged.kind == CardMerge::Result::Kind::Update && row.cloudBase != base;
    if (!merged.keptFromCloud.isEmpty() || rebased) {
        HealthRecordsCompanion changes = CardMerge::fieldsFrom(merged.card, merged.keptFromCloud);
        changes.cloudBase = base;
        const AppDatabase::MarkOutcome stored = co_await db->writeIfUnchanged(row, changes);
        if (stored != AppDatabase::MarkOutcome::Marked) {
            attempt.outcome = rowUploadMarked(stored);
            co_return attempt;
        }
        // What travels must be the row as now stored. With the old copy, the later mark would find
        // the row different from what was sent and report Changed.
        sending = CardMerge::applied(row, changes);
    }
    CarnetData card = SyncService::cardPayload(sending);
    if (merged.cloudId)
        card["id"] = Json::std(*merged.cloudId);
    int status = 0;
    if (!co_await ApiService::pushSingleCarnet(card, &why, &session, &status)) {
        attempt.outcome = rowUploadOutcome(Kind::Refused, why);
        attempt.outcome.status = status;
        // A lost connection is recognised by its text, so this must stay the text pushSingleCarnet
        // gives for it. The kept fields are reported on a refusal too, since they are already in
        // the row.
        attempt.outcome.noConnection = why == ApiService::failureText(0, true);
        attempt.outcome.keptFromCloud = merged.keptFromCloud;
        co_return attempt;
    }
    HealthRecordsCompanion mark;
    mark.synced = true;
    // Taken from the payload itself and not from the row, so the next merge starts from what the
    // cloud accepted.
    mark.cloudBase = Json::dump(CardMerge::baseOf(card));
    // The claim moves on with the card, so no other upload can claim the row between acceptance
    // and markCard.
    attempt.accepted.emplace(AcceptedCard{std::move(*claimed.claim), sending, std::move(mark),
                                          merged.keptFromCloud});
    co_return attempt;
}

// Finishes what sendCard began. Holding `accepted` in `done` keeps the claim until this ends.
QCoro::Task<RowUploadOutcome> markCard(AppDatabase* db, AcceptedCard accepted) {
    const AcceptedCard done = std::move(accepted);
    const AppDatabase::MarkOutcome marked = co_await db->writeIfUnchanged(done.sent, done.mark);
    if (marked == AppDatabase::MarkOutcome::Changed) {
        // Edited while it travelled: it stays pending, but the cloud holds what was sent, and
        // that is what the edit is based on (unless a save gave the card another base).
        HealthRecordsCompanion rebase;
        rebase.cloudBase = done.mark.cloudBase;
        // Say the base was A, B was sent and the row now says C. With base A, the next merge would
        // see B and C as two rival changes; with base B, only C is a change. The condition on the
        // old base spares a base written by another save.
        co_await db->update(db->healthRecords)
            .where(db->healthRecords.id, done.sent.id)
            .andWhereIs(db->healthRecords.cloudBase, SqlValue(done.sent.cloudBase))
            .write(rebase);
    }
    RowUploadOutcome outcome = rowUploadMarked(marked);
    // Done whatever the mark says: the cloud's card has changed even when the row was edited or
    // deleted meanwhile.
    co_await CacheService::invalidateCarnet(done.sent.matricula);
    outcome.keptFromCloud = done.keptFromCloud;
    if (!done.keptFromCloud.isEmpty())
        outcome.kept = CardMerge::keptText(done.keptFromCloud);
    co_return outcome;
}

QCoro::Task<RowUploadOutcome> card(AppDatabase* db, UploadSession& session, qint64 id,
                                   std::optional<UploadClaim> held) {
    CardAttempt attempt = co_await sendCard(db, session, id, std::move(held));
    if (!attempt.accepted)
        co_return attempt.outcome;
    co_return co_await markCard(db, std::move(*attempt.accepted));
}

// The claim is taken before the read is created, and the read is handed back unawaited: the caller
// awaits `read` while it holds `claim`. None means the row is claimed already.
std::optional<NoteClaim> claimNote(AppDatabase* db, qint64 id) {
    std::optional<UploadClaim> claim = UploadClaim::tryClaim(UploadClaim::kNotas, id);
    if (!claim)
        return std::nullopt;
    return NoteClaim{id, std::move(*claim), db->noteForUpload(id)};
}

QCoro::Task<ApiService::SentNote> sendNote(const Note& note, UploadSession& session) {
    return ApiService::sendNote(note, &session);
}

QCoro::Task<bool> noteReply(ApiService::SentNote sent, QString* why) {
    return ApiService::noteAccepted(std::move(sent), why);
}

QCoro::Task<AppDatabase::MarkOutcome> markNote(AppDatabase* db, const Note& sent) {
    return db->markSent(sent);
}

QCoro::Task<RowUploadOutcome> note(AppDatabase* db, UploadSession& session, qint64 id,
                                   std::optional<HeldNote> held) {
    using Kind = RowUploadOutcome::Kind;
    // The claim is let go when the upload ends, whichever way.
    std::optional<UploadClaim> claim;
    std::optional<Note> row;
    // A held note serves only for the id asked for; with another id the row is claimed and read
    // afresh.
    if (held && held->row.id == id) {
        claim.emplace(std::move(held->claim));
        row.emplace(std::move(held->row));
    } else {
        std::optional<NoteClaim> claimed = claimNote(db, id);
        if (!claimed)
            co_return rowUploadOutcome(Kind::Claimed);
        claim.emplace(std::move(claimed->claim));
        row = co_await std::move(claimed->read);
    }
    if (!row)
        co_return rowUploadOutcome(Kind::Gone);
    if (row->synced)
        co_return rowUploadOutcome(Kind::Done);
    QString why;
    if (!co_await noteReply(co_await sendNote(*row, session), &why))
        co_return rowUploadOutcome(Kind::Refused, why);
    co_return rowUploadMarked(co_await markNote(db, *row));
}

std::optional<DoseClaim> claimDose(AppDatabase* db, qint64 id) {
    std::optional<UploadClaim> claim = UploadClaim::tryClaim(UploadClaim::kVacunaciones, id);
    if (!claim)
        return std::nullopt;
    return DoseClaim{id, std::move(*claim), db->vacunacionForUpload(id)};
}

// Sends the dose and then its campaign record, and returns what was achieved without touching the
// database. The two are remembered apart: if the dose is accepted and the record fails, progress
// holds fileAccepted but not synced, the outcome is Refused with the record's reason, and the next
// attempt sends the record alone.
QCoro::Task<DoseAttempt> sendDose(VacunacionesPendiente row, UploadSession& session,
                                  bool recordWhenRefused, UploadWait* wait) {
    using Kind = RowUploadOutcome::Kind;
    DoseAttempt attempt;
    VacunacionesPendientesCompanion progress;
    bool progressed = false;
    bool inFile = row.fileAccepted;
    QString why;
    if (!inFile && co_await ApiService::sendDose(row, &session, &why, wait)) {
        inFile = true;
        progress.fileAccepted = true;
        progressed = true;
    }
    const auto state = DoseRecordState(row.recordState);
    // Only the state ToSend can yield a record. With none to send, the record part counts as done
    // from the start.
    const std::optional<RegistroVacunacionData> record =
        state == DoseRecordState::ToSend ? VaccinationCampaignApi::doseRecord(row) : std::nullopt;
    bool recordDone = !record;
    QString recordWhy;
    // recordWhenRefused lets the record go out although the dose itself was refused; the outcome
    // is still Refused, and the stored record state spares sending it again.
    if (record && (inFile || recordWhenRefused)) {
        std::optional<std::chrono::milliseconds> timeout;
        if (wait)
            timeout = wait->next();
        // With a wait but no time left the record is not tried at all: its state stays ToSend and
        // the dose stays pending. Without a wait, no timeout is passed.
        if (wait && !timeout) {
            recordWhy = QStringLiteral("El servidor no respondió a tiempo");
        } else {
            const CampaignRecordPost post =
                co_await VaccinationCampaignApi::sendRecord(*record, timeout);
            if (post.timedOut && wait)
                wait->ranOut();
            switch (post.kind) {
            // Recorded as Stored, so a backend without this service is not asked again for this
            // dose.
            case CampaignRecordPost::Kind::NotImplemented:
                Console::line(QStringLiteral("[VACUNACION] ⚠️ El backend no guarda registros de "
                                             "campaña, usando modo local"));
                [[fallthrough]];
            case CampaignRecordPost::Kind::Stored:
                progress.recordState = qint64(DoseRecordState::Stored);
                progressed = recordDone = true;
                break;
            // A refusal is final: it is stored with its reason, the record counts as done, and the
            // dose can still end as Sent.
            case CampaignRecordPost::Kind::Refused: {
                const QString refusal = ApiService::failureText(post.status);
                Console::line(QStringLiteral("[VACUNACION] ⚠️ Registro de campaña rechazado (") +
                              QString::number(post.status) +
                              QStringLiteral("): se guarda con la dosis y no se reenvía"));
                progress.recordState = qint64(DoseRecordState::Refused);
                progress.recordRefusal = refusal;
                progressed = recordDone = true;
                attempt.outcome.recordRefused = refusal;
                break;
            }
            // Writes no state, so the record is still ToSend at the next upload. With no status to
            // show, the error text is logged.
            case CampaignRecordPost::Kind::Failed:
                Console::line(QStringLiteral("[VACUNACION] ⚠️ Registro de campaña no enviado (") +
                              (post.status > 0 ? QString::number(post.status) : post.error) +
                              QStringLiteral("): la dosis queda pendiente"));
                recordWhy = QStringLiteral("Registro de la campaña: ") +
                            (post.timedOut ? QStringLiteral("El servidor no respondió a tiempo")
                                           : ApiService::failureText(post.status,
                                                                     post.status == 0));
                break;
            }
        }
    }
    attempt.outcome.campaignOnlyHere = state == DoseRecordState::CampaignOnlyHere;
    // A refusal kept from an earlier attempt is told again when the dose's upload ends.
    if (state == DoseRecordState::Refused)
        attempt.outcome.recordRefused = row.recordRefusal.value_or(ApiService::failureText(0));
    // The dose's own refusal is told before the record's, and synced is set only when both parts
    // are done.
    if (!inFile) {
        attempt.outcome.kind = Kind::Refused;
        attempt.outcome.why = why;
    } else if (!recordDone) {
        attempt.outcome.kind = Kind::Refused;
        attempt.outcome.why = recordWhy;
    } else {
        attempt.outcome.kind = Kind::Sent;
        progress.synced = true;
        progressed = true;
    }
    if (progressed)
        attempt.progress = std::move(progress);
    co_return attempt;
}

// Also stores partial progress, so a Refused attempt can still write fileAccepted. A row changed
// or gone since it was sent replaces the attempt's outcome, whatever it was.
QCoro::Task<RowUploadOutcome> markDose(AppDatabase* db, VacunacionesPendiente sent,
                                       DoseAttempt attempt) {
    DoseAttempt done = std::move(attempt);
    if (!done.progress)
        co_return done.outcome;
    const AppDatabase::MarkOutcome marked = co_await db->writeIfUnchanged(sent, *done.progress);
    if (marked != AppDatabase::MarkOutcome::Marked)
        co_return rowUploadMarked(marked);
    co_return done.outcome;
}

QCoro::Task<RowUploadOutcome> dose(AppDatabase* db, UploadSession& session, qint64 id,
                                   bool recordWhenRefused, std::optional<HeldDose> held,
                                   UploadWait* wait) {
    // No conditional expression around the co_await: g++ 12 destroys its temporaries twice.
    std::optional<ClaimedForUpload<VacunacionesPendiente>> claiming;
    if (held && held->row.id == id)
        claiming.emplace(heldForUpload(std::move(*held)));
    else
        claiming.emplace(co_await claimForUpload(db, UploadClaim::kVacunaciones, id,
                                                 &AppDatabase::vacunacionForUpload));
    // A reference, so the claim stays in `claiming` and is held through the sending and the
    // marking.
    const ClaimedForUpload<VacunacionesPendiente>& claimed = *claiming;
    if (claimed.skip)
        co_return rowUploadOutcome(*claimed.skip);
    DoseAttempt sent = co_await sendDose(*claimed.row, session, recordWhenRefused, wait);
    co_return co_await markDose(db, *claimed.row, std::move(sent));
}

} // namespace RowUpload
