#pragma once

#include "data/api_service.h"
#include "data/db.h"
#include "data/db_companions.h"
#include "data/db_rows.h"
#include "data/sync_guard.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>
#include <qcoro/qcorotask.h>

class AppDatabase;
class UploadSession;
class UploadWait;

// How the upload of one stored row ended.
struct RowUploadOutcome {
    enum class Kind {
        Sent,    // accepted, and the row marked as uploaded
        Changed, // accepted, but the row changed (or went) meanwhile: it stays pending (`why`)
        Refused, // not accepted: `why`, in words a user can act on; the row stays pending
        Claimed, // another path is uploading the row right now: nothing sent
        Gone,    // the row is no longer stored (before the upload: nothing sent)
        Done,    // another path uploaded the row since the caller listed it: nothing sent
        Conflict, // a card changed on both sides to different values: nothing sent, the card
                  // stays pending until the clinician picks (`why`, CardMerge::conflictText)
    };
    Kind kind = Kind::Refused;
    QString why;
    // A card's fields whose values came from the cloud's card (CardMerge::Field::member);
    // `kept` says so in words, empty when there were none.
    QStringList keptFromCloud;
    QString kept;
    // Refused because the cloud's card could not be read before the upload: nothing was sent.
    bool cloudUnread = false;
    // Refused with this HTTP status (0: no answer, or none that could be read).
    int status = 0;
    // Refused because the server could not be reached at all (no connection, refused).
    bool noConnection = false;
    // A dose whose campaign record the backend refused (kept with the dose, never sent again
    // unchanged): the refusal in words. The dose itself is in the student's file.
    QString recordRefused;
    // A dose of a campaign made on this computer only: it went to the student's file alone.
    bool campaignOnlyHere = false;
};

