/*
 * Shows how many records the local database holds and deletes synced notes from it once the user
 * has confirmed. The page is a stack of a spinner and a scrolling body; loadStats fills m_stats or
 * m_statsError, and renderStats paints whichever is set. A clean-up counts notes, asks, deletes
 * with the synced condition in the statement, then runs loadStats again so the figures match what
 * is left. These steps are coroutines that can outlive the page, so after a wait they reach it
 * only through a guarded pointer tested with stillShown.
 */
#include "screens/database_cleaner_screen.h"

#include "data/db.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "screens/maintenance/maintenance_widgets.h"
#include "ui/app_bar.h"
#include "ui/brand.h"
#include "ui/dialogs.h"
#include "ui/feedback.h"
#include "ui/flow_layout.h"
#include "ui/layout_button.h"
#include "ui/spinner.h"
#include "ui/velmor_widgets.h"
#include "ui/widgets/error_state.h"
#include "utils/error_text.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
using namespace std::chrono_literals;
using Maintenance::iconLabel;

} // namespace

// Builds the whole page before any data is read. The order matters: the statistics card creates
// the widgets renderStats works on, and both stack pages must exist before setLoading picks one of
// them.
DatabaseCleanerScreen::DatabaseCleanerScreen(AppDatabase* db, QWidget* parent)
    : Page(parent), db(db) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* bar = new AppBar(this);
    bar->setBackgroundColor(QColor::fromRgba(Material::orange500));
    bar->setTitle(QStringLiteral("Limpieza de Datos Locales"));
    page->addWidget(bar);

    // The spinner is added first and the scrolling body second, which gives them the indexes 0 and
    // 1 that setLoading relies on. Swapping the two addWidget calls would show the body while
    // loading and the spinner afterwards.
    m_stack = new QStackedWidget(this);
    auto* spinnerHolder = new QWidget(m_stack);
    auto* spinnerLayout = new QVBoxLayout(spinnerHolder);
    spinnerLayout->addWidget(new Spinner(spinnerHolder), 0, Qt::AlignCenter);
    m_stack->addWidget(spinnerHolder);

    QScrollArea* scroll = scrollArea(m_stack);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    column->addWidget(buildStatsCard());
    column->addSpacing(24);
    column->addWidget(textLabel(QStringLiteral("Opciones de Limpieza"), 20, 700,
                                Brand::color(Brand::darkText), body));
    column->addSpacing(16);

    // Each lambda copies its own days value, so the three buttons run the same clean-up with 30,
    // 60 and 90. The buttons start as children of the page and move into the card when
    // buildCleanOption receives them.
    QList<QPushButton*> ageButtons;
    for (int days : {30, 60, 90})
        ageButtons << buildCleanButton(QStringLiteral("Más de %1 días").arg(days),
                                       [this, days] { cleanOldNotes(days); });
    // The null action makes the title row plain: here the age must be chosen first, so only the
    // three buttons start anything.
    column->addWidget(buildCleanOption(QStringLiteral("Eliminar Notas Antiguas"),
                                       QStringLiteral("Eliminar notas sincronizadas con más de X "
                                                      "días"),
                                       Mdi::calendar, Material::blue500, nullptr, ageButtons));
    column->addSpacing(16);
    column->addWidget(buildCleanOption(QStringLiteral("Limpiar Cola de Sincronización"),
                                       QStringLiteral("Eliminar registros ya sincronizados"),
                                       Mdi::sync, Material::green500,
                                       [this] { cleanOldNotes(90); }));
    column->addSpacing(16);
    column->addWidget(
        buildCleanOption(QStringLiteral("⚠️ Vaciar Toda la Base de Datos"),
                         QStringLiteral("Eliminar TODOS los datos sincronizados (reversible)"),
                         Mdi::deleteSweep, Material::red500, [this] { clearAllSyncedNotes(); }));
    column->addSpacing(24);
    column->addWidget(buildInfoCard());
    // Takes up the spare height, so in a tall window the cards stay together at the top instead of
    // spreading out.
    column->addStretch(1);
    scroll->setWidget(body);
    m_stack->addWidget(scroll);
    page->addWidget(m_stack, 1);

    // No statistics exist yet, so every value is written as 0. The user does not see these zeros,
    // because the next call puts the spinner in front until loadStats has finished.
    renderStats();
    // The page opens on the spinner: the statistics are read at once.
    setLoading(true);
    // Started from the event loop, once whoever created the page has pushed it.
    QMetaObject::invokeMethod(
        this, [this] { loadStats(); }, Qt::QueuedConnection);
}

