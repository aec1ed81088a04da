/*
 * Keeps vaccination campaigns and records in memory and answers the requests that list or add
 * them. handle() checks the path, method and body first, then takes the mutex and calls
 * storeCampaign(), storeRecord() or listWithTotals(), which expect it to be held already. The seed
 * functions use the same store functions under their own lock. Totals are not stored but counted
 * from the records at each listing.
 */
#include "standin_vaccination.h"

#include "standin_api.h"

namespace {

using Json = StandinVaccination::Json;

StandinReply campaignReply(int status, const Json& body) {
    return {status, body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json"};
}

StandinReply campaignDetail(int status, const std::string& text) {
    return campaignReply(status, Json{{"detail", text}});
}

const StandinReply kCampaignMethodNotAllowed{405, R"({"detail":"Method Not Allowed"})", "application/json"};

// False for a missing key, another type or an empty string; text made only of spaces counts as
// filled.
bool isFilledText(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() && !it->get<std::string>().empty();
}

// `head` followed by the members of `source` it does not hold yet, in their order.
Json after(Json head, const Json& source) {
    // Members of `head` win: {"id":"campana_1"} with {"nombre":"X","id":""} gives id "campana_1",
    // then nombre "X".
    for (auto it = source.begin(); it != source.end(); ++it)
        if (!head.contains(it.key()))
            head[it.key()] = it.value();
    return head;
}

// Returns nullopt for malformed JSON and for valid JSON that is not an object, so callers can look
// up keys directly.
std::optional<Json> campaignBody(const RecordedRequest& request) {
    Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return std::nullopt;
    return body;
}

} // namespace

bool StandinVaccination::handles(const std::vector<std::string>& s) {
    return !s.empty() && (s[0] == "vaccination-campaigns" || s[0] == "vaccination-records");
}

StandinReply StandinVaccination::handle(const RecordedRequest& request,
                                        const std::vector<std::string>& s,
                                        const std::string& method) {
    // The empty second segment stands for a trailing slash; a path of one segment ends in the 404
    // below.
    if (s.size() == 2 && s[0] == "vaccination-campaigns" && s[1].empty()) {
        if (method == "GET") {
            std::lock_guard lock(m_mutex);
            return campaignReply(200, listWithTotals());
        }
        if (method != "POST")
            return kCampaignMethodNotAllowed;
        const auto body = campaignBody(request);
        if (!body || !isFilledText(*body, "nombre"))
            return campaignDetail(422, "Se requiere el nombre de la campaña");
        std::lock_guard lock(m_mutex);
        return campaignReply(201, storeCampaign(*body));
    }
    if (s.size() == 2 && s[0] == "vaccination-records" && s[1].empty()) {
        if (method != "POST")
            return kCampaignMethodNotAllowed;
        const auto body = campaignBody(request);
        // Only the two texts are required; whether the campaign exists is not looked up.
        if (!body || !isFilledText(*body, "campanaId") || !isFilledText(*body, "matricula"))
            return campaignDetail(422, "Se requieren campanaId y matricula");
        std::lock_guard lock(m_mutex);
        return campaignReply(201, storeRecord(*body));
    }
    if (s.size() == 3 && s[0] == "vaccination-records" && s[1] == "campaign" && !s[2].empty()) {
        if (method != "GET")
            return kCampaignMethodNotAllowed;
        std::lock_guard lock(m_mutex);
        Json found = Json::array();
        // The null default lets a seeded record without campanaId simply not match. An unknown
        // campaign gives an empty array with status 200.
        for (const Json& record : m_records)
            if (record.value("campanaId", Json()) == Json(s[2]))
                found.push_back(record);
        return campaignReply(200, found);
    }
    return {404, R"({"detail":"Not Found"})", "application/json"};
}

// The caller holds m_mutex. Campaigns and records draw on one counter, which moves only when an id
// is made: campana_1 may be followed by registro_2.
Json StandinVaccination::storeCampaign(Json campaign) {
    const std::string id = isFilledText(campaign, "id")
                               ? campaign.at("id").get<std::string>()
                               : "campana_" + std::to_string(m_nextNumber++);
    Json stored = after(Json{{"id", id}}, campaign);
    stored.erase("totalAplicadas"); // counted from the records at every listing
    // Appended without looking for the same id, unlike records.
    m_campaigns.push_back(stored);
    return stored;
}

Json StandinVaccination::storeRecord(Json record) {
    const std::string id = isFilledText(record, "id")
                               ? record.at("id").get<std::string>()
                               : "registro_" + std::to_string(m_nextNumber++);
    Json stored = after(Json{{"id", id}}, record);
    // One record per id: a record sent again replaces its first copy.
    if (const auto it = m_recordIndex.find(id); it != m_recordIndex.end()) {
        // Replaced in place, so it keeps its position in the list; members missing from the new
        // copy are gone.
        m_records[it->second] = stored;
        return stored;
    }
    // The size before push_back is the position the record is about to take. Positions stay valid
    // because records are removed only all together.
    m_recordIndex.emplace(id, m_records.size());
    m_records.push_back(stored);
    return stored;
}

Json StandinVaccination::listWithTotals() const {
    Json list = Json::array();
    // Works on a copy, so the total never enters m_campaigns. at("id") relies on storeCampaign()
    // having set an id.
    for (Json campaign : m_campaigns) {
        int total = 0;
        for (const Json& record : m_records)
            if (record.value("campanaId", Json()) == campaign.at("id"))
                ++total;
        campaign["totalAplicadas"] = total;
        list.push_back(std::move(campaign));
    }
    return list;
}

// Skips the checks of the POST route, so a name is not required. The mutex is not recursive; do
// not call this while holding it.
Json StandinVaccination::seedCampaign(Json campaign) {
    std::lock_guard lock(m_mutex);
    return storeCampaign(std::move(campaign));
}

Json StandinVaccination::seedRecord(Json record) {
    std::lock_guard lock(m_mutex);
    return storeRecord(std::move(record));
}

// No ids are given, so on a fresh or cleared store these become campana_1 and campana_2; a second
// call adds both again under new numbers.
void StandinVaccination::addDemoCampaigns() {
    Json influenza;
    influenza["nombre"] = "Campaña Influenza Otoño 2026";
    influenza["descripcion"] = "Aplicación anual de vacunas para la comunidad estudiantil";
    influenza["vacunas"] = Json::array({"Influenza (Gripe)", "COVID-19"});
    influenza["fechaInicio"] = "2026-09-01T00:00:00.000";
    influenza["activa"] = true;
    seedCampaign(influenza);

    Json hepatitis;
    hepatitis["nombre"] = "Campaña Hepatitis B 2025";
    hepatitis["descripcion"] = "";
    hepatitis["vacunas"] = Json::array({"Hepatitis B", "Tétanos y Difteria (Td)"});
    hepatitis["fechaInicio"] = "2025-02-10T00:00:00.000";
    hepatitis["activa"] = false;
    seedCampaign(hepatitis);
}

// A copy of the stored campaigns, without the totalAplicadas that a listing adds.
std::vector<Json> StandinVaccination::campaigns() const {
    std::lock_guard lock(m_mutex);
    return m_campaigns;
}

std::vector<Json> StandinVaccination::records() const {
    std::lock_guard lock(m_mutex);
    return m_records;
}

// The index must go with the records, or its positions would point into an empty list. Generated
// ids start again at 1.
void StandinVaccination::clear() {
    std::lock_guard lock(m_mutex);
    m_campaigns.clear();
    m_records.clear();
    m_recordIndex.clear();
    m_nextNumber = 1;
}
