#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

// Copies of the files attached to a clinical note, kept in the application's own folder:
// <application support>/adjuntos/<matrícula>/<microseconds>_<file name>. The application
// never deletes them.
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
};

// <application support>/adjuntos/<matrícula as one safe path component>: a matrícula or name
// as typed ("2021001", "Tavio Runel") is kept; "../x" or "a/b" cannot leave "adjuntos".
QString folderFor(const QString& matricula);
// The picked name with "/", "\", ":", "*", "?", '"', "<", ">" and "|" (and control
// characters) replaced by "_", at most 80 characters and 235 bytes in UTF-8 (so that the
// copy's whole name stays within the 255-byte limit of file systems), a longer one shortened
// before its extension.
QString cleanName(const QString& name);

// Creates the folder when missing and copies each file into it, off the calling thread (a
// large file does not hold up the event loop). Each copy is written under a temporary name
// and given its own name only once it holds exactly the picked size and the source did not
// change during the copy. A file that cannot be copied whole is skipped (a console line names
// it, it is listed in `failed` and no part of it stays in the folder); a folder that cannot
// be made gives no copies and every file in `failed`. Nothing picked: nothing is touched. Never throws.
// The time in the names comes from Clock::instance(), read on the calling thread; names in
// one folder never repeat (a name taken is passed over by one microsecond at a time).
QCoro::Task<CopyResult> copyAll(QList<PickedFile> files, QString matricula);

} // namespace NoteAttachments
