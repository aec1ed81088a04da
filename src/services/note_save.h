#pragma once

#include "services/note_attachments.h"
#include "services/note_body.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class AppDatabase;

// Storing one note of the notes workspace: local first, upload second.
namespace NoteSave {

struct Outcome {
    qint64 id = 0;                       // the new local row
    QString departamento;                // as stored
    bool uploaded = false;               // the backend accepted it and the row is marked
    std::optional<QString> uploadError;  // the upload (or the marking) raised this
    QString pendingReason;               // why the note stayed pending, when it was not sent
    QStringList failedAttachments;       // picked files that could not be copied
};

// Copies the attachments, composes the body, inserts the row (synced false, created now on
// Clock::instance(), with a new upload id) and only then uploads it as every path does
// (RowUpload::note: the row as stored, under its upload id, with its creation time); an
// accepted note is marked as uploaded if the row still holds what was sent. A refused or failed
// upload, an edit made meanwhile, or a synchronisation run already sending the row leave it pending
// for the next synchronisation. Console lines as the workspace writes them. An error of the copy
// step or of the insert reaches the caller (nothing is then stored, and the copies made go);
// everything after the insert is reported in the outcome. `fields` must be complete
// (NoteBody::missing empty).
QCoro::Task<Outcome> store(AppDatabase* db, NoteBody::Fields fields,
                           QList<NoteAttachments::PickedFile> files);

} // namespace NoteSave
