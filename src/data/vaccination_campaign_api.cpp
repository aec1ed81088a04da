/*
 * Sends campaign and vaccination-record requests to the backend and builds and reads their JSON.
 * Each call is a coroutine that sends one request and sorts the outcome (no answer, status,
 * unreadable body) into a reply struct whose default kind is the failure, so early returns need
 * not set it. List bodies travel undecoded to the parse thread and come back as a ParsedList; a
 * campaign list that loads is also written to the preferences, where keptCampaigns() finds it
 * later. The record builders share one function for their members, so posted records and screen
 * copies agree in names and order.
 */
#include "data/vaccination_campaign_api.h"

#include "data/offline_manager.h"
#include "platform/app_settings.h"
#include "platform/console.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/parse_thread.h"
#include "platform/preferences.h"
#include "utils/error_text.h"

#include <QHashFunctions>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <algorithm>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::seconds kCampaignTimeout(VaccinationCampaignApi::campaignTimeoutSeconds);
constexpr std::chrono::seconds kRecordsTimeout(VaccinationCampaignApi::recordsTimeoutSeconds);

// Both paths end in a slash, which listRecords() relies on when it appends "campaign/" and the id.
const QString kCampaignsPath = QStringLiteral("/vaccination-campaigns/");
const QString kRecordsPath = QStringLiteral("/vaccination-records/");

// The base address is asked for on every call and not held here, so each request is built from the
// settings current at that moment.
QUrl campaignEndpoint(const QString& encodedPath) {
    return Urls::build(AppSettings::current().baseUrl, encodedPath);
}

HttpRequest campaignGet(const QString& encodedPath, std::chrono::milliseconds timeout) {
    return HttpRequest::get(campaignEndpoint(encodedPath), timeout);
}

// Serves campaigns and records alike, so both posts start with the campaign limit of 10 s;
// sendRecord() may replace it afterwards.
HttpRequest postRequest(const QString& encodedPath, const OJson& body) {
    return HttpRequest::json("POST", campaignEndpoint(encodedPath), Json::dump(body),
                             kCampaignTimeout);
}

// A list reply read on the parse thread: a backend may list thousands of campaigns or records,
// whose parse would otherwise hold the window.
struct ParsedList {
    // NotJson is the starting value, so parseList() can return at once when nothing parses.
    enum Shape { NotJson, NotList, List } shape = NotJson;
    QList<OJson> items;
    QString keptText; // campaigns only: what keepCampaignList() stores, when asked for
    QString error;    // why it is no list
};

OJson textValue(const QString& value) {
    return OJson(Json::std(value));
}

// {"campanas": [...], "leidas": ms since the epoch, "total": how many the read listed}: the
// active campaigns first, then the others, while they fit keptCampaignsMax and
// keptCampaignsMaxBytes (one too large for what is left is passed over), in list order.
QString keptListText(const QList<OJson>& campaigns, qint64 readAtMs) {
    // Both vectors are indexed like the list, because campaigns are chosen by priority but written
    // in list order. With room for two out of A (inactive), B (active), C (inactive), the first
    // pass takes B, the second takes A, and the text holds A, B.
    std::vector<bool> kept(std::size_t(campaigns.size()), false);
    std::vector<std::string> dumped(std::size_t(campaigns.size()));
    // Counts the UTF-8 bytes of the campaigns' own JSON; the commas and the enclosing object come
    // on top of it.
    qint64 room = VaccinationCampaignApi::keptCampaignsMaxBytes;
    int count = 0;
    for (const bool activeOnes : {true, false}) {
        for (qsizetype i = 0; i < campaigns.size(); ++i) {
            // Leaves the inner loop only; when the active ones already fill the count, the second
            // pass stops here on its first step.
            if (count >= VaccinationCampaignApi::keptCampaignsMax)
                break;
            // An entry that is not an object counts as inactive, so it is considered in the second
            // pass.
            if (VaccinationCampaignApi::isActive(campaigns[i]) != activeOnes)
                continue;
            // Compact JSON, with malformed UTF-8 replaced: the default handler would throw, and
            // one bad name would then cost the whole list.
            std::string text =
                campaigns[i].dump(-1, ' ', false, OJson::error_handler_t::replace);
            // Goes on to the next campaign, since a shorter one may still fit: with 1000 bytes
            // left, one of 1500 is passed over and a following one of 800 is kept, leaving 200.
            if (qint64(text.size()) > room)
                continue;
            room -= qint64(text.size());
            kept[std::size_t(i)] = true;
            dumped[std::size_t(i)] = std::move(text);
            ++count;
        }
    }
    std::string out = "{\"campanas\":[";
    bool first = true;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (!kept[i])
            continue;
        if (!first)
            out += ',';
        out += dumped[i];
        first = false;
    }
    // "total" is the length of the whole list, not of the kept part, so a reader can tell that
    // campaigns were left out.
    out += "],\"leidas\":" + std::to_string(readAtMs) +
           ",\"total\":" + std::to_string(campaigns.size()) + "}";
    return QString::fromStdString(out);
}

