/*
 * Shows the records on this computer that still wait to be synchronised, starts a synchronisation,
 * and offers a maintenance dialog over all health cards. loadPendingData reads the four pending
 * lists into members, and rebuild makes the page body from them, so an action that changes data
 * ends by loading again. The longer actions are coroutines: the page or a dialog can be gone after
 * any co_await, so they hold QPointers and test stillShown before touching the page. The members
 * m_isLoading, m_loadError and m_isSyncing decide which body is shown and whether the sync button
 * can be pressed.
 */
#include "screens/pending_sync_screen.h"

#include "data/card_merge.h"
#include "data/db.h"
#include "data/sync_service.h"
#include "platform/console.h"
#include "screens/maintenance/maintenance_widgets.h"
#include "screens/sync_diagnostic_screen.h"
#include "ui/app_bar.h"
#include "ui/brand.h"
#include "ui/dialogs.h"
#include "ui/expansion_tile.h"
#include "ui/feedback.h"
#include "ui/navigator.h"
#include "ui/spinner.h"
#include "ui/velmor_widgets.h"
#include "ui/widgets/error_state.h"
#include "utils/error_text.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
using namespace std::chrono_literals;
using Maintenance::iconLabel;

// The sections list at most this many rows; their headings still give the full count.
constexpr int kCarnetRows = 10;
constexpr int kOtherRows = 5;

// "... y k más" under a list cut at `shown` rows.
QLabel* moreLine(qsizetype hidden, QWidget* parent) {
    // Callers pass a positive number and add this line only when rows were really cut.
    QLabel* more = textLabel(QStringLiteral("... y ") + numberText(hidden) + QStringLiteral(" más"),
                             13, 400, QColor::fromRgba(Material::grey600), parent);
    QFont f = more->font();
    f.setItalic(true);
    more->setFont(f);
    more->setContentsMargins(16, 4, 16, 4);
    return more;
}
} // namespace

PendingSyncScreen::PendingSyncScreen(AppDatabase* db, QWidget* parent) : Page(parent), db(db) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* bar = new AppBar(this);
    bar->setBackgroundColor(Brand::color(Brand::navy));
    bar->setTitle(QStringLiteral("Datos Pendientes de Sincronizar"));
    QToolButton* debug =
        iconButton(Mdi::bug, QStringLiteral("Ver TODOS los carnets (debug)"), Qt::white, 24, bar);
    connect(debug, &QToolButton::clicked, this, [this] { showAllRecordsDebug(); });
    bar->addActionWidget(debug);
    page->addWidget(bar);

    m_bodyLayout = new QVBoxLayout;
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    page->addLayout(m_bodyLayout, 1);
    // Gives the page a body before the first load runs. It needs m_bodyLayout, so it must stay
    // below the lines that create it.
    rebuild();
    // Started from the event loop, once whoever created the page has pushed it.
    QMetaObject::invokeMethod(
        this, [this] { loadPendingData(); }, Qt::QueuedConnection);
}

// --- Loading ----------------------------------------------------------------------------------

