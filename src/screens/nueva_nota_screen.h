#pragma once

#include "data/api_payloads.h"
#include "data/api_service.h"
#include "data/db_rows.h"
#include "platform/json.h"
#include "screens/notes/citas_cloud_section.h"
#include "screens/notes/student_search.h"
#include "screens/notes/workspace_cards.h"
#include "ui/feedback.h"
#include "ui/page.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class AppDatabase;
class CitasCloudSection;
class ClockTimer;
class QBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QResizeEvent;
class QVBoxLayout;

// The clinical-notes workspace: the user finds one student (by matrícula, by name or by the id
// printed on the health card) and sees side by side what the cloud backend and the local
// database hold for that student, the card and the clinical notes; the note composer, the
// appointments and the edit of a local note plug into it.
//
// Whatever plugs in (the note save, the tests and the dental chart, the appointments, "Editar
// carnet") takes the student from student() (its matrícula: studentMatricula()), decided by the
// search (StudentSearch): a name, or part of one, is used only when a search that asked both
// the local cards and the cloud found one student; otherwise the clinician picks from a list
// (chooseStudent()), and that pick answers that one search. A note tile acts on its own
// note's student (WorkspaceCards), whatever is searched since.
//
// The page shows one student at a time. Every search the clinician makes (typing, Enter, the
// buttons, a refresh, a pick, the search by card id, which then searches the card's matrícula)
// decides the student anew: from its start no student is decided, and unless it searches the
// very student on the page the page shows nothing of the one before while it reads. The
// latest of those searches is the one that applies; an earlier one that ends later is
// dropped. The workspace reads its student again by itself (reloadStudent(): after a save, an
// edit, an upload, the return to the foreground); such a reading never starts while a
// clinician's search runs, and is dropped when one starts.
//
// Every backend read the page shows tells "found", "found nothing" and "could not read" apart:
// a failed read is an error state with "Reintentar", and "none" is said only after an answer.
// The database stays the caller's.
class NuevaNotaScreen : public Page {
    Q_OBJECT
public:
    using Student = StudentSearch::Student;
    using Candidate = StudentSearch::Candidate;

    // A non-blank `matriculaInicial` is put (trimmed) into the search field and searched as
    // soon as the page opens.
    explicit NuevaNotaScreen(AppDatabase* db, QString matriculaInicial = {},
                             QWidget* parent = nullptr);
    ~NuevaNotaScreen() override;

    AppDatabase* database() const { return db; }

    // The trimmed text of "Matrícula o Nombre".
    QString searchText() const;

    // The student on screen: the one the last search found for the text now in the search
    // field (its matrícula trimmed, its name from the local card, else the cloud card; a
    // matrícula that no card holds stands for itself, without a name). A text of digits put
    // into the field without a search stands for itself. None while a search of the
    // clinician's is due or running, while the field is blank, and for a name that no card
    // holds, that several students' cards hold or that the cloud could not be asked about
    // (until one is picked), or after a search by card id that found no student:
    // studentHint() then says what is needed.
    std::optional<Student> student() const;
    // Why there is no student, in words the clinician can act on; empty when there is one.
    QString studentHint() const;
    // The student's matrícula, trimmed; empty when there is none. Every record the workspace
    // makes for the student on screen takes it from here.
    QString studentMatricula() const;
    // The student on screen; without one, a bar saying what is needed (`blankText` in
    // `blankTone` when the search field is blank, else studentHint() as a warning) and none.
    std::optional<Student> studentOrHint(QWidget* from, const QString& blankText,
                                         SnackTone blankTone = SnackTone::Neutral) const;

    // The students the last search by name listed for the clinician to pick; empty otherwise.
    const QList<Candidate>& candidates() const { return m_candidates; }
    // Makes `matricula`, one of candidates(), the student of the search that listed it and
    // loads the workspace for them. A list of an earlier text, or one a search now running
    // replaces, picks nothing.
    QCoro::Task<> chooseStudent(QString matricula);
    // Reads the student on screen again (after a save, an edit, an upload, the return to the
    // foreground): the same text, with the clinician's pick when the name lists that student
    // still. Nothing while a search of the clinician's is due or running (it reads the page
    // anew), nor after a search by card id that found no student.
    QCoro::Task<> reloadStudent();
    // A search of the clinician's is due (the field's debounce) or running.
    bool isDeciding() const;

