#pragma once

#include "recorded_request.h"
#include "standin_user.h"
#include "standin_updates.h"
#include "standin_vaccination.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// An answer of the stand-in API.
struct StandinReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
};

// The endpoints of the cloud backend and the data behind them, kept in memory. Thread-safe:
// requests arrive on connection threads while a test seeds or inspects the data.
//
// Documents keep their members in the order received; the backend adds "id" where it assigns
// one and "_ts" (seconds since the epoch, strictly increasing) to everything it stores. Notes
// and vaccine doses are kept one per id: one sent again under its id replaces its first copy.
class StandinApi {
public:
    using Json = nlohmann::ordered_json;

    StandinApi();

    // Answers one request; the path is taken from the raw target, decoded per segment.
    StandinReply handle(const RecordedRequest& request);

    // Users and tokens.
    void addUser(StandinUser user); // replaces a user of the same user name
    void addDemoUsers();            // StandinUser::demoUsers()
    // A token the protected uploads accept, as a sign-in of `username` would issue.
    std::string issueToken(const std::string& username);
    void revokeToken(const std::string& token);
    // Every token issued so far answers 401 from now on (the next sign-in issues a valid one).
    void revokeAllTokens();
    bool isTokenValid(const std::string& token) const;
    std::size_t tokensIssued() const;
    void setSupervisorKey(std::string key); // empty: no key is valid

    // Data. Seeding stores the document as a request would, "id" and "_ts" included.
    // A card needs "matricula"; its id is "carnet:" + matricula unless it brings one.
    // The backend keeps one card per matrícula: a card created for a matrícula that already
    // has one replaces that card's members under its id.
    Json seedCard(Json card);
    Json seedNote(Json note);
    Json seedCita(Json cita);
    // A demo student, 2021001 "Tavio Runel", with one note and one appointment.
    void addDemoRecords();
    // Further demo students for the clinical-notes workspace (part of addDemoRecords).
    void addWorkspaceDemoRecords();

    std::optional<Json> card(const std::string& id) const;
    // The card filed under that matrícula, whatever its id.
    std::optional<Json> cardOf(const std::string& matricula) const;
    // Another computer's edit: the card of that matrícula takes `members` (and a new "_ts").
    // False when the matrícula has no card.
    bool changeCard(const std::string& matricula, const Json& members);
    std::vector<Json> cards() const;
    std::vector<Json> notes(const std::string& matricula) const;
    std::vector<Json> citas(const std::string& matricula) const;
    std::vector<Json> vacunaciones(const std::string& matricula) const;
    std::vector<Json> promociones() const;
    // Vaccination campaigns and their records (the demo campaigns come with addDemoRecords).
    StandinVaccination& vaccination() { return m_vaccination; }
    // The self-update endpoints: the offered version and the installer files.
    StandinUpdates& updates() { return m_updates; }
    // Cards, notes, appointments, vaccine doses, promotions, campaigns and campaign records,
    // the offered update and its installers.
    void clearData();

private:
    StandinReply login(const RecordedRequest& request);
    StandinReply getCard(const std::string& key);
    StandinReply searchCards(const RecordedRequest& request);
    StandinReply createCard(const RecordedRequest& request);
    StandinReply updateCard(const RecordedRequest& request, const std::string& id);
    StandinReply createNote(const RecordedRequest& request);
    StandinReply createCita(const RecordedRequest& request);
    StandinReply createVacunacion(const RecordedRequest& request, const std::string& matricula);
    StandinReply createPromocion(const RecordedRequest& request);
    StandinReply validateSupervisor(const RecordedRequest& request);

    bool authorized(const RecordedRequest& request) const;
    std::int64_t nextTimestamp();
    Json storeCard(Json card, bool* created);
    Json storeNote(Json note, bool* created);
    Json storeCita(Json cita);

    mutable std::mutex m_mutex;
    std::vector<StandinUser> m_users;
    std::map<std::string, std::string> m_tokens; // token -> user name
    std::size_t m_tokensIssued = 0;
    std::string m_supervisorKey;
    std::map<std::string, Json> m_cards; // by id
    std::vector<Json> m_notes;           // in arrival order
    std::unordered_map<std::string, std::size_t> m_noteIndex; // note id -> place in m_notes
    std::vector<Json> m_citas;
    std::vector<Json> m_vacunaciones;
    std::unordered_map<std::string, std::size_t> m_vacunacionIndex; // dose id -> place
    std::vector<Json> m_promociones;
    std::int64_t m_lastTimestamp = 0;
    std::uint64_t m_nextNumber = 1;
    StandinVaccination m_vaccination;
    StandinUpdates m_updates;
};
