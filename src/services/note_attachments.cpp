#include "services/note_attachments.h"

#include "data/db.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/folders.h"
#include "platform/safe_path.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtConcurrent>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cerrno>
#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace NoteAttachments {

namespace {

// Of the copy's name after the time. File systems limit a name to 255 bytes, not characters:
// the time (up to 19 digits) and "_" leave 235 bytes for the picked name once encoded.
constexpr qsizetype kMaxNameLength = 80;
constexpr qsizetype kMaxNameBytes = 255 - 20;
constexpr qint64 kCopyChunk = 1024 * 1024;
// A copy waits in this folder, inside its own folder and under its own name, until the note
// that lists it is stored: a copy whose note never came to be (the application was killed in
// between) can then be told from the copies of notes, which the application never deletes.
const QString kUnconfirmedFolder = QStringLiteral(".sin_nota");
// QTemporaryFile's names for a copy under way (a kill leaves them behind).
const QString kCopyingPrefix = QStringLiteral(".copiando-");
// Bytes per copy_file_range call: a bound on the time one call takes, not a buffer.
constexpr size_t kKernelCopyChunk = 64 * 1024 * 1024;

// Everything `in` holds from its start into `out` (both just opened). On Linux the kernel
// copies the bytes itself (copy_file_range: they never pass through this process, as with the
// standard library's file copy); where it cannot (another file system on an old kernel, a
// file system without support) the first call fails before anything is written and the bytes
// go through a buffer instead. Gives the bytes copied, or -1 with `error` set.
qint64 copyContents(QFile& in, QFile& out, QString* error) {
    qint64 copied = 0;
#ifdef Q_OS_LINUX
    const int from = in.handle();
    const int to = out.handle();
    for (;;) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, kKernelCopyChunk, 0);
        if (n > 0) {
            copied += n;
            continue;
        }
        if (n == 0)
            return copied;
        if (errno == EINTR)
            continue;
        const bool unsupported = errno == ENOSYS || errno == EXDEV || errno == EINVAL ||
                                 errno == EOPNOTSUPP || errno == EPERM;
        if (copied > 0 || !unsupported) {
            *error = qt_error_string(errno);
            return -1;
        }
        break; // nothing written yet: the buffered copy below does it all
    }
#endif
    QByteArray buffer(kCopyChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            *error = in.errorString();
            return -1;
        }
        if (n == 0)
            return copied;
        if (out.write(buffer.constData(), n) != n) {
            *error = out.errorString();
            return -1;
        }
        copied += n;
    }
}

// Copies `source` into a temporary file of `folder` and renames it to `target` only when the
// copy holds exactly the `expected` bytes the user picked and the source was not changed
// meanwhile: QFile::copy() reports success for a source cut short while it is read, and a
// note must never list a part of a file as its attachment. Returns the error, empty when done.
QString copyWhole(const QString& source, qint64 expected, const QString& folder,
                  const QString& target) {
    const QFileInfo before(source);
    if (before.size() != expected)
        return QStringLiteral("el archivo cambió desde que se eligió (%1 bytes, se eligieron %2)")
            .arg(before.size())
            .arg(expected);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    QTemporaryFile out(QDir(folder).filePath(kCopyingPrefix + QStringLiteral("XXXXXX")));
    if (!out.open())
        return out.errorString();
    QString error;
    const qint64 copied = copyContents(in, out, &error);
    if (copied < 0)
        return error;
    if (!out.flush())
        return out.errorString();
    QFileInfo after(source);
    after.refresh();
    if (copied != expected || after.size() != expected ||
        after.lastModified() != before.lastModified())
        return QStringLiteral("el archivo cambió durante la copia (%1 de %2 bytes copiados)")
            .arg(copied)
            .arg(expected);
    // rename() never replaces a file: a name taken meanwhile fails the copy instead.
    if (!out.rename(target))
        return out.errorString();
    out.setAutoRemove(false);
    return {};
}

QString unconfirmedPath(const QString& finalPath) {
    const QFileInfo info(finalPath);
    return QDir(info.dir().filePath(kUnconfirmedFolder)).filePath(info.fileName());
}

struct Work {
    CopyResult result;
    QStringList console; // written on the calling thread: the console sink is not shared
};

Work copyInFolder(const QList<PickedFile>& files, const QString& folder, qint64 startUs) {
    Work work;
    QDir dir(folder);
    if (!dir.mkpath(kUnconfirmedFolder)) {
        work.console << QStringLiteral("Error creando carpeta de adjuntos: no se pudo crear ") +
                            folder;
        for (const PickedFile& f : files)
            work.result.failed << f.name;
        return work;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    qint64 lastUs = 0;
    for (const PickedFile& f : files) {
        QString error;
        if (f.path.isEmpty()) {
            error = QStringLiteral("el archivo no tiene ruta");
        } else if (!QFileInfo(f.path).isFile()) {
            error = QStringLiteral("el archivo no existe o no se puede leer");
        } else {
            // The present moment in microseconds, strictly increasing within one save.
            qint64 us = std::max(startUs + elapsed.nsecsElapsed() / 1000, lastUs + 1);
            QString target;
            for (;; ++us) {
                target = dir.filePath(QString::number(us) + QLatin1Char('_') + cleanName(f.name));
                if (!QFileInfo::exists(target) && !QFileInfo::exists(unconfirmedPath(target)))
                    break;
            }
            lastUs = us;
            error = copyWhole(f.path, f.size, folder, unconfirmedPath(target));
            if (error.isEmpty()) {
                work.result.copies << QDir::toNativeSeparators(target);
                work.result.unconfirmed << unconfirmedPath(target);
                continue;
            }
        }
        work.console << QStringLiteral("No se pudo copiar adjunto ") + f.name +
                            QStringLiteral(": ") + error;
        work.result.failed << f.name;
    }
    return work;
}

// Every copy left unconfirmed, or half made, under `root`: one folder per matrícula.
QStringList leftCopies(const QString& root) {
    QStringList found;
    const QDir adjuntos(root);
    for (const QString& folder : adjuntos.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir dir(adjuntos.filePath(folder));
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (name.startsWith(kCopyingPrefix))
                found << dir.filePath(name);
        }
        const QDir waiting(dir.filePath(kUnconfirmedFolder));
        for (const QString& name : waiting.entryList(QDir::Files | QDir::Hidden | QDir::System))
            found << waiting.filePath(name);
    }
    return found;
}

