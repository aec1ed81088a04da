#pragma once

#include "data/db_rows.h"
#include "ui/page.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <qcoro/qcorotask.h>

class AppDatabase;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The sheet "Editar nota (LOCAL)": the department, clinician and body of one local note.
// "Guardar cambios" writes only those three columns of its row (department and clinician
// trimmed, an empty clinician as empty text, the body as typed) and closes the sheet; the
// row's id, matrícula, creation time and upload mark stay as they were. A failed write keeps
// the sheet open with what was typed. "Cancelar", Escape or closing it change nothing.
class LocalNoteEditor : public QDialog {
    Q_OBJECT
public:
    LocalNoteEditor(AppDatabase* db, Note note, QWidget* parent = nullptr);

    QLineEdit* departamentoField() const { return m_departamento; }

private:
    QCoro::Task<> save();

    AppDatabase* m_db;
    Note m_note;
    QLineEdit* m_departamento;
    QLineEdit* m_tratante;
    QPlainTextEdit* m_cuerpo;
    QPushButton* m_saveButton;
    bool m_saving = false;
};

// The whole guarded edit of a local note from the notes workspace: the supervisor prompt,
// then the sheet; after a saved change `refresh` runs (the workspace's search) and the bar
// "Nota local actualizada." follows. A refused or cancelled prompt shows
// "Clave incorrecta o cancelado.". Nothing is shown once `page` has closed. Never throws.
QCoro::Task<> runLocalNoteEdit(QPointer<Page> page, AppDatabase* db, Note note,
                               std::function<QCoro::Task<>()> refresh);
