#pragma once

#include "data/db_rows.h"
#include "platform/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

// One vaccination campaign as the backend keeps it: "id", "nombre", "descripcion", "vacunas"
// (a list of names), "fechaInicio" (local date-time text), "activa", and in listings
// "totalAplicadas"; campaigns of older versions name one vaccine under "vacuna".
using CampanaData = OJson;
// One vaccine applied to one student within a campaign: "campanaId", "campanaNombre",
// "matricula", "nombreEstudiante", "vacuna", "dosis", "lote", "aplicadoPor", "observaciones",
// "fechaAplicacion", in this order.
using RegistroVacunacionData = OJson;

// The campaign the vaccination screen works in.
struct CampaignSelection {
    QString id;
    std::optional<QString> nombre; // none when the campaign has no name
};

struct CampaignListReply {
    enum class Kind {
        Loaded,         // 200 with a list: `campaigns`, and `selection` unless it is empty
        NotImplemented, // 404: the backend has no campaigns ("modo local")
        HttpError,      // any other status: `status`
        Failed,         // no answer, a body that is not a list, or an unusable default: `error`
    };
    Kind kind = Kind::Failed;
    QList<CampanaData> campaigns;
    std::optional<CampaignSelection> selection;
    int status = 0;
    QString error;
    // The backend answered: a Failed reply with an answer is one that could not be read.
    bool answered = false;
    // A Failed reply whose answer the backend began and the connection cut short.
    bool cutShort = false;
    // A Failed reply whose answer was longer than maxListReplyBytes (`error` says the limit).
    bool tooLarge = false;
    // A Failed reply from a server that was reached and did not answer within the time-out.
    bool timedOut = false;
};

// The campaign list last read from the backend, as this computer keeps it.
struct KeptCampaigns {
    QList<CampanaData> campaigns;
    QDateTime readAt; // local time of the read
    // How many campaigns that read listed: more than `campaigns` when the list was longer than
    // this computer keeps.
    int total = 0;
};

struct CampaignCreateReply {
    enum class Kind {
        Created,     // any 2xx, whatever its body
        Unsupported, // 404, 422 or 5xx: the campaign lives in the screen only (`status`)
        HttpError,   // any other status: `status`
        Offline,     // no answer: `error`
    };
    Kind kind = Kind::Offline;
    int status = 0;
    QString error;
};

// How a campaign record post ended.
struct CampaignRecordPost {
    enum class Kind {
        Stored,         // any 2xx
        NotImplemented, // 404, 405 or 501: the backend keeps no campaign records ("modo local")
        // Another 4xx but 401, 408 and 429: the backend will not take this record as it is;
        // sending it again unchanged gets the same answer.
        Refused,
        Failed, // no answer (`status` 0) or another status: worth another try
    };
    Kind kind = Kind::Failed;
    int status = 0;
    QString error;
    bool timedOut = false; // no answer within the request's time-out
};

struct CampaignRecordsReply {
    enum class Kind { Loaded, HttpError, Failed };
    Kind kind = Kind::Failed;
    QList<RegistroVacunacionData> records;
    int status = 0;
    QString error;
    // The backend answered: a Failed reply with an answer is one that could not be read (or was
    // longer than maxListReplyBytes); without one, there was no connection, or (`timedOut`)
    // a server that was reached and did not answer in time.
    bool answered = false;
    bool timedOut = false;
};

// The backend's campaign and campaign-record resources. None of the calls carries
// "Authorization"; none throws (every failure is in the reply). Console lines hold addresses
// and statuses only.
class VaccinationCampaignApi {
public:
    // Limits of the calls, as the service asks for them; the records list has none of its own
    // and gets the longer one, so a backend that never answers cannot leave it waiting.
    static constexpr int campaignTimeoutSeconds = 10;
    static constexpr int recordsTimeoutSeconds = 30;
    // The longest campaign or record list read, as ApiService's reads.
    static constexpr qint64 maxListReplyBytes = 10 * 1024 * 1024;
    // The most of a list read kept for keptCampaigns(): at most this many campaigns and this
    // many bytes of JSON, the active ones first, in the order of the list.
    static constexpr int keptCampaignsMax = 200;
    static constexpr int keptCampaignsMaxBytes = 64 * 1024;

