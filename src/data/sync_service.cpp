#include "data/sync_service.h"

#include "data/api_service.h"
#include "data/card_merge.h"
#include "data/db.h"
#include "data/offline_manager.h"
#include "data/row_upload.h"
#include "data/sync_guard.h"
#include "data/sync_vacunaciones.h"
#include "data/upload_session.h"
#include "platform/console.h"
#include "platform/json.h"
#include "utils/error_text.h"

#include <exception>
#include <utility>

namespace {
// What the last run left waiting for a sign-in with internet (SyncResult::waitingText).
QString g_waitingForSignIn;

OJson jsonText(const QString& value) {
    return OJson(Json::std(value));
}

OJson textOrNull(const std::optional<QString>& value) {
    return value ? jsonText(*value) : OJson(nullptr);
}


CitaData citaPayload(const Cita& c) {
    CitaData cita = CitaData::object();
    cita["matricula"] = jsonText(c.matricula);
    cita["inicio"] = jsonText(OfflineManager::formatLocalDateTime(c.inicio));
    cita["fin"] = jsonText(OfflineManager::formatLocalDateTime(c.fin));
    cita["motivo"] = jsonText(c.motivo);
    cita["departamento"] = textOrNull(c.departamento);
    cita["estado"] = jsonText(c.estado);
    cita["googleEventId"] = textOrNull(c.googleEventId);
    cita["htmlLink"] = textOrNull(c.htmlLink);
    return cita;
}

QString n(qint64 value) {
    return QString::number(value);
}

// The upload was accepted, but the row had changed (or gone) meanwhile: what was sent is not
// what it holds now, so it stays pending and its current values go up at the next run.
void stillPending(const QString& what) {
    Console::line(QStringLiteral("[SYNC] ⚠️ ") + what +
                  QStringLiteral(" cambió durante el envío: queda pendiente"));
}

// The row is being uploaded by the screen that just saved it: sending it here too would give
// the backend two copies. If that upload fails the row stays pending for the next run.
void sentElsewhere(const QString& what) {
    Console::line(QStringLiteral("[SYNC] ⏭️ ") + what +
                  QStringLiteral(" ya se está enviando desde otra pantalla: se omite"));
}

// A read of the pending rows failed: the run goes on with the other kinds, but it cannot say
// that nothing was left, so it ends as a failed run.
void readFailed(SyncResult* result, const QString& what, const QString& error) {
    if (result->error.isEmpty())
        result->error =
            QStringLiteral("No se pudieron leer los datos pendientes (%1): %2").arg(what, error);
}

// The user signed out while the run went on: nothing more goes up under the session that
// ended (what is left stays pending for the next run after a sign-in).
bool signedOutDuringRun(const UploadSession& session, SyncResult* result) {
    if (!session.signedOut())
        return false;
    if (result->error.isEmpty()) {
        result->error = QStringLiteral("Se cerró la sesión: la sincronización se detuvo y lo "
                                       "pendiente se enviará después");
        Console::line(QStringLiteral("[SYNC] ⏹️ Sesión cerrada: sincronización detenida"));
    }
    return true;
}

// The session is an offline sign-in's that could not be renewed (its first token read tries):
// the backend takes no card and no dose under it, so none is sent.
QCoro::Task<bool> offlineOnly(UploadSession* session) {
    try {
        co_await session->token();
    } catch (...) {
        co_return false; // the uploads say why themselves
    }
    co_return session->offlineOnly();
}

void waitForSignIn(const QString& what, qsizetype count) {
    Console::line(QStringLiteral("[SYNC] 🔑 Sesión sin conexión: %1 %2 esperan un inicio de sesión "
                                 "con internet")
                      .arg(count)
                      .arg(what));
}

QCoro::Task<> syncCarnets(AppDatabase* db, UploadSession* session, SyncResult* result) {
    QList<HealthRecord> pending;
    try {
        pending = co_await db->getPendingRecords();
    } catch (...) {
        const QString error = errorText(std::current_exception());
        Console::line(QStringLiteral("Error getting pending records: ") + error);
        readFailed(result, QStringLiteral("expedientes"), error);
        co_return;
    }
    Console::line(QStringLiteral("📊 SyncService: %1 registros pendientes para sincronizar")
                      .arg(pending.size()));
    if (!pending.isEmpty() && co_await offlineOnly(session)) {
        result->carnetsWaiting = int(pending.size());
        result->carnetsFailed += int(pending.size());
        waitForSignIn(QStringLiteral("carnets"), pending.size());
        co_return;
    }
    for (const HealthRecord& record : std::as_const(pending)) {
        if (signedOutDuringRun(*session, result))
            co_return;
        try {
            // What goes up is the row as it is once claimed, not the copy listed above: a form
            // may have saved (and sent) a newer one since.
            const RowUploadOutcome upload = co_await RowUpload::card(db, *session, record.id);
            if (!upload.kept.isEmpty()) {
                result->carnetsKept.append(upload.kept);
                Console::line(QStringLiteral("[SYNC] 🔀 Carnet ") + record.matricula +
                              QStringLiteral(": ") + upload.kept);
            }
            switch (upload.kind) {
            case RowUploadOutcome::Kind::Claimed:
                sentElsewhere(QStringLiteral("Carnet ") + record.matricula);
                break;
            case RowUploadOutcome::Kind::Gone:
            case RowUploadOutcome::Kind::Done:
                break;
            case RowUploadOutcome::Kind::Sent:
                ++result->carnetsSynced;
                Console::line(QStringLiteral("[SYNC] ✅ Carnet ") + record.matricula +
                              QStringLiteral(" sincronizado exitosamente"));
                break;
            case RowUploadOutcome::Kind::Conflict:
                ++result->carnetsFailed;
                result->carnetsReason = upload.why;
                result->carnetsConflicts.append(upload.why);
                Console::line(QStringLiteral("[SYNC] ⚠️ ") + upload.why);
                break;
            case RowUploadOutcome::Kind::Changed:
                ++result->carnetsFailed;
                result->carnetsReason = upload.why;
                stillPending(QStringLiteral("Carnet ") + record.matricula);
                break;
            case RowUploadOutcome::Kind::Refused:
                ++result->carnetsFailed;
                result->carnetsReason = upload.why;
                Console::line(QStringLiteral("[SYNC] ❌ Error al sincronizar carnet ") +
                              record.matricula + QStringLiteral(": respuesta false"));
                Console::line(QStringLiteral("[SYNC] 🔍 Detalles del carnet fallido:"));
                Console::line(QStringLiteral("   - Matrícula: ") + record.matricula);
                Console::line(QStringLiteral("   - ID local: ") + n(record.id));
                Console::line(QStringLiteral("   - Nombre: ") + record.nombreCompleto);
                Console::line(QStringLiteral(
                    "[SYNC] 💡 Revisa los logs de [CARNET] arriba para ver el error HTTP "
                    "específico"));
                break;
            }
        } catch (...) {
            ++result->carnetsFailed;
            result->carnetsReason = errorText(std::current_exception());
            Console::line(QStringLiteral("Error syncing record %1: ").arg(record.id) +
                          errorText(std::current_exception()));
        }
    }
}

// An accepted note whose mark is on its way to the database worker, with the claim that keeps
// other paths off the row until the mark has ended.
struct NoteMark {
    Note note;
    UploadClaim claim;
    QCoro::Task<AppDatabase::MarkOutcome> marked;
};

// Waits for the mark, then counts the note and writes its lines, as if the run had waited for
// it straight after the upload. A note that changed while it was sent stays pending.
QCoro::Task<> finishMark(std::optional<NoteMark>* mark, SyncResult* result) {
    if (!*mark)
        co_return;
    const qint64 id = (*mark)->note.id;
    try {
        switch (co_await std::move((*mark)->marked)) {
        case AppDatabase::MarkOutcome::Marked:
            ++result->notasSynced;
            Console::line(QStringLiteral("[SYNC] ✅ Nota %1 sincronizada exitosamente").arg(id));
            break;
        case AppDatabase::MarkOutcome::Changed:
            ++result->notasFailed;
            result->notasReason = RowUpload::changedText();
            stillPending(QStringLiteral("Nota ") + n(id));
            break;
        case AppDatabase::MarkOutcome::Gone: // deleted meanwhile: nothing left to upload
            break;
        }
    } catch (...) {
        ++result->notasFailed;
        result->notasReason = errorText(std::current_exception());
        Console::line(QStringLiteral("[SYNC] ❌ Error syncing note %1: ").arg(id) +
                      errorText(std::current_exception()));
    }
    mark->reset();
}

// A pending note whose claim the run holds, with the read of the row as it is now.
struct ClaimedNote {
    RowUpload::NoteClaim note;
    QList<qint64> skipped; // notes before it that another path was uploading
};

// Claims the next note from `*next` on that no other path is uploading, and starts its read.
std::optional<ClaimedNote> claimNextNote(AppDatabase* db, const QList<qint64>& pending,
                                         qsizetype* next) {
    QList<qint64> skipped;
    for (; *next < pending.size(); ++*next) {
        const qint64 id = pending[*next];
        std::optional<RowUpload::NoteClaim> claim = RowUpload::claimNote(db, id);
        if (!claim) {
            skipped.append(id);
            continue;
        }
        ++*next;
        return ClaimedNote{std::move(*claim), std::move(skipped)};
    }
    for (const qint64 id : std::as_const(skipped))
        sentElsewhere(QStringLiteral("Nota ") + n(id));
    return std::nullopt;
}

void replaceClaimedNote(std::optional<ClaimedNote>* to, std::optional<ClaimedNote> from) {
    to->reset();
    if (from)
        to->emplace(std::move(*from));
}

// Notes go up one at a time, in order, through RowUpload's steps of a note's upload: each sent
// as its row holds it once claimed (the run lists only the pending notes' ids: a note's texts are
// read when its turn comes, so a run over many notes never holds them all), and marked
// (its own commit) once the backend has accepted it. The mark's trip to the database worker
// overlaps the sending of the next note instead of holding it up, and the next note's claim and
// read go to the worker while a note travels: a note's reply is read, and its lines written,
// only after the previous mark has ended, so the lines come in the same order as when the run
// waited for each mark.
QCoro::Task<> syncNotas(AppDatabase* db, UploadSession* session, SyncResult* result) {
    QList<qint64> pending;
    try {
        pending = co_await db->getPendingNoteIds();
    } catch (...) {
        const QString error = errorText(std::current_exception());
        Console::line(QStringLiteral("[SYNC] ❌ Error getting pending notes: ") + error);
        readFailed(result, QStringLiteral("notas"), error);
        co_return;
    }
    Console::line(
        QStringLiteral("📝 SyncService: %1 notas pendientes para sincronizar").arg(pending.size()));
    std::optional<NoteMark> marking;
    qsizetype next = 0;
    std::optional<ClaimedNote> current = claimNextNote(db, pending, &next);
    while (current) {
        std::optional<Note> row;
        std::exception_ptr readError;
        try {
            row = co_await std::move(current->note.read);
        } catch (...) {
            readError = std::current_exception();
        }
        const bool stop = session->signedOut();
        if (readError || !row || row->synced || stop) {
            co_await finishMark(&marking, result);
            for (const qint64 id : std::as_const(current->skipped))
                sentElsewhere(QStringLiteral("Nota ") + n(id));
            if (readError) {
                ++result->notasFailed;
                result->notasReason = errorText(readError);
                Console::line(QStringLiteral("[SYNC] ❌ Error syncing note %1: ")
                                  .arg(current->note.id) +
                              errorText(readError));
            }
            if (stop) {
                signedOutDuringRun(*session, result);
                current.reset();
                break;
            }
            replaceClaimedNote(&current, claimNextNote(db, pending, &next));
            continue;
        }
        QCoro::Task<ApiService::SentNote> sending = RowUpload::sendNote(*row, *session);
        co_await finishMark(&marking, result);
        for (const qint64 id : std::as_const(current->skipped))
            sentElsewhere(QStringLiteral("Nota ") + n(id));
        std::optional<ClaimedNote> following = claimNextNote(db, pending, &next);
        try {
            QString why;
            if (co_await RowUpload::noteReply(co_await std::move(sending), &why)) {
                marking.emplace(
                    NoteMark{*row, std::move(current->note.claim), RowUpload::markNote(db, *row)});
            } else {
                ++result->notasFailed;
                result->notasReason = why;
                Console::line(QStringLiteral("[SYNC] ❌ Error al sincronizar nota %1: "
                                             "respuesta false")
                                  .arg(row->id));
            }
        } catch (...) {
            ++result->notasFailed;
            result->notasReason = errorText(std::current_exception());
            Console::line(QStringLiteral("[SYNC] ❌ Error syncing note %1: ").arg(row->id) +
                          errorText(std::current_exception()));
        }
        replaceClaimedNote(&current, std::move(following));
    }
    co_await finishMark(&marking, result);
}

QCoro::Task<> syncCitas(AppDatabase* db, SyncResult* result) {
    QList<Cita> pending;
    try {
        pending = co_await db->getPendingCitas();
    } catch (...) {
        const QString error = errorText(std::current_exception());
        Console::line(QStringLiteral("[SYNC] ❌ Error getting pending citas: ") + error);
        readFailed(result, QStringLiteral("citas"), error);
        co_return;
    }
    Console::line(
        QStringLiteral("📅 SyncService: %1 citas pendientes para sincronizar").arg(pending.size()));
    for (const Cita& cita : std::as_const(pending)) {
        try {
            QString why;
            if (co_await ApiService::createCita(citaPayload(cita), &why)) {
                if (co_await db->markCitaAsSynced(cita)) {
                    ++result->citasSynced;
                    Console::line(
                        QStringLiteral("[SYNC] ✅ Cita %1 sincronizada exitosamente").arg(cita.id));
                } else {
                    ++result->citasFailed;
                    result->citasReason = RowUpload::changedText();
                    stillPending(QStringLiteral("Cita ") + n(cita.id));
                }
            } else {
                ++result->citasFailed;
                result->citasReason = why;
                Console::line(
                    QStringLiteral("[SYNC] ❌ Error al sincronizar cita %1: respuesta null")
                        .arg(cita.id));
            }
        } catch (...) {
            ++result->citasFailed;
            result->citasReason = errorText(std::current_exception());
            Console::line(QStringLiteral("[SYNC] ❌ Error syncing cita %1: ").arg(cita.id) +
                          errorText(std::current_exception()));
        }
    }
}

QCoro::Task<> syncVacunaciones(AppDatabase* db, UploadSession* session, SyncResult* result) {
    QList<VacunacionesPendiente> pending;
    try {
        pending = co_await db->getPendingVacunaciones();
    } catch (...) {
        const QString error = errorText(std::current_exception());
        Console::line(QStringLiteral("[SYNC] ❌ Error getting pending vacunaciones: ") + error);
        readFailed(result, QStringLiteral("vacunaciones"), error);
        co_return;
    }
    Console::line(QStringLiteral("💉 SyncService: %1 vacunaciones pendientes para sincronizar")
                      .arg(pending.size()));
    if (!pending.isEmpty() && co_await offlineOnly(session)) {
        result->vacunacionesWaiting = int(pending.size());
        result->vacunacionesFailed += int(pending.size());
        waitForSignIn(QStringLiteral("vacunas"), pending.size());
        co_return;
    }
    DoseUploadNotes notes;
    for (const VacunacionesPendiente& dose : std::as_const(pending)) {
        if (signedOutDuringRun(*session, result))
            break;
        try {
            const RowUploadOutcome upload = co_await RowUpload::dose(db, *session, dose.id);
            switch (upload.kind) {
            case RowUploadOutcome::Kind::Claimed:
                sentElsewhere(QStringLiteral("Vacunación ") + n(dose.id));
                break;
            case RowUploadOutcome::Kind::Gone:
            case RowUploadOutcome::Kind::Done:
                break;
            case RowUploadOutcome::Kind::Sent:
                ++result->vacunacionesSynced;
                notes.add(upload, DoseUploadNotes::campaignOf(dose));
                Console::line(QStringLiteral("[SYNC] ✅ Vacunación %1 sincronizada exitosamente")
                                  .arg(dose.id));
                break;
            case RowUploadOutcome::Kind::Changed:
                ++result->vacunacionesFailed;
                result->vacunacionesReason = upload.why;
                stillPending(QStringLiteral("Vacunación ") + n(dose.id));
                break;
            case RowUploadOutcome::Kind::Conflict: // cards only
            case RowUploadOutcome::Kind::Refused:
                ++result->vacunacionesFailed;
                result->vacunacionesReason = upload.why;
                Console::line(
                    QStringLiteral("[SYNC] ❌ Error al sincronizar vacunación %1: respuesta null")
                        .arg(dose.id));
                break;
            }
        } catch (...) {
            ++result->vacunacionesFailed;
            result->vacunacionesReason = errorText(std::current_exception());
            Console::line(QStringLiteral("[SYNC] ❌ Error syncing vacunación %1: ").arg(dose.id) +
                          errorText(std::current_exception()));
        }
    }
    if (!notes.isEmpty())
        result->vacunacionesNotes.append(notes.text());
}

// The four phases under a guard the caller already holds.
QCoro::Task<> runPhases(AppDatabase* db, SyncResult* result) {
    Console::line(QStringLiteral("🔄 SyncService: Iniciando sincronización completa..."));
    // The token is read once for the whole run, and gone when the run ends.
    UploadSession session;
    co_await syncCarnets(db, &session, result);
    if (!signedOutDuringRun(session, result))
        co_await syncNotas(db, &session, result);
    if (!signedOutDuringRun(session, result))
        co_await syncCitas(db, result);
    if (!signedOutDuringRun(session, result))
        co_await syncVacunaciones(db, &session, result);
    if (result->waitsForSignIn()) {
        const QString waiting = result->waitingText();
        if (result->carnetsWaiting > 0)
            result->carnetsReason = waiting;
        if (result->vacunacionesWaiting > 0)
            result->vacunacionesReason = waiting;
        Console::line(QStringLiteral("[SYNC] 🔑 ") + waiting);
    }
    g_waitingForSignIn = result->waitingText();
    if (result->failed())
        Console::line(QStringLiteral("❌ SyncService: Sincronización fallida - ") + result->error);
    else
        Console::line(QStringLiteral("🏁 SyncService: Sincronización completada - ") +
                      result->toString());
}
} // namespace