// Runs on a pool thread, so it works on its arguments alone and hands everything back in the
// result. The raw bytes are tried first, which spares a round trip through QString for the usual
// UTF-8 reply; decoding by content type is the second attempt.
ParsedList parseList(const QByteArray& raw, const QByteArray& contentType,
                     std::optional<qint64> keepAtMs) {
    ParsedList out;
    std::optional<OJson> body;
    if (HttpClient::decodesAsUtf8(contentType))
        body = Json::parse(raw);
    // Not UTF-8, or with malformed sequences, which the decoded text holds replaced.
    if (!body)
        body = Json::parse(HttpClient::decodeBody(raw, contentType).toUtf8());
    if (!body)
        return out;
    // Valid JSON that is no array, such as an error object sent with status 200, is told apart
    // from text that is not JSON, so that readList() can word the two differently.
    if (!body->is_array()) {
        out.shape = ParsedList::NotList;
        return out;
    }
    out.shape = ParsedList::List;
    out.items.reserve(qsizetype(body->size()));
    // The items are moved out of the parsed body, which is not read again after this loop.
    for (OJson& item : *body)
        out.items.append(std::move(item));
    // Needs `items` complete, and is done here so that writing thousands of campaigns as JSON also
    // stays off the UI thread.
    if (keepAtMs)
        out.keptText = keptListText(out.items, *keepAtMs);
    return out;
}

// Reads a 200 list answer on the parse thread; a shape other than List says why in `error`.
QCoro::Task<ParsedList> readList(QByteArray raw, QByteArray contentType, QString notAList,
                                 std::optional<qint64> keepAtMs) {
    // The coroutine takes its parameters by value, so its frame owns them while it is suspended;
    // references could outlive what the caller passed.
    ParsedList parsed = co_await QtConcurrent::run(ParseThread::pool(), parseList, raw,
                                                   contentType, keepAtMs);
    if (parsed.shape == ParsedList::NotJson)
        parsed.error = QStringLiteral("FormatException: la respuesta no es JSON válido");
    else if (parsed.shape == ParsedList::NotList)
        parsed.error = notAList;
    co_return parsed;
}

// A time-out other than the one to reach the server: it was reached and did not answer in time.
bool reachedButSilent(const HttpResponse& response) {
    // A connect time-out gives false, because nothing shows that the server was there; any other
    // time-out gives true.
    return response.failure == HttpFailure::TimedOut &&
           response.timedOut != HttpTimeout::Connect;
}

HttpRequest listGet(const QString& encodedPath, std::chrono::milliseconds timeout) {
    // The size limit set below is what makes an overlong reply end as HttpFailure::TooLarge, which
    // both list calls report as answered.
    HttpRequest request = campaignGet(encodedPath, timeout);
    request.maxBodyBytes = VaccinationCampaignApi::maxListReplyBytes;
    // Decoded where it is parsed, off the UI thread.
    request.decodeText = false;
    return request;
}

