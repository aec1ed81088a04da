/*
 * Turns what was typed in the search box into one student, then reads that student's card and
 * notes from the cloud and the local database. run() drives it: a matrícula or a picked candidate
 * goes straight to readStudent(), while a name is first looked up in both places, merged by
 * candidatesFor() and judged by decide(). The search helpers catch their own exceptions and hand
 * them back as values, so run() can show one source's part when the other fails. Nothing is kept
 * between searches; each result travels in its own Found.
 */
#include "screens/notes/student_search.h"

#include "data/db.h"
#include "platform/json.h"
#include "utils/error_text.h"
#include "utils/person_name.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace StudentSearch {

namespace {
constexpr auto& searchMember = Json::memberText;

// A local read that keeps its failure as a value, so the lookups of a search can all be
// awaited before one of them reports.
template <typename T> struct LocalOutcome {
    // Stays default-constructed when the read fails, so callers may use it without looking at
    // `error`: a failed card read simply adds no local candidates.
    T value{};
    std::optional<QString> error;
};

// The student's local card and notes, in one trip to the database worker.
QCoro::Task<LocalOutcome<AppDatabase::StudentRows>> searchLocalStudent(AppDatabase* db,
                                                                       QString matricula) {
    // The parameters are taken by value because the coroutine outlives the call that started it.
    // `db` is only borrowed and must live until the await is over.
    LocalOutcome<AppDatabase::StudentRows> out;
    try {
        out.value = co_await db->studentRows(matricula);
    } catch (...) {
        out.error = errorText(std::current_exception());
    }
    co_return out;
}

// Every local card, newest first: SQLite folds neither accents nor most letters, so the
// names are compared here.
QCoro::Task<LocalOutcome<QList<HealthRecord>>> searchLocalCards(AppDatabase* db) {
    LocalOutcome<QList<HealthRecord>> out;
    try {
        // The order matters beyond display: candidatesFor() keeps the first matching card of a
        // matrícula, so sorting any other way would keep an older one.
        out.value =
            co_await db->select(db->healthRecords).orderByDesc(db->healthRecords.timestamp).get();
    } catch (...) {
        out.error = errorText(std::current_exception());
    }
    co_return out;
}

struct CloudNameOutcome {
    QList<CarnetData> cards;
    ReadOutcome read;
    std::optional<QString> error;
};

QCoro::Task<CloudNameOutcome> searchCloudNames(QString name) {
    CloudNameOutcome out;
    try {
        out.cards =
            co_await ApiService::searchExpedientesByName(PersonName::tidied(name), &out.read);
    } catch (...) {
        // Replaces whatever the call had already written through the pointer, so a search that
        // threw does not pass for an answered one.
        out.read = ReadOutcome::failure();
        out.error = QStringLiteral("Búsqueda por nombre: ") + errorText(std::current_exception());
    }
    co_return out;
}

struct CloudCardOutcome {
    std::optional<CarnetData> card;
    ReadOutcome read;
};

QCoro::Task<CloudCardOutcome> searchCloudCard(QString matricula, ReadSource source) {
    CloudCardOutcome out;
    try {
        out.card = co_await ApiService::getExpedienteByMatricula(matricula, &out.read, source);
    } catch (...) {
        // The error's text is dropped here; a card that could not be read shows only through its
        // ReadOutcome.
        out.read = ReadOutcome::failure();
    }
    co_return out;
}

struct CloudNotesOutcome {
    QList<NoteData> notes;
    ReadOutcome read;
    std::optional<QString> error;
};

QCoro::Task<CloudNotesOutcome> searchCloudNotes(QString matricula, ReadSource source) {
    CloudNotesOutcome out;
    try {
        out.notes = co_await ApiService::getNotasForMatricula(matricula, &out.read, source);
    } catch (...) {
        out.read = ReadOutcome::failure();
        // The prefix names the failed read, because run() puts this text in the same `cloudError`
        // field as that of the name search.
        out.error = QStringLiteral("Nube (notas): ") + errorText(std::current_exception());
    }
    co_return out;
}

// What the workspace reads of one student, all at once.
struct StudentReads {
    // Empty when the card was not asked for. A card asked for and not found is a set outcome with
    // an empty `card` inside.
    std::optional<CloudCardOutcome> card;
    CloudNotesOutcome notes;
    LocalOutcome<AppDatabase::StudentRows> local;
};

QCoro::Task<StudentReads> readStudent(AppDatabase* db, QString matricula, ReadSource source,
                                      bool cardKnown) {
    // Started together, awaited one after the other: each keeps its failure. The notes first:
    // a student's list is the longest of the replies.
    auto notesTask = searchCloudNotes(matricula, source);
    // Optional because the card is read only when the name search has not already brought it. A
    // QCoro task runs from the moment it is called, so creating it here is what starts the
    // request.
    std::optional<QCoro::Task<CloudCardOutcome>> cardTask;
    if (!cardKnown)
        cardTask.emplace(searchCloudCard(matricula, source));
    auto localTask = searchLocalStudent(db, matricula);
    StudentReads out;
    out.notes = co_await std::move(notesTask);
    out.local = co_await std::move(localTask);
    // Without a card task `out.card` stays empty, which tells run() to keep the candidate's own
    // card.
    if (cardTask)
        out.card = co_await std::move(*cardTask);
    co_return out;
}

} // namespace

