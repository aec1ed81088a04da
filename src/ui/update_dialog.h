#pragma once

#include "services/update_check_response.h"

#include "ui/pinned_dialog.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QProgressBar;
class QPushButton;

// The offer of a new version: title and version, the installed and offered versions, release
// date and size, the changes, a notice for a mandatory version, and "Más tarde" / "Actualizar"
// ("Actualizar ahora" when mandatory). A mandatory version cannot be put off or dismissed.
class UpdateDialog : public PinnedDialog {
    Q_OBJECT
public:
    enum Answer { Dismissed = QDialog::Rejected, Update = QDialog::Accepted, Later = 2 };

    UpdateDialog(QWidget* parent, const QString& currentVersion, const VersionInfo& latest,
                 bool canPutOff);

    // Opens the dialog over `context` and yields true after "Actualizar"/"Actualizar ahora",
    // false after "Más tarde", none when it is dismissed (Esc or its window closed; only for a
    // version that is not mandatory). Once it has closed, calls `onUpdate` or `onLater` (none:
    // no "Más tarde").
    static QCoro::Task<std::optional<bool>> show(QWidget* context, QString currentVersion,
                                                 VersionInfo latestVersion,
                                                 std::function<void()> onUpdate,
                                                 std::function<void()> onLater);
};

// The download under way: a progress bar, its percentage and a status line, without buttons;
// the user cannot close it (it closes when the download ends, or goes with its dashboard).
class DownloadProgressDialog : public PinnedDialog {
    Q_OBJECT
public:
    explicit DownloadProgressDialog(QWidget* parent);

    // `progress` is the fraction received (0 to 1); the status follows it: "Descargando..."
    // below 1, "Preparando instalación..." from 1 on.
    void setProgress(double progress);
    double progress() const { return m_progress; }
    QString status() const;
    QString percentText() const;

private:
    double m_progress = 0;
    QProgressBar* m_bar;
    QLabel* m_percent;
    QLabel* m_status;
};