// Stores the kept list under keptCampaignsKey. A store that fails costs the offline list only:
// one console line, and the load goes on.
void keepCampaignList(const QString& keptText) {
    // Nothing may escape from here: the campaigns are already loaded when this runs, and an
    // exception would lose them for the caller.
    try {
        Preferences::instance().setValue(VaccinationCampaignApi::keptCampaignsKey, keptText);
    } catch (...) {
        Console::line(QStringLiteral("⚠️ No se pudieron guardar las campañas para usarlas sin "
                                     "conexión: ") +
                      errorText(std::current_exception()));
    }
}

} // namespace

// --- Calls --------------------------------------------------------------------------------------

QCoro::Task<CampaignListReply> VaccinationCampaignApi::listCampaigns() {
    CampaignListReply reply;
    // The checks after this go from transport to status to body. TooLarge comes before the general
    // failure, whose branch would take `answered` from `cutShort` alone.
    const HttpResponse response =
        co_await HttpClient::instance().send(listGet(kCampaignsPath, kCampaignTimeout));
    if (response.failure == HttpFailure::TooLarge) {
        // Too long to read is an answer, not a failure to connect: the reason is the limit.
        reply.error = response.errorText;
        reply.answered = reply.tooLarge = true;
        co_return reply;
    }
    // `kind` stays Failed. An answer cut short still counts as answered, since the backend had
    // begun to send it.
    if (!response.ok()) {
        reply.error = response.errorText;
        reply.answered = reply.cutShort = response.cutShort;
        reply.timedOut = reachedButSilent(response);
        co_return reply;
    }
    // A status arrived, so this holds for all the returns below, including those where the body
    // cannot be used.
    reply.answered = true;
    if (response.status == 404) {
        reply.kind = CampaignListReply::Kind::NotImplemented;
        co_return reply;
    }
    if (response.status != 200) {
        reply.kind = CampaignListReply::Kind::HttpError;
        reply.status = response.status;
        co_return reply;
    }
    // The clock is read before the wait for the parse thread, so the stored time is that of the
    // answer and not of the end of parsing. Passing a time is also what asks parseList() for the
    // text to keep.
    ParsedList parsed = co_await readList(
        response.rawBody, response.header("Content-Type"),
        QStringLiteral("la respuesta no es una lista de campañas"), Clock::instance().nowMs());
    if (parsed.shape != ParsedList::List) {
        reply.error = parsed.error;
        co_return reply;
    }
    QList<CampanaData> campaigns = std::move(parsed.items);
    // Choosing the default can throw on a malformed campaign. The reply then stays Failed without
    // campaigns, and the return comes before the store, so the list kept earlier is left as it
    // was.
    try {
        reply.selection = defaultCampaign(campaigns);
    } catch (const std::exception& error) {
        reply.error = QString::fromUtf8(error.what());
        co_return reply;
    }
    reply.kind = CampaignListReply::Kind::Loaded;
    reply.campaigns = std::move(campaigns);
    // Reached only by a list that loaded. An empty list is stored too and replaces the earlier
    // one.
    keepCampaignList(parsed.keptText);
    co_return reply;
}

std::optional<KeptCampaigns> VaccinationCampaignApi::keptCampaigns() {
    // Writes the reason to the console and yields the empty result, so each unreadable case below
    // is a single return.
    const auto unreadable = [](const QString& why) {
        Console::line(QStringLiteral("⚠️ Las campañas guardadas en este equipo no se pueden "
                                     "leer: ") +
                      why);
        return std::optional<KeptCampaigns>();
    };
    try {
        const std::optional<QString> text = Preferences::instance().getString(keptCampaignsKey);
        // Nothing stored is the normal state before the first successful read, so it gets no
        // console line.
        if (!text)
            return std::nullopt;
        const std::optional<OJson> kept = Json::parse(*text);
        if (!kept || !kept->is_object())
            return unreadable(QStringLiteral("no es un objeto JSON"));
        const auto list = kept->find("campanas");
        const auto readAt = kept->find("leidas");
        // Both members are required: campaigns without the time of their read are treated as
        // unreadable, not given a made-up date.
        if (list == kept->end() || !list->is_array() || readAt == kept->end() ||
            !readAt->is_number_integer())
            return unreadable(QStringLiteral("faltan \"campanas\" o \"leidas\""));
        KeptCampaigns out;
        // keptListText() stores entries as the backend listed them, whatever their type; those
        // that are not objects are dropped here, so callers get objects only.
        for (const OJson& campaign : *list)
            if (campaign.is_object())
                out.campaigns.append(campaign);
        out.readAt = QDateTime::fromMSecsSinceEpoch(readAt->get<qint64>());
        // Kept before the list was bounded: all of it.
        const auto total = kept->find("total");
        // The total is never below the number of campaigns returned: 200 kept with a total of 3500
        // gives 3500, while 7 kept with a total of 5 gives 7.
        out.total = total != kept->end() && total->is_number_integer()
                        ? std::max(int(out.campaigns.size()), total->get<int>())
                        : int(out.campaigns.size());
        return out;
    } catch (...) {
        // Covers the store as well as the JSON conversions, so a damaged entry costs the offline
        // list and does not reach the caller as an exception.
        return unreadable(errorText(std::current_exception()));
    }
}