// One stored health card, note or vaccine dose uploaded the one way every path uploads it:
// take the row's upload claim (data/sync_guard), read the row as it is now, send what was
// read, and mark it as uploaded only if it still holds what was sent. An upload whose row
// changed meanwhile is never counted as sent: its new values go up with the next upload.
// Database errors reach the caller; nothing else throws.
namespace RowUpload {

// Why a row stays pending after an accepted upload.
QString changedText();

// A card: the cloud's card for its matrícula is read now (by the id the card was based on,
// else by the matrícula; never from the cache) and merged field by field (CardMerge). A read
// that fails sends nothing (Refused, CardMerge::unreadText); a card in conflict, found now or
// earlier and not yet resolved, sends nothing (Conflict, and the row keeps the cloud's card
// for the clinician to pick from). Otherwise the cloud-only changes are written into the row
// (with its new base) and the merged card goes up as SyncService::cardPayload builds it, to
// the cloud card's id when the cloud has one, as a creation when it has none; once accepted
// the row is marked and its base becomes what was sent. `held` is the row's claim when the
// caller already took it (the form takes it before it writes the row).
QCoro::Task<RowUploadOutcome> card(AppDatabase* db, UploadSession& session, qint64 id,
                                   std::optional<UploadClaim> held = std::nullopt);

// The card's upload in its two steps, for a caller that shows them apart (the upload
// diagnosis): sendCard() ends once the backend has accepted the card (`accepted` set, the row
// not yet marked, its claim still held) or with the outcome; markCard() then marks it.
struct AcceptedCard {
    UploadClaim claim;
    HealthRecord sent;
    HealthRecordsCompanion mark;
    QStringList keptFromCloud;
};
struct CardAttempt {
    RowUploadOutcome outcome;
    std::optional<AcceptedCard> accepted;
};
QCoro::Task<CardAttempt> sendCard(AppDatabase* db, UploadSession& session, qint64 id,
                                  std::optional<UploadClaim> held = std::nullopt);
QCoro::Task<RowUploadOutcome> markCard(AppDatabase* db, AcceptedCard accepted);
// The note with its upload id and creation time.
// `held`: the row's claim and the row as read under it (AppDatabase::insertNoteForUpload, a
// save's insert), which the upload then neither takes nor reads again.
struct HeldNote {
    UploadClaim claim;
    Note row;
};
QCoro::Task<RowUploadOutcome> note(AppDatabase* db, UploadSession& session, qint64 id,
                                   std::optional<HeldNote> held = std::nullopt);

// The note's upload in the steps note() takes one after another, for a caller that overlaps
// them (the synchronisation run sends a note while the previous one's mark and the next one's
// read go to the database worker): the claim with the read of the row started, the send of
// what was read, the reading of the reply, and the mark of an accepted note (only if the row
// still holds what was sent).
struct NoteClaim {
    qint64 id = 0;
    UploadClaim claim;
    QCoro::Task<std::optional<Note>> read;
};
// None when another path is uploading the note right now.
std::optional<NoteClaim> claimNote(AppDatabase* db, qint64 id);
QCoro::Task<ApiService::SentNote> sendNote(const Note& note, UploadSession& session);
QCoro::Task<bool> noteReply(ApiService::SentNote sent, QString* why);
QCoro::Task<AppDatabase::MarkOutcome> markNote(AppDatabase* db, const Note& sent);
// The dose to the student's file, then, when it was stored there, its campaign record, both
// under the dose's id. Each goes only while the row says it is still to go: a dose the file
// took is never posted there again, and a record the backend stored or refused (a 4xx but 401,
// 408 and 429: the refusal is kept with the dose, which then counts as uploaded) is not sent
// again; a dose of a campaign made on this computer only (DoseRecordState::CampaignOnlyHere)
// and one kept without its campaign go to the file alone. A backend that keeps no campaign
// records (404) takes the dose all the same; any other failure of the record leaves the dose
// pending, and the record goes again with its next upload.
// With `recordWhenRefused` (the registration's first attempt) the campaign record goes even
// when the student's file refused the dose, so the campaign lists it at once.
// With `wait` (the registration's), every request waits only as long as it allows, and once it
// is spent nothing more is sent: the dose stays pending, as when the backend cannot be reached.
// `held`: the row's claim and the row as read under it (AppDatabase::
// insertVacunacionesForUpload), which the upload then neither takes nor reads again.
struct HeldDose {
    UploadClaim claim;
    VacunacionesPendiente row;
};
QCoro::Task<RowUploadOutcome> dose(AppDatabase* db, UploadSession& session, qint64 id,
                                   bool recordWhenRefused = false,
                                   std::optional<HeldDose> held = std::nullopt,
                                   UploadWait* wait = nullptr);

// The dose's upload in the steps dose() takes one after another, for a caller that overlaps
// them (the pending doses' upload sends a dose while the previous one's mark and the next one's
// read go to the database worker): the claim with the read of the row started; the sending of
// what was read, which ends with how far the dose went (Sent once the student's file and the
// campaign are done with it) and what the row must now keep; and the mark, which writes that
// (only if the row still holds what was sent).
struct DoseClaim {
    qint64 id = 0;
    UploadClaim claim;
    QCoro::Task<std::optional<VacunacionesPendiente>> read;
};
struct DoseAttempt {
    RowUploadOutcome outcome;
    // What the row keeps of the attempt (the file's acceptance, the record's end, `synced`
    // once both are done); none when nothing went.
    std::optional<VacunacionesPendientesCompanion> progress;
};
// None when another path is uploading the dose right now.
std::optional<DoseClaim> claimDose(AppDatabase* db, qint64 id);
QCoro::Task<DoseAttempt> sendDose(VacunacionesPendiente row, UploadSession& session,
                                  bool recordWhenRefused = false, UploadWait* wait = nullptr);
// The attempt's outcome once its progress is written (Changed or Gone when the row no longer
// holds what was sent).
QCoro::Task<RowUploadOutcome> markDose(AppDatabase* db, VacunacionesPendiente sent,
                                       DoseAttempt attempt);

} // namespace RowUpload