QCoro::Task<> PendingSyncScreen::loadPendingData() {
    // The QPointer and the local copy of the database pointer live in the coroutine frame, so they
    // stay usable after a co_await even when the page has been destroyed meanwhile. From the first
    // co_await on, members are reached through self and only after stillShown.
    QPointer<PendingSyncScreen> self(this);
    AppDatabase* database = db;
    // Swaps the body for the spinner, which also destroys the sync button and the rows; whoever
    // called from one of those widgets must not use it afterwards.
    setLoading(true);
    try {
        QList<HealthRecord> records = co_await database->getPendingRecords();
        QList<Note> notes = co_await database->getPendingNotes();
        QList<Cita> citas = co_await database->getPendingCitas();
        QList<VacunacionesPendiente> vacunaciones = co_await database->getPendingVacunaciones();

        Console::line(QStringLiteral("=== DEBUG CARNETS ==="));
        const QList<HealthRecord> all = co_await database->getAllRecordsWithSyncStatus();
        Console::line(QStringLiteral("Total carnets en DB: ") + numberText(all.size()));
        for (const HealthRecord& r : all)
            Console::line(QStringLiteral("  - ") + r.matricula + QStringLiteral(" | ") +
                          r.nombreCompleto + QStringLiteral(" | synced=") +
                          (r.synced ? QStringLiteral("true") : QStringLiteral("false")));
        Console::line(QStringLiteral("Ruzudev pendientes (synced=false): ") +
                      numberText(records.size()));
        Console::line(QStringLiteral("====================="));

        if (stillShown(self)) {
            // The lists are first read into locals and stored together here. If any read throws,
            // the members keep their former contents and the error body is shown instead of a
            // half-updated page.
            self->m_pendingRecords = std::move(records);
            self->m_pendingNotes = std::move(notes);
            self->m_pendingCitas = std::move(citas);
            self->m_pendingVacunaciones = std::move(vacunaciones);
            // Must be cleared before setLoading(false), whose rebuild would otherwise still show
            // the error of an earlier attempt.
            self->m_loadError.reset();
            self->setLoading(false);
        }
    } catch (...) {
        const QString error = errorText(std::current_exception());
        Console::line(QStringLiteral("Error cargando datos pendientes: ") + error);
        // What the file holds is not known: never "nothing pending".
        if (stillShown(self)) {
            self->m_loadError = error;
            self->setLoading(false);
        }
    }
}

// --- Synchronisation --------------------------------------------------------------------------

QCoro::Task<> PendingSyncScreen::syncAll() {
    // Guards this page's own button; the check of SyncService below covers runs started elsewhere.
    if (m_isSyncing)
        co_return;
    // One run at a time in the whole application: a run of another trigger starts none here.
    if (SyncService::isSyncing()) {
        showSnack(this, QStringLiteral("Ya hay una sincronización en curso"));
        co_return;
    }
    QPointer<PendingSyncScreen> self(this);
    // Set before the first co_await, so a second press while the run is in progress returns at the
    // top.
    m_isSyncing = true;
    updateSyncButton();

    SyncService service(db);
    // Two separate outcomes: error holds text when the run threw or reports failure as a whole,
    // and an empty result without an error means that no run was started.
    std::optional<SyncResult> result;
    std::optional<QString> error;
    try {
        result = co_await service.syncAllIfIdle();
    } catch (...) {
        error = errorText(std::current_exception());
    }
    if (!stillShown(self))
        co_return;
    self->m_isSyncing = false;
    self->updateSyncButton();
    // A failure of the whole run is treated like an exception and ends in the error message.
    // Failures of single records do not stop here; they appear as counts in the result dialog.
    if (!error && result && result->failed())
        error = result->error;
    // Tested before the empty result, because an exception leaves result empty as well and would
    // otherwise be reported as a run already in progress.
    if (error) {
        showSnack(self, QStringLiteral("Error al sincronizar: ") + *error, SnackTone::Error, 4s);
        co_return;
    }
    if (!result) {
        // Another trigger took the guard between the check above and the call.
        showSnack(self, QStringLiteral("Ya hay una sincronización en curso"));
        co_return;
    }
    // Loads first so that the page behind the dialog already shows what is still pending. The
    // result stays valid meanwhile because it lives in this coroutine's frame.
    co_await self->loadPendingData();
    if (stillShown(self))
        self->showResultDialog(*result);
}