QCoro::Task<CampaignCreateReply> VaccinationCampaignApi::createCampaign(CampanaData campaign) {
    CampaignCreateReply reply;
    const HttpResponse response =
        co_await HttpClient::instance().send(postRequest(kCampaignsPath, campaign));
    // `kind` stays Offline and `status` 0.
    if (!response.ok()) {
        reply.error = response.errorText;
        co_return reply;
    }
    // Set for every kind that has an answer. For example 201 is Created, 422 and 503 are
    // Unsupported, and 401 or a redirect status is HttpError.
    reply.status = response.status;
    // A 2xx means the backend took the campaign, even with a body it does not explain; reading
    // that body as a failure would keep a second, local copy of a campaign that exists.
    if (response.status >= 200 && response.status < 300)
        reply.kind = CampaignCreateReply::Kind::Created;
    else if (response.status == 404 || response.status == 422 || response.status >= 500)
        reply.kind = CampaignCreateReply::Kind::Unsupported;
    else
        reply.kind = CampaignCreateReply::Kind::HttpError;
    co_return reply;
}

QCoro::Task<CampaignRecordsReply> VaccinationCampaignApi::listRecords(QString campaignId) {
    CampaignRecordsReply reply;
    // The id is encoded because a slash inside it would otherwise split it and address another
    // path.
    const HttpResponse response = co_await HttpClient::instance().send(
        listGet(kRecordsPath + QStringLiteral("campaign/") + Urls::encodeSegment(campaignId),
                kRecordsTimeout));
    // One branch covers all transport failures here, since this reply has no flags for a long or
    // broken-off answer; both only set `answered`.
    if (!response.ok()) {
        reply.error = response.errorText;
        reply.answered = response.failure == HttpFailure::TooLarge || response.cutShort;
        reply.timedOut = reachedButSilent(response);
        co_return reply;
    }
    reply.answered = true;
    // 404 gets no kind of its own, unlike in listCampaigns(): the caller sees HttpError with the
    // status.
    if (response.status != 200) {
        reply.kind = CampaignRecordsReply::Kind::HttpError;
        reply.status = response.status;
        co_return reply;
    }
    // No time is passed, so parseList() builds no text to keep: records are not stored for offline
    // use.
    ParsedList parsed = co_await readList(
        response.rawBody, response.header("Content-Type"),
        QStringLiteral("la respuesta no es una lista de registros"), std::nullopt);
    if (parsed.shape != ParsedList::List) {
        reply.error = parsed.error;
        co_return reply;
    }
    reply.records = std::move(parsed.items);
    reply.kind = CampaignRecordsReply::Kind::Loaded;
    co_return reply;
}

