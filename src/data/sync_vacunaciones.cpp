#include "data/sync_vacunaciones.h"

#include "data/db.h"
#include "data/row_upload.h"
#include "data/sync_guard.h"
#include "data/upload_session.h"
#include "platform/console.h"
#include "utils/error_text.h"

#include <QStringList>
#include <exception>
#include <optional>

namespace {
struct DoseTally {
    int synced = 0;
    int errors = 0;
    QString* why = nullptr;
    DoseUploadNotes* notes = nullptr;
};

QString doseCampaign(const VacunacionesPendiente& row) {
    return row.campanaNombre && !row.campanaNombre->isEmpty() ? *row.campanaNombre : row.campana;
}

QString doseName(const VacunacionesPendiente& row) {
    return row.matricula + QStringLiteral(" - ") + row.vacuna;
}

void countDose(const RowUploadOutcome& upload, const VacunacionesPendiente& row, DoseTally* tally) {
    switch (upload.kind) {
    case RowUploadOutcome::Kind::Sent:
        ++tally->synced;
        if (tally->notes)
            tally->notes->add(upload, doseCampaign(row));
        Console::line(QStringLiteral("[SYNC_VACUNAS] ✅ Sincronizada: ") + doseName(row));
        break;
    case RowUploadOutcome::Kind::Changed:
    case RowUploadOutcome::Kind::Conflict: // cards only
    case RowUploadOutcome::Kind::Refused:
        ++tally->errors;
        if (tally->why)
            *tally->why = upload.why;
        Console::line(QStringLiteral("[SYNC_VACUNAS] ⚠️ No se pudo sincronizar: ") +
                      row.matricula + QStringLiteral(" - ") + upload.why);
        break;
    case RowUploadOutcome::Kind::Claimed:
    case RowUploadOutcome::Kind::Gone:
    case RowUploadOutcome::Kind::Done:
        break;
    }
}

void countDoseFailure(const VacunacionesPendiente& row, std::exception_ptr failure,
                      DoseTally* tally) {
    ++tally->errors;
    const QString error = errorText(failure);
    if (tally->why)
        *tally->why = error;
    Console::line(QStringLiteral("[SYNC_VACUNAS] ❌ Error: ") + row.matricula +
                  QStringLiteral(" - ") + error);
}

// A dose the backend has taken, being marked; its claim is held until the mark ends.
struct DoseMark {
    VacunacionesPendiente dose;
    UploadClaim claim;
    QCoro::Task<RowUploadOutcome> marked;
};

// A claim is moved, not assigned (its read is a task of its own).
void replaceDoseClaim(std::optional<RowUpload::DoseClaim>* to,
                      std::optional<RowUpload::DoseClaim> from) {
    to->reset();
    if (from)
        to->emplace(std::move(*from));
}

QCoro::Task<> finishDoseMark(std::optional<DoseMark>* mark, DoseTally* tally) {
    if (!*mark)
        co_return;
    try {
        countDose(co_await std::move((*mark)->marked), (*mark)->dose, tally);
    } catch (...) {
        countDoseFailure((*mark)->dose, std::current_exception(), tally);
    }
    mark->reset();
}
} // namespace

// The doses go up one at a time, in order, through RowUpload's steps of a dose's upload: each
// sent as its row holds it once claimed, and marked (its own commit) once the backend has taken
// it or a part of it (the student's file, the campaign record). The mark goes to the database worker after the next dose's claim and read, and runs while
// that dose travels instead of holding it up; a dose is counted (and its line written) once its
// mark has ended, after the next dose's "Procesando" line.
void DoseUploadNotes::add(const RowUploadOutcome& sent, const QString& campaign) {
    if (!sent.recordRefused.isEmpty()) {
        ++recordsRefused;
        refusal = sent.recordRefused;
    }
    if (sent.campaignOnlyHere) {
        ++onlyHere;
        if (!onlyHereCampaigns.contains(campaign))
            onlyHereCampaigns.append(campaign);
    }
}