struct SweepWork {
    int removed = 0;
    int kept = 0;
    QStringList console;
};

// A copy whose note is stored (the kill came after the insert) takes its own name; any other
// is removed.
SweepWork sweepLeftCopies(const QStringList& left, const QStringList& bodies) {
    SweepWork work;
    for (const QString& path : left) {
        const QFileInfo info(path);
        if (!info.fileName().startsWith(kCopyingPrefix)) {
            const QString finalPath =
                QDir::cleanPath(info.absolutePath() + QStringLiteral("/../") + info.fileName());
            const QString listed = QDir::toNativeSeparators(finalPath);
            const bool referenced =
                std::any_of(bodies.begin(), bodies.end(), [&listed](const QString& body) {
                    return body.contains(QStringLiteral("\n- ") + listed + QLatin1Char('\n'));
                });
            if (referenced && !QFileInfo::exists(finalPath) && QFile::rename(path, finalPath)) {
                ++work.kept;
                continue;
            }
        }
        if (QFile::remove(path))
            ++work.removed;
        else
            work.console << QStringLiteral("No se pudo eliminar la copia sin nota ") + path;
    }
    return work;
}

} // namespace

QString folderFor(const QString& matricula) {
    return SafePath::join(QDir(Folders::applicationSupport()).filePath(QStringLiteral("adjuntos")),
                          matricula);
}

QString cleanName(const QString& name) {
    // The nine characters become "_" like anything else a file name cannot hold; a long name
    // is shortened before its extension so the copy still opens with the right program.
    return SafePath::componentKeepingExtension(name, kMaxNameLength, kMaxNameBytes);
}

QCoro::Task<CopyResult> copyAll(QList<PickedFile> files, QString matricula) {
    if (files.isEmpty())
        co_return CopyResult{};
    Work work;
    try {
        const QString folder = folderFor(matricula);
        const qint64 startUs = Clock::instance().nowMs() * 1000;
        auto job = [files, folder, startUs] { return copyInFolder(files, folder, startUs); };
        QFuture<Work> copying = QtConcurrent::run(job);
        work = co_await copying;
    } catch (const std::exception& e) {
        work = Work{};
        work.console << QStringLiteral("Error creando carpeta de adjuntos: ") +
                            QString::fromUtf8(e.what());
        for (const PickedFile& f : files)
            work.result.failed << f.name;
    }
    for (const QString& line : work.console)
        Console::line(line);
    co_return work.result;
}

void confirm(const CopyResult& copied) {
    for (qsizetype i = 0; i < copied.unconfirmed.size() && i < copied.copies.size(); ++i) {
        const QString finalPath = QDir::fromNativeSeparators(copied.copies[i]);
        // Should the rename fail, the next start finds the copy and its note and renames it.
        if (!QFile::rename(copied.unconfirmed[i], finalPath))
            Console::line(QStringLiteral("No se pudo confirmar la copia del adjunto ") + finalPath);
    }
}

void discard(const CopyResult& copied) {
    for (const QString& path : copied.unconfirmed)
        QFile::remove(path);
}

QCoro::Task<SweepOutcome> sweepUnconfirmed(AppDatabase* db) {
    const QString root = QDir(Folders::applicationSupport()).filePath(QStringLiteral("adjuntos"));
    auto scan = [root] { return leftCopies(root); };
    QFuture<QStringList> scanning = QtConcurrent::run(scan);
    const QStringList left = co_await scanning;
    SweepOutcome outcome;
    if (left.isEmpty())
        co_return outcome;
    // Only now, and only the bodies: a copy is kept when a stored note lists it.
    QStringList bodies;
    for (const Note& note : co_await db->select(db->notes).get())
        bodies << note.cuerpo;
    auto sweep = [left, bodies] { return sweepLeftCopies(left, bodies); };
    QFuture<SweepWork> sweeping = QtConcurrent::run(sweep);
    const SweepWork work = co_await sweeping;
    for (const QString& line : work.console)
        Console::line(line);
    outcome.removed = work.removed;
    outcome.kept = work.kept;
    if (work.removed > 0 || work.kept > 0)
        Console::line(QStringLiteral("🧹 Adjuntos sin nota: %1 eliminados, %2 recuperados")
                          .arg(work.removed)
                          .arg(work.kept));
    co_return outcome;
}

} // namespace NoteAttachments
