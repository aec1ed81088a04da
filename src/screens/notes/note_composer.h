#pragma once

#include "data/db_rows.h"
#include "screens/notes/student_search.h"
#include "services/note_attachments.h"
#include "services/note_body.h"

#include <QDateTime>
#include <QFrame>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class QPainter;

class NuevaNotaScreen;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class Spinner;
class FlowLayout;

// The card "Nueva nota (se guarda local y nube)" of the clinical-notes workspace. The clinician
// chooses the department, fills the fields that department asks for (the nutrition measures
// with their live indices, the launches of the psychological tests and of the dental chart),
// may attach files, and saves the note: stored in the local database first, uploaded at once,
// left pending for the next synchronisation when the upload fails. From here the clinician
// also uploads every note still pending ("Sincronizar notas pendientes") and, through the
// workspace, edits a local note with a supervisor's key.
//
// The student is the workspace's student on screen (NuevaNotaScreen::student()), named on the
// card's first line (or, without one, what is needed: nothing is saved then). A note begun
// belongs to the student on the page when its first character was typed (or to the first one a
// search decides, when there was none): when another student comes on the page the clinician
// is asked whether to discard it, and it is never saved for the other one without asking. The
// card lives inside the workspace page; an action that ends after the page has closed finishes
// its storing and uploading but shows nothing.
class NoteComposer : public QFrame {
    Q_OBJECT
public:
    explicit NoteComposer(NuevaNotaScreen* screen, QWidget* parent = nullptr);

    // The six departments and the two consultation types, in the order offered.
    static const QStringList& departamentos();
    static const QStringList& consultas();

    // What the composer holds (for the workspace and its tests).
    const std::optional<QString>& departamento() const { return m_departamento; }
    const std::optional<QString>& consulta() const { return m_consulta; }
    const QList<NoteAttachments::PickedFile>& adjuntos() const { return m_adjuntos; }
    bool isSaving() const { return m_saving; }
    // Clock::monotonicMs() at the end of the last save that stored a note, or none.
    const std::optional<qint64>& lastSaveAt() const { return m_lastSaveAt; }
    // The live line under the nutrition measures.
    QString liveLine() const;

    // Something typed or attached that a save has not stored yet.
    bool hasWork() const;
    // The student the note being written belongs to; none while nothing is typed, or while it
    // was begun with no student on the page and no search has decided one since.
    const std::optional<StudentSearch::Student>& draftStudent() const { return m_draftFor; }

    // The guarded edit of a local note (what the workspace's "Editar" runs).
    void editLocalNote(const Note& note);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The frame, its shadow and the header strip (`headerHeight` tall), into `p`.
    void paintBackground(QPainter& p, qreal headerHeight) const;
    QCoro::Task<> _guardarNota();
    QCoro::Task<> _pickAdjuntos();
    QCoro::Task<> _sincronizarNotasPendientes();
    QCoro::Task<> _editLocalNote(Note note);
    // Whether something is typed or attached, saving or not.
    bool holdsWork() const;
    // Typed work began, changed or went: whom the note belongs to.
    void draftTouched();
    // The workspace's student may have changed.
    void onStudentChanged();
    QCoro::Task<> askAboutDraft();
    // Empties what was typed and attached (the department stays).
    void discardDraft();
    void launchTests();
    void launchOdontogram();

    std::optional<double> _pesoVal() const;
    std::optional<double> _tallaVal() const;
    std::optional<double> _cinturaVal() const;
    std::optional<double> _caderaVal() const;
    std::optional<double> _imcVal() const;
    std::optional<double> _iccVal() const;

    // Brings every control in line with the state (visibility, texts, enabled).
    void _refresh();
    void rebuildChips();
    // Empties what `saved` and `savedFiles` hold still (the department stays).
    void clearAfterSave(const NoteBody::Fields& saved,
                        const QList<NoteAttachments::PickedFile>& savedFiles);
    bool pageShown() const;
    // The line naming the student the note is for (or what is needed to have one).
    void showStudent();

    QWidget* buildHeader();
    QWidget* buildNutritionBlock();
    QWidget* buildTestsBlock();
    QWidget* buildDentalBlock();

    QPointer<NuevaNotaScreen> m_screen;

    std::optional<QString> m_departamento;
    std::optional<QString> m_consulta;
    QList<NoteAttachments::PickedFile> m_adjuntos;
    bool m_saving = false;
    std::optional<qint64> m_lastSaveAt; // monotonic: a clock set back must not block saves
    bool m_uploadingPending = false;
    bool m_draftBegun = false;
    std::optional<StudentSearch::Student> m_draftFor;
    bool m_askingDraft = false;

    QWidget* m_header = nullptr;
    // The composer's background as last painted, with what it was painted for (size, header
    // height, pixel ratio): a composer moved by what changes above it is drawn from it again.
    QPixmap m_background;
    QString m_backgroundKey;
    QLabel* m_studentLine = nullptr;
    QComboBox* m_departamentoBox = nullptr;
    QComboBox* m_consultaBox = nullptr;
    QLineEdit* m_otraAreaCtrl = nullptr;
    QLineEdit* m_tratanteCtrl = nullptr;
    QLineEdit* m_diagnosticoCtrl = nullptr;
    QPlainTextEdit* m_cuerpoCtrl = nullptr;
    QLineEdit* m_pesoCtrl = nullptr;
    QLineEdit* m_tallaCtrl = nullptr;
    QLineEdit* m_cinturaCtrl = nullptr;
    QLineEdit* m_caderaCtrl = nullptr;
    QLabel* m_liveLine = nullptr;
    QWidget* m_nutritionBlock = nullptr;
    QWidget* m_testsBlock = nullptr;
    QWidget* m_dentalBlock = nullptr;
    QWidget* m_adjuntosBox = nullptr;
    QLabel* m_adjuntosCount = nullptr;
    QWidget* m_chips = nullptr;
    FlowLayout* m_chipsLayout = nullptr;
    QPushButton* m_guardarButton = nullptr;
    Spinner* m_guardarSpinner = nullptr;
    QPushButton* m_syncButton = nullptr;
};