void PendingSyncScreen::showResultDialog(const SyncResult& result) {
    // titledDialog fills in both layouts: content takes the scrolling text and actions the
    // buttons.
    QVBoxLayout* content = nullptr;
    QHBoxLayout* actions = nullptr;
    QDialog* dialog = Maintenance::titledDialog(
        this, result.hasErrors() ? Mdi::alert : Mdi::checkCircle,
        QColor::fromRgba(result.hasErrors() ? Material::orange500 : Material::green500),
        QStringLiteral("Resultado de Sincronización"), &content, &actions);
    // The dialog is opened without waiting, so nobody is left to delete it; it deletes itself when
    // closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);

    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (result.totalPending() > 0) {
        column->addWidget(
            textLabel(QStringLiteral("Total procesados: ") + numberText(result.totalPending()), 14,
                      700, Brand::color(Brand::darkText), inner));
        column->addSpacing(8);
        column->addWidget(divider(inner));
        // The reason members are references into result, which is enough because the table is used
        // up before this method returns. The array order is the order on screen.
        const struct {
            const char* label;
            int synced;
            int failed;
            const QString& reason;
        } rows[] = {
            {"Ruzudev", result.carnetsSynced, result.carnetsFailed, result.carnetsReason},
            {"Notas", result.notasSynced, result.notasFailed, result.notasReason},
            {"Citas", result.citasSynced, result.citasFailed, result.citasReason},
            {"Vacunaciones", result.vacunacionesSynced, result.vacunacionesFailed,
             result.vacunacionesReason}};
        // Kinds with nothing processed yield no row: with 3 notes synchronised and 1 appointment
        // failed, only the rows for Notas and Citas are added.
        for (const auto& row : rows)
            if (QWidget* line = buildResultRow(QString::fromUtf8(row.label), row.synced,
                                               row.failed, row.reason))
                column->addWidget(line);
        // What the merged cards kept from another computer, and each card waiting for a pick.
        for (const QString& text :
             result.carnetsKept + result.carnetsConflicts + result.vacunacionesNotes)
            column->addWidget(textLabel(text, 12, 400, Brand::color(Brand::bodyText), inner));
    } else {
        column->addWidget(textLabel(QStringLiteral("✅ No había datos pendientes"), 14, 400,
                                    Brand::color(Brand::darkText), inner));
    }
    column->addStretch(1);
    content->addWidget(scrollArea(dialog, inner));

    QPushButton* close = pushButton(QStringLiteral("Cerrar"), ButtonKind::Text, 0, dialog);
    actions->addWidget(close);
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    // Returns at once while the dialog stays open, so nothing connected above may refer to result;
    // its texts are handed to labels before this point.
    dialog->open();
}

QWidget* PendingSyncScreen::buildResultRow(const QString& label, int synced, int failed,
                                           const QString& reason) {
    // Null means there is nothing to show, and the caller has to test for it.
    if (synced == 0 && failed == 0)
        return nullptr;
    // Created without a parent; it gets one when the caller adds it to its layout.
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("resultRow"));
    row->setAccessibleName(label);
    auto* rows = new QVBoxLayout(row);
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    rows->addLayout(line);
    line->addWidget(textLabel(label, 14, 400, Brand::color(Brand::darkText), row), 1);
    if (synced >= 1)
        line->addWidget(textLabel(numberText(synced) + QStringLiteral(" ✓"), 14, 700,
                                  QColor::fromRgba(Material::green500), row));
    line->addSpacing(8);
    if (failed > 0)
        line->addWidget(textLabel(numberText(failed) + QStringLiteral(" ✗"), 14, 700,
                                  QColor::fromRgba(Material::red500), row));
    // A count alone does not say what to do about the failure.
    if (failed > 0 && !reason.isEmpty()) {
        QLabel* why = textLabel(reason, 12, 400, QColor::fromRgba(Material::red500), row);
        why->setObjectName(QStringLiteral("failureReason"));
        rows->addWidget(why);
        row->setAccessibleDescription(reason);
    }
    return row;
}

// --- Diagnosis --------------------------------------------------------------------------------

QCoro::Task<> PendingSyncScreen::diagnose(HealthRecord record) {
    // The record is taken by value because this coroutine outlives the click: the reload below
    // destroys the row whose handler held the original copy.
    QPointer<PendingSyncScreen> self(this);
    // Without a navigator there is nowhere to show the diagnosis, and the press has no effect.
    Navigator* nav = navigator();
    if (!nav)
        co_return;
    const std::optional<bool> result =
        co_await nav->push(new SyncDiagnosticScreen(db, std::move(record)));
    // The result is optional: an empty one and false both differ from true, so the reload and the
    // success message come only when the diagnosis screen closed with true.
    if (result != true || !stillShown(self))
        co_return;
    co_await self->loadPendingData();
    if (stillShown(self))
        showSnack(self, QStringLiteral("✅ Carnet sincronizado exitosamente"), SnackTone::Success,
                  2s);
}

// --- Maintenance dialog of all health cards ---------------------------------------------------