// --- Statistics ---------------------------------------------------------------------------

QCoro::Task<> DatabaseCleanerScreen::loadStats() {
    // Up to the first co_await the page is certainly alive and is used directly. After it the page
    // may be gone, and the QPointer turns null when that happens, whereas the plain this pointer
    // would dangle.
    QPointer<DatabaseCleanerScreen> self(this);
    // A local copy in the coroutine's own frame: the db member disappears with the page and must
    // not be read after a wait.
    AppDatabase* database = db;
    setLoading(true);
    try {
        // One trip to the worker for the seven counts, in the order the statistics list them.
        QList<CountSpec> specs{
            database->count(database->healthRecords).spec(),
            database->count(database->notes).spec(),
            database->count(database->vacunacionesPendientes).spec(),
            database->count(database->notes).where(database->notes.synced, false).spec(),
            database->count(database->citas).where(database->citas.synced, false).spec(),
            database->count(database->vacunacionesPendientes)
                .where(database->vacunacionesPendientes.synced, false)
                .spec(),
            database->count(database->healthRecords)
                .where(database->healthRecords.synced, false)
                .spec(),
        };
        // The results are picked by position, so a count added to or moved in the list above needs
        // the indexes below changed too.
        const QList<qint64> n = co_await database->counts(std::move(specs));
        const qint64 expedientes = n.value(0);
        const qint64 notas = n.value(1);
        const qint64 vacunas = n.value(2);
        // Pending items are added up over four tables: notes, citas, vacunacionesPendientes and
        // healthRecords. With 2, 1, 0 and 4 unsynced rows the page shows 7. This can exceed the
        // number in the clean-up dialogs, which count notes only.
        const qint64 pendientes = n.value(3) + n.value(4) + n.value(5) + n.value(6);
        if (stillShown(self)) {
            // The keys must be spelt exactly as in buildStatsCard. A key that renderStats does not
            // find here is displayed as 0, with no error.
            self->m_stats = {{QStringLiteral("expedientes"), int(expedientes)},
                             {QStringLiteral("notas"), int(notas)},
                             {QStringLiteral("vacunas"), int(vacunas)},
                             {QStringLiteral("pendientes_sync"), int(pendientes)}};
            // Clears the error of an earlier failed read; while it is set, renderStats keeps the
            // rows hidden.
            self->m_statsError.reset();
            self->renderStats();
        }
    } catch (...) {
        const QString error = errorText(std::current_exception());
        Console::line(QStringLiteral("❌ Error cargando estadísticas: ") + error);
        // Counts that could not be read are never shown as 0.
        if (stillShown(self)) {
            // m_stats keeps its previous counts, but the rows are hidden for as long as the error
            // is set, so old figures are not taken for current ones.
            self->m_statsError = error;
            self->renderStats();
        }
    }
    // Placed after the try block so that the spinner goes away on success and on failure alike. On
    // failure the error and its retry then become visible.
    if (stillShown(self))
        self->setLoading(false);
}

// Counts unsynced notes of any age. It catches nothing, so a failed read reaches the caller, which
// must not go on to ask its question with a number it never got. The member db is read only before
// the wait.
QCoro::Task<int> DatabaseCleanerScreen::getPendingNotesCount() {
    co_return int(co_await db->count(db->notes).where(db->notes.synced, false).get());
}

// --- Clean-ups ------------------------------------------------------------------------------