    // The cloud card the card area shows: the one the latest search found (by card id, by
    // matrícula or by name) for the student on the page, or none (also while a search reads).
    const std::optional<CarnetData>& cloudRecord() const;
    // How the read behind the card area ended; none before any search.
    // What the last search by matrícula or name found.
    const std::optional<HealthRecord>& localRecord() const { return m_localRecord; }
    // The local read of the last search failed: its error (the local card says so).
    const std::optional<QString>& localReadError() const { return m_localReadError; }
    const QList<NoteData>& cloudNotes() const;
    // How the last read of the cloud notes ended (none: not read for the student on screen):
    // a failed one shows an error state with "Reintentar", never "Sin notas en nube"; one from
    // the cache says so.
    const std::optional<ReadOutcome>& cloudNotesRead() const { return m_cloudNotesRead; }
    const QList<Note>& localNotes() const;
    // The student's notes, cloud and local together, come from two or more departments.
    bool integralAttention() const { return m_integralAttention; }
    // The hint or error under both search cards.
    const std::optional<QString>& error() const { return m_error; }

    // The search by matrícula or name of the current search text; never throws.
    QCoro::Task<> buscarNotasMatricula();
    // The search by the id in "ID del carnet (QR)": a card found makes its matrícula the search
    // text and reads that student; none found leaves no student on the page. Never throws.
    QCoro::Task<> buscarCarnetId();

    // Busy: a search or a reading is under way, or someone said so with setLoading (the
    // pending-note upload). Disables both search buttons and shows the progress bars.
    bool isLoading() const;
    void setLoading(bool loading);

    // Puts the composer card between the cloud card and the local card (the page owns it).
    void setComposer(QWidget* composer);
    QWidget* composer() const { return m_composer; }
    // What each local note's "Editar" runs.
    void setLocalNoteEditor(std::function<void(const Note&)> edit);
    // What "Exportar / Imprimir" runs for a local note and for a cloud note (with the
    // matrícula whose notes listed it).
    void setNoteExporters(std::function<void(const Note&)> local,
                          std::function<void(const NoteData&, const QString&)> cloud);
    // Puts the appointments section at the end of the page (the page owns it).
    void setCitasSection(QWidget* section);

    // Books an appointment for the student on screen.
    QCoro::Task<> agendarCita();
    // Lists the appointments of the student on screen, in the section "Citas del Cloud".
    QCoro::Task<> mostrarCitas();
    CitasCloudSection* citasSection() const { return m_citas; }

    // The application's lifecycle as QGuiApplication reports it: going inactive or suspended
    // marks the page as having been in the background; becoming active again after that
    // reads the student again (reloadStudent()).
    void onApplicationStateChanged(Qt::ApplicationState state);

    // A note begun in the composer (anything typed or attached) is lost if the page goes.
    std::optional<DiscardQuestion> discardQuestion() const override;

    // The search fields, as a user reaches them.
    QLineEdit* matriculaField() const { return m_matriculaEdit; }
    QLineEdit* qrField() const { return m_qrEdit; }

signals:
    void loadingChanged(bool loading);
    // After a search applied its results (or its error).
    void resultsChanged();
    // student() or studentHint() may have changed: a search started or ended, the search text
    // changed.
    void studentChanged();

private:
    using CardSource = WorkspaceCards::CardSource;

