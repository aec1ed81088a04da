/*
 * Edits a locally stored note behind a supervisor check. runLocalNoteEdit asks for the pass, opens
 * the dialog, and after an accepted edit refreshes the caller's view and confirms it. The dialog
 * works on its own copy of the note, and its save() writes three fields by note id, closing only
 * if the write did not throw. Both coroutines can outlast the widgets they use, so they check
 * guarded pointers after each wait.
 */
#include "screens/notes/local_note_editor.h"

#include "data/db.h"
#include "platform/console.h"
#include "screens/notes/supervisor_prompt.h"
#include "ui/dialogs.h"
#include "ui/feedback.h"
#include "ui/page.h"
#include "ui/velmor_widgets.h"
#include "utils/error_text.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

LocalNoteEditor::LocalNoteEditor(AppDatabase* db, Note note, QWidget* parent)
    : QDialog(parent), m_db(db), m_note(std::move(note)) {
    setDialogMinimumWidth(this, 420);
    QVBoxLayout* column = dialogFrame(this, QStringLiteral("Editar nota (LOCAL)"),
                                      QMargins(16, 8, 16, 16), 8, DialogHeading::Bold)
                              .column;

    auto labelled = [&](const QString& label, QWidget* field) {
        QLabel* l = plainLabel(label, this);
        l->setBuddy(field);
        field->setAccessibleName(label);
        column->addWidget(l);
        column->addWidget(field);
    };
    m_departamento = new QLineEdit(m_note.departamento, this);
    labelled(QStringLiteral("Departamento"), m_departamento);
    m_tratante = new QLineEdit(m_note.tratante.value_or(QString()), this);
    labelled(QStringLiteral("Tratante"), m_tratante);
    m_cuerpo = new QPlainTextEdit(this);
    m_cuerpo->setPlainText(m_note.cuerpo);
    // Tab moves on to the next field instead of typing a tab into the text.
    m_cuerpo->setTabChangesFocus(true);
    const int line = QFontMetrics(m_cuerpo->font()).lineSpacing();
    // Between 6 and 12 lines high, plus 12 px: with a line spacing of 16, from 108 to 204 px.
    m_cuerpo->setMinimumHeight(6 * line + 12);
    m_cuerpo->setMaximumHeight(12 * line + 12);
    labelled(QStringLiteral("Cuerpo"), m_cuerpo);

    column->addSpacing(4);
    QPushButton* cancel = pushButton(QStringLiteral("Cancelar"), ButtonKind::Outlined, 0, this);
    m_saveButton = pushButton(QStringLiteral("Guardar cambios"), ButtonKind::Filled, 0, this);
    // Keeps QDialog from choosing one of these as the button that Enter presses from a line field.
    for (QPushButton* b : {cancel, m_saveButton})
        b->setAutoDefault(false);
    column->addLayout(dialogButtonRow(this, {cancel, m_saveButton}, 12));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
}

QCoro::Task<> LocalNoteEditor::save() {
    // A second click while a write is under way must not start another.
    if (m_saving)
        co_return;
    QPointer<LocalNoteEditor> self(this);
    m_saving = true;
    m_saveButton->setEnabled(false);
    NotesCompanion change;
    // The two line fields are trimmed; the body is kept exactly as typed.
    change.departamento = m_departamento->text().trimmed();
    change.tratante = m_tratante->text().trimmed();
    change.cuerpo = m_cuerpo->toPlainText();
    // Copied to locals because the dialog may be gone when the write ends, and the error line
    // still needs the id.
    AppDatabase* db = m_db;
    const qint64 id = m_note.id;
    bool written = false;
    try {
        co_await db->update(db->notes).where(db->notes.id, id).write(change);
        written = true;
    } catch (...) {
        Console::line(QStringLiteral("❌ Error al actualizar nota local ") + QString::number(id) +
                      QStringLiteral(": ") + errorText(std::current_exception()));
    }
    if (!self)
        co_return;
    self->m_saving = false;
    self->m_saveButton->setEnabled(true);
    // After a failed write the dialog stays open with its text and the button enabled again, so
    // the user can retry.
    if (written)
        self->accept();
}

// The page is checked again after each wait, as the user may leave it meanwhile. Errors from any
// step, the refresh included, end in the console and do not reach the caller.
QCoro::Task<> runLocalNoteEdit(QPointer<Page> page, AppDatabase* db, Note note,
                               std::function<QCoro::Task<>()> refresh) {
    try {
        if (!stillShown(page))
            co_return;
        const bool allowed = co_await askSupervisorPass(page);
        if (!stillShown(page))
            co_return;
        if (!allowed) {
            // Without a configured key the prompt has already said what is missing.
            if (supervisorKeyConfigured())
                showSnack(page, QStringLiteral("Clave incorrecta o cancelado."));
            co_return;
        }
        // The page owns the dialog and may delete it during the wait; the guarded pointer then
        // reads null and deleteLater is skipped.
        QPointer<LocalNoteEditor> sheet = new LocalNoteEditor(db, std::move(note), page);
        const int result = co_await awaitDialog(sheet);
        if (sheet)
            sheet->deleteLater();
        if (result != QDialog::Accepted || !stillShown(page))
            co_return;
        if (refresh)
            co_await refresh();
        if (stillShown(page))
            showSnack(page, QStringLiteral("Nota local actualizada."));
    } catch (...) {
        Console::line(QStringLiteral("❌ Error al editar nota local: ") +
                      errorText(std::current_exception()));
    }
}
