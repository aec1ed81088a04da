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
// A row whose claim the upload holds, read as it is now; `skip` when nothing is to be sent.
template <typename Row> struct ClaimedForUpload {
    std::optional<UploadClaim> claim;
    std::optional<Row> row;
    std::optional<RowUploadOutcome::Kind> skip;
};

template <typename Row>
QCoro::Task<ClaimedForUpload<Row>>
claimForUpload(AppDatabase* db, QString table, qint64 id,
               QCoro::Task<std::optional<Row>> (AppDatabase::*read)(qint64)) {
    ClaimedForUpload<Row> claimed;
    std::optional<UploadClaim> claim = UploadClaim::tryClaim(table, id);
    if (!claim) {
        claimed.skip = RowUploadOutcome::Kind::Claimed;
        co_return claimed;
    }
    claimed.claim.emplace(std::move(*claim));
    claimed.row = co_await (db->*read)(id);
    if (!claimed.row)
        claimed.skip = RowUploadOutcome::Kind::Gone;
    else if (claimed.row->synced)
        claimed.skip = RowUploadOutcome::Kind::Done;
    co_return claimed;
}
} // namespace

namespace RowUpload {

QString changedText() {
    return QStringLiteral("Cambió mientras se enviaba: queda pendiente para la próxima "
                          "sincronización");
}

QCoro::Task<RowUploadOutcome> card(AppDatabase* db, UploadSession& session, qint64 id) {
    using Kind = RowUploadOutcome::Kind;
    const ClaimedForUpload<HealthRecord> claimed =
        co_await claimForUpload(db, UploadClaim::kCarnets, id, &AppDatabase::recordForUpload);
    if (claimed.skip)
        co_return rowUploadOutcome(*claimed.skip);
    const std::optional<HealthRecord>& row = claimed.row;
    QString why;
    if (!co_await ApiService::pushSingleCarnet(SyncService::cardPayload(*row), &why, &session))
        co_return rowUploadOutcome(Kind::Refused, why);
    co_return rowUploadMarked(co_await db->markSent(*row));
}

QCoro::Task<RowUploadOutcome> note(AppDatabase* db, UploadSession& session, qint64 id) {
    using Kind = RowUploadOutcome::Kind;
    const ClaimedForUpload<Note> claimed =
        co_await claimForUpload(db, UploadClaim::kNotas, id, &AppDatabase::noteForUpload);
    if (claimed.skip)
        co_return rowUploadOutcome(*claimed.skip);
    const std::optional<Note>& row = claimed.row;
    QString why;
    if (!co_await ApiService::noteAccepted(co_await ApiService::sendNote(*row, &session), &why))
        co_return rowUploadOutcome(Kind::Refused, why);
    co_return rowUploadMarked(co_await db->markSent(*row));
}

QCoro::Task<RowUploadOutcome> dose(AppDatabase* db, UploadSession& session, qint64 id,
                                   bool recordWhenRefused) {
    using Kind = RowUploadOutcome::Kind;
    const ClaimedForUpload<VacunacionesPendiente> claimed = co_await claimForUpload(
        db, UploadClaim::kVacunaciones, id, &AppDatabase::vacunacionForUpload);
    if (claimed.skip)
        co_return rowUploadOutcome(*claimed.skip);
    const std::optional<VacunacionesPendiente>& row = claimed.row;
    QString why;
    const std::optional<RegistroVacunacionData> record = VaccinationCampaignApi::doseRecord(*row);
    if (!co_await ApiService::sendDose(*row, &session, &why)) {
        if (record && recordWhenRefused)
            co_await VaccinationCampaignApi::sendRecord(*record);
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
            co_return rowUploadOutcome(Kind::Refused,
                                       QStringLiteral("Registro de la campaña: ") +
                                           ApiService::failureText(post.status, post.status == 0));
        }
    }
    co_return rowUploadMarked(co_await db->markSent(*row));
}

} // namespace RowUpload