QCoro::Task<> DatabaseCleanerScreen::cleanOldNotes(int days) {
    // Three stages: count the pending notes, ask, then delete. Until the user confirms, a failure
    // or a closed page simply ends the run with nothing deleted. From then on the work goes
    // through the local database pointer and no longer depends on the page.
    QPointer<DatabaseCleanerScreen> self(this);
    AppDatabase* database = db;
    int pending = 0;
    try {
        pending = co_await getPendingNotesCount();
    } catch (...) {
        // Nothing was asked yet: no dialog, but the reason it cannot be asked.
        if (stillShown(self))
            self->reportReadFailure(errorText(std::current_exception()));
        co_return;
    }
    if (!stillShown(self))
        co_return;
    QString message = QStringLiteral("¿Eliminar todas las notas con más de ") + numberText(days) +
                      QStringLiteral(" días?\n\nSolo se eliminarán notas YA SINCRONIZADAS con el "
                                     "servidor.");
    // The warning appears only when there is something to warn about. Its number covers all
    // pending notes, not just those older than the chosen age.
    if (pending > 0)
        message += QStringLiteral("\n\n⚠️ ADVERTENCIA: Tienes ") + numberText(pending) +
                   QStringLiteral(" notas SIN SINCRONIZAR.\nEstas NO se eliminarán. Usa el botón "
                                  "🔄 del dashboard para sincronizarlas primero.");
    const bool confirmed =
        co_await showConfirmDialog(QStringLiteral("Eliminar Notas Antiguas"), message);
    // A refusal leaves before the spinner is shown, so there is no loading state to undo.
    if (!confirmed)
        co_return;

    // What the user confirmed is carried out even if the page closes meanwhile; only the page's
    // own updates depend on it still being shown.
    if (stillShown(self))
        self->setLoading(true);
    try {
        // Absolute time: days × 24 hours, whatever daylight-saving changes lie in between.
        const QDateTime cutoff = Clock::instance().now().addSecs(-qint64(days) * 24 * 3600);
        // Reads the notes of every age; the age test is made below on the loaded rows, and only
        // the ids that pass it go to the delete.
        const QList<Note> notes = co_await database->select(database->notes).get();
        // A note must have a creation date, be strictly older than the cutoff and be synced. With
        // 30 days at noon UTC on 31 March the cutoff is noon UTC on 1 March: a note from 11:59
        // that day is chosen, one from exactly 12:00 stays. A note without a date is kept, since
        // its age is unknown.
        QList<SqlValue> ids;
        for (const Note& note : notes)
            if (note.createdAt && *note.createdAt < cutoff && note.synced)
                ids.append(note.id);
        // The synced condition again in the delete itself: only uploaded notes ever go, even
        // one marked pending again since the read. One transaction for the whole batch.
        const qint64 deleted = co_await database->deleteFrom(database->notes)
                                   .where(database->notes.synced, true)
                                   .goForEach(database->notes.id, std::move(ids));
        // loadStats handles its own read errors, so a failed refresh does not reach the catch
        // below and a finished deletion is not reported as failed. The page is tested again
        // afterwards because it may have closed during this wait.
        if (stillShown(self))
            co_await self->loadStats();
        if (stillShown(self))
            showSnack(self,
                      QStringLiteral("✅ Eliminadas ") + numberText(deleted) +
                          QStringLiteral(" notas antiguas"),
                      SnackTone::Success, 4s);
    } catch (...) {
        // The console line gets the full error text, while the snack bar gets the version passed
        // through userErrorText.
        const QString error = errorText(std::current_exception());
        Console::line(QStringLiteral("❌ Error limpiando notas antiguas: ") + error);
        if (stillShown(self))
            showSnack(self, QStringLiteral("❌ Error: ") + userErrorText(error), SnackTone::Error,
                      4s);
    }
    // After a successful refresh loadStats has already done this. It is needed when the delete
    // throws, because loadStats is then not reached and the spinner would stay.
    if (stillShown(self))
        self->setLoading(false);
}

