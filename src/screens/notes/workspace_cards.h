#pragma once

#include "data/api_payloads.h"
#include "data/api_service.h"
#include "data/db_rows.h"
#include "screens/notes/student_search.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QSpacerItem;
class QVBoxLayout;
class QWidget;
class NoteList;
class SectionCard;

// The two cards of the notes workspace: "Expediente y notas (NUBE)" (the cloud card and the
// cloud notes) and "Respaldo LOCAL" (the local card and the local notes), drawn from what the
// latest searches found. A card whose view is what it shows already is left as it is (with
// the note the user opened still open). A view of the same shape as what the card holds, or
// held before a search began reading (another student found, say), is shown in those widgets,
// their texts set and their note list given the new notes; otherwise what it holds is made
// anew.
//
// Every action of a note tile acts on the note's own student, fixed when the tile was made: a
// local note its row's matrícula, a cloud note the matrícula whose notes were read. Nothing a
// later search does changes it.
class WorkspaceCards : public QObject {
    Q_OBJECT
public:
    // Which search put the card in the card area.
    enum class CardSource { None, Id, Search };

    struct CloudView {
        bool integral = false;
        std::optional<CarnetData> record;
        std::optional<ReadOutcome> recordRead;
        CardSource recordSource = CardSource::None;
        QList<NoteData> notes;
        std::optional<ReadOutcome> notesRead;
        // The student whose notes `notes` are.
        QString notesMatricula;
        QString query;
        bool byName = false;
        StudentSearch::Resolution resolution = StudentSearch::Resolution::NoMatch;
        bool cloudAnswered = true;
        // The students the search lists to pick from.
        int candidates = 0;
        int cloudCandidates = 0;
        // A search is reading a student: nothing of the one before is shown.
        bool reading = false;
        bool operator==(const CloudView&) const = default;
    };
    struct LocalView {
        bool integral = false;
        std::optional<HealthRecord> record;
        QList<Note> notes;
        QString query;
        bool byName = false;
        StudentSearch::Resolution resolution = StudentSearch::Resolution::NoMatch;
        // The search found a student (their notes are listed).
        bool student = false;
        // The local read failed (the error's text): said in place of the card and notes.
        std::optional<QString> readError;
        bool reading = false;
        bool operator==(const LocalView&) const = default;
    };

    // The cards are made under `column` (the page's column of cards), in the two slots.
    WorkspaceCards(QWidget* column, QVBoxLayout* cloudSlot, QVBoxLayout* localSlot,
                   QObject* parent = nullptr);

    // Shows the two views; a card whose view is unchanged stays as it is.
    void show(CloudView cloud, LocalView local);
    // The note lists the cards show (the very lists they were built from).
    const QList<NoteData>& cloudNotes() const { return m_cloud.notes; }
    const QList<Note>& localNotes() const { return m_local.notes; }

    // What each local note's "Editar" runs.
    void setLocalNoteEditor(std::function<void(const Note&)> edit);
    // What "Exportar / Imprimir" runs for a local note (its own matrícula is the row's) and a
    // cloud note (with the matrícula whose notes listed it).
    void setNoteExporters(std::function<void(const Note&)> local,
                          std::function<void(const NoteData&, const QString&)> cloud);

    // A local note's date as the cards and its PDF show it: "yyyy-MM-dd HH:mm" in local time,
    // "-" for none.
    static QString fmtDate(const std::optional<QDateTime>& time);
    // The round dot with a soft glow of its own colour that marks integral care.
    static QLabel* glowDot(QRgb rgb, int size, qreal glowAlpha, const QString& tooltip,
                           QWidget* parent);

signals:
    // "Reintentar" of a failed read: the card id search, or the search by matrícula or name.
    void retryCardSearch();
    void retryNotesSearch();

private:
    // One piece of a card's content, in the order made: a text, a space, the notes' count, the
    // integral-care dot, a note list, or anything else (made anew whenever shown).
    struct Part {
        enum class Kind { Text, Space, Count, Dot, Notes, Other };
        Kind kind = Kind::Other;
        // How it looks (a text's style, the dot's picture): a part is shown again only where
        // the new view has one of the same kind and look (a space takes the new height).
        QString look;
        QWidget* widget = nullptr; // the label of a text or a count, the note list
        QSpacerItem* spacer = nullptr; // a space's
    };
    class Parts;
    // What a card holds: its content and that content's parts, and the content of the view
    // before a search began reading, set aside (hidden) with its parts.
    struct Held {
        std::vector<Part> parts;
        QPointer<QWidget> kept;
        std::vector<Part> keptParts;
        bool reading = false; // the content shown is a search's reading
        // What says a search reads, with its parts: made at the first search, set aside
        // (hidden) while it is not shown.
        QPointer<QWidget> readingContent;
        std::vector<Part> readingParts;
    };
    void rebuild(bool cloudChanged, bool localChanged);
    // Shows the view `fill` draws in `card`; gives the content when it was put in place now.
    QWidget* refill(SectionCard* card, Held& held, bool reading,
                    void (WorkspaceCards::*fill)(Parts&));
    void fillCloud(Parts& parts);
    void fillLocal(Parts& parts);
    // `withCard`: the card could not be read either, and the error says so.
    void addCloudNotesList(Parts& parts, bool withCard);
    void addCloudNoteTiles(Parts& parts);
    void addLocalNotesList(Parts& parts);
    // The five newest notes, or all of them, into `list` (made anew or shown already).
    void fillCloudTiles(NoteList* list);
    void fillLocalTiles(NoteList* list);

    QWidget* m_column;
    QVBoxLayout* m_cloudSlot;
    QVBoxLayout* m_localSlot;
    QPointer<SectionCard> m_cloudCard;
    QPointer<SectionCard> m_localCard;
    Held m_cloudHeld;
    Held m_localHeld;
    CloudView m_cloud;
    LocalView m_local;
    bool m_built = false;
    bool m_showAllCloud = false;
    bool m_showAllLocal = false;
    // Counts the rebuilds of each card, so a note list still being built can tell it is out
    // of date.
    quint64 m_cloudGeneration = 0;
    quint64 m_localGeneration = 0;
    std::function<void(const Note&)> m_editLocalNote;
    std::function<void(const Note&)> m_exportLocalNote;
    std::function<void(const NoteData&, const QString&)> m_exportCloudNote;
};
