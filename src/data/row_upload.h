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
QCoro::Task<RowUploadOutcome> note(AppDatabase* db, UploadSession& session, qint64 id);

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
// under the dose's id. A backend that keeps no campaign records (404) takes the dose all the
// same; any other failure of the record leaves the dose pending, and both go again.
// With `recordWhenRefused` (the registration's first attempt) the campaign record goes even
// when the student's file refused the dose, so the campaign lists it at once; it goes again,
// under the same id, with the dose's later upload.
// `held`: the row's claim and the row as read under it (AppDatabase::
// insertVacunacionForUpload), which the upload then neither takes nor reads again.
struct HeldDose {
    UploadClaim claim;
    VacunacionesPendiente row;
};
QCoro::Task<RowUploadOutcome> dose(AppDatabase* db, UploadSession& session, qint64 id,
                                   bool recordWhenRefused = false,
                                   std::optional<HeldDose> held = std::nullopt);

// The dose's upload in the steps dose() takes one after another, for a caller that overlaps
// them (the pending doses' upload sends a dose while the previous one's mark and the next one's
// read go to the database worker): the claim with the read of the row started; the sending of
// what was read, Sent once the student's file and the campaign have taken it (the row is not
// marked yet); and the mark of a sent dose (only if the row still holds what was sent).
struct DoseClaim {
    qint64 id = 0;
    UploadClaim claim;
    QCoro::Task<std::optional<VacunacionesPendiente>> read;
};
// None when another path is uploading the dose right now.
std::optional<DoseClaim> claimDose(AppDatabase* db, qint64 id);
QCoro::Task<RowUploadOutcome> sendDose(VacunacionesPendiente row, UploadSession& session,
                                       bool recordWhenRefused = false);
QCoro::Task<RowUploadOutcome> markDose(AppDatabase* db, VacunacionesPendiente sent);

} // namespace RowUpload