// Deletes synced notes whatever their age, following the same stages as cleanOldNotes. Both counts
// are read beforehand only to word the question; with none synced the dialog still opens and says
// 0.
QCoro::Task<> DatabaseCleanerScreen::clearAllSyncedNotes() {
    QPointer<DatabaseCleanerScreen> self(this);
    AppDatabase* database = db;
    qint64 synced = 0;
    qint64 pending = 0;
    try {
        synced =
            co_await database->count(database->notes).where(database->notes.synced, true).get();
        pending =
            co_await database->count(database->notes).where(database->notes.synced, false).get();
    } catch (...) {
        // Nothing was asked yet: no dialog, but the reason it cannot be asked.
        if (stillShown(self))
            self->reportReadFailure(errorText(std::current_exception()));
        co_return;
    }
    // Before the confirmation a closed page ends the run, as there is no one left to ask. After
    // the confirmation the same test only skips updates to the page.
    if (!stillShown(self))
        co_return;
    QString message =
        QStringLiteral("Esto eliminará TODAS las notas que ya están sincronizadas con "
                       "el servidor.\n\n📊 Notas sincronizadas: ") +
        numberText(synced) + QStringLiteral("\n⏳ Notas pendientes: ") + numberText(pending) +
        QStringLiteral(" (SE MANTENDRÁN)\n\n");
    if (pending > 0)
        message +=
            QStringLiteral("⚠️ Si quieres eliminar TODAS las notas, primero sincroniza con "
                           "el botón 🔄\n\n");
    message += QStringLiteral("¿Estás seguro de eliminar las ") + numberText(synced) +
               QStringLiteral(" notas sincronizadas?");
    // The last argument selects the dangerous look: alert icon, red colour and a button that says
    // "Eliminar".
    const bool confirmed = co_await showConfirmDialog(
        QStringLiteral("⚠️ ELIMINAR NOTAS SINCRONIZADAS"), message, true);
    if (!confirmed)
        co_return;

    // What the user confirmed is carried out even if the page closes meanwhile; only the page's
    // own updates depend on it still being shown.
    if (stillShown(self))
        self->setLoading(true);
    try {
        // One statement: every uploaded note goes, a pending one never does.
        const qint64 deleted =
            co_await database->deleteFrom(database->notes).where(database->notes.synced, true).go();
        if (stillShown(self))
            co_await self->loadStats();
        if (stillShown(self))
            showSnack(self,
                      QStringLiteral("✅ Eliminadas ") + numberText(deleted) +
                          QStringLiteral(" notas sincronizadas"),
                      SnackTone::Success, 5s);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        Console::line(QStringLiteral("❌ Error limpiando base de datos: ") + error);
        if (stillShown(self))
            showSnack(self, QStringLiteral("❌ Error: ") + userErrorText(error), SnackTone::Error,
                      4s);
    }
    if (stillShown(self))
        self->setLoading(false);
}

// Builds the question and waits for the answer; both clean-ups go on only when it is true. The
// texts are taken by value because a coroutine keeps its own copy of such parameters, while a
// reference could outlive the caller's string.
QCoro::Task<bool> DatabaseCleanerScreen::showConfirmDialog(QString title, QString message,
                                                           bool isDangerous) {
    QVBoxLayout* content = nullptr;
    QHBoxLayout* actions = nullptr;
    // titledDialog hands back the layouts for the text and the buttons through the last two
    // pointers, so they can be used only after this call. The QPointer notices if the dialog is
    // destroyed, for example along with the page, its parent.
    QPointer<QDialog> dialog = Maintenance::titledDialog(
        this, isDangerous ? Mdi::alert : Mdi::helpCircle,
        QColor::fromRgba(isDangerous ? Material::red500 : Material::orange500), title, &content,
        &actions);
    QLabel* text = plainLabel(message, dialog);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    content->addWidget(text);
    QPushButton* cancel =
        pushButton(QStringLiteral("Cancelar"), ButtonKind::Text, 0, dialog.data());
    QPushButton* confirm = Maintenance::filledButton(
        isDangerous ? QStringLiteral("Eliminar") : QStringLiteral("Confirmar"),
        QColor::fromRgba(isDangerous ? Material::red500 : Material::blue500), 0, Qt::white,
        dialog.data());
    actions->addWidget(cancel);
    actions->addWidget(confirm);
    co_return co_await awaitChoice(dialog, cancel, confirm);
}

// --- Page -------------------------------------------------------------------------------------

void DatabaseCleanerScreen::setLoading(bool loading) {
    m_isLoading = loading;
    // Index 0 is the spinner and 1 the body, in the order the constructor added them. While the
    // spinner is up the clean-up buttons are out of reach, so a second run cannot be started from
    // them.
    m_stack->setCurrentIndex(loading ? 0 : 1);
}

