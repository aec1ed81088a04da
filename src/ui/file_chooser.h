#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

class QWidget;

// Choosing files through the system's file dialog, opened with open() and awaited (never
// exec(), never the static QFileDialog::get* functions, which run nested event loops).
//
// Every call completes with a Result: the chosen absolute paths, or cancelled (no paths, no
// error), or failed (an error text in Spanish; also when a path chosen is the program's own
// open database or its -wal or -shm). The calls never throw. Main thread only.
//
// Tests replace the dialog with setHook(): the hook receives what was asked and answers at
// once, without any window.
namespace FileChooser {

struct Options {
    QString title;          // the dialog's title; empty: the toolkit's own
    QString folder;         // the folder shown first; empty: the last one / the home folder
    QString suggestedName;  // save only: the name proposed in the name field
    QStringList nameFilters; // e.g. {"Documentos PDF (*.pdf)"}; empty: any file
    QString defaultSuffix;  // save only: added when the typed name has no extension ("pdf")
};

struct Result {
    QStringList paths;
    QString error;
    bool isCancelled() const { return paths.isEmpty() && error.isEmpty(); }
    bool isError() const { return !error.isEmpty(); }
    // Save only: the one chosen path, or empty.
    QString path() const { return paths.value(0); }

    static Result chosen(QStringList paths) { return {std::move(paths), {}}; }
    static Result cancelled() { return {}; }
    static Result failed(QString error) { return {{}, std::move(error)}; }
};

enum class Kind { OpenFiles, SaveFile };

// Several existing files at once (at least one when chosen).
QCoro::Task<Result> openFiles(QWidget* parent, Options options = {});
// One path to write to; the dialog itself asks before an existing file is replaced.
QCoro::Task<Result> saveFile(QWidget* parent, Options options = {});

using Hook = std::function<Result(Kind kind, const Options& options)>;
// Installs a hook answering every call instead of the dialog; an empty hook restores the
// dialog.
void setHook(Hook hook);

} // namespace FileChooser
