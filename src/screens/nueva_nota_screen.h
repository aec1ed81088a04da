#pragma once

#include "data/api_payloads.h"
#include "data/api_service.h"
#include "data/db_rows.h"
#include "platform/json.h"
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
class SectionCard;

// The clinical-notes workspace: the user finds one student (by matrícula, by name or by the id
// printed on the health card) and sees side by side what the cloud backend and the local
// database hold for that student, the card and the clinical notes; the note composer, the
// appointments and the edit of a local note plug into it.
//
// Whatever plugs in (the note save, the tests and the dental chart, the note PDF, the
// appointments) takes the student from student(): the matrícula and the name of the card the
// search found, so a note written after a search by name is filed under the student's
// matrícula, not under the name typed. A name is matched whole, as a person reads it
// (PersonName), locally and in the cloud: when it names no card nothing is filed under it, and
// when cards of several students carry it the clinician picks one (chooseStudent()) before
// anything is filed.
//
// Every backend read the page shows tells "found", "found nothing" and "could not read" apart:
// a failed read is an error state with "Reintentar", and "none" is said only after an answer.
//
// Searches may overlap (the debounce, Enter, a save, the return to the foreground): only the
// latest search of each kind applies its results and ends the busy state; an earlier one that
// ends later is dropped. The database stays the caller's.
class NuevaNotaScreen : public Page {
    Q_OBJECT
public:
    // A non-blank `matriculaInicial` is put (trimmed) into the search field and searched as
    // soon as the page opens.
    explicit NuevaNotaScreen(AppDatabase* db, QString matriculaInicial = {},
                             QWidget* parent = nullptr);
    ~NuevaNotaScreen() override;

    AppDatabase* database() const { return db; }

    // The trimmed text of "Matrícula o Nombre".
    QString searchText() const;

    // The student on screen: the one the last search by matrícula or name found for the text
    // now in the search field (its matrícula trimmed, its name from the local card, else the
    // cloud card; a matrícula that no card holds stands for itself, without a name). Before
    // that text is searched: the card found by card id when it holds that matrícula, else a
    // text of digits as the matrícula it is. None while the field is blank, and for a name
    // that no card holds, that several students' cards hold (until one is chosen) or that
    // could not be looked up: studentHint() then says what is needed.
    struct Student {
        QString matricula;
        std::optional<QString> nombre;
        bool fromCard = false;
    };
    std::optional<Student> student() const;
    // Why there is no student, in words the clinician can act on; empty when there is one.
    QString studentHint() const;
    // The student's matrícula; empty when there is none.
    QString studentMatricula() const;

    // One student whose card carries the name searched: the local card (the newest of the
    // matrícula) and the cloud card, where each was found.
    struct Candidate {
        QString matricula;
        QString nombre;
        std::optional<HealthRecord> local;
        std::optional<CarnetData> cloud;
    };
    // The students the last search by name found when more than one carries the name (the
    // clinician picks one); empty otherwise.
    const QList<Candidate>& candidates() const { return m_candidates; }
    // Makes `matricula`, one of candidates(), the student of the current name and loads the
    // workspace for them.
    QCoro::Task<> chooseStudent(QString matricula);

    // The cloud card the card area shows: the one the latest search found (by card id, by
    // matrícula or by name), or none.
    const std::optional<CarnetData>& cloudRecord() const { return m_cloudRecord; }
    // How the read behind the card area ended; none before any search.
    const std::optional<ReadOutcome>& cloudRecordRead() const { return m_cloudRecordRead; }
    // What the last search by matrícula or name found.
    const std::optional<HealthRecord>& localRecord() const { return m_localRecord; }
    const QList<NoteData>& cloudNotes() const { return m_cloudNotes; }
    // How the last read of the cloud notes ended (none: not read for the student on screen):
    // a failed one shows an error state with "Reintentar", never "Sin notas en nube"; one from
    // the cache says so.
    const std::optional<ReadOutcome>& cloudNotesRead() const { return m_cloudNotesRead; }
    const QList<Note>& localNotes() const { return m_localNotes; }
    // The student's notes, cloud and local together, come from two or more departments.
    bool integralAttention() const { return m_integralAttention; }
    // The hint or error under both search cards.
    const std::optional<QString>& error() const { return m_error; }

    // The search by matrícula or name of the current search text; never throws.
    QCoro::Task<> buscarNotasMatricula();
    // The search by the id in "ID del carnet (QR)"; never throws.
    QCoro::Task<> buscarCarnetId();

    // Busy: a search is under way, or someone said so with setLoading (the pending-note
    // upload). Disables both search buttons and shows the progress bars.
    bool isLoading() const;
    void setLoading(bool loading);

    // Puts the composer card between the cloud card and the local card (the page owns it).
    void setComposer(QWidget* composer);
    QWidget* composer() const { return m_composer; }
    // What each local note's "Editar" runs.
    void setLocalNoteEditor(std::function<void(const Note&)> edit);
    // What "Exportar / Imprimir" runs for a local and for a cloud note.
    void setNoteExporters(std::function<void(const Note&)> local,
                          std::function<void(const NoteData&)> cloud);
    // Puts the appointments section at the end of the page (the page owns it).
    void setCitasSection(QWidget* section);

    // Books an appointment for the student on screen (with a blank search field, for the local
    // card's matrícula).
    QCoro::Task<> agendarCita();
    // Lists the appointments of the student on screen (with a blank search field, of the local
    // card's or the cloud card's matrícula), in the section "Citas del Cloud".
    QCoro::Task<> mostrarCitas();
    std::optional<QString> obtenerMatricula() const;
    QString currentMatricula() const;
    CitasCloudSection* citasSection() const { return m_citas; }

