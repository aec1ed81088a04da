/*
 * Answers recorded requests from data held in memory: handle() picks an endpoint by path segments
 * and method, and the endpoint checks the body, reads or changes the stores and returns a status
 * with JSON text. The stores, users, tokens and counters are guarded by m_mutex. storeCard(),
 * storeNote(), storeCita() and nextTimestamp() do not lock; their callers must hold it. The seed
 * methods share those store functions with the endpoints, so seeded and uploaded documents get
 * their ids and `_ts` in the same way. Vaccination and update routes go to two member objects.
 */
#include "standin_api.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

namespace {

using Json = StandinApi::Json;

std::string dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

StandinReply reply(int status, const Json& body) {
    return {status, dump(body), "application/json"};
}

StandinReply detail(int status, const std::string& text) {
    return reply(status, Json{{"detail", text}});
}

// The current local time as the client writes it: ISO-8601 without offset, milliseconds.
std::string localIsoNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    return text;
}

// Eight words of eight hexadecimal digits follow the prefix, 72 characters in all. Each word is
// written from its lowest four bits up, so 0x1A gives "a1000000".
std::string randomToken() {
    std::random_device device;
    std::string token = "standin.";
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        const unsigned word = device();
        for (int k = 0; k < 8; ++k)
            token.push_back(digits[(word >> (4 * k)) & 0xF]);
    }
    return token;
}

// The body as a JSON object, or none when it is not one.
std::optional<Json> objectBody(const RecordedRequest& request) {
    // With exceptions turned off, a parse error gives a discarded value instead of throwing. Valid
    // JSON that is not an object, such as an array, is refused too, so callers can look members up
    // directly.
    Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return std::nullopt;
    return body;
}

bool isText(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string();
}

bool isNonEmptyText(const Json& object, const char* key) {
    return isText(object, key) && !object.at(key).get<std::string>().empty();
}

std::string lowerAscii(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A name as a search compares it, as a database with an accent- and case-insensitive
// collation would: ASCII letters lower-cased, the accented Latin-1 letters as their base
// letter (ñ and Ñ stay ñ), runs of blanks as one, none around.
std::string searchFolded(const std::string& text) {
    // Latin-1 U+00C0..U+00FF by their second UTF-8 byte (0x80..0xBF after 0xC3).
    // clang-format off
    static const char* const kBase[64] = {
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
        "d", "\xC3\xB1", "o", "o", "o", "o", "o", "\xC3\x97",
        "o", "u", "u", "u", "u", "y", "th", "ss",
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
        "d", "\xC3\xB1", "o", "o", "o", "o", "o", "\xC3\xB7",
        "o", "u", "u", "u", "u", "y", "th", "y"};
    // clang-format on
    std::string out;
    bool blank = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::string piece;
        // The mask test admits only 0x80 to 0xBF as second byte, which keeps the table index
        // within 0 to 63. "É" is 0xC3 0x89, so index 9, which is "e".
        if (c == 0xC3 && i + 1 < text.size() &&
            (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            piece = kBase[static_cast<unsigned char>(text[++i]) - 0x80];
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // A blank is only noted here and written when the next piece arrives. This joins runs
            // and drops blanks at both ends: "  José   PÉREZ " becomes "jose perez".
            blank = !out.empty();
            continue;
        } else {
            piece = std::string(1, static_cast<char>(std::tolower(c)));
        }
        if (blank)
            out += ' ';
        blank = false;
        out += piece;
    }
    return out;
}

// `first` members followed by the rest of `source` (minus `skip`), in their order.
Json ordered(const Json& first, const Json& source, std::initializer_list<const char*> skip) {
    // A member already in `first` wins over the same one in `source`. With first {"id":"x"},
    // source {"id":"y","_ts":5,"edad":21} and "_ts" skipped, the result is {"id":"x","edad":21}.
    Json out = first;
    for (auto it = source.begin(); it != source.end(); ++it) {
        if (out.contains(it.key()))
            continue;
        if (std::any_of(skip.begin(), skip.end(), [&](const char* s) { return it.key() == s; }))
            continue;
        out[it.key()] = it.value();
    }
    return out;
}

std::int64_t timestampOf(const Json& doc) {
    const auto it = doc.find("_ts");
    return it != doc.end() && it->is_number() ? it->get<std::int64_t>() : 0;
}

const StandinReply kNotFound{404, R"({"detail":"Not Found"})", "application/json"};
const StandinReply kMethodNotAllowed{405, R"({"detail":"Method Not Allowed"})", "application/json"};

} // namespace