QCoro::Task<CampaignRecordPost>
VaccinationCampaignApi::sendRecord(RegistroVacunacionData record,
                                   std::optional<std::chrono::milliseconds> timeout) {
    CampaignRecordPost post;
    HttpRequest request = postRequest(kRecordsPath, record);
    // An empty `timeout` means the 10 s set by postRequest(). In UploadWait::next() an empty value
    // means "send nothing", so a caller using that budget has to check it before calling.
    if (timeout)
        request.timeout = *timeout;
    const HttpResponse response = co_await HttpClient::instance().send(std::move(request));
    if (!response.ok()) {
        post.error = response.errorText;
        // Includes the time-out to reach the server, unlike `timedOut` in the list replies, which
        // leaves it out.
        post.timedOut = response.failure == HttpFailure::TimedOut;
        co_return post;
    }
    const int status = response.status;
    // Filled before the sorting below, so a status that matches no branch leaves Failed with its
    // number: 422 becomes Refused, 501 NotImplemented, while 429 and 503 stay Failed and are worth
    // another try.
    post.status = status;
    if (status >= 200 && status < 300)
        post.kind = CampaignRecordPost::Kind::Stored;
    else if (status == 404 || status == 405 || status == 501)
        post.kind = CampaignRecordPost::Kind::NotImplemented;
    // A session to renew, a request the server timed out, too many requests: all pass.
    else if (status >= 400 && status < 500 && status != 401 && status != 408 && status != 429)
        post.kind = CampaignRecordPost::Kind::Refused;
    co_return post;
}

// --- Payloads -----------------------------------------------------------------------------------

CampanaData VaccinationCampaignApi::newCampaign(const QString& nombre, const QString& descripcion,
                                                const QStringList& vacunas,
                                                const QDateTime& fechaInicio) {
    // Members are written out in the order they are added, so the order of these assignments is
    // the order in the request body.
    CampanaData campaign = CampanaData::object();
    campaign["nombre"] = textValue(nombre);
    campaign["descripcion"] = textValue(descripcion);
    // Made an array explicitly: with no vaccines the member is then [] and not null.
    OJson names = OJson::array();
    for (const QString& name : vacunas)
        names.push_back(textValue(name));
    campaign["vacunas"] = std::move(names);
    campaign["fechaInicio"] = textValue(OfflineManager::formatLocalDateTime(fechaInicio));
    campaign["activa"] = true;
    return campaign;
}

CampanaData VaccinationCampaignApi::localCampaign(const CampanaData& campaign, qint64 nowMs) {
    CampanaData local = CampanaData::object();
    // Stored as text and not as a number, because selectionOf(), defaultCampaign() and find()
    // accept only a text "id".
    local["id"] = Json::std(QString::number(nowMs));
    // An "id" already in `campaign` is skipped; copying it would overwrite the local one set
    // above.
    for (const auto& item : campaign.items())
        if (item.key() != "id")
            local[item.key()] = item.value();
    return local;
}

namespace {
// The ten members of a record, appended to `r` in their order.
void putRecordMembers(RegistroVacunacionData& r, const CampaignSelection& campaign,
                      const QString& matricula, const QString& nombreEstudiante,
                      const QString& vacuna, int dosis, const QString& lote,
                      const QString& aplicadoPor, const QString& observaciones,
                      const QString& fechaAplicacion) {
    // A new key goes to the end of the object, so a caller that wants "id" in front must set it
    // before calling this.
    r["campanaId"] = textValue(campaign.id);
    r["campanaNombre"] = textValue(campaign.nombre.value_or(QString()));
    r["matricula"] = textValue(matricula);
    r["nombreEstudiante"] = textValue(nombreEstudiante);
    r["vacuna"] = textValue(vacuna);
    // The only number in the record; the other nine members are texts.
    r["dosis"] = dosis;
    r["lote"] = textValue(lote);
    r["aplicadoPor"] = textValue(aplicadoPor);
    r["observaciones"] = textValue(observaciones);
    r["fechaAplicacion"] = textValue(fechaAplicacion);
}
} // namespace

RegistroVacunacionData VaccinationCampaignApi::record(
    const CampaignSelection& campaign, const QString& matricula, const QString& nombreEstudiante,
    const QString& vacuna, int dosis, const QString& lote, const QString& aplicadoPor,
    const QString& observaciones, const QString& fechaAplicacion) {
    // Carries no "id": localCopy() and doseRecord() are the ones that add it.
    RegistroVacunacionData r = RegistroVacunacionData::object();
    putRecordMembers(r, campaign, matricula, nombreEstudiante, vacuna, dosis, lote, aplicadoPor,
                     observaciones, fechaAplicacion);
    return r;
}