QString DoseUploadNotes::text() const {
    QStringList parts;
    if (recordsRefused > 0)
        parts << QStringLiteral("El servidor rechazó el registro de campaña de %1 dosis (%2). "
                                "Ya están en el expediente del estudiante y el registro no se "
                                "reenviará: revisa que la campaña exista en el servidor o avisa "
                                "al administrador.")
                     .arg(QString::number(recordsRefused), refusal);
    if (onlyHere > 0)
        parts << QStringLiteral("La campaña %1 existe solo en este equipo: sus dosis (%2) están "
                                "en el expediente del estudiante, pero el servidor no las listará "
                                "en ninguna campaña.")
                     .arg(QStringLiteral("«") +
                              onlyHereCampaigns.join(QStringLiteral("», «")) +
                              QStringLiteral("»"),
                          QString::number(onlyHere));
    return parts.join(QLatin1Char(' '));
}

QString DoseUploadNotes::campaignOf(const VacunacionesPendiente& dose) {
    return doseCampaign(dose);
}

QCoro::Task<> syncVacunacionesPendientes(AppDatabase* db, QString* why, DoseUploadNotes* notes) {
    // Checked and taken before the first suspension; released on every way out, a failed read
    // of the pending rows (which reaches the caller) included.
    std::optional<SyncGuard> guard = SyncGuard::tryAcquire();
    if (!guard)
        co_return;

    const QList<VacunacionesPendiente> pending = co_await db->getPendingVacunaciones();
    if (pending.isEmpty()) {
        Console::line(QStringLiteral("[SYNC_VACUNAS] No hay vacunaciones pendientes"));
        co_return;
    }
    Console::line(
        QStringLiteral("[SYNC_VACUNAS] Sincronizando %1 vacunaciones...").arg(pending.size()));
    // The token is read once for the whole upload.
    UploadSession session;
    DoseTally tally{0, 0, why, notes};
    std::optional<DoseMark> marking;
    // The claim of the dose whose turn comes, taken (and its read started) during the turn
    // before; none when another path is uploading it.
    std::optional<RowUpload::DoseClaim> claimed;
    bool claimedAhead = false;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const VacunacionesPendiente& listed = pending[i];
        if (!claimedAhead)
            replaceDoseClaim(&claimed, RowUpload::claimDose(db, listed.id));
        claimedAhead = false;
        std::optional<VacunacionesPendiente> row;
        std::exception_ptr readFailure;
        if (claimed) {
            try {
                row = co_await std::move(claimed->read);
            } catch (...) {
                readFailure = std::current_exception();
            }
        }
        if (session.signedOut()) {
            co_await finishDoseMark(&marking, &tally);
            Console::line(QStringLiteral("[SYNC_VACUNAS] ⏹️ Sesión cerrada: envío detenido"));
            break;
        }
        Console::line(QStringLiteral("[SYNC_VACUNAS] Procesando ") + doseName(listed));
        if (readFailure) {
            co_await finishDoseMark(&marking, &tally);
            countDoseFailure(listed, readFailure, &tally);
            continue;
        }
        // Another path is uploading it, or it went, or it was uploaded since it was listed.
        if (!row || row->synced)
            continue;
        RowUpload::DoseAttempt sent;
        std::exception_ptr sendFailure;
        try {
            sent = co_await RowUpload::sendDose(*row, session);
        } catch (...) {
            sendFailure = std::current_exception();
        }
        // The next dose is claimed and read before this one's mark goes to the worker.
        std::optional<RowUpload::DoseClaim> following;
        if (i + 1 < pending.size()) {
            replaceDoseClaim(&following, RowUpload::claimDose(db, pending[i + 1].id));
            claimedAhead = true;
        }
        co_await finishDoseMark(&marking, &tally);
        if (sendFailure)
            countDoseFailure(*row, sendFailure, &tally);
        else if (sent.progress) // accepted, or part of it: what went is kept with the row
            marking.emplace(DoseMark{*row, std::move(claimed->claim),
                                     RowUpload::markDose(db, *row, std::move(sent))});
        else
            countDose(sent.outcome, *row, &tally);
        replaceDoseClaim(&claimed, std::move(following));
    }
    co_await finishDoseMark(&marking, &tally);
    Console::line(QStringLiteral("[SYNC_VACUNAS] Resumen: %1 sincronizadas, %2 errores")
                      .arg(tally.synced)
                      .arg(tally.errors));
}