// Used by the clean-ups when the counts for the question cannot be read. It uses the page
// directly, so callers test stillShown first.
void DatabaseCleanerScreen::reportReadFailure(const QString& error) {
    Console::line(QStringLiteral("❌ Error leyendo la base de datos: ") + error);
    showSnack(this, QStringLiteral("❌ Error: ") + userErrorText(error), SnackTone::Error, 4s);
}

// Brings the card in line with m_stats and m_statsError and can be called any number of times. It
// needs the widgets made by buildStatsCard and reads nothing from the database.
void DatabaseCleanerScreen::renderStats() {
    // The old error is hidden at once because deleteLater waits for the event loop, and it would
    // otherwise show beside its successor. Deferring the deletion also matters because its own
    // retry signal can lead back here. Clearing the pointer keeps later calls away from the
    // deleted widget.
    if (m_statsErrorState) {
        m_statsErrorState->hide();
        m_statsErrorState->deleteLater();
        m_statsErrorState = nullptr;
    }
    // Rows and error exclude each other: either the counts are visible or the reason they are
    // missing.
    m_statRows->setVisible(!m_statsError);
    if (m_statsError) {
        m_statsErrorState = ErrorState::ofLocalRead(
            *m_statsError, QStringLiteral("Las estadísticas no se pudieron leer."),
            m_statRows->parentWidget());
        connect(m_statsErrorState, &ErrorState::retry, this, [this] { loadStats(); });
        m_statsLayout->addWidget(m_statsErrorState);
    }
    for (auto it = m_statValues.begin(); it != m_statValues.end(); ++it) {
        // A key missing from m_stats gives 0. Orange needs both a row marked as a warning and a
        // count above 0, so 0 pending stays dark and 3 pending turns orange.
        const int count = m_stats.value(it.key(), 0);
        const bool warn = m_statWarns.value(it.key()) && count > 0;
        setLabelText(it.value(), numberText(count));
        styleText(it.value(), 14, 700,
                  warn ? QColor::fromRgba(Material::orange500) : Brand::color(Brand::darkText));
    }
}