std::optional<QString> cardName(const CarnetData& card) {
    if (!card.is_object())
        return std::nullopt;
    const auto it = card.find("nombreCompleto");
    if (it == card.end() || it->is_null())
        return std::nullopt;
    return Json::valueText(*it);
}

QString studentLine(const Student& student) {
    if (student.nombre)
        return QStringLiteral("Estudiante: ") + *student.nombre + QStringLiteral(" · Matrícula ") +
               student.matricula;
    return QStringLiteral("Estudiante: matrícula ") + student.matricula;
}

bool isMatriculaText(const QString& text) {
    // At least one digit is required, so an empty text counts as a name. "2021001" is a matrícula;
    // "2021-001" is not.
    static const QRegularExpression digitsOnly(QStringLiteral("^[0-9]+$"));
    return digitsOnly.match(text).hasMatch();
}

bool nameHolds(const QString& name, const QString& part) {
    const QString wanted = PersonName::folded(part);
    // Every string contains the empty one, so without the first test a query that folds to nothing
    // would match all cards.
    return !wanted.isEmpty() && PersonName::folded(name).contains(wanted);
}

QList<Candidate> candidatesFor(const QString& query, const QList<HealthRecord>& localCards,
                               const QList<CarnetData>& cloudCards) {
    QList<Candidate> out;
    auto known = [&out](const QString& matricula) {
        // The iterator points into `out` and an append may invalidate it, so each card looks
        // itself up again and uses the result before appending.
        return std::find_if(out.begin(), out.end(),
                            [&](const Candidate& c) { return c.matricula == matricula; });
    };
    for (const HealthRecord& r : localCards) {
        const QString matricula = r.matricula.trimmed();
        // The first matching card of a matrícula stays and later ones are skipped.
        if (matricula.isEmpty() || known(matricula) != out.end() ||
            !nameHolds(r.nombreCompleto, query))
            continue;
        out.append({matricula, r.nombreCompleto, r, std::nullopt});
    }
    for (const CarnetData& card : cloudCards) {
        const QString matricula = searchMember(card, "matricula").trimmed();
        const QString nombre = searchMember(card, "nombreCompleto");
        if (matricula.isEmpty() || !nameHolds(nombre, query))
            continue;
        const auto same = known(matricula);
        // A cloud card joins the candidate that already has its matrícula, which keeps its name,
        // and a second cloud card for it is ignored. With 2021001 found locally and 2021001 and
        // 2021002 in the cloud, the result is two candidates, the first holding both cards.
        if (same == out.end())
            out.append({matricula, nombre, std::nullopt, card});
        else if (!same->cloud)
            same->cloud = card;
    }
    return out;
}

Decision decide(const QList<Candidate>& candidates, bool cloudAnswered) {
    // An empty list means "no such student" only if everything asked has answered; otherwise it
    // means the search could not tell.
    if (candidates.isEmpty())
        return {cloudAnswered ? Resolution::NoMatch : Resolution::Unreadable, std::nullopt};
    // A single local match is no proof of a single student when the cloud was not asked.
    if (candidates.size() == 1 && cloudAnswered)
        return {Resolution::Student, candidates.first()};
    return {Resolution::Choose, std::nullopt};
}

QString hint(const QString& query, Resolution resolution, bool cloudAnswered, bool localAnswered) {
    const QString quoted = QStringLiteral("«") + query + QStringLiteral("»");
    // A local failure is reported before a cloud one, even when both happened.
    if (!localAnswered && resolution != Resolution::Student)
        return QStringLiteral("No se pudo leer la base de datos local: ") +
               (resolution == Resolution::Choose
                    ? QStringLiteral("elige al estudiante en la lista de la búsqueda o busca por "
                                     "matrícula.")
                    : QStringLiteral("reintenta o busca por matrícula."));
    switch (resolution) {
    case Resolution::Choose:
        // Choose also covers a single candidate that could not be confirmed, so "Varios
        // estudiantes" is said only when the cloud answered.
        if (!cloudAnswered)
            return QStringLiteral("No se pudo buscar ") + quoted +
                   QStringLiteral(" en la nube: elige al estudiante en la lista de la búsqueda "
                                  "o busca por matrícula.");
        return QStringLiteral("Varios estudiantes coinciden con ") + quoted +
               QStringLiteral(": elige a uno en la lista de la búsqueda.");
    case Resolution::Unreadable:
        return QStringLiteral("No se pudo buscar ") + quoted +
               QStringLiteral(" en la nube. Reintenta o busca por matrícula.");
    case Resolution::NoMatch:
    case Resolution::Student:
        break;
    }
    return QStringLiteral("Ningún carnet coincide con ") + quoted +
           QStringLiteral(". Busca por matrícula o con otro nombre.");
}