    QCoro::Task<> wakeUpBackend();
    QCoro::Task<> refrescarNotas();
    // The clinician's search by matrícula or name of the current text; `source` says whether
    // the cached answers may serve (a refresh asks the backend); `picked`: the clinician's pick
    // from the list the last search of this text gave.
    QCoro::Task<> runNotesSearch(ReadSource source, std::optional<Candidate> picked = std::nullopt);
    // A search of the clinician's starts (the search of `known` when it is known already):
    // any search before it is out of date, and the page no longer shows another student.
    void beginSearch(const QString& known);
    // Empties the page of the student it showed while a search reads.
    void clearPage();
    // The reads of a search under way: the student's search, and the appointments of the
    // student known before it ends (`known`, empty for a name).
    struct Reads {
        QString known;
        QCoro::Task<StudentSearch::Found> searching;
        std::optional<QCoro::Task<CitasCloudSection::Fetched>> citas;
    };
    // Starts the reads of a search of `q` (they go out at once).
    Reads startReads(const QString& q, ReadSource source, std::optional<Candidate> picked,
                     StudentSearch::PickUse use);
    // Reads `q` and applies what it found, unless search `search` (or, for a reading of the
    // workspace's own, reading `reload`) is out of date by then.
    QCoro::Task<> readAndApply(QString q, ReadSource source, std::optional<Candidate> picked,
                               StudentSearch::PickUse use, quint64 search,
                               std::optional<quint64> reload);
    // Waits for `reads` and applies what they found, as readAndApply().
    QCoro::Task<> applyReads(Reads reads, quint64 search, std::optional<quint64> reload);
    void applySearch(StudentSearch::Found found);
    void showChosen();
    void showChooser();
    void onMatriculaChanged(const QString& text);
    void editarCarnet();
    void updateBusy();
    void setError(std::optional<QString> error);
    void rebuildCards();
    // The integral-care marker of the heading, shown for the student on screen.
    void showIntegralDot();

    void resizeEvent(QResizeEvent* event) override;

    AppDatabase* db;

    // Search state.
    std::optional<CarnetData> m_cloudRecord;
    std::optional<ReadOutcome> m_cloudRecordRead;
    CardSource m_cloudRecordSource = CardSource::None;
    QList<NoteData> m_cloudNotes;
    std::optional<ReadOutcome> m_cloudNotesRead;
    std::optional<HealthRecord> m_localRecord;
    QList<Note> m_localNotes;
    // The local read of the last search failed (the error's text).
    std::optional<QString> m_localReadError;
    // The search text the results above were found for; null before any search and while a
    // search reads with the page emptied.
    QString m_resultsQuery;
    // The page is emptied while a search reads.
    bool m_reading = false;
    // Why the last search, by card id, left no student.
    std::optional<QString> m_idHint;
    bool m_resultsByName = false;
    StudentSearch::Resolution m_resolution = StudentSearch::Resolution::NoMatch;
    bool m_cloudAnswered = true;
    std::optional<Student> m_found;
    // The pick that decided m_found, for the search of m_resultsQuery only.
    std::optional<Candidate> m_picked;
    QList<Candidate> m_candidates;
    bool m_integralAttention = false;
    std::optional<QString> m_error;
    bool m_wasInBackground = false;

    // The latest search of the clinician's, and the latest reading of the workspace's own; an
    // older one that ends finds a larger number here.
    quint64 m_search = 0;
    quint64 m_reload = 0;
    bool m_searching = false;
    // The id the running search by card id looks for (null for a search by matrícula or name).
    QString m_searchingId;
    bool m_reloading = false;
    bool m_externalLoading = false;
    bool m_busyShown = false;

    QPointer<ClockTimer> m_debounce;

    // Widgets.
    QLabel* m_integralDot = nullptr;
    QLineEdit* m_qrEdit = nullptr;
    QLineEdit* m_matriculaEdit = nullptr;
    QPushButton* m_buscarCarnetButton = nullptr;
    QPushButton* m_buscarNotasButton = nullptr;
    QList<QBoxLayout*> m_searchRows;
    QWidget* m_sidebar = nullptr;
    QList<QProgressBar*> m_progressBars;
    QList<QLabel*> m_errorLabels;
    // "Estudiante elegido: ..." under the search by matrícula or name.
    QLabel* m_chosenLabel = nullptr;
    // The list of students to pick from, under the search by matrícula or name.
    QWidget* m_chooser = nullptr;
    QVBoxLayout* m_chooserList = nullptr;
    QWidget* m_cardsParent = nullptr;
    QVBoxLayout* m_composerSlot = nullptr;
    QVBoxLayout* m_citasSlot = nullptr;
    WorkspaceCards* m_cards = nullptr;
    QPointer<QWidget> m_composer;
    QPointer<QWidget> m_citasSection;
    CitasCloudSection* m_citas = nullptr;
};