std::optional<RegistroVacunacionData>
VaccinationCampaignApi::doseRecord(const VacunacionesPendiente& dose) {
    // A dose without an upload id gives no record either, as there would be nothing to put under
    // "id".
    if (!dose.campanaId || !dose.uploadId)
        return std::nullopt;
    const CampaignSelection campaign{*dose.campanaId, dose.campanaNombre};
    // Built in place, "id" first: no second object to copy the members from.
    RegistroVacunacionData withId = RegistroVacunacionData::object();
    // Comes from the dose and not from the clock, so building the record again for another try
    // gives the same id.
    withId["id"] = textValue(*dose.uploadId);
    // Values the dose lacks become empty texts, so the record has all ten members whatever is
    // missing.
    putRecordMembers(withId, campaign, dose.matricula, dose.nombreEstudiante.value_or(QString()),
                     dose.vacuna, int(dose.dosis), dose.lote.value_or(QString()),
                     dose.aplicadoPor.value_or(QString()), dose.observaciones.value_or(QString()),
                     dose.fechaAplicacion);
    return withId;
}

namespace {
// The id of the screen's copy of a record: qHash with a fixed seed, so the same name gives the
// same number in every run.
QString localRecordId(qint64 nowMs, const QString& vacuna) {
    // The hash keeps apart different vaccines registered in the same millisecond: both ids start
    // with, say, "1700000000000_" and differ after it. The same vaccine with the same `nowMs`
    // gives the same id. The explicit seed matters, since Qt's own seed changes between runs.
    return QString::number(nowMs) + QLatin1Char('_') + QString::number(qHash(vacuna, size_t(0)));
}
} // namespace

RegistroVacunacionData VaccinationCampaignApi::localRecord(
    qint64 nowMs, const CampaignSelection& campaign, const QString& matricula,
    const QString& nombreEstudiante, const QString& vacuna, int dosis, const QString& lote,
    const QString& aplicadoPor, const QString& observaciones, const QString& fechaAplicacion) {
    RegistroVacunacionData copy = RegistroVacunacionData::object();
    // Must precede putRecordMembers(), which appends after it. The id is made as in localCopy(),
    // so both ways give equal copies for the same values.
    copy["id"] = Json::std(localRecordId(nowMs, vacuna));
    putRecordMembers(copy, campaign, matricula, nombreEstudiante, vacuna, dosis, lote,
                     aplicadoPor, observaciones, fechaAplicacion);
    return copy;
}

RegistroVacunacionData VaccinationCampaignApi::localCopy(RegistroVacunacionData record,
                                                         qint64 nowMs) {
    // Read before the loop below, which moves the values out of `record`.
    const QString vacuna = text(record, "vacuna").value_or(QString());
    RegistroVacunacionData copy = RegistroVacunacionData::object();
    // Expects a record without "id", as record() makes it: the loop assigns by key, so an "id" in
    // the record would replace this one.
    copy["id"] = Json::std(localRecordId(nowMs, vacuna));
    // The members are moved over, not copied: the record is this function's own.
    for (auto& item : record.items())
        copy[item.key()] = std::move(item.value());
    return copy;
}

// --- Reading ------------------------------------------------------------------------------------

std::optional<CampaignSelection>
VaccinationCampaignApi::defaultCampaign(const QList<CampanaData>& campaigns) {
    if (campaigns.isEmpty())
        return std::nullopt;
    // Starts at the first campaign, which stays chosen if none is active. For A (inactive), B
    // (active), C (active) the loop stops at B. The pointer refers into `campaigns` and is used
    // only within this call.
    const CampanaData* chosen = &campaigns.front();
    for (const CampanaData& campaign : campaigns) {
        if (isActive(campaign)) {
            chosen = &campaign;
            break;
        }
    }
    // Only the chosen campaign is checked, so a malformed one elsewhere in the list does not make
    // the load fail.
    if (!chosen->is_object())
        throw std::runtime_error("la campaña elegida no es un objeto");
    const auto id = chosen->find("id");
    if (id == chosen->end() || !id->is_string())
        throw std::runtime_error("la campaña elegida no tiene un id de texto");
    const auto nombre = chosen->find("nombre");
    // A null "nombre" is refused as well: it is present but not text. Only a missing member counts
    // as no name.
    if (nombre != chosen->end() && !nombre->is_string())
        throw std::runtime_error("el nombre de la campaña elegida no es texto");
    CampaignSelection selection;
    selection.id = Json::qt(id->get<std::string>());
    if (nombre != chosen->end())
        selection.nombre = Json::qt(nombre->get<std::string>());
    return selection;
}