// Lays out the card and stores the pieces renderStats changes later. The row keys given here are
// the link to the values loadStats writes.
QWidget* DatabaseCleanerScreen::buildStatsCard() {
    QWidget* card = Maintenance::card(this);
    card->setAccessibleName(QStringLiteral("Estadísticas"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(iconLabel(Mdi::chartBar, QColor::fromRgba(Material::blue500), 24, card));
    header->addWidget(
        textLabel(QStringLiteral("Estadísticas"), 18, 700, Brand::color(Brand::darkText), card), 1);
    column->addLayout(header);
    column->addSpacing(8);
    column->addWidget(divider(card));
    // Kept so that renderStats can append the error widget to this column, below the hidden rows.
    m_statsLayout = column;
    // The rows share one container so that a single setVisible call hides or shows them together.
    m_statRows = new QWidget(card);
    auto* rows = new QVBoxLayout(m_statRows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(buildStatRow(QStringLiteral("Expedientes"), QStringLiteral("expedientes")));
    rows->addWidget(buildStatRow(QStringLiteral("Notas"), QStringLiteral("notas")));
    rows->addWidget(buildStatRow(QStringLiteral("Vacunas"), QStringLiteral("vacunas")));
    rows->addWidget(buildStatRow(QStringLiteral("Pendientes de Sync"),
                                 QStringLiteral("pendientes_sync"), true));
    column->addWidget(m_statRows);
    return card;
}

// Makes one label and value pair and registers the value label under its key, which is how
// renderStats finds it. Each row needs a key of its own, and a new statistic also needs an entry
// under that key in loadStats.
QWidget* DatabaseCleanerScreen::buildStatRow(const QString& label, const QString& key,
                                             bool isWarning) {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("statRow"));
    row->setAccessibleName(label);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->addWidget(textLabel(label, 14, 400, Brand::color(Brand::darkText), row), 1);
    // Left empty here; the constructor's call to renderStats fills it in before the page is first
    // shown.
    QLabel* value = textLabel(QString(), 14, 700, Brand::color(Brand::darkText), row);
    value->setObjectName(QStringLiteral("statValue"));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(value);
    m_statValues.insert(key, value);
    m_statWarns.insert(key, isWarning);
    return row;
}

// Builds one option card with either a tap action on the row, a set of buttons beneath it, or
// both. An empty onTap gives a row that does not react, and an empty button list leaves the lower
// area out.
QWidget* DatabaseCleanerScreen::buildCleanOption(const QString& title, const QString& subtitle,
                                                 char32_t icon, QRgb color,
                                                 std::function<void()> onTap,
                                                 const QList<QPushButton*>& buttons) {
    QWidget* card = Maintenance::card(this);
    card->setAccessibleName(title);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The list row: a flat button when the card has a tap action, so the whole row is the
    // target (and reachable by keyboard); a plain row otherwise.
    QWidget* row;
    if (onTap) {
        // Sized by its layout: in a narrow window the wrapped title and subtitle make the row
        // taller instead of overlapping.
        auto* button = new LayoutButton(card);
        button->setAccessibleName(title);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none;"
                                             " text-align: left; padding: 0; }"
                                             "QPushButton:hover { background: rgba(0,0,0,10); }"));
        // The lambda holds its own copy of onTap, since the parameter is gone once this method
        // returns. Its empty parameter list drops the checked flag that clicked sends.
        connect(button, &QPushButton::clicked, this, [onTap] { onTap(); });
        row = button;
    } else {
        row = new QWidget(card);
    }
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 12, 16, 12);
    line->setSpacing(16);
    line->addWidget(iconLabel(icon, QColor::fromRgba(color), 32, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textLabel(title, 16, 700, Brand::color(Brand::darkText), row));
    texts->addWidget(textLabel(subtitle, 14, 400, QColor::fromRgba(Material::grey700), row));
    line->addLayout(texts, 1);
    // The arrow marks the row as something to tap, so a plain row goes without it.
    if (onTap)
        line->addWidget(iconLabel(Mdi::chevronRight, QColor::fromRgba(Material::grey600), 24, row));
    column->addWidget(row);

    // Without this test a card with no buttons would still get an empty strip from the layout's
    // margins.
    if (!buttons.isEmpty()) {
        auto* holder = new QWidget(card);
        auto* flow = new FlowLayout(holder);
        flow->setContentsMargins(8, 8, 8, 8);
        for (QPushButton* b : buttons) {
            // The buttons were created as children of the page; from here on the holder owns them
            // and they are destroyed with the card.
            b->setParent(holder);
            flow->addWidget(b);
        }
        column->addWidget(holder);
    }
    return card;
}

// The page is only a first parent: a caller that passes the button to buildCleanOption has it
// moved into the card. The action is copied into the connection and so lives as long as the button
// can be clicked.
QPushButton* DatabaseCleanerScreen::buildCleanButton(const QString& label,
                                                     std::function<void()> action) {
    QPushButton* button = pushButton(label, ButtonKind::Raised, 0, this);
    connect(button, &QPushButton::clicked, this, [action] { action(); });
    return button;
}

QWidget* DatabaseCleanerScreen::buildInfoCard() {
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("cleanerInfo"));
    card->setAccessibleName(QStringLiteral("Información Importante"));
    // The selector names this one frame. QLabel derives from QFrame, so a plain QFrame rule would
    // also give the labels inside the card this background and rounding.
    card->setStyleSheet(
        QStringLiteral("QFrame#cleanerInfo { background: %1; border-radius: 12px; }")
            .arg(Brand::hex(Material::blue50)));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(iconLabel(Mdi::information, QColor::fromRgba(Material::blue500), 24, card));
    header->addWidget(textLabel(QStringLiteral("Información Importante"), 14, 700,
                                QColor::fromRgba(Material::blue900), card),
                      1);
    column->addLayout(header);
    column->addSpacing(8);
    column->addWidget(textLabel(QStringLiteral("• Solo se eliminan datos YA SINCRONIZADOS\n"
                                               "• Las notas sin sincronizar NO se tocan\n"
                                               "• Los datos se pueden recuperar del servidor\n"
                                               "• Conéctate a internet después de limpiar"),
                                13, 400, Brand::color(Brand::darkText), card));
    return card;
}