StandinApi::StandinApi() = default;

// Works on decoded segments, so an id holding an encoded "/" still arrives as one segment. No lock
// is held here, because the endpoint methods of this class take m_mutex themselves.
StandinReply StandinApi::handle(const RecordedRequest& request) {
    const std::vector<std::string> s = request.pathSegments();
    const std::string method = request.method == "HEAD" ? "GET" : request.method;
    // `answer` runs only after the method has matched, so a request with the wrong method gets 405
    // and changes no data.
    auto only = [&](const char* allowed, auto&& answer) -> StandinReply {
        return method == allowed ? answer() : kMethodNotAllowed;
    };

    if (s.size() == 1 && s[0] == "health")
        return only("GET", [] { return reply(200, Json{{"status", "ok"}}); });
    if (s.size() == 2 && s[0] == "auth" && s[1] == "login")
        return only("POST", [&] { return login(request); });
    // s[0] exists for any target, since pathSegments() returns at least one segment.
    if (s[0] == "carnet") {
        if (s.size() == 1)
            return only("POST", [&] { return createCard(request); });
        // Tested before the route by id, which would otherwise take "search" for a card id.
        if (s.size() == 2 && s[1] == "search")
            return only("GET", [&] { return searchCards(request); });
        if (s.size() == 2 && !s[1].empty()) {
            if (method == "GET")
                return getCard(s[1]);
            if (method == "PUT")
                return updateCard(request, s[1]);
            return kMethodNotAllowed;
        }
        if (s.size() == 3 && !s[1].empty() && s[2] == "vacunacion")
            return only("POST", [&] { return createVacunacion(request, s[1]); });
    }
    if (s[0] == "notas") {
        if (s.size() == 1)
            return only("POST", [&] { return createNote(request); });
        if (s.size() == 2 && !s[1].empty())
            return only("GET", [&] { return reply(200, Json(notes(s[1]))); });
    }
    if (s[0] == "citas") {
        if (s.size() == 1)
            return only("POST", [&] { return createCita(request); });
        if (s.size() == 3 && s[1] == "por-matricula" && !s[2].empty())
            return only("GET", [&] { return reply(200, Json(citas(s[2]))); });
    }
    if (s.size() == 2 && s[0] == "promociones-salud") {
        // The create route is the path with a closing slash: "/promociones-salud/" splits into the
        // name and an empty second segment.
        if (s[1].empty())
            return only("POST", [&] { return createPromocion(request); });
        if (s[1] == "validate-supervisor")
            return only("POST", [&] { return validateSupervisor(request); });
    }
    if (StandinVaccination::handles(s))
        return m_vaccination.handle(request, s, method);
    if (StandinUpdates::handles(s))
        return m_updates.handle(request, s, method);
    return kNotFound;
}

// ---- sign-in and tokens ----

