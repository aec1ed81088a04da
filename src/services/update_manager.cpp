/*
 * Runs an update from the check for a newer version to the start of its installer, as coroutines
 * in which dialogs and network calls are awaited in turn. Both checks ask UpdateService and meet
 * in _showUpdateDialog, whose callbacks either store the version as skipped or start _startUpdate.
 * That one downloads, verifies, asks for confirmation and hands over, in this order, because the
 * downloader starts only a file whose digest it has matched. Each check holds its own shared
 * pointer to State, so the manager can be destroyed while one is suspended. The page is held by
 * QPointer and tested again after waits, since it can close meanwhile.
 */
#include "services/update_manager.h"

#include "data/offline_manager.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/preferences.h"
#include "ui/icon_title_dialog.h"
#include "services/update_downloader.h"
#include "services/update_service.h"
#include "ui/brand.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/page.h"
#include "ui/progress_dialog.h"
#include "ui/update_dialog.h"
#include "utils/app_exception.h"
#include "utils/error_text.h"

#include <QCloseEvent>
#include <QRegularExpression>
#include <QPushButton>

// Shared by the manager and the checks under way; the last holder frees it. A coroutine that
// reached these values through the manager itself would be left dangling once the dashboard
// closed.
struct UpdateManager::State {
    QString currentVersion;
    qint64 currentBuild = 0;
    // One instance serves the whole sequence: verifyChecksum() records the matching digest in it
    // and executeInstaller() looks for that record, so a second downloader would refuse the file.
    UpdateDownloader downloader;
    // Set by the first dispose(), so the destructor's own call does not cancel again.
    bool disposed = false;
};

