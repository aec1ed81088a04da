#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class AppDatabase;

// Copies of the files attached to a clinical note, kept in the application's own folder:
// <application support>/adjuntos/<matrícula>/<microseconds>_<file name>. The application
// never deletes the copies its notes list; a copy left by a save that never stored its note
// goes at the next start (sweepUnconfirmed).
namespace NoteAttachments {

// A file the user picked: its name, full path (may be empty) and size in bytes.
struct PickedFile {
    QString name;
    QString path;
    qint64 size = 0;
    bool operator==(const PickedFile&) const = default;
};

struct CopyResult {
    QStringList copies; // full paths of the copies made, in picking order
    QStringList failed; // names of the picked files that could not be copied, in order
    // Where each copy waits, in the same order, until its note is stored (confirm()).
    QStringList unconfirmed;
};

struct SweepOutcome {
    int removed = 0; // copies whose note never came to be
    int kept = 0;    // copies whose note was stored, given their own name
};

// <application support>/adjuntos/<matrícula as one safe path component>: a matrícula or name
// as typed ("2021001", "Tavio Runel") is kept; "../x" or "a/b" cannot leave "adjuntos".
QString folderFor(const QString& matricula);
// The picked name with "/", "\", ":", "*", "?", '"', "<", ">" and "|" (and control
// characters) replaced by "_", at most 80 characters and 225 bytes in UTF-8 (so that the
// copy's whole name, while it waits for its note too, stays within the 255-byte limit of file
// systems), a longer one shortened
// before its extension.
QString cleanName(const QString& name);

// Creates the folder when missing and copies each file into it, off the calling thread (a
// large file does not hold up the event loop). Each copy is written under a temporary name
// and given its own name only once it holds exactly the picked size and the source did not
// change during the copy. A file that cannot be copied whole is skipped (a console line names
// it, it is listed in `failed` and no part of it stays in the folder); a folder that cannot
// be made gives no copies and every file in `failed`. Nothing picked: nothing is touched. Never
// throws. The time in the names comes from Clock::instance(), read on the calling thread; names in
// one folder never repeat (a name taken is passed over by one microsecond at a time).
// Each copy is made in a folder of copies no stored note lists yet (".sin_nota" inside the
// matrícula's folder) and moves to its own place with confirm() once the note is stored;
// discard() removes them when the note could not be stored.
QCoro::Task<CopyResult> copyAll(QList<PickedFile> files, QString matricula);
void confirm(const CopyResult& copied);
void discard(const CopyResult& copied);

// At start-up: the copies a killed save left behind (unconfirmed, or half made) are removed,
// but for an unconfirmed copy that a stored note of `db` lists (the kill came between the
// note's insert and the copy's confirmation), which takes its own name. The notes are read
// only when such copies exist. Database errors reach the caller.
QCoro::Task<SweepOutcome> sweepUnconfirmed(AppDatabase* db);

} // namespace NoteAttachments
