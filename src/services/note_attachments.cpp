#include "services/note_attachments.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/folders.h"
#include "platform/safe_path.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>
#include <qcoro/qcorofuture.h>

namespace NoteAttachments {

namespace {

// Of the copy's name after the time: with the 16 digits and "_" well under the usual 255-byte
// limit of a file name.
constexpr qsizetype kMaxNameLength = 80;

struct Work {
    CopyResult result;
    QStringList console; // written on the calling thread: the console sink is not shared
};

Work copyInFolder(const QList<PickedFile>& files, const QString& folder, qint64 startUs) {
    Work work;
    QDir dir(folder);
    if (!dir.exists() && !dir.mkpath(QStringLiteral("."))) {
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
                if (!QFileInfo::exists(target))
                    break;
            }
            lastUs = us;
            QFile source(f.path);
            if (source.copy(target)) {
                work.result.copies << QDir::toNativeSeparators(target);
                continue;
            }
            error = source.errorString();
        }
        work.console << QStringLiteral("No se pudo copiar adjunto ") + f.name +
                            QStringLiteral(": ") + error;
        work.result.failed << f.name;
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
    return SafePath::componentKeepingExtension(name, kMaxNameLength);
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

} // namespace NoteAttachments