StandinReply StandinApi::login(const RecordedRequest& request) {
    const auto body = objectBody(request);
    if (!body || !isText(*body, "username") || !isText(*body, "password") ||
        !isText(*body, "campus"))
        return detail(422, "Se requieren username, password y campus");
    const auto username = body->at("username").get<std::string>();
    const auto password = body->at("password").get<std::string>();
    std::lock_guard lock(m_mutex);
    // Both must match exactly. The inactive check comes afterwards, so 403 is given only when the
    // password was right; a wrong one gets 401 for active and inactive users alike.
    const auto user = std::find_if(m_users.begin(), m_users.end(), [&](const StandinUser& u) {
        return u.username == username && u.password == password;
    });
    if (user == m_users.end())
        return detail(401, "Usuario o contraseña incorrectos");
    if (!user->activo)
        return detail(403, "Usuario inactivo");
    // Each sign-in adds a token and leaves earlier ones of the same user valid.
    const std::string token = randomToken();
    m_tokens[token] = user->username;
    ++m_tokensIssued;
    user->ultimoAcceso = localIsoNow();
    Json answer;
    answer["access_token"] = token;
    answer["token_type"] = "bearer";
    answer["user"] = user->toJson();
    return reply(200, answer);
}

// Keeps usernames unique in m_users: adding one again replaces the old entry and moves it to the
// end. Tokens already issued for that name stay in m_tokens.
void StandinApi::addUser(StandinUser user) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_users, [&](const StandinUser& u) { return u.username == user.username; });
    m_users.push_back(std::move(user));
}

void StandinApi::addDemoUsers() {
    for (StandinUser& user : StandinUser::demoUsers())
        addUser(std::move(user));
}

std::string StandinApi::issueToken(const std::string& username) {
    std::lock_guard lock(m_mutex);
    const std::string token = randomToken();
    m_tokens[token] = username;
    ++m_tokensIssued;
    return token;
}

void StandinApi::revokeToken(const std::string& token) {
    std::lock_guard lock(m_mutex);
    m_tokens.erase(token);
}

// m_tokensIssued is left alone, as it counts the tokens ever issued, not the valid ones.
void StandinApi::revokeAllTokens() {
    std::lock_guard lock(m_mutex);
    m_tokens.clear();
}

bool StandinApi::isTokenValid(const std::string& token) const {
    std::lock_guard lock(m_mutex);
    // Presence in m_tokens is the whole test; no expiry time is kept.
    return m_tokens.count(token) > 0;
}

std::size_t StandinApi::tokensIssued() const {
    std::lock_guard lock(m_mutex);
    return m_tokensIssued;
}

void StandinApi::setSupervisorKey(std::string key) {
    std::lock_guard lock(m_mutex);
    m_supervisorKey = std::move(key);
}

// The scheme is compared without case, the token exactly: "Bearer abc" is cut after its first 7
// characters to "abc". isTokenValid() locks m_mutex, so the endpoints call this before they take
// the lock.
bool StandinApi::authorized(const RecordedRequest& request) const {
    const auto header = request.header("Authorization");
    if (!header || header->size() < 7 || lowerAscii(header->substr(0, 7)) != "bearer ")
        return false;
    return isTokenValid(header->substr(7));
}

// ---- health cards ----

StandinReply StandinApi::getCard(const std::string& key) {
    std::lock_guard lock(m_mutex);
    // An id gives the one card as an object, while a matrícula gives an array even for a single
    // match: "carnet:2021001" and "2021001" can reach the same card in different shapes.
    if (const auto it = m_cards.find(key); it != m_cards.end())
        return reply(200, it->second);
    // Like the real container, a plain matrícula finds the documents filed under it.
    Json matches = Json::array();
    for (const auto& [id, doc] : m_cards) {
        if (doc.value("matricula", Json()) == key)
            matches.push_back(doc);
    }
    if (matches.empty())
        return detail(404, "Carnet no encontrado");
    return reply(200, matches);
}

StandinReply StandinApi::searchCards(const RecordedRequest& request) {
    const auto nombre = request.queryValue("nombre");
    if (!nombre)
        return detail(422, "Se requiere el parámetro nombre");
    // Like the real search: a part of the name finds the card, whatever its accents and case.
    const std::string wanted = searchFolded(*nombre);
    // Matches are copied out under the lock, so sorting and writing them as JSON can go on without
    // it.
    std::vector<Json> found;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [id, doc] : m_cards) {
            // A card may carry its name under either key, and the break keeps one that matches
            // under both from being listed twice. An empty search text is excluded because find()
            // would report it in every name; such a search gives an empty list.
            for (const char* key : {"nombreCompleto", "nombre_completo"}) {
                if (isText(doc, key) && !wanted.empty() &&
                    searchFolded(doc.at(key).get<std::string>()).find(wanted) !=
                        std::string::npos) {
                    found.push_back(doc);
                    break;
                }
            }
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Json& a, const Json& b) { return timestampOf(a) > timestampOf(b); });
    return reply(200, Json(found));
}