QCoro::Task<> PendingSyncScreen::showAllRecordsDebug() {
    // Reads all cards afresh instead of using m_pendingRecords, which holds only the pending ones.
    // The dialog then shows this snapshot and is not refreshed while open; markAsPending and
    // clearSyncedRecords close it once they have changed the data.
    QPointer<PendingSyncScreen> self(this);
    AppDatabase* database = db;
    QList<HealthRecord> records;
    try {
        records = co_await database->getAllRecordsWithSyncStatus();
    } catch (...) {
        if (stillShown(self))
            self->reportMaintenanceFailure(errorText(std::current_exception()));
        co_return;
    }
    if (!stillShown(self))
        co_return;

    // Pending is derived as the rest: 12 cards with 9 synchronised are shown as 9 and 3.
    qsizetype synced = 0;
    for (const HealthRecord& r : records)
        synced += r.synced ? 1 : 0;

    QVBoxLayout* content = nullptr;
    QHBoxLayout* actions = nullptr;
    // A QPointer, because the handlers below capture it and the dialog deletes itself on closing;
    // they then pass on null instead of a dangling pointer.
    QPointer<QDialog> dialog = Maintenance::titledDialog(
        self, 0, QColor(), QStringLiteral("🐛 Debug: Todos los Ruzudev en DB"), &content, &actions);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    setDialogMinimumWidth(dialog, 460);

    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(
        textLabel(QStringLiteral("Total en base de datos: ") + numberText(records.size()), 14, 700,
                  Brand::color(Brand::darkText), inner));
    column->addWidget(textLabel(QStringLiteral("Sincronizados: ") + numberText(synced) +
                                    QStringLiteral(" | Pendientes: ") +
                                    numberText(records.size() - synced),
                                12, 400, QColor::fromRgba(Material::grey600), inner));
    column->addWidget(divider(inner));
    for (const HealthRecord& r : records) {
        auto* line = new QWidget(inner);
        line->setObjectName(QStringLiteral("debugRecord"));
        line->setAccessibleName(r.nombreCompleto);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(8);
        row->addWidget(
            r.synced ? iconLabel(Mdi::checkCircle, QColor::fromRgba(Material::green500), 18, line)
                     : iconLabel(Mdi::clock, QColor::fromRgba(Material::orange500), 18, line),
            0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(textLabel(r.nombreCompleto, 14, 700, Brand::color(Brand::darkText), line));
        texts->addWidget(
            textLabel(QStringLiteral("ID: ") + numberText(r.id) + QStringLiteral(" | ") +
                          r.matricula + QStringLiteral(" | ") +
                          (r.synced ? QStringLiteral("SINCRONIZADO") : QStringLiteral("PENDIENTE")),
                      12, 400, QColor::fromRgba(Material::grey600), line));
        row->addLayout(texts, 1);
        // Only a synchronised card can be put back to pending, so the others get no button.
        if (r.synced) {
            QToolButton* mark = iconButton(Mdi::undo, QStringLiteral("Marcar como pendiente"),
                                           QColor::fromRgba(Material::orange500), 20, line);
            // Copied out because r refers into records, a local of this coroutine, which ends as
            // soon as the dialog is open and long before a click.
            const qint64 id = r.id;
            const QString matricula = r.matricula;
            // The page is the context object, so the connection ends with it, while the captured
            // pointers become null by themselves.
            connect(mark, &QToolButton::clicked, self.data(), [self, dialog, id, matricula] {
                if (self)
                    self->markAsPending(dialog, id, matricula);
            });
            row->addWidget(mark);
        }
        column->addWidget(line);
    }
    column->addStretch(1);
    content->addWidget(scrollArea(dialog, inner));

    // With nothing synchronised there is nothing to clear, and the button is left out.
    if (synced > 0) {
        QPushButton* clean =
            pushButton(QStringLiteral("Limpiar Sincronizados"), ButtonKind::Text, 0, dialog.data());
        clean->setIcon(Icons::icon(Mdi::deleteSweep, QColor::fromRgba(Material::red500), 18));
        clean->setStyleSheet(QStringLiteral("QPushButton { color: %1; }")
                                 .arg(QColor::fromRgba(Material::red500).name()));
        // Captures the whole list by value, so the clearing works on exactly the cards the user
        // saw.
        connect(clean, &QPushButton::clicked, self.data(), [self, dialog, records] {
            if (self)
                self->clearSyncedRecords(dialog, records);
        });
        actions->addWidget(clean);
    }
    QPushButton* close = pushButton(QStringLiteral("Cerrar"), ButtonKind::Text, 0, dialog.data());
    connect(close, &QPushButton::clicked, dialog.data(), &QDialog::accept);
    actions->addWidget(close);
    // Keeps the dialog at its natural height up to 560: a hint of 900 is cut to 560 and the list
    // scrolls, while a hint of 300 stays as it is.
    dialog->resize(dialog->sizeHint().width(), qMin(dialog->sizeHint().height(), 560));
    dialog->open();
}

QCoro::Task<> PendingSyncScreen::markAsPending(QPointer<QDialog> dialog, qint64 id,
                                               QString matricula) {
    // The parameters are values, so they survive the closing of the dialog and of the button that
    // started this. The dialog closes on success and on failure alike; its list would no longer
    // match the database after a change.
    QPointer<PendingSyncScreen> self(this);
    AppDatabase* database = db;
    if (dialog)
        dialog->setEnabled(false); // one change per dialog
    try {
        co_await database->markRecordAsPending(id);
    } catch (...) {
        // Taken while the exception is still being handled, since current_exception has nothing to
        // return after the catch block.
        const QString error = errorText(std::current_exception());
        if (dialog)
            dialog->reject();
        if (stillShown(self))
            self->reportMaintenanceFailure(error);
        co_return;
    }
    if (dialog)
        dialog->accept();
    if (!stillShown(self))
        co_return;
    // The card has now joined the pending ones, and the reload brings it into the list before the
    // message appears.
    co_await self->loadPendingData();
    if (stillShown(self))
        showSnack(self, matricula + QStringLiteral(" marcado como pendiente"));
}

QCoro::Task<> PendingSyncScreen::clearSyncedRecords(QPointer<QDialog> dialog,
                                                    QList<HealthRecord> listed) {
    QPointer<PendingSyncScreen> self(this);
    AppDatabase* database = db;
    // The number asked about in the confirmation comes from the snapshot; the number reported at
    // the end is what the deletes removed, and it can be lower.
    qsizetype n = 0;
    for (const HealthRecord& r : listed)
        n += r.synced ? 1 : 0;

    QVBoxLayout* content = nullptr;
    QHBoxLayout* actions = nullptr;
    // Placed over the maintenance dialog while that exists, otherwise over the page. Unlike the
    // other dialogs it does not delete itself on closing: its result is awaited first and it is
    // released explicitly below.
    QPointer<QDialog> confirm = Maintenance::titledDialog(
        dialog ? static_cast<QWidget*>(dialog.data()) : this, 0, QColor(),
        QStringLiteral("⚠️ Confirmar eliminación"), &content, &actions);
    content->addWidget(plainLabel(QStringLiteral("¿Eliminar los ") + numberText(n) +
                                      QStringLiteral(" carnets sincronizados?\n\nLos carnets ya "
                                                     "están guardados en la nube. Esta acción "
                                                     "solo los elimina de la base de datos local "
                                                     "para limpiar espacio."),
                                  confirm));
    QPushButton* cancel =
        pushButton(QStringLiteral("Cancelar"), ButtonKind::Text, 0, confirm.data());
    QPushButton* remove =
        Maintenance::filledButton(QStringLiteral("Eliminar"), QColor::fromRgba(Material::red500), 0,
                                  Qt::white, confirm.data());
    actions->addWidget(cancel);
    actions->addWidget(remove);
    QObject::connect(cancel, &QPushButton::clicked, confirm.data(), &QDialog::reject);
    QObject::connect(remove, &QPushButton::clicked, confirm.data(), &QDialog::accept);
    const bool confirmed = co_await awaitDialog(confirm) == QDialog::Accepted;
    // The pointer can be null by now, because a parent destroyed during the wait takes this dialog
    // with it.
    if (confirm)
        confirm->deleteLater();
    if (!confirmed)
        co_return; // the maintenance dialog stays open

    // Disabled only after the confirmation, so that a cancelled question leaves the maintenance
    // dialog usable.
    if (dialog)
        dialog->setEnabled(false);
    // The dialog's list may be old by now: a card saved again or marked pending since it was
    // read is pending again, and deleting it would lose it. The delete itself checks the flag.
    qint64 deleted = 0;
    try {
        for (const HealthRecord& r : listed) {
            if (!r.synced)
                continue;
            // Both conditions must hold at the moment of deletion. If 5 cards were listed and one
            // has become pending since, its delete matches no row and deleted ends at 4.
            deleted += co_await database->deleteFrom(database->healthRecords)
                           .where(database->healthRecords.id, r.id)
                           .andWhere(database->healthRecords.synced, true)
                           .go();
        }
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (dialog)
            dialog->reject();
        if (stillShown(self))
            self->reportMaintenanceFailure(error);
        co_return;
    }
    if (!stillShown(self))
        co_return;
    if (dialog)
        dialog->accept();
    co_await self->loadPendingData();
    if (stillShown(self))
        showSnack(self,
                  QStringLiteral("✅ ") + numberText(deleted) +
                      QStringLiteral(" carnets sincronizados eliminados"),
                  SnackTone::Success, 4s);
}

void PendingSyncScreen::reportMaintenanceFailure(const QString& error) {
    // The console gets the error text as it came, while the user sees the version from
    // userErrorText.
    Console::line(QStringLiteral("❌ Error en mantenimiento de carnets: ") + error);
    showSnack(this, QStringLiteral("❌ Error: ") + userErrorText(error), SnackTone::Error, 4s);
}

// --- Page -------------------------------------------------------------------------------------

void PendingSyncScreen::setLoading(bool loading) {
    // The body depends on the flag, so the two change together; callers store lists and errors
    // before calling this with false.
    m_isLoading = loading;
    rebuild();
}

// Discards the body and builds one for the current state. The order of the cases matters: loading
// comes first, so a retry shows the spinner although m_loadError is still set, and the error comes
// before the count, so unread data is never reported as nothing pending.
void PendingSyncScreen::rebuild() {
    if (m_body) {
        m_bodyLayout->removeWidget(m_body);
        // Deferred, because this can run inside a signal of a widget in that very body, such as
        // the retry of the error state; deleting it at once would destroy the sender during its
        // own signal.
        m_body->deleteLater();
    }
    // These four belong to the body just discarded. Cleared, they tell updateSyncButton that there
    // is no button, which stays true in the loading, error and empty states.
    m_syncButton = nullptr;
    m_syncSpinner = nullptr;
    m_syncIcon = nullptr;
    m_syncText = nullptr;

    if (m_isLoading) {
        m_body = new QWidget(this);
        auto* center = new QVBoxLayout(m_body);
        center->addWidget(new Spinner(m_body), 0, Qt::AlignCenter);
        m_bodyLayout->addWidget(m_body);
        return;
    }

    if (m_loadError) {
        m_body = new QWidget(this);
        auto* center = new QVBoxLayout(m_body);
        center->setContentsMargins(16, 16, 16, 16);
        center->addStretch(1);
        ErrorState* state = ErrorState::ofLocalRead(
            *m_loadError, QStringLiteral("Los datos pendientes no se pudieron leer."), m_body);
        connect(state, &ErrorState::retry, this, [this] { loadPendingData(); });
        center->addWidget(state);
        center->addStretch(1);
        m_bodyLayout->addWidget(m_body);
        return;
    }

    // Counts whole lists, not the rows shown: 12 cards and 3 notes give 15, although the cards
    // section lists 10.
    const qsizetype total = m_pendingRecords.size() + m_pendingNotes.size() +
                            m_pendingCitas.size() + m_pendingVacunaciones.size();
    if (total == 0) {
        m_body = new QWidget(this);
        auto* center = new QVBoxLayout(m_body);
        center->addStretch(1);
        center->addWidget(
            iconLabel(Mdi::checkCircle, QColor::fromRgba(Material::green500), 96, m_body), 0,
            Qt::AlignHCenter);
        center->addSpacing(16);
        QLabel* done = textLabel(QStringLiteral("✅ No hay datos pendientes"), 20, 700,
                                 Brand::color(Brand::darkText), m_body);
        done->setAlignment(Qt::AlignCenter);
        center->addWidget(done);
        center->addSpacing(8);
        QLabel* all = textLabel(QStringLiteral("Todos tus datos están sincronizados"), 14, 400,
                                QColor::fromRgba(Material::grey600), m_body);
        all->setAlignment(Qt::AlignCenter);
        center->addWidget(all);
        center->addStretch(1);
        m_bodyLayout->addWidget(m_body);
        return;
    }

    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(buildSummaryCard(int(total)));
    if (!m_pendingRecords.isEmpty())
        column->addWidget(buildCarnetsSection());
    if (!m_pendingNotes.isEmpty()) {
        // Notes, appointments and vaccinations are reduced to one text per record, so a single
        // buildSection can show all three kinds.
        QStringList items;
        for (const Note& n : m_pendingNotes)
            items << n.matricula + QStringLiteral(" - ") + n.departamento;
        column->addWidget(
            buildSection(QStringLiteral("📝 Notas Médicas"), int(items.size()), items));
    }
    if (!m_pendingCitas.isEmpty()) {
        QStringList items;
        for (const Cita& c : m_pendingCitas)
            items << c.matricula + QStringLiteral(" - ") + c.motivo;
        column->addWidget(buildSection(QStringLiteral("📅 Citas"), int(items.size()), items));
    }
    if (!m_pendingVacunaciones.isEmpty()) {
        QStringList items;
        for (const VacunacionesPendiente& v : m_pendingVacunaciones)
            items << v.matricula + QStringLiteral(" - ") + v.vacuna;
        column->addWidget(buildSection(QStringLiteral("💉 Vacunaciones"), int(items.size()), items));
    }
    column->addStretch(1);
    m_body = scrollArea(this, inner);
    m_bodyLayout->addWidget(m_body);
    // Must follow buildSummaryCard, which leaves the button without text and with both spinner and
    // icon in place. It also restores the busy look when the body is rebuilt during a
    // synchronisation.
    updateSyncButton();
}

QWidget* PendingSyncScreen::buildSummaryCard(int total) {
    QWidget* card = Maintenance::card();
    card->setObjectName(QStringLiteral("summaryCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(iconLabel(Mdi::cloudUpload, Brand::color(Brand::navy), 32, card));
    QLabel* totalLabel = textLabel(numberText(total) + QStringLiteral(" registro(s) pendientes"),
                                   20, 700, Brand::color(Brand::darkText), card);
    totalLabel->setObjectName(QStringLiteral("totalPending"));
    header->addWidget(totalLabel, 1);
    column->addLayout(header);

    // The label lives in the button's own layout so the spinner can stand beside it.
    m_syncButton = Maintenance::filledButton(QString(), QColor::fromRgba(Material::green500), 0,
                                             Qt::white, card);
    m_syncButton->setMinimumHeight(44);
    auto* inside = new QHBoxLayout(m_syncButton);
    inside->setContentsMargins(16, 8, 16, 8);
    inside->setSpacing(8);
    inside->addStretch(1);
    m_syncSpinner = new Spinner(m_syncButton, 16, 2, Qt::white);
    m_syncIcon = iconLabel(Mdi::sync, Qt::white, 18, m_syncButton);
    m_syncText = textLabel(QString(), 14, 600, Qt::white, m_syncButton);
    m_syncText->setWordWrap(false);
    inside->addWidget(m_syncSpinner);
    inside->addWidget(m_syncIcon);
    inside->addWidget(m_syncText);
    inside->addStretch(1);
    connect(m_syncButton, &QPushButton::clicked, this, [this] { syncAll(); });
    column->addWidget(m_syncButton);
    return card;
}

void PendingSyncScreen::updateSyncButton() {
    // Without this test a synchronisation that ends while another body is shown would reach
    // through a null pointer.
    if (!m_syncButton)
        return;
    const QString text =
        m_isSyncing ? QStringLiteral("Sincronizando...") : QStringLiteral("Sincronizar Ahora");
    m_syncButton->setEnabled(!m_isSyncing);
    // The button's own text is empty, since the visible label is a child widget, so a screen
    // reader needs the name set here.
    m_syncButton->setAccessibleName(text);
    setLabelText(m_syncText, text);
    // Spinner and icon share one place: exactly one of them is meant to show, according to
    // m_isSyncing.
    m_syncSpinner->setVisible(m_isSyncing);
    m_syncIcon->setVisible(!m_isSyncing);
}

QWidget* PendingSyncScreen::buildCarnetsSection() {
    QWidget* card = Maintenance::card();
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    auto* tile = new ExpansionTile(
        QStringLiteral("📋 Ruzudev de Salud"),
        numberText(m_pendingRecords.size()) + QStringLiteral(" pendiente(s)"), card);
    // Taking the first rows is harmless for a shorter list, as mid stops at its end. With 13
    // cards, 10 rows are followed by a line for the other 3; with exactly 10 there is no such
    // line.
    for (const HealthRecord& r : m_pendingRecords.mid(0, kCarnetRows)) {
        auto* line = new QWidget(tile->content());
        line->setObjectName(QStringLiteral("carnetRow"));
        line->setAccessibleName(r.nombreCompleto);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(16, 4, 8, 4);
        row->setSpacing(16);
        // A card in conflict gets the alert icon in place of the clock, as pressing the sync
        // button is not all it waits for.
        row->addWidget(iconLabel(r.cloudConflict ? Mdi::alert : Mdi::clock,
                                 QColor::fromRgba(Material::orange500), 20, line));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(textLabel(r.nombreCompleto, 14, 500, Brand::color(Brand::darkText), line));
        texts->addWidget(textLabel(QStringLiteral("Matrícula: ") + r.matricula, 12, 400,
                                   Brand::color(Brand::bodyText), line));
        // Changed on another computer too: it waits for the clinician in the card form.
        if (r.cloudConflict) {
            QLabel* conflict = textLabel(CardMerge::conflictText(r.matricula), 12, 500,
                                         QColor::fromRgba(Material::orange900), line);
            conflict->setObjectName(QStringLiteral("conflictReason"));
            texts->addWidget(conflict);
            line->setAccessibleDescription(CardMerge::conflictText(r.matricula));
        }
        row->addLayout(texts, 1);
        QToolButton* diagnoseButton = iconButton(Mdi::stethoscope, QStringLiteral("Diagnosticar"),
                                                 Brand::color(Brand::navy), 20, line);
        // The handler holds its own copy of the record, because the loop variable is gone by the
        // time of a click and m_pendingRecords may have been replaced by a later load.
        connect(diagnoseButton, &QToolButton::clicked, this, [this, r] { diagnose(r); });
        row->addWidget(diagnoseButton);
        tile->contentLayout()->addWidget(line);
    }
    if (m_pendingRecords.size() > kCarnetRows)
        tile->contentLayout()->addWidget(
            moreLine(m_pendingRecords.size() - kCarnetRows, tile->content()));
    column->addWidget(tile);
    return card;
}

// The plain counterpart of buildCarnetsSection, without actions or conflict marks. The count is
// the full number of items and goes into the heading, while the rows stop at kOtherRows: 7 items
// give 5 rows and a line for the other 2.
QWidget* PendingSyncScreen::buildSection(const QString& title, int count,
                                         const QStringList& items) {
    QWidget* card = Maintenance::card();
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    auto* tile =
        new ExpansionTile(title, numberText(count) + QStringLiteral(" pendiente(s)"), card);
    for (const QString& item : items.mid(0, kOtherRows)) {
        auto* line = new QWidget(tile->content());
        line->setObjectName(QStringLiteral("sectionRow"));
        line->setAccessibleName(item);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(16, 4, 16, 4);
        row->setSpacing(12);
        row->addWidget(iconLabel(Mdi::clock, QColor::fromRgba(Material::orange500), 16, line));
        row->addWidget(textLabel(item, 13, 400, Brand::color(Brand::darkText), line), 1);
        tile->contentLayout()->addWidget(line);
    }
    if (items.size() > kOtherRows)
        tile->contentLayout()->addWidget(moreLine(items.size() - kOtherRows, tile->content()));
    column->addWidget(tile);
    return card;
}
