#include "services/vaccine_registration.h"

#include "data/api_service.h"
#include "data/db.h"
#include "data/record_ids.h"
#include "data/row_upload.h"
#include "data/sync_service.h"
#include "data/sync_vacunaciones.h"
#include "data/upload_session.h"
#include "data/upload_wait.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "utils/error_text.h"

#include <QSet>
#include <exception>
#include <stdexcept>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr auto kPauseAfterVaccine = 100ms;

QString campaignName(const CampaignSelection& campaign) {
    return campaign.nombre.value_or(QStringLiteral("Campana"));
}

VacunacionesPendientesCompanion pendingRow(const VaccineVisit& visit, const QString& vacuna) {
    VacunacionesPendientesCompanion row;
    row.matricula = visit.matricula;
    row.nombreEstudiante = visit.nombreEstudiante;
    row.campana = campaignName(visit.campaign);
    row.vacuna = vacuna;
    row.dosis = qint64(visit.dosis);
    row.lote = visit.lote;
    row.aplicadoPor = visit.aplicadoPor;
    row.fechaAplicacion = visit.fechaAplicacion;
    row.observaciones = visit.observaciones;
    row.createdAt = Clock::instance().now();
    row.synced = false;
    // The dose's id, made here once: the first attempt and every later one send it.
    row.uploadId = RecordIds::newDoseId(visit.matricula);
    row.campanaId = visit.campaign.id;
    row.campanaNombre = visit.campaign.nombre.value_or(QString());
    row.fileAccepted = false;
    row.recordState = qint64(visit.campaignOnlyHere ? DoseRecordState::CampaignOnlyHere
                                                    : DoseRecordState::ToSend);
    return row;
}

QCoro::Task<> closeAndDelete(AppDatabase* db) {
    try {
        co_await db->close();
    } catch (...) {
        // Closing only ends the connection; there is nothing left to report it to.
    }
    delete db;
}

} // namespace

