/*
 * Hands addresses, files and programs to Qt's desktop services, or to another Desktop once one is
 * installed. instance() looks at g_desktop on every call, so a swap shows at the next call, while
 * a reference taken earlier still names the old object. The recording variant appends to its lists
 * and returns preset flags.
 */
#include "platform/desktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>

namespace {
Desktop* g_desktop = nullptr;
}

Desktop& Desktop::instance() {
    static Desktop real;
    return g_desktop ? *g_desktop : real;
}

void Desktop::setInstance(Desktop* desktop) { g_desktop = desktop; }

bool Desktop::openUrl(const QUrl& url) {
    return url.isValid() && QDesktopServices::openUrl(url);
}

bool Desktop::openPath(const QString& path) {
    if (path.isEmpty())
        return false;
    // The virtual openUrl() takes over here, so a recording desktop sees a relative path as an
    // absolute file URL.
    return openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

bool Desktop::startDetached(const QString& program, const QStringList& arguments,
                            const QString& workingDirectory) {
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, arguments, workingDirectory);
}

void Desktop::exitApplication(int code) { QCoreApplication::exit(code); }

bool RecordingDesktop::openUrl(const QUrl& url) {
    opened.append(url);
    return openSucceeds;
}

bool RecordingDesktop::startDetached(const QString& program, const QStringList& arguments,
                                     const QString& workingDirectory) {
    started.append({program, arguments, workingDirectory});
    return startSucceeds;
}

void RecordingDesktop::exitApplication(int code) { exitCodes.append(code); }