QString knownMatricula(const QString& query, const std::optional<Candidate>& picked) {
    // Digits win over a pick, in the same order as run() tests them. The two must stay in step, or
    // the student announced before the search would differ from the one read.
    if (isMatriculaText(query))
        return query;
    return picked ? picked->matricula : QString();
}

QCoro::Task<Found> run(AppDatabase* db, QString query, ReadSource source,
                       std::optional<Candidate> picked) {
    Found found;
    found.query = query;
    found.byName = !isMatriculaText(query);
    QString matricula;
    bool cardKnown = false;
    std::optional<QString> candidateName;
    std::optional<Candidate> chosen;
    // A matrícula leaves `resolution` and `cloudAnswered` at their defaults, Student and true,
    // since no name search takes place.
    if (!found.byName) {
        matricula = query;
    } else if (picked) {
        chosen = std::move(picked);
    } else {
        // The name is looked up in the cloud and locally at once.
        auto cloudTask = searchCloudNames(query);
        auto localTask = searchLocalCards(db);
        CloudNameOutcome cloud = co_await std::move(cloudTask);
        LocalOutcome<QList<HealthRecord>> local = co_await std::move(localTask);
        // Local cards that could not be read: the cloud's candidates are listed to pick from,
        // never taken as the only ones.
        found.localError = local.error;
        found.cloudAnswered = cloud.read.answered();
        found.candidates = candidatesFor(query, local.value, cloud.cards);
        found.cloudCardRead = cloud.read;
        found.cloudError = cloud.error;
        // A failed local read counts like a silent cloud: one cloud candidate with the local cards
        // unread gives Choose, not Student.
        const Decision decision =
            decide(found.candidates, found.cloudAnswered && !found.localError);
        found.resolution = decision.resolution;
        chosen = decision.chosen;
        // The list is kept only when there is something to pick; `chosen` is a copy and survives
        // the clearing.
        if (found.resolution != Resolution::Choose)
            found.candidates.clear();
    }
    if (chosen) {
        matricula = chosen->matricula;
        candidateName = chosen->nombre;
        found.cloudCard = chosen->cloud;
        // A candidate the cloud search did not name: its card is read by matrícula.
        cardKnown = chosen->cloud.has_value();
    }
    // Still empty when the name search ended in Choose, NoMatch or Unreadable. `student` then
    // stays unset, so there is nobody to file a record under.
    if (matricula.isEmpty())
        co_return found;

    StudentReads reads = co_await readStudent(db, matricula, source, cardKnown);
    // The cloud's part is shown all the same; the local card says it could not be read.
    if (reads.local.error)
        found.localError = reads.local.error;
    if (reads.card) {
        // The read by matrícula replaces the name search's outcome, so `cloudCardRead` speaks of
        // this card.
        found.cloudCard = std::move(reads.card->card);
        found.cloudCardRead = reads.card->read;
    }
    found.cloudNotes = std::move(reads.notes.notes);
    found.cloudNotesRead = reads.notes.read;
    if (reads.notes.error)
        found.cloudError = reads.notes.error;
    // After a failed local read both are empty, just as for a student without local data;
    // `localError` tells the two apart.
    found.localRecord = std::move(reads.local.value.record);
    found.localNotes = std::move(reads.local.value.notes);
    std::optional<QString> nombre;
    // The local card's name comes first, then the cloud card's, then the one the candidate was
    // listed under. A matrícula found on no card leaves the student without a name.
    if (found.localRecord)
        nombre = found.localRecord->nombreCompleto;
    else if (found.cloudCard)
        nombre = cardName(*found.cloudCard);
    if (!nombre)
        nombre = candidateName;
    found.student = Student{matricula, nombre, found.localRecord.has_value() || found.cloudCard};
    // Reached for any known matrícula, even when no card was found or the reads failed: the
    // student is settled by the number, not by what was read.
    found.resolution = Resolution::Student;
    found.candidates.clear();
    co_return found;
}

} // namespace StudentSearch