CarnetData SyncService::cardPayload(const HealthRecord& r) {
    CarnetData card = CarnetData::object();
    card["matricula"] = jsonText(r.matricula);
    // Every field of the card's one list, in its order, as the row's JSON form holds it (a
    // text, a number, or null).
    const OJson values = r.toJson();
    for (const CardMerge::Field& f : CardMerge::fields())
        card[f.member] = values.at(Json::std(f.column->field()));
    return card;
}

SyncService::SyncService(AppDatabase* db) : m_db(db) {}

QCoro::Task<SyncResult> SyncService::syncAll() {
    std::optional<SyncResult> result = co_await syncAllIfIdle();
    co_return result.value_or(SyncResult{});
}

QCoro::Task<std::optional<SyncResult>> SyncService::syncAllIfIdle() {
    // Taken before the first suspension: a caller that saw isSyncing() false and called this
    // straight away cannot be overtaken by another trigger.
    std::optional<SyncGuard> guard = SyncGuard::tryAcquire();
    if (!guard) {
        Console::line(
            QStringLiteral("⏭️ SyncService: Sincronización ya en proceso, omitiendo..."));
        co_return std::nullopt;
    }
    // Copied before the first suspension: callers run this on a temporary service.
    AppDatabase* db = m_db;
    SyncResult result;
    try {
        co_await runPhases(db, &result);
    } catch (...) {
        // The phases catch their own errors; what is left (a console line failing) must not
        // lose the counts of the items already handled.
        Console::line(QStringLiteral("❌ SyncService: ") + errorText(std::current_exception()));
    }
    co_return result;
}

bool SyncService::isSyncing() {
    return SyncGuard::isHeld();
}

QString SyncService::waitingForSignIn() {
    return g_waitingForSignIn;
}

void SyncService::forgetWaiting() {
    g_waitingForSignIn.clear();
}