StandinReply StandinApi::createCard(const RecordedRequest& request) {
    if (!authorized(request))
        return detail(401, "Token inválido o expirado");
    auto body = objectBody(request);
    if (!body)
        return detail(422, "Se esperaba un objeto JSON");
    if (!isNonEmptyText(*body, "matricula"))
        return detail(422, "La matrícula es obligatoria");
    // Without an id, storeCard() looks for a card already filed under this matrícula. If there is
    // one it is replaced and the answer is 200 instead of 201.
    body->erase("id");
    bool created = false;
    Json stored;
    {
        std::lock_guard lock(m_mutex);
        stored = storeCard(std::move(*body), &created);
    }
    return reply(created ? 201 : 200, stored);
}

// Replaces the whole card: members the body leaves out are lost, except `matricula`, which is then
// taken from the stored card. The id in the path overrides one in the body. changeCard() is the
// method that merges single members.
StandinReply StandinApi::updateCard(const RecordedRequest& request, const std::string& id) {
    if (!authorized(request))
        return detail(401, "Token inválido o expirado");
    auto body = objectBody(request);
    if (!body)
        return detail(422, "Se esperaba un objeto JSON");
    std::lock_guard lock(m_mutex);
    const auto existing = m_cards.find(id);
    if (existing == m_cards.end())
        return detail(404, "Carnet no encontrado");
    if (!body->contains("matricula"))
        (*body)["matricula"] = existing->second.value("matricula", Json());
    (*body)["id"] = id;
    bool created = false;
    return reply(200, storeCard(std::move(*body), &created));
}

// The caller holds m_mutex. The id is the card's own if it has one, else that of the stored card
// with the same matrícula, else a new one such as "carnet:2021001". A card already stored under
// the id is replaced, not merged.
Json StandinApi::storeCard(Json card, bool* created) {
    std::string id;
    if (isNonEmptyText(card, "id")) {
        id = card.at("id").get<std::string>();
    } else {
        const Json matricula = card.value("matricula", Json());
        // value() with a string default throws when the member exists with another type, so a card
        // without an id needs a text `matricula`, or none.
        id = "carnet:" + card.value("matricula", std::string());
        for (const auto& [key, doc] : m_cards) {
            if (doc.value("matricula", Json()) == matricula) {
                id = key;
                break;
            }
        }
    }
    Json stored = ordered(Json{{"id", id}}, card, {"_ts"});
    stored["_ts"] = nextTimestamp();
    *created = m_cards.count(id) == 0;
    // Inserts the id when it is new, so `created` has to be worked out before this line.
    m_cards[id] = stored;
    return stored;
}

std::optional<StandinApi::Json> StandinApi::cardOf(const std::string& matricula) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [id, doc] : m_cards) {
        if (doc.value("matricula", Json()) == Json(matricula))
            return doc;
    }
    return std::nullopt;
}

// Merges `members` into the first card with this matrícula and leaves its other members as they
// are. Returns false, with nothing changed, when there is no such card.
bool StandinApi::changeCard(const std::string& matricula, const Json& members) {
    std::lock_guard lock(m_mutex);
    for (auto& [id, doc] : m_cards) {
        if (doc.value("matricula", Json()) != Json(matricula))
            continue;
        for (auto it = members.begin(); it != members.end(); ++it) {
            // Writing `id` would make the document disagree with its key in m_cards, and a new
            // `matricula` would file it under another student, so both are passed over.
            if (it.key() != "id" && it.key() != "matricula")
                doc[it.key()] = it.value();
        }
        doc["_ts"] = nextTimestamp();
        return true;
    }
    return false;
}