    // GET "/vaccination-campaigns/", an answer of at most maxListReplyBytes, parsed off the UI
    // thread. A list read (Loaded) is also kept on this computer, with the time of the read,
    // for keptCampaigns() (a bounded part of it: keptCampaignsMax).
    static QCoro::Task<CampaignListReply> listCampaigns();
    // The list the last successful listCampaigns() read, so that doses can be registered while
    // the backend cannot be reached; none when no list was ever read or the kept one cannot be
    // read (a console line says why). Kept in the preferences store under keptCampaignsKey.
    static std::optional<KeptCampaigns> keptCampaigns();
    static inline const QString keptCampaignsKey = QStringLiteral("vacunacion_campanas_leidas");
    // POST "/vaccination-campaigns/" with the five-member campaign of newCampaign().
    static QCoro::Task<CampaignCreateReply> createCampaign(CampanaData campaign);
    // GET "/vaccination-records/campaign/" + the id as one encoded path segment; an answer of
    // at most maxListReplyBytes, parsed off the UI thread.
    static QCoro::Task<CampaignRecordsReply> listRecords(QString campaignId);
    // POST "/vaccination-records/", and how it ended; `timeout` instead of the call's own limit.
    static QCoro::Task<CampaignRecordPost>
    sendRecord(RegistroVacunacionData record,
               std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // {"nombre", "descripcion", "vacunas", "fechaInicio", "activa": true}.
    static CampanaData newCampaign(const QString& nombre, const QString& descripcion,
                                   const QStringList& vacunas, const QDateTime& fechaInicio);
    // The campaign kept in memory when the backend cannot take it: `campaign` with "id" (the
    // decimal milliseconds `nowMs`) first.
    static CampanaData localCampaign(const CampanaData& campaign, qint64 nowMs);
    // The ten-member record of one vaccine, "campanaNombre" "" for a campaign without name.
    static RegistroVacunacionData record(const CampaignSelection& campaign,
                                         const QString& matricula, const QString& nombreEstudiante,
                                         const QString& vacuna, int dosis, const QString& lote,
                                         const QString& aplicadoPor, const QString& observaciones,
                                         const QString& fechaAplicacion);
    // The record of a stored dose, under the dose's own id: "id" first, then the ten members
    // from the dose's campaign and values; none for a dose kept without its campaign.
    static std::optional<RegistroVacunacionData> doseRecord(const VacunacionesPendiente& dose);
    // The screen's copy of a posted record: "id" = nowMs + "_" + a hash of the vaccine first.
    static RegistroVacunacionData localCopy(RegistroVacunacionData record, qint64 nowMs);
    // localCopy(record(...), nowMs) made in one pass, for the registration's copy of each dose.
    static RegistroVacunacionData localRecord(qint64 nowMs, const CampaignSelection& campaign,
                                              const QString& matricula,
                                              const QString& nombreEstudiante,
                                              const QString& vacuna, int dosis,
                                              const QString& lote, const QString& aplicadoPor,
                                              const QString& observaciones,
                                              const QString& fechaAplicacion);

    // The campaign a fresh list selects: the first whose "activa" is the JSON true, else the
    // first; none for an empty list. Throws std::runtime_error when that campaign has no text
    // "id" or a "nombre" that is neither text nor absent.
    static std::optional<CampaignSelection> defaultCampaign(const QList<CampanaData>& campaigns);
    // The selection a tap on `campaign` makes; none without a text "id".
    static std::optional<CampaignSelection> selectionOf(const CampanaData& campaign);
    // The campaign with that id in the list, or null.
    static const CampanaData* find(const QList<CampanaData>& campaigns, const QString& id);
    // The vaccines a registration offers: the "vacunas" list, else the one "vacuna", else none.
    static QStringList vaccinesOf(const CampanaData& campaign);
    // The vaccine line of a campaign: "vacunas" joined with ", ", else "vacuna" as text, else
    // none.
    static std::optional<QString> vaccineLine(const CampanaData& campaign);
    static bool isActive(const CampanaData& campaign);
    // A member as plain text: a text as it is, a number or other value in its JSON form; none
    // when absent or null.
    static std::optional<QString> text(const OJson& object, const char* key);
};
