#pragma once

#include "data/api_payloads.h"
#include "data/api_service.h"
#include "data/db_rows.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class AppDatabase;

// Who a search of the notes workspace stands for, and what it read of them. No widgets: the
// workspace shows what a search found; everything it files (a note, a test result, a dental
// chart, an appointment) goes to the student decided here.
//
// A text of digits is a matrícula and stands for itself. Any other text is a name, or a part
// of one: a card whose name holds it (case, accents and blanks folded, ñ kept) is a candidate,
// locally and in the cloud. One candidate of a search that asked both is the student; several,
// or any candidate of a search whose cloud part could not be made, are listed for the
// clinician to pick, and nothing is filed until they do. A pick answers the one search that
// listed it: every new search, of the same name too, asks again.
namespace StudentSearch {

struct Student {
    QString matricula; // trimmed
    std::optional<QString> nombre;
    bool fromCard = false;
    bool operator==(const Student&) const = default;
};

// The line that names the student wherever a record is made for them: "Estudiante: Tavio
// Runel · Matrícula 2021001", or "Estudiante: matrícula 2021001" without a name.
QString studentLine(const Student& student);

// A text of ASCII digits only.
bool isMatriculaText(const QString& text);

// The "nombreCompleto" of a card map as text; none when absent or null.
std::optional<QString> cardName(const CarnetData& card);

// One student a name search found: the newest local card of the matrícula and the cloud card,
// where each was found.
struct Candidate {
    QString matricula;
    QString nombre;
    std::optional<HealthRecord> local;
    std::optional<CarnetData> cloud;
};

// Where a search by name stands: one student, none, several (or some the cloud could not be
// asked about: the clinician picks), or no candidate and the cloud not asked.
enum class Resolution { Student, NoMatch, Choose, Unreadable };

// Whether `name` holds `part`, both as a person reads them (PersonName::folded).
bool nameHolds(const QString& name, const QString& part);

// The candidates for `query` among the local cards (newest first) and the cards of the
// backend's name search: a card without matrícula or whose name does not hold the query is
// left out; one per matrícula, the local ones first, then the cloud ones no local card names.
QList<Candidate> candidatesFor(const QString& query, const QList<HealthRecord>& localCards,
                               const QList<CarnetData>& cloudCards);

// What a name search decides from its candidates; `cloudAnswered`: the backend's name search
// answered. `chosen` is the candidate used, for Resolution::Student only.
struct Decision {
    Resolution resolution = Resolution::NoMatch;
    std::optional<Candidate> chosen;
};
Decision decide(const QList<Candidate>& candidates, bool cloudAnswered);

// Why a searched text gives no student, in words the clinician can act on.
// `localAnswered`: the local cards could be read.
QString hint(const QString& query, Resolution resolution, bool cloudAnswered,
             bool localAnswered = true);

// What one search by matrícula or name found.
struct Found {
    QString query;
    // A local query failed (the error's text): the cloud's part stands, the local card says
    // why, and a name is never decided on the cloud's candidates alone.
    std::optional<QString> localError;
    bool byName = false;
    Resolution resolution = Resolution::Student;
    // The backend's name search answered (always, for a matrícula).
    bool cloudAnswered = true;
    std::optional<Student> student;
    // The students to pick from (Resolution::Choose).
    QList<Candidate> candidates;
    std::optional<CarnetData> cloudCard;
    std::optional<ReadOutcome> cloudCardRead;
    QList<NoteData> cloudNotes;
    std::optional<ReadOutcome> cloudNotesRead;
    std::optional<QString> cloudError;
    std::optional<HealthRecord> localRecord;
    QList<Note> localNotes;
};

// The student a search of `query` reads whatever it finds, known before it starts: the
// query itself when it is a matrícula, else the candidate `picked`; empty for a name still to
// be looked up.
QString knownMatricula(const QString& query, const std::optional<Candidate>& picked);

// Searches `query` (trimmed, not blank). `picked`: the candidate the clinician picked from the
// list the search of this very query gave; the name is not looked up again and that student is
// read. `source` says whether cached answers may serve. Never throws.
QCoro::Task<Found> run(AppDatabase* db, QString query, ReadSource source,
                       std::optional<Candidate> picked = std::nullopt);

} // namespace StudentSearch