// ---- notes, appointments, vaccine doses, promotions ----

StandinReply StandinApi::createNote(const RecordedRequest& request) {
    const auto body = objectBody(request);
    if (!body)
        return detail(422, "Se esperaba un objeto JSON");
    if (!isNonEmptyText(*body, "matricula") || !isText(*body, "departamento") ||
        !isText(*body, "cuerpo"))
        return detail(422, "Se requieren matricula, departamento y cuerpo");
    bool created = false;
    Json stored;
    {
        std::lock_guard lock(m_mutex);
        stored = storeNote(*body, &created);
    }
    return reply(created ? 201 : 200, stored);
}

// The caller holds m_mutex. The members set in `head` come first and are present in every stored
// note; matricula, departamento, cuerpo and tratante are null where the sender left them out. The
// sender's other members follow.
Json StandinApi::storeNote(Json note, bool* created) {
    Json head;
    // A number is taken only when no id was sent. m_nextNumber is shared with appointments, doses
    // and promotions, so generated note ids can skip numbers.
    head["id"] = isNonEmptyText(note, "id") ? note.at("id").get<std::string>()
                                            : "nota_" + std::to_string(m_nextNumber++);
    head["matricula"] = note.value("matricula", Json());
    head["departamento"] = note.value("departamento", Json());
    head["cuerpo"] = note.value("cuerpo", Json());
    head["tratante"] = note.value("tratante", Json());
    head["createdAt"] = note.contains("createdAt") ? note.at("createdAt") : Json(localIsoNow());
    Json stored = ordered(head, note, {"_ts"});
    stored["_ts"] = nextTimestamp();
    // Looked up by id in an index: uploads of many notes would otherwise cost a scan each.
    const auto [place, isNew] =
        m_noteIndex.try_emplace(stored.at("id").get<std::string>(), m_notes.size());
    *created = isNew;
    if (*created)
        m_notes.push_back(stored);
    else
        m_notes[place->second] = stored;
    return stored;
}

StandinReply StandinApi::createCita(const RecordedRequest& request) {
    const auto body = objectBody(request);
    if (!body)
        return detail(422, "Se esperaba un objeto JSON");
    if (!isNonEmptyText(*body, "matricula") || !isText(*body, "inicio") || !isText(*body, "fin"))
        return detail(422, "Se requieren matricula, inicio y fin");
    std::lock_guard lock(m_mutex);
    return reply(201, storeCita(*body));
}

// The caller holds m_mutex. Appends without looking the id up, unlike storeNote(), which is why
// createCita() answers 201 each time.
Json StandinApi::storeCita(Json cita) {
    const std::string id = isNonEmptyText(cita, "id") ? cita.at("id").get<std::string>()
                                                      : "cita_" + std::to_string(m_nextNumber++);
    Json stored = ordered(Json{{"id", id}}, cita, {"_ts"});
    stored["_ts"] = nextTimestamp();
    m_citas.push_back(stored);
    return stored;
}

StandinReply StandinApi::createVacunacion(const RecordedRequest& request,
                                          const std::string& matricula) {
    if (!authorized(request))
        return detail(401, "Token inválido o expirado");
    const auto body = objectBody(request);
    if (!body)
        return detail(422, "Se esperaba un objeto JSON");
    // The body may leave the matrícula out, since the path gives it. If present it must be the
    // same text, so the number 2021001 does not match "2021001".
    if (body->contains("matricula") && body->at("matricula") != Json(matricula))
        return detail(422, "La matrícula del cuerpo no coincide con la de la ruta");
    std::lock_guard lock(m_mutex);
    // A repeated dose is recognised only by an id the sender chose; a generated one, such as
    // "vacuna_2021001_7", takes a new number each time.
    const std::string id = isNonEmptyText(*body, "id")
                               ? body->at("id").get<std::string>()
                               : "vacuna_" + matricula + "_" + std::to_string(m_nextNumber++);
    Json stored = ordered(Json{{"id", id}, {"matricula", matricula}}, *body, {"_ts"});
    stored["_ts"] = nextTimestamp();
    // One dose per id: a dose sent again (its first answer was lost) replaces its first copy.
    // Found through an index, as a real store would: a scan of every dose per request made
    // each upload slower than the one before over a long run.
    if (const auto it = m_vacunacionIndex.find(id); it != m_vacunacionIndex.end()) {
        m_vacunaciones[it->second] = stored;
        return reply(200, stored);
    }
    // Recorded before the push, while size() is still the index the dose will get.
    m_vacunacionIndex.emplace(id, m_vacunaciones.size());
    m_vacunaciones.push_back(stored);
    return reply(201, stored);
}

