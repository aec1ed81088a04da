#include "ui/file_chooser.h"

#include "data/db.h"
#include "ui/dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace FileChooser {
namespace {

Hook& hook() {
    static Hook h;
    return h;
}

// The program's own database (or its -wal or -shm) is never attached nor written over: a
// copy read from it would close a descriptor of the live file, which on Linux drops the
// program's locks on it, and a PDF saved over it would replace it under its connections.
Result refusingOpenDatabase(Result chosen) {
    for (const QString& path : std::as_const(chosen.paths))
        if (AppDatabase::isOpenFile(path))
            return Result::failed(QStringLiteral("«") + QFileInfo(path).fileName() +
                                  QStringLiteral("» es la base de datos local del programa, que "
                                                 "está en uso: elige otro archivo."));
    return chosen;
}

QCoro::Task<Result> choose(QWidget* parent, Kind kind, Options options) {
    if (const Hook& h = hook())
        co_return h(kind, options);

    QPointer<QFileDialog> dialog = new QFileDialog(parent, options.title, options.folder);
    if (kind == Kind::OpenFiles) {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFiles);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setDefaultSuffix(options.defaultSuffix);
        if (!options.suggestedName.isEmpty())
            dialog->selectFile(options.suggestedName);
    }
    if (!options.nameFilters.isEmpty())
        dialog->setNameFilters(options.nameFilters);
    if (!options.title.isEmpty())
        dialog->setAccessibleName(options.title);

    const int answer = co_await awaitDialog(dialog);
    if (!dialog)
        co_return Result::cancelled();
    QStringList paths = answer == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
    dialog->deleteLater();
    if (kind == Kind::SaveFile && paths.size() > 1)
        paths = paths.mid(0, 1);
    co_return Result::chosen(paths);
}

QCoro::Task<Result> run(QWidget* parent, Kind kind, Options options) {
    co_return refusingOpenDatabase(co_await choose(parent, kind, std::move(options)));
}

} // namespace

QCoro::Task<Result> openFiles(QWidget* parent, Options options) {
    return run(parent, Kind::OpenFiles, std::move(options));
}

QCoro::Task<Result> saveFile(QWidget* parent, Options options) {
    return run(parent, Kind::SaveFile, std::move(options));
}

void setHook(Hook h) { hook() = std::move(h); }

} // namespace FileChooser