namespace VaccineRegistration {

QCoro::Task<VisitOutcome> registerVisit(std::shared_ptr<AppDatabase> db, VaccineVisit visit,
                                        RecordSink onRecorded) {
    VisitOutcome outcome;
    // The token is read once for the whole visit (and for visits registered one right after
    // the other), from the keyring while the doses are stored.
    const std::shared_ptr<UploadSession> burst = UploadSession::ofBurst();
    UploadSession& session = *burst;
    // Stored first, then sent like any pending dose: a dose is never only in flight. The
    // visit's doses are stored in one transaction, so a visit is never kept in part.
    QList<VacunacionesPendientesCompanion> rows;
    for (const QString& vacuna : std::as_const(visit.vacunas)) {
        Console::line(QStringLiteral("💉 Guardando ") + vacuna + QStringLiteral(" para ") +
                      visit.matricula);
        rows.append(pendingRow(visit, vacuna));
    }
    std::vector<AppDatabase::StoredForUpload> stored;
    try {
        stored = co_await db->insertVacunacionesForUpload(std::move(rows));
        if (stored.size() != size_t(visit.vacunas.size()))
            throw std::runtime_error("la visita no se guardó completa");
    } catch (...) {
        const QString error = errorText(std::current_exception());
        Console::line(QStringLiteral("❌ Error al registrar vacunación: ") + error);
        outcome.error = error;
        outcome.notStored = visit.vacunas;
        co_return outcome;
    }
    // A backend that takes the request and never answers must not hold the nurse for long.
    UploadWait wait(requestWait, visitWait);
    for (qsizetype i = 0; i < visit.vacunas.size(); ++i) {
        const QString& vacuna = visit.vacunas.at(i);
        try {
            // This dose's claim is let go with this turn of the loop, whatever happens.
            AppDatabase::StoredForUpload dose = std::move(stored[size_t(i)]);
            const qint64 id = dose.id;
            RowUploadOutcome upload;
            if (session.signedOut()) {
                // Nothing more goes up under the session that ended: the dose waits, stored,
                // for the next upload after a sign-in.
                upload.why = QStringLiteral("Se cerró la sesión: la dosis se enviará después");
            } else if (wait.spent()) {
                upload.why = QStringLiteral("El servidor no respondió a tiempo: la dosis se "
                                            "enviará después");
            } else {
                try {
                    std::optional<RowUpload::HeldDose> held;
                    if (dose.claim && dose.row)
                        held.emplace(RowUpload::HeldDose{std::move(*dose.claim),
                                                         std::move(*dose.row)});
                    upload = co_await RowUpload::dose(db.get(), session, id, true,
                                                      std::move(held), &wait);
                } catch (...) {
                    upload.why = errorText(std::current_exception());
                }
            }
            if (upload.kind == RowUploadOutcome::Kind::Sent) {
                Console::line(QStringLiteral("✅ ") + vacuna +
                              QStringLiteral(" guardada en expediente (nube)"));
                ++outcome.uploaded;
                outcome.notes.add(upload, campaignName(visit.campaign));
            } else {
                Console::line(QStringLiteral("⚠️ ") + vacuna +
                              QStringLiteral(" NO se pudo guardar en nube: ") + upload.why);
                ++outcome.local;
                if (outcome.reason.isEmpty())
                    outcome.reason = upload.why;
                Console::line(QStringLiteral("💾 ") + vacuna +
                              QStringLiteral(" guardada en SQLite para sincronización posterior"));
            }
            if (onRecorded)
                onRecorded(VaccinationCampaignApi::localRecord(
                    Clock::instance().nowMs(), visit.campaign, visit.matricula,
                    visit.nombreEstudiante, vacuna, visit.dosis, visit.lote, visit.aplicadoPor,
                    visit.observaciones, visit.fechaAplicacion));
            co_await Clock::instance().sleep(kPauseAfterVaccine);
        } catch (...) {
            // Nothing above is meant to throw (the upload's failures are its outcome); a failure
            // of the sink or the pause must not end the visit with doses unhandled.
            Console::line(QStringLiteral("❌ Error al registrar vacunación: ") +
                          errorText(std::current_exception()));
        }
    }
    co_return outcome;
}

QCoro::Task<PendingUploadOutcome> uploadPending(std::shared_ptr<AppDatabase> db) {
    PendingUploadOutcome outcome;
    try {
        const QList<VacunacionesPendiente> before = co_await db->getPendingVacunaciones();
        if (before.isEmpty())
            co_return outcome;
        outcome.pendingBefore = int(before.size());
        Console::line(QStringLiteral("🔄 Intentando sincronizar %1 vacunaciones pendientes...")
                          .arg(before.size()));
        // Checked with no suspension before the run takes the guard itself.
        if (SyncService::isSyncing()) {
            outcome.kind = PendingUploadOutcome::Kind::Busy;
            co_return outcome;
        }
        co_await syncVacunacionesPendientes(db.get(), &outcome.reason, &outcome.notes);
        const QList<VacunacionesPendiente> after = co_await db->getPendingVacunaciones();
        QSet<qint64> still;
        for (const VacunacionesPendiente& row : after)
            still.insert(row.id);
        for (const VacunacionesPendiente& row : before) {
            if (still.contains(row.id))
                ++outcome.stillPending;
            else
                ++outcome.uploaded;
        }
        outcome.kind = PendingUploadOutcome::Kind::Done;
    } catch (...) {
        outcome.kind = PendingUploadOutcome::Kind::Failed;
        outcome.error = errorText(std::current_exception());
        Console::line(QStringLiteral("⚠️ No se pudieron sincronizar vacunaciones pendientes: ") +
                      outcome.error);
    }
    co_return outcome;
}

QString notesText(const DoseUploadNotes& notes) {
    return notes.text();
}

QCoro::Task<int> pendingCount(std::shared_ptr<AppDatabase> db) {
    co_return int((co_await db->getPendingVacunaciones()).size());
}

std::shared_ptr<AppDatabase> share(std::unique_ptr<AppDatabase> db) {
    return std::shared_ptr<AppDatabase>(db.release(), [](AppDatabase* d) { closeAndDelete(d); });
}

} // namespace VaccineRegistration
