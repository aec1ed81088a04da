#include "data/row_upload.h"

#include "data/api_service.h"
#include "data/db.h"
#include "data/sync_guard.h"
#include "data/sync_service.h"
#include "data/upload_session.h"
#include "data/vaccination_campaign_api.h"
#include "platform/console.h"

#include <optional>

namespace {
RowUploadOutcome rowUploadOutcome(RowUploadOutcome::Kind kind, QString why = {}) {
    return RowUploadOutcome{kind, std::move(why)};
}

RowUploadOutcome rowUploadMarked(AppDatabase::MarkOutcome mark) {
    switch (mark) {
    case AppDatabase::MarkOutcome::Marked:
        return rowUploadOutcome(RowUploadOutcome::Kind::Sent);
    case AppDatabase::MarkOutcome::Gone:
        return rowUploadOutcome(RowUploadOutcome::Kind::Gone);
    case AppDatabase::MarkOutcome::Changed:
        break;
    }
    return rowUploadOutcome(RowUploadOutcome::Kind::Changed, RowUpload::changedText());
}
} // namespace

namespace RowUpload {

QString changedText() {
    return QStringLiteral("Cambió mientras se enviaba: queda pendiente para la próxima "
                          "sincronización");
}

QCoro::Task<RowUploadOutcome> card(AppDatabase* db, UploadSession& session, qint64 id) {
    using Kind = RowUploadOutcome::Kind;
    const std::optional<UploadClaim> claim = UploadClaim::tryClaim(UploadClaim::kCarnets, id);
    if (!claim)
        co_return rowUploadOutcome(Kind::Claimed);
    const std::optional<HealthRecord> row = co_await db->recordForUpload(id);
    if (!row)
        co_return rowUploadOutcome(Kind::Gone);
    if (row->synced)
        co_return rowUploadOutcome(Kind::Done);
    QString why;
    if (!co_await ApiService::pushSingleCarnet(SyncService::cardPayload(*row), &why, &session))
        co_return rowUploadOutcome(Kind::Refused, why);
    co_return rowUploadMarked(co_await db->markSent(*row));
}

QCoro::Task<RowUploadOutcome> note(AppDatabase* db, UploadSession& session, qint64 id) {
    using Kind = RowUploadOutcome::Kind;
    const std::optional<UploadClaim> claim = UploadClaim::tryClaim(UploadClaim::kNotas, id);
    if (!claim)
        co_return rowUploadOutcome(Kind::Claimed);
    const std::optional<Note> row = co_await db->noteForUpload(id);
    if (!row)
        co_return rowUploadOutcome(Kind::Gone);
    if (row->synced)
        co_return rowUploadOutcome(Kind::Done);
    QString why;
    if (!co_await ApiService::noteAccepted(co_await ApiService::sendNote(*row, &session), &why))
        co_return rowUploadOutcome(Kind::Refused, why);
    co_return rowUploadMarked(co_await db->markSent(*row));
}

QCoro::Task<RowUploadOutcome> dose(AppDatabase* db, UploadSession& session, qint64 id,
                                   bool recordWhenRefused) {
    using Kind = RowUploadOutcome::Kind;
    const std::optional<UploadClaim> claim =
        UploadClaim::tryClaim(UploadClaim::kVacunaciones, id);
    if (!claim)
        co_return rowUploadOutcome(Kind::Claimed);
    const std::optional<VacunacionesPendiente> row = co_await db->vacunacionForUpload(id);
    if (!row)
        co_return rowUploadOutcome(Kind::Gone);
    if (row->synced)
        co_return rowUploadOutcome(Kind::Done);
    QString why;
    const std::optional<RegistroVacunacionData> record = VaccinationCampaignApi::doseRecord(*row);
    if (!co_await ApiService::sendDose(*row, &session, &why)) {
        if (record && recordWhenRefused)
            co_await VaccinationCampaignApi::postRecord(*record);
        co_return rowUploadOutcome(Kind::Refused, why);
    }
    if (record) {
        const CampaignRecordPost post = co_await VaccinationCampaignApi::sendRecord(*record);
        if (post.kind == CampaignRecordPost::Kind::NotImplemented) {
            Console::line(QStringLiteral("[VACUNACION] ⚠️ El backend no guarda registros de "
                                         "campaña, usando modo local"));
        } else if (post.kind == CampaignRecordPost::Kind::Failed) {
            Console::line(QStringLiteral("[VACUNACION] ⚠️ Registro de campaña no enviado (") +
                          (post.status > 0 ? QString::number(post.status) : post.error) +
                          QStringLiteral("): la dosis queda pendiente"));
            co_return rowUploadOutcome(
                Kind::Refused, QStringLiteral("Registro de la campaña: ") +
                                   ApiService::failureText(post.status, post.status == 0));
        }
    }
    co_return rowUploadMarked(co_await db->markSent(*row));
}

} // namespace RowUpload