namespace {

using State = UpdateManager::State;
using StatePtr = std::shared_ptr<State>;

// 86,400,000 ms. The factor LL makes the product 64-bit from the start.
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

// Anything that leaves the last check unknown (no stored value, text that does not parse, an
// exception) allows the check, so damaged preferences cannot switch updates off. With a check
// stored at 10:00, 09:59 the next day is 86,340,000 ms later and still too soon; 10:00 is exactly
// kDayMs and passes.
bool _shouldCheckNow() {
    try {
        const std::optional<QString> stored =
            Preferences::instance().getString(QString::fromLatin1(UpdateManager::lastCheckKey));
        if (!stored)
            return true;
        const std::optional<QDateTime> last = OfflineManager::parseLocalDateTime(*stored);
        if (!last)
            return true;
        // A stored time in the future gives a negative difference: no check.
        return last->msecsTo(Clock::instance().now()) >= kDayMs;
    } catch (...) {
        return true;
    }
}

// Writes the text form that _shouldCheckNow() parses back, so the two must change together. A
// failed write is only logged: the cost is one more check before the day is over.
void _saveLastCheckTime() {
    try {
        Preferences::instance().setValue(
            QString::fromLatin1(UpdateManager::lastCheckKey),
            OfflineManager::formatLocalDateTime(Clock::instance().now()));
    } catch (...) {
        Console::line(QStringLiteral("⚠️ Error al guardar timestamp: ") +
                      errorText(std::current_exception()));
    }
}

// Compares an optional with the version, so a missing entry equals no version, not even an empty
// one. An exception counts as not skipped, which offers the version rather than hiding it.
bool _isVersionSkipped(const QString& version) {
    try {
        return Preferences::instance().getString(
                   QString::fromLatin1(UpdateManager::skippedVersionKey)) == version;
    } catch (...) {
        return false;
    }
}

// The key holds a single version, so skipping 2.2.0 replaces an earlier 2.1.0. The match is by
// exact text, and any later version is offered as usual.
void _skipVersion(const QString& version) {
    try {
        Preferences::instance().setValue(QString::fromLatin1(UpdateManager::skippedVersionKey),
                                         version);
        Console::line(QStringLiteral("⏭️ Versión ") + version +
                      QStringLiteral(" marcada como omitida"));
    } catch (...) {
        Console::line(QStringLiteral("⚠️ Error al guardar versión omitida: ") +
                      errorText(std::current_exception()));
    }
}

IconTitleDialog* messageBox(Page* page, const QString& title, Mdi::Glyph glyph, QRgb color,
                            const QString& text) {
    // Built but not opened: the caller chooses between open(), which returns at once, and
    // awaitDialog(), which suspends until the answer. The dialog deletes itself on closing, so the
    // pointer must not be used after that.
    auto* dialog = new IconTitleDialog(page, title, glyph, QColor::fromRgba(color));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->addText(text);
    dialog->addButton(QStringLiteral("Cerrar"), QDialog::Accepted);
    return dialog;
}

// Nothing waits for it.
void _showErrorDialog(const QPointer<Page>& page, const QString& message) {
    if (!stillShown(page))
        return;
    // The error's own words without the name of its type, which only the console keeps.
    messageBox(page, QStringLiteral("Error"), Mdi::alertCircle, Material::red700,
               withoutErrorTypes(message))
        ->open();
}

// What the error dialog of a failed update says: "Error al descargar: " once, then what went
// wrong and, where the error alone does not say it, what the user can do.
QString _downloadFailureText(const QString& error) {
    static const QString lead = QStringLiteral("Error al descargar: ");
    const QString shown = withoutErrorTypes(error);
    static const QRegularExpression status(QStringLiteral("^Error al descargar: (\\d+)$"));
    // Only a bare number after the lead counts as a server status: "Error al descargar: 503"
    // becomes a sentence naming 503, while the same lead followed by words falls through to the
    // last line.
    if (const QRegularExpressionMatch m = status.match(shown); m.hasMatch())
        return lead + QStringLiteral("el servidor de actualizaciones respondió %1. Vuelve a "
                                     "intentarlo más tarde; si se repite, avisa al "
                                     "administrador del sistema.")
                          .arg(m.captured(1));
    static const QString connection = QStringLiteral("Error de conexión: ");
    if (shown.startsWith(connection))
        return withDetail(lead + QStringLiteral("no se pudo conectar con el servidor de "
                                                "actualizaciones. Revisa la conexión a internet "
                                                "y vuelve a intentarlo."),
                          shown.mid(connection.size()));
    // Downloader messages may already carry the lead; adding it unconditionally would show it
    // twice.
    return shown.startsWith(lead) ? shown : lead + shown;
}

QCoro::Task<> _showNoUpdateDialog(QPointer<Page> page, StatePtr state) {
    if (!stillShown(page))
        co_return;
    IconTitleDialog* dialog = messageBox(
        page, QStringLiteral("Estás actualizado"), Mdi::checkCircle, Material::green700,
        QStringLiteral("Ya tienes la última versión instalada.\n\nVersión actual: ") +
            state->currentVersion + QStringLiteral(" (Build ") +
            QString::number(state->currentBuild) + QLatin1Char(')'));
    co_await awaitDialog(dialog);
}

// A confirmation that only its two buttons close.
class InstallConfirmation final : public IconTitleDialog {
public:
    // The window flags leave a title bar without a close button. Together with the two overrides
    // below this forces an explicit answer before the application is closed for the installation.
    explicit InstallConfirmation(QWidget* parent)
        : IconTitleDialog(parent, QStringLiteral("Descarga completada"), Mdi::checkCircle,
                          QColor::fromRgba(Material::green700)) {
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        addText(QStringLiteral("El instalador se descargó correctamente.\n\nLa aplicación se "
                               "cerrará para iniciar la instalación.\n\n¿Deseas continuar?"));
        addButton(QStringLiteral("Cancelar"), QDialog::Rejected);
        addButton(QStringLiteral("Instalar ahora"), QDialog::Accepted,
                  QColor::fromRgba(Brand::deepNavy));
    }
    // Escape in a QDialog arrives here, so the empty body keeps that key from dismissing the
    // question.
    void reject() override {}

protected:
    // Catches close requests from the window system, such as Alt+F4, which do not need the title
    // bar's button.
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// An exception from executeInstaller() is not handled here; it passes to the catch in
// _startUpdate(), which shows the error dialog.
QCoro::Task<> _showInstallConfirmation(QPointer<Page> page, StatePtr state, QString filePath) {
    QPointer<InstallConfirmation> dialog = new InstallConfirmation(page);
    const int answer = co_await awaitDialog(dialog);
    // The dialog is a child of the page and may have been destroyed with it during the wait.
    // Otherwise it must be released here, since it is not set to delete itself on closing.
    if (dialog)
        dialog->deleteLater();
    if (answer != QDialog::Accepted)
        co_return; // the file stays; the version is offered again at the next check
    co_await state->downloader.executeInstaller(filePath);
}

// Takes its arguments by value because it runs on after the callback that started it has returned.
// Exceptions are caught into `failure` and reported after the try block, so every step fails
// through the same few lines at the end.
QCoro::Task<> _startUpdate(QPointer<Page> page, StatePtr state, VersionInfo latestVersion) {
    Console::line(QStringLiteral("🚀 Iniciando proceso de actualización..."));
    QPointer<DownloadProgressDialog> progress;
    // True only between opening the progress dialog and closing it on success; it tells the
    // failure path whether there is still one to close.
    bool progressOpen = false;
    std::exception_ptr failure;
    try {
        // The installer never runs without a digest that matched: without a usable published
        // one there is nothing to download.
        const QString checksum = latestVersion.checksum.value_or(QString()).trimmed();
        if (checksum.isEmpty())
            throw AppException(QStringLiteral(
                "Esta actualización no publica su suma de verificación (checksum): no se puede "
                "comprobar que el instalador sea auténtico, así que no se descargó. Avisa al "
                "administrador del sistema."));
        // Accepts 64 hex digits, with or without "sha256:" before them. A text of 63 digits stops
        // here, before a byte is fetched or a dialog opens.
        if (!UpdateDownloader::parseSha256(checksum))
            throw AppException(QStringLiteral(
                "La suma de verificación publicada para esta actualización no es válida: no se "
                "puede comprobar el instalador, así que no se descargó. Avisa al administrador "
                "del sistema."));
        if (stillShown(page)) {
            progress = new DownloadProgressDialog(page);
            progress->open();
            progressOpen = true;
        }
        // Holds a QPointer copy, so progress arriving after the dialog is gone, or when none was
        // opened, is dropped. The test for a positive total avoids dividing by zero when the size
        // is unknown; 5 MB of 20 MB gives 0.25.
        const UpdateDownloader::Progress onProgress = [progress](qint64 received, qint64 total) {
            if (progress && total > 0)
                progress->setProgress(double(received) / double(total));
        };
        // The published size, when there is one, is also the limit at which the download stops, so
        // a wrong value in the offer makes the download fail.
        const QString filePath =
            co_await state->downloader.downloadUpdate(latestVersion.downloadUrl, onProgress,
                                                      latestVersion.fileSize);
        Console::line(QStringLiteral("✅ Descarga completada: ") + filePath);
        Console::line(QStringLiteral("🔐 Verificando integridad del archivo..."));
        const bool verified = co_await state->downloader.verifyChecksum(filePath, checksum);
        if (!verified) {
            // A file that failed its check is never left where it could be started by hand.
            UpdateDownloader::discard(filePath);
            throw AppException(QStringLiteral(
                "El archivo descargado está corrupto: no coincide con la suma de verificación "
                "publicada. Se eliminó; vuelve a intentar la actualización."));
        }
        if (progress)
            progress->dismiss();
        // Cleared before the confirmation, so a failure while handing over does not dismiss the
        // progress dialog a second time.
        progressOpen = false;
        // With the page gone there is nobody to ask, and the installer is not started.
        if (stillShown(page))
            co_await _showInstallConfirmation(page, state, filePath);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    const QString text = errorText(failure);
    Console::line(QStringLiteral("❌ Error en actualización: ") + text);
    if (progressOpen && progress)
        progress->dismiss();
    _showErrorDialog(page, _downloadFailureText(text));
}

QCoro::Task<> _showUpdateDialog(QPointer<Page> page, StatePtr state, VersionInfo latestVersion) {
    // The captures are copies, as the callback may run long after this coroutine's caller has
    // moved on. The discarded task keeps running by itself until it finishes.
    std::function<void()> onUpdate = [page, state, latestVersion] {
        _startUpdate(page, state, latestVersion); // not awaited; it catches everything
    };
    std::function<void()> onLater;
    // Stays empty for a mandatory version, so this dialog has no way to record it as skipped.
    if (!latestVersion.isMandatory)
        onLater = [version = latestVersion.version] { _skipVersion(version); };
    // The answer is only logged; the actual work is done by the two callbacks.
    const std::optional<bool> answer =
        co_await UpdateDialog::show(page, state->currentVersion, latestVersion, onUpdate, onLater);
    Console::line(QStringLiteral("🎯 Usuario respondió al diálogo: ") +
                  (!answer ? QStringLiteral("null")
                           : *answer ? QStringLiteral("true") : QStringLiteral("false")));
}

// Saves the check time only on paths that reached a conclusion. An unavailable service or an
// exception leaves the old time in place, so the next dashboard tries again instead of waiting a
// day.
QCoro::Task<> automaticCheck(QPointer<Page> page, StatePtr state) {
    try {
        if (!_shouldCheckNow()) {
            Console::line(QStringLiteral("⏭️ Omitiendo verificación automática (muy reciente)"));
            co_return;
        }
        Console::line(QStringLiteral("🔍 Verificación automática de actualizaciones..."));
        const bool healthy = co_await UpdateService::checkServiceHealth();
        if (!healthy) {
            Console::line(QStringLiteral("⚠️ Servicio de actualizaciones no disponible"));
            co_return;
        }
        const UpdateCheckResponse response =
            co_await UpdateService::checkForUpdates(state->currentVersion, state->currentBuild);
        // An answer that announces an update but carries no version counts as nothing new; the
        // dereference below relies on this.
        if (!response.updateAvailable || !response.latestVersion) {
            _saveLastCheckTime();
            Console::line(QStringLiteral("✅ No hay actualizaciones disponibles"));
            co_return;
        }
        const VersionInfo& latest = *response.latestVersion;
        // A mandatory version is offered even when it was put off.
        if (!latest.isMandatory && _isVersionSkipped(latest.version)) {
            _saveLastCheckTime();
            Console::line(QStringLiteral("⏭️ Versión ") + latest.version +
                          QStringLiteral(" omitida por el usuario"));
            co_return;
        }
        // The offer belongs to the dashboard: while the user works on another page it waits
        // until the dashboard is shown again (a dialog over a note being written would take
        // the keystrokes meant for it), and goes with the dashboard if that closes first.
        const VersionInfo offered = latest;
        if (stillShown(page) && page->navigator()->currentPage() != page.data())
            Console::line(QStringLiteral("⏳ Versión ") + offered.version +
                          QStringLiteral(": se ofrecerá al volver al panel principal"));
        // The day's check counts once its offer has been seen: a dashboard closed first (the
        // home action makes a new one) leaves it to the next dashboard's check.
        if (!co_await untilOnTop(page)) {
            Console::line(QStringLiteral("⏭️ Versión ") + offered.version +
                          QStringLiteral(": el panel principal se cerró antes de ofrecerla"));
            co_return;
        }
        _saveLastCheckTime();
        co_await _showUpdateDialog(page, state, offered);
    } catch (...) {
        Console::line(QStringLiteral("❌ Error en verificación automática: ") +
                      errorText(std::current_exception()));
    }
}

// Reads neither the last check time nor the skipped version, and does not store a check time: a
// user who asks gets an answer, even about a version put off earlier.
QCoro::Task<> manualCheck(QPointer<Page> page, StatePtr state) {
    try {
        Console::line(QStringLiteral("🔍 Verificación manual de actualizaciones..."));
        QPointer<ProgressDialog> loading;
        if (stillShown(page))
            loading = ProgressDialog::showOver(page, QStringLiteral("Verificando actualizaciones..."));
        std::optional<UpdateCheckResponse> response;
        // Held back so that the waiting dialog is dismissed first, on success and failure alike,
        // before another dialog opens.
        std::exception_ptr failure;
        try {
            response = co_await UpdateService::checkForUpdates(state->currentVersion,
                                                               state->currentBuild);
        } catch (...) {
            failure = std::current_exception();
        }
        if (loading)
            loading->dismiss();
        if (failure) {
            const QString text = errorText(failure);
            Console::line(QStringLiteral("❌ Error en verificación manual: ") + text);
            _showErrorDialog(page, text);
            co_return;
        }
        // `response` is certain to hold a value here, because the failure path has already
        // returned.
        if (!response->updateAvailable || !response->latestVersion) {
            co_await _showNoUpdateDialog(page, state);
            co_return;
        }
        if (stillShown(page))
            co_await _showUpdateDialog(page, state, *response->latestVersion);
    } catch (...) {
        Console::line(QStringLiteral("❌ Error en verificación manual: ") +
                      errorText(std::current_exception()));
    }
}

} // namespace

UpdateManager::UpdateManager(QString currentVersion, qint64 currentBuild)
    : m_state(std::make_shared<State>()) {
    m_state->currentVersion = std::move(currentVersion);
    m_state->currentBuild = currentBuild;
}

UpdateManager::~UpdateManager() {
    dispose();
}

QCoro::Task<> UpdateManager::checkForUpdatesAutomatic(QPointer<Page> page) {
    // Passes a copy of the shared pointer, which keeps State alive until the check ends.
    return automaticCheck(std::move(page), m_state);
}

QCoro::Task<> UpdateManager::checkForUpdatesManual(QPointer<Page> page) {
    return manualCheck(std::move(page), m_state);
}

// Leaves m_state in place, so the accessors still work afterwards and suspended checks keep valid
// data; only the download is cancelled.
void UpdateManager::dispose() {
    if (m_state->disposed)
        return;
    m_state->disposed = true;
    m_state->downloader.dispose();
}

QString UpdateManager::currentVersion() const {
    return m_state->currentVersion;
}

qint64 UpdateManager::currentBuild() const {
    return m_state->currentBuild;
}

UpdateDownloader& UpdateManager::downloader() {
    // The reference is valid only while State lives, so callers must not keep it beyond the
    // manager.
    return m_state->downloader;
}
