#pragma once

#include <QString>
#include <QtGlobal>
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
    };
    Kind kind = Kind::Refused;
    QString why;
};

// One stored health card, note or vaccine dose uploaded the one way every path uploads it:
// take the row's upload claim (data/sync_guard), read the row as it is now, send what was
// read, and mark it as uploaded only if it still holds what was sent. An upload whose row
// changed meanwhile is never counted as sent: its new values go up with the next upload.
// Database errors reach the caller; nothing else throws.
namespace RowUpload {

// Why a row stays pending after an accepted upload.
QString changedText();

// The card as SyncService::cardPayload builds it (always a creation).
QCoro::Task<RowUploadOutcome> card(AppDatabase* db, UploadSession& session, qint64 id);
// The note with its upload id and creation time.
QCoro::Task<RowUploadOutcome> note(AppDatabase* db, UploadSession& session, qint64 id);
// The dose to the student's file, then, when it was stored there, its campaign record, both
// under the dose's id. A backend that keeps no campaign records (404) takes the dose all the
// same; any other failure of the record leaves the dose pending, and both go again.
// With `recordWhenRefused` (the registration's first attempt) the campaign record goes even
// when the student's file refused the dose, so the campaign lists it at once; it goes again,
// under the same id, with the dose's later upload.
QCoro::Task<RowUploadOutcome> dose(AppDatabase* db, UploadSession& session, qint64 id,
                                   bool recordWhenRefused = false);

} // namespace RowUpload