StandinReply StandinApi::createPromocion(const RecordedRequest& request) {
    // Messages reach every student's inbox: only a signed-in member of staff may send them.
    if (!authorized(request))
        return detail(401, "Token inválido o expirado");
    const auto body = objectBody(request);
    if (!body)
        return detail(422, "Se esperaba un objeto JSON");
    // A missing or non-text `destinatario` becomes an empty text here and is refused just below,
    // so get() never meets another type.
    const std::string destinatario = body->value("destinatario", Json()).is_string()
                                         ? body->at("destinatario").get<std::string>()
                                         : std::string();
    if (destinatario != "alumno" && destinatario != "general")
        return detail(422, "destinatario debe ser \"alumno\" o \"general\"");
    if (destinatario == "alumno" && !isNonEmptyText(*body, "matricula"))
        return detail(422, "Se requiere la matrícula del alumno");
    // Only the JSON value true passes; the text "true" or the number 1 gives 403.
    if (destinatario == "general" && body->value("autorizado", Json()) != Json(true))
        return detail(403, "Se requiere autorización de supervisor");
    std::lock_guard lock(m_mutex);
    Json stored =
        ordered(Json{{"id", "promo_" + std::to_string(m_nextNumber++)}}, *body, {"id", "_ts"});
    stored["_ts"] = nextTimestamp();
    m_promociones.push_back(stored);
    return reply(201, stored);
}

StandinReply StandinApi::validateSupervisor(const RecordedRequest& request) {
    const auto body = objectBody(request);
    if (!body || !isText(*body, "key"))
        return detail(422, "Se requiere key");
    std::lock_guard lock(m_mutex);
    // While no key is set nothing validates, not even an empty `key`. A wrong key is a normal
    // answer, 200 with `valid` false, not an error status.
    const bool valid = !m_supervisorKey.empty() && body->at("key") == Json(m_supervisorKey);
    Json answer;
    answer["valid"] = valid;
    answer["message"] = valid ? "Clave válida" : "Clave de supervisor incorrecta";
    return reply(200, answer);
}

// ---- seeding and inspection ----

std::int64_t StandinApi::nextTimestamp() {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Unix seconds, but strictly rising even within one second or when the clock is set back. With
    // the clock at 1000 and 1000 given last, this returns 1001, then 1002, and follows the clock
    // again once that has passed. searchCards() sorts by these values.
    m_lastTimestamp = std::max<std::int64_t>(now, m_lastTimestamp + 1);
    return m_lastTimestamp;
}

// Goes through storeCard() as an upload does, but needs no token and keeps an id the card brings.
// Returns the card as stored, with `id` and `_ts`.
Json StandinApi::seedCard(Json card) {
    std::lock_guard lock(m_mutex);
    bool created = false;
    return storeCard(std::move(card), &created);
}

Json StandinApi::seedNote(Json note) {
    std::lock_guard lock(m_mutex);
    bool created = false;
    return storeNote(std::move(note), &created);
}

Json StandinApi::seedCita(Json cita) {
    std::lock_guard lock(m_mutex);
    return storeCita(std::move(cita));
}

