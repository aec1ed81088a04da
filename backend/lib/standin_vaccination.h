#pragma once

#include "recorded_request.h"

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

struct StandinReply;

// The vaccination campaigns and the per-campaign vaccination records of the stand-in backend:
//   GET  /vaccination-campaigns/                  every campaign, "totalAplicadas" counted
//   POST /vaccination-campaigns/                  a new campaign (201, the stored campaign)
//   GET  /vaccination-records/campaign/<id>       the records of one campaign, in arrival order
//   POST /vaccination-records/                    one record (201, the stored record; one
//                                                 per id: a second with the same id replaces it)
// None of them asks for a token. Thread-safe like StandinApi.
class StandinVaccination {
public:
    using Json = nlohmann::ordered_json;

    // Whether `segments` (the decoded path) names one of the resources above.
    static bool handles(const std::vector<std::string>& segments);
    StandinReply handle(const RecordedRequest& request, const std::vector<std::string>& segments,
                        const std::string& method);

    // Stores a campaign as a request would ("id" assigned unless it brings a text one).
    Json seedCampaign(Json campaign);
    Json seedRecord(Json record);
    // Two campaigns: an active one for influenza and COVID-19, and an earlier, closed one.
    void addDemoCampaigns();

    std::vector<Json> campaigns() const;
    std::vector<Json> records() const;
    void clear();

private:
    Json storeCampaign(Json campaign);
    Json storeRecord(Json record);
    Json listWithTotals() const;

    mutable std::mutex m_mutex;
    std::vector<Json> m_campaigns;
    std::vector<Json> m_records;
    std::unordered_map<std::string, std::size_t> m_recordIndex; // record id -> place
    std::uint64_t m_nextNumber = 1;
};