std::optional<CampaignSelection> VaccinationCampaignApi::selectionOf(const CampanaData& campaign) {
    if (!campaign.is_object())
        return std::nullopt;
    const auto id = campaign.find("id");
    if (id == campaign.end() || !id->is_string())
        return std::nullopt;
    CampaignSelection selection;
    selection.id = Json::qt(id->get<std::string>());
    // More lenient than defaultCampaign(): a "nombre" that is null or not text just leaves the
    // selection without a name, and nothing is thrown.
    const auto nombre = campaign.find("nombre");
    if (nombre != campaign.end() && nombre->is_string())
        selection.nombre = Json::qt(nombre->get<std::string>());
    return selection;
}

const CampanaData* VaccinationCampaignApi::find(const QList<CampanaData>& campaigns,
                                                const QString& id) {
    // Converted once, so the loop compares plain UTF-8 strings.
    const std::string wanted = Json::std(id);
    for (const CampanaData& campaign : campaigns) {
        if (!campaign.is_object())
            continue;
        const auto it = campaign.find("id");
        // A numeric id 5 does not match "5", and of two campaigns with the same id the first is
        // returned. The result points into `campaigns`, so it is valid only while that list exists
        // unchanged.
        if (it != campaign.end() && it->is_string() && it->get<std::string>() == wanted)
            return &campaign;
    }
    return nullptr;
}

QStringList VaccinationCampaignApi::vaccinesOf(const CampanaData& campaign) {
    QStringList names;
    if (!campaign.is_object())
        return names;
    const auto vacunas = campaign.find("vacunas");
    if (vacunas != campaign.end() && vacunas->is_array()) {
        // Entries that are not text are kept in their JSON form, so the number 3 becomes "3" and
        // no entry is lost.
        for (const OJson& item : *vacunas)
            names.append(item.is_string() ? Json::qt(item.get<std::string>()) : Json::dump(item));
        // Returns even when the list is empty: a present "vacunas" array decides, and "vacuna" is
        // then not looked at.
        return names;
    }
    if (const std::optional<QString> one = text(campaign, "vacuna"))
        names.append(*one);
    return names;
}

std::optional<QString> VaccinationCampaignApi::vaccineLine(const CampanaData& campaign) {
    if (!campaign.is_object())
        return std::nullopt;
    const auto vacunas = campaign.find("vacunas");
    // An empty array gives an empty line, not none; two names A and B give "A, B".
    if (vacunas != campaign.end() && vacunas->is_array())
        return vaccinesOf(campaign).join(QStringLiteral(", "));
    return text(campaign, "vacuna");
}

bool VaccinationCampaignApi::isActive(const CampanaData& campaign) {
    if (!campaign.is_object())
        return false;
    const auto activa = campaign.find("activa");
    // Strict on the type: 1 or "true" is not active. keptListText() calls this on the parse
    // thread, so it must go on using nothing but its argument.
    return activa != campaign.end() && activa->is_boolean() && activa->get<bool>();
}

std::optional<QString> VaccinationCampaignApi::text(const OJson& object, const char* key) {
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    // Null counts as absent, but an empty text does not: it comes back as an empty string, so
    // callers that use value_or() see the same for both.
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return Json::qt(it->get<std::string>());
    // Numbers, booleans, arrays and objects end here: 3 gives "3" and false gives "false", without
    // the quotes a dumped text would have.
    return Json::dump(*it);
}
