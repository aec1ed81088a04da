#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// Hand-offs to the rest of the desktop, and the application's own end, behind one seam:
// Desktop::instance() is the real desktop unless a test installs another (RecordingDesktop
// below) with setInstance(). Main thread only.
//
// - openUrl / openPath: the platform's handler for a file, a folder or an address
//   (QDesktopServices). False when no handler took it; nothing is shown to the user here.
// - startDetached: starts `program` with `arguments` as separate words, never through a
//   shell, so blanks, quotes, ";" or "$(...)" in an argument reach the program unchanged. The
//   program outlives the application. False when it could not be started.
// - exitApplication: ends the event loop with `code` (QCoreApplication::exit); the caller's
//   code after it still runs until control returns to the loop.
class Desktop {
public:
    virtual ~Desktop() = default;

    static Desktop& instance();
    // Null puts the real desktop back. The caller keeps ownership.
    static void setInstance(Desktop* desktop);

    virtual bool openUrl(const QUrl& url);
    // A local file or folder; relative paths are taken from the current folder.
    bool openPath(const QString& path);
    virtual bool startDetached(const QString& program, const QStringList& arguments,
                               const QString& workingDirectory = QString());
    virtual void exitApplication(int code);
};

// Records every call instead of handing it on, and answers as told.
class RecordingDesktop final : public Desktop {
public:
    struct Started {
        QString program;
        QStringList arguments;
        QString workingDirectory;
    };

    bool openUrl(const QUrl& url) override;
    bool startDetached(const QString& program, const QStringList& arguments,
                       const QString& workingDirectory = QString()) override;
    void exitApplication(int code) override;

    QList<QUrl> opened;
    QList<Started> started;
    QList<int> exitCodes;
    // What the calls answer (the call is recorded either way).
    bool openSucceeds = true;
    bool startSucceeds = true;
};