    // The application's lifecycle as QGuiApplication reports it: going inactive or suspended
    // marks the page as having been in the background; becoming active again after that
    // searches the current text again.
    void onApplicationStateChanged(Qt::ApplicationState state);

    // A local note's date as the cards and its PDF show it: "yyyy-MM-dd HH:mm" in local time,
    // "-" for none.
    static QString fmtDate(const std::optional<QDateTime>& time);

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
    // Where a search by name stands: found one student, found none, found several (the
    // clinician picks one), or could not look the name up.
    enum class NameResolution { Student, NoMatch, Choose, Unreadable };
    // What the card area shows and which search put it there.
    enum class CardSource { None, Id, Search };
    struct SearchFound;

    QCoro::Task<> wakeUpBackend();
    QCoro::Task<> refrescarNotas();
    // The search by matrícula or name of the current text; `source` says whether the cached
    // answers may serve (a refresh asks the backend).
    QCoro::Task<> runNotesSearch(ReadSource source);
    void applySearch(const QString& query, SearchFound found, bool reloadCitas);
    void showChooser();
    void onMatriculaChanged(const QString& text);
    void editarCarnet();
    void updateBusy();
    void setError(std::optional<QString> error);

    void resizeEvent(QResizeEvent* event) override;

    void rebuildCards();
    // The cards' contents, made in `content`.
    void fillCardNube(QWidget* content);
    void fillCardLocal(QWidget* content);
    // The pieces of the cards, made straight under `parent`.
    // `withCard`: the card could not be read either, and the error says so.
    QWidget* buildCloudNotesList(QWidget* parent, bool withCard);
    QWidget* buildCloudNoteTiles(QWidget* parent);
    QWidget* buildLocalNotesList(QWidget* parent);
    // The "nombreCompleto" of a card map as text; none when absent or null.
    static std::optional<QString> cardName(const CarnetData& card);
    // One line of the cloud card: "label: value", "N/A" for an absent, null or blank value.
    static QString cloudLine(const QString& label, const CarnetData& card, const char* key);

    AppDatabase* db;

    // Search state.
    std::optional<CarnetData> m_cloudRecord;
    std::optional<ReadOutcome> m_cloudRecordRead;
    CardSource m_cloudRecordSource = CardSource::None;
    QList<NoteData> m_cloudNotes;
    std::optional<ReadOutcome> m_cloudNotesRead;
    std::optional<HealthRecord> m_localRecord;
    QList<Note> m_localNotes;
    // The search text the results above were found for; null before any search.
    QString m_resultsQuery;
    bool m_resultsByName = false;
    NameResolution m_resolution = NameResolution::NoMatch;
    std::optional<Student> m_found;
    QList<Candidate> m_candidates;
    // The student the clinician picked for a name (folded) that several students carry.
    QString m_chosenName;
    QString m_chosenMatricula;
    bool m_integralAttention = false;
    std::optional<QString> m_error;
    bool m_wasInBackground = false;
    bool m_showAllCloud = false;
    bool m_showAllLocal = false;
    // Counts the rebuilds of each card, so a note list still being built can tell it is out
    // of date.
    quint64 m_cloudGeneration = 0;
    quint64 m_localGeneration = 0;
    // What each card on screen was built from. A search that finds what a card shows already
    // (a refresh, Enter again, the return to the foreground) leaves that card as it is, with
    // the note the user opened still open, instead of making it anew.
    struct CloudShown {
        bool integral = false;
        std::optional<CarnetData> record;
        std::optional<ReadOutcome> recordRead;
        CardSource recordSource = CardSource::None;
        QList<NoteData> notes; // shares the list it was built from
        std::optional<ReadOutcome> read;
        QString query;
        bool byName = false;
        NameResolution resolution = NameResolution::NoMatch;
        bool showAll = false;
        bool operator==(const CloudShown&) const = default;
    };
    struct LocalShown {
        bool integral = false;
        std::optional<HealthRecord> record;
        QList<Note> notes;
        QString query;
        bool byName = false;
        NameResolution resolution = NameResolution::NoMatch;
        bool showAll = false;
        bool operator==(const LocalShown&) const = default;
    };
    std::optional<CloudShown> m_cloudShown;
    std::optional<LocalShown> m_localShown;

    // The latest search of each kind; an older one that ends finds a larger number here.
    quint64 m_notesSearch = 0;
    quint64 m_cardSearch = 0;
    bool m_notesSearching = false;
    bool m_cardSearching = false;
    bool m_externalLoading = false;
    bool m_busyShown = false;

    QPointer<ClockTimer> m_debounce;

    std::function<void(const Note&)> m_editLocalNote;
    std::function<void(const Note&)> m_exportLocalNote;
    std::function<void(const NoteData&)> m_exportCloudNote;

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
    // The list of students to pick from, under the search by matrícula or name.
    QWidget* m_chooser = nullptr;
    QVBoxLayout* m_chooserList = nullptr;
    QWidget* m_cardsParent = nullptr;
    QVBoxLayout* m_cloudSlot = nullptr;
    QVBoxLayout* m_composerSlot = nullptr;
    QVBoxLayout* m_localSlot = nullptr;
    QVBoxLayout* m_citasSlot = nullptr;
    QPointer<SectionCard> m_cloudCard;
    QPointer<SectionCard> m_localCard;
    QPointer<QWidget> m_composer;
    QPointer<QWidget> m_citasSection;
    CitasCloudSection* m_citas = nullptr;
};