// The seed methods lock for themselves, so the lock must not be taken here. Called again, this
// replaces the demo card, found by its matrícula, but adds the note and the appointment below once
// more, as they bring no id.
void StandinApi::addDemoRecords() {
    Json card;
    card["matricula"] = "2021001";
    card["nombreCompleto"] = "Tavio Runel";
    card["correo"] = "tavio.runel@alumnos.zintra-brenca.example";
    card["edad"] = 21;
    card["sexo"] = "Masculino";
    // Values the health-card form offers, so "Editar carnet" on a demo student saves as is.
    card["categoria"] = "Alumno (a)";
    card["programa"] = "Ciencias de la Educación";
    card["discapacidad"] = "No";
    card["tipoDiscapacidad"] = nullptr;
    card["alergias"] = "Ninguna";
    card["tipoSangre"] = "O +";
    card["enfermedadCronica"] = "Ninguna";
    card["unidadMedica"] = "Clínica IMSS";
    card["numeroAfiliacion"] = "12345678901";
    card["usoSeguroUniversitario"] = "Sí";
    card["donante"] = "No";
    card["emergenciaTelefono"] = "5550000000";
    card["emergenciaContacto"] = "Familiar de contacto";
    card["expedienteNotas"] = "";
    card["expedienteAdjuntos"] = "[]";
    seedCard(card);
    seedNote(Json{{"matricula", "2021001"},
                  {"departamento", "Consultorio médico"},
                  {"cuerpo", "Consulta general de control. Sin hallazgos relevantes."},
                  {"tratante", "Médico Demo"}});
    seedCita(Json{{"matricula", "2021001"},
                  {"inicio", "2030-01-15T09:00:00.000Z"},
                  {"fin", "2030-01-15T09:30:00.000Z"},
                  {"motivo", "Revisión anual"},
                  {"departamento", "Consultorio médico"},
                  {"estado", "programada"}});
    addWorkspaceDemoRecords();
    m_vaccination.addDemoCampaigns();
}

std::optional<Json> StandinApi::card(const std::string& id) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_cards.find(id);
    if (it == m_cards.end())
        return std::nullopt;
    return it->second;
}

std::vector<Json> StandinApi::cards() const {
    std::lock_guard lock(m_mutex);
    std::vector<Json> all;
    for (const auto& [id, doc] : m_cards)
        all.push_back(doc);
    return all;
}

namespace {
// Keeps the order of `docs`, where a replaced document stays in its old place. A matrícula stored
// as a number does not match. `docs` is read by reference, so the callers hold the lock until the
// copies are made.
std::vector<Json> byMatricula(const std::vector<Json>& docs, const std::string& matricula) {
    std::vector<Json> out;
    for (const Json& doc : docs) {
        if (doc.value("matricula", Json()) == Json(matricula))
            out.push_back(doc);
    }
    return out;
}
} // namespace

std::vector<Json> StandinApi::notes(const std::string& matricula) const {
    std::lock_guard lock(m_mutex);
    return byMatricula(m_notes, matricula);
}

std::vector<Json> StandinApi::citas(const std::string& matricula) const {
    std::lock_guard lock(m_mutex);
    return byMatricula(m_citas, matricula);
}

std::vector<Json> StandinApi::vacunaciones(const std::string& matricula) const {
    std::lock_guard lock(m_mutex);
    return byMatricula(m_vacunaciones, matricula);
}

std::vector<Json> StandinApi::promociones() const {
    std::lock_guard lock(m_mutex);
    return m_promociones;
}

// Empties the records but keeps users, tokens, the supervisor key and both counters, so generated
// numbers do not start over and `_ts` goes on rising.
void StandinApi::clearData() {
    std::lock_guard lock(m_mutex);
    m_cards.clear();
    m_notes.clear();
    // Each index has to be emptied with its vector: a position left over would point past the end
    // of the emptied vector at the next upload of that id.
    m_noteIndex.clear();
    m_citas.clear();
    m_vacunaciones.clear();
    m_vacunacionIndex.clear();
    m_promociones.clear();
    m_vaccination.clear();
    m_updates.clear();
}
