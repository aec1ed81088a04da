/*
 * Reads, searches and uploads health cards at the backend's /carnet addresses. A read sends its
 * request, lets ApiCall judge the status, parses the body and passes the card through
 * normalizeCarnetData(), so callers get the same member names whichever spelling the backend used.
 * The lookup by matrícula asks two address forms at once and may use the cache; the lookup by id
 * asks them in turn without the cache; both name searches share nameSearchBody(). Where a caller
 * takes a ReadOutcome, it separates "no such card" from "could not find out". pushSingleCarnet()
 * reports through a bool, a reason and a status.
 */
#include "data/api_service.h"

#include "data/api_call.h"
#include "data/cache_service.h"
#include "data/upload_session.h"
#include "platform/app_settings.h"
#include "platform/console.h"
#include "platform/http_client.h"
#include "utils/error_text.h"
#include "utils/sync_logger.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Applies to both requests of a lookup by matrícula, to name searches and to BackendOnly lookups
// by id. Other lookups by id pass no limit of their own.
constexpr auto kCardReadTimeout = 60s;

// Decides two things: whether a lookup has a second address form to ask, and which items of a list
// answer are cards.
const QString kCarnetIdPrefix = QStringLiteral("carnet:");

// Type names for the trace line of logDataTypes(); nothing is decided by them. Signed and unsigned
// integers share a name because the JSON library stores a parsed 20 as unsigned and -20 as signed.
QString kindName(const OJson& value) {
    switch (value.type()) {
    case OJson::value_t::null:
        return QStringLiteral("Null");
    case OJson::value_t::boolean:
        return QStringLiteral("bool");
    case OJson::value_t::number_integer:
    case OJson::value_t::number_unsigned:
        return QStringLiteral("int");
    case OJson::value_t::number_float:
        return QStringLiteral("double");
    case OJson::value_t::string:
        return QStringLiteral("String");
    case OJson::value_t::array:
        return QStringLiteral("List");
    case OJson::value_t::object:
        return QStringLiteral("Map");
    default:
        return QStringLiteral("desconocido");
    }
}

// A text holding a whole decimal number (blanks around it allowed), or none.
std::optional<qint64> parseInteger(const QString& text) {
    // The trimmed text has to be a number as a whole and fit 64 bits: " 21 " gives 21, while
    // "20.5", "21 a" and an empty text give none.
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// Whether `card` is the card of `matricula` (blanks around either aside): a lookup takes no
// other student's card, whatever the answer holds.
bool apiCardIsOf(const OJson& card, const QString& matricula) {
    // Apart from the outer blanks the comparison is exact, letter case included.
    return Json::memberText(card, "matricula").trimmed() == matricula.trimmed();
}

// `how` after an answer that held another student's card.
void apiWrongStudent(ReadOutcome& how, const QString& where, const OJson& card) {
    // Recorded as a failure and not as "no card", since such an answer says nothing about whether
    // the student has one. The flag is set after the reset, which would clear it.
    how = ReadOutcome::failure();
    how.wrongStudent = true;
    Console::line(QStringLiteral("[PARALELO] ❌ Carnet de otra matrícula en %1: %2")
                      .arg(where, Json::memberText(card, "matricula")));
}

// An answer's body for the trace; an unread one says why.
QString apiReplyBodyText(const HttpResponse& response) {
    // The body was dropped for its size here, so printing it would suggest an empty or partial
    // reply.
    if (ApiCall::answerTooLong(response))
        return QStringLiteral("(no leída: ") + response.errorText + QStringLiteral(")");
    return Console::quoted(response.body);
}

} // namespace

// --- Normalisation ---------------------------------------------------------------------

CarnetData ApiService::normalizeCarnetData(const CarnetData& card) {
    // Anything but an object is replaced by an empty one, because the code below searches and
    // assigns by key. Such input comes out with the six camelCase members set to null.
    CarnetData result = card.is_object() ? card : CarnetData::object();

    static const std::pair<const char*, const char*> fallbacks[] = {
        {"nombreCompleto", "nombre_completo"},
        {"tipoSangre", "tipo_sangre"},
        {"enfermedadCronica", "enfermedad_cronica"},
        {"numeroAfiliacion", "numero_afiliacion"},
        {"usoSeguroUniversitario", "uso_seguro_universitario"},
        {"emergenciaTelefono", "emergencia_telefono"},
    };
    // A camelCase member that holds a value wins. Otherwise the snake_case value is copied in, or
    // null when there is none, so the six camelCase names exist afterwards. For example
    // {"tipo_sangre": "O+"} gains tipoSangre "O+" and keeps tipo_sangre beside it.
    for (const auto& [camel, snake] : fallbacks) {
        const auto current = result.find(camel);
        if (current != result.end() && !current->is_null())
            continue;
        const auto fallback = result.find(snake);
        // Copied out before the assignment below: adding a key may move the object's members, and
        // `fallback` could then point at nothing.
        OJson value = fallback != result.end() ? *fallback : OJson(nullptr);
        result[camel] = std::move(value);
    }

    // Looked up after the loop above, whose insertions could have invalidated an earlier iterator.
    // A missing or null age and an integer one are left as they are.
    const auto edad = result.find("edad");
    if (edad != result.end() && !edad->is_null()) {
        // An age sent as text becomes a number: "21" turns into 21, and text that is no whole
        // number becomes null.
        if (edad->is_string()) {
            const auto parsed = parseInteger(Json::qt(edad->get<std::string>()));
            *edad = parsed ? OJson(*parsed) : OJson(nullptr);
        } else if (edad->is_number_float()) {
            // 20.4 becomes 20 and 20.5 becomes 21. The bound 9.2e18 lies just below the 64-bit
            // limit of about 9.223e18, so the rounded value fits; infinities and NaN are excluded
            // because llround() has no defined result for them.
            const double value = edad->get<double>();
            // Nearest integer, halves away from zero; a value beyond 64 bits is no age.
            if (std::isfinite(value) && std::fabs(value) < 9.2e18)
                *edad = static_cast<qint64>(std::llround(value));
            else
                *edad = nullptr;
        }
    }

    // The list may arrive as a list or as JSON text holding one. Text "[1,2]" becomes the list of
    // 1 and 2; an empty text, "[]" and "{}" become the empty list. A missing or null member is not
    // touched, so a reader still has to expect null.
    const auto adjuntos = result.find("expedienteAdjuntos");
    if (adjuntos != result.end() && !adjuntos->is_null()) {
        if (adjuntos->is_string()) {
            const QString text = Json::qt(adjuntos->get<std::string>()).trimmed();
            std::optional<OJson> decoded;
            if (!text.isEmpty() && text != QLatin1String("[]"))
                decoded = Json::parse(text);
            // The screens expect a list: anything else (bad JSON, a number, an object)
            // becomes the empty list.
            *adjuntos = decoded && decoded->is_array() ? std::move(*decoded) : OJson::array();
        } else if (!adjuntos->is_array()) {
            *adjuntos = OJson::array();
        }
    }
    return result;
}

// Traces the two members that normalizeCarnetData() converts, with the type they ended up with.
// Missing and null ones are skipped, which also makes the at() below unable to throw.
void ApiService::logDataTypes(const CarnetData& card) {
    for (const char* key : {"edad", "expedienteAdjuntos"}) {
        if (!ApiCall::hasNonNull(card, key))
            continue;
        const OJson& value = card.at(key);
        Console::line(QStringLiteral("[DRY-RUN] Tipo %1: %2 = %3")
                          .arg(QString::fromLatin1(key), kindName(value), ApiCall::plain(&value)));
    }
}

// --- Reads -----------------------------------------------------------------------------

std::optional<CarnetData> ApiService::cardFromLookup(const HttpResponse& response,
                                                     const QString& where, const QString& matricula,
                                                     ReadOutcome* how) {
    *how = ReadOutcome{};
    // The outcome was just reset to the default, which together with an empty result means "the
    // backend has no such card". judgeRead() leaves that standing for a 404 and turns it into a
    // failure when there was no answer or a refusal.
    switch (ApiCall::judgeRead(response, *how)) {
    case ApiCall::Read::NoAnswer:
        Console::line(QStringLiteral("[PARALELO] ⚠️ Petición fallida (%1): %2")
                          .arg(where, response.errorText));
        return std::nullopt;
    case ApiCall::Read::Missing: // the backend's way of saying there is no such card
    case ApiCall::Read::Refused:
        return std::nullopt;
    case ApiCall::Read::Answered:
        break;
    }
    const std::optional<OJson> body = Json::parse(response.body);
    // Valid JSON of another kind, such as a bare 42, is a failed read as well. An empty object or
    // list passes this test and ends at the last return as "no card".
    if (!body || !(body->is_object() || body->is_array())) {
        how->kind = ReadOutcome::Kind::Failed;
        Console::line(QStringLiteral("[PARALELO] ⚠️ Petición fallida (%1): %2")
                          .arg(where, QStringLiteral("la respuesta no es JSON válido")));
        return std::nullopt;
    }
    if (body->is_object() && !body->empty()) {
        CarnetData card = normalizeCarnetData(*body);
        // An object without an id is not taken for a card. The outcome stays as it was, so this
        // too reads as "no card".
        if (!ApiCall::hasNonNull(card, "id"))
            return std::nullopt;
        if (!apiCardIsOf(card, matricula)) {
            apiWrongStudent(*how, where, card);
            return std::nullopt;
        }
        Console::line(QStringLiteral("[PARALELO] ✅ Carnet encontrado en ") + where);
        return card;
    }
    if (body->is_array() && !body->empty()) {
        // Keep health-card documents only: a "carnet:" id, and no appointment times.
        // Of those, only the student's own.
        std::vector<const OJson*> cards;
        // Remembers that a card was dropped for belonging to someone else, so a list holding
        // nothing but other students' cards can be told from a list without cards.
        const OJson* another = nullptr;
        for (const OJson& item : *body) {
            if (!item.is_object() || item.contains("inicio") || item.contains("fin"))
                continue;
            const auto id = item.find("id");
            if (id == item.end() || !id->is_string() ||
                !Json::qt(id->get<std::string>()).startsWith(kCarnetIdPrefix))
                continue;
            if (!apiCardIsOf(item, matricula)) {
                another = &item;
                continue;
            }
            cards.push_back(&item);
        }
        // Another student's card matters only if none of the student's own was found; a mixed list
        // is a normal success.
        if (cards.empty()) {
            if (another)
                apiWrongStudent(*how, where, *another);
            return std::nullopt;
        }
        // A missing or non-numeric "_ts" counts as 0. Stamps 100, none and 300 sort as 300, 100,
        // none, so the card with the highest stamp is returned; the stable sort keeps the answer's
        // order between equal stamps.
        auto stamp = [](const OJson* item) {
            const auto ts = item->find("_ts");
            return ts != item->end() && ts->is_number() ? ts->get<double>() : 0.0;
        };
        std::stable_sort(cards.begin(), cards.end(),
                         [&](const OJson* a, const OJson* b) { return stamp(a) > stamp(b); });
        Console::line(QStringLiteral("[PARALELO] ✅ Carnet encontrado en lista de ") + where);
        // The pointers in `cards` lead into `body`, which ends with this function; the normalised
        // copy is what outlives it.
        return normalizeCarnetData(*cards.front());
    }
    return std::nullopt;
}

QCoro::Task<std::optional<CarnetData>>
ApiService::getExpedienteByMatricula(QString matricula, ReadOutcome* outcome, ReadSource source) {
    // Lives in the coroutine's frame, so `how` stays valid across the awaits below when the caller
    // passed no outcome.
    ReadOutcome ignored;
    ReadOutcome& how = ApiCall::startRead(outcome, ignored);
    try {
        // Refused before the cache or the network is touched. The outcome keeps the failure
        // startRead() put there, so the caller does not read this as "no such card".
        if (!ApiCall::isSendableSegment(matricula)) {
            Console::line(QStringLiteral("[PARALELO] ❌ ") +
                          ApiCall::refusedSegmentText(QStringLiteral("Matrícula"), matricula));
            co_return std::nullopt;
        }
        // A usable copy ends the read without asking the backend, however old it is. Without one,
        // the lookup goes on to the backend like the other sources.
        if (source == ReadSource::CacheFirst) {
            std::optional<CarnetData> cached = co_await CacheService::getCarnet(matricula);
            // A copy kept under this matrícula holding another student's card is not used.
            if (cached && apiCardIsOf(*cached, matricula)) {
                how.kind = ReadOutcome::Kind::Cached;
                co_return cached;
            }
        }

        // Only the matrícula is encoded; the "carnet:" of the second form is written out as it is.
        // For "123" the two addresses end in /carnet/123 and /carnet/carnet:123. A value that
        // already has the prefix is asked once, or it would be doubled.
        const QString segment = Urls::encodeSegment(matricula);
        const QUrl urlA = ApiCall::endpoint(QStringLiteral("/carnet/") + segment);
        const bool withB = !matricula.startsWith(kCarnetIdPrefix);
        const QUrl urlB = ApiCall::endpoint(QStringLiteral("/carnet/carnet:") + segment);

        // Both requests start before either is awaited, so a sleeping backend costs one wait;
        // their answers are still examined in the order A, B.
        HttpClient& http = HttpClient::instance();
        // A QCoro task begins to run when it is created, so send() is under way from here and the
        // co_await further down merely collects the answer.
        QCoro::Task<HttpResponse> requestA = http.send(ApiCall::getRequest(urlA, kCardReadTimeout));
        std::optional<QCoro::Task<HttpResponse>> requestB;
        if (withB)
            requestB.emplace(http.send(ApiCall::getRequest(urlB, kCardReadTimeout)));

        const HttpResponse responseA = co_await std::move(requestA);
        // Each form gets its own outcome, since the verdict at the end needs both. `readB` keeps
        // its default, "answered, none", when the second form was not asked.
        ReadOutcome readA;
        ReadOutcome readB;
        std::optional<CarnetData> card =
            cardFromLookup(responseA, ApiCall::address(urlA), matricula, &readA);
        // The second answer is awaited only if the first gave no card. A card found there is
        // accepted even if the first request failed.
        if (!card && requestB) {
            const HttpResponse responseB = co_await std::move(*requestB);
            card = cardFromLookup(responseB, ApiCall::address(urlB), matricula, &readB);
        }
        if (card) {
            // Clears the failure set by startRead(); the card is then cached under the matrícula
            // as it was asked for, which is the key getCarnet() is given.
            how = ReadOutcome{};
            co_await CacheService::saveCarnet(matricula, *card);
            co_return card;
        }
        Console::line(QStringLiteral("[PARALELO] ❌ No se encontró carnet válido para matrícula"));
        // "No card" only when both forms answered so; one that failed may have held it.
        how = readA.failed() ? readA : readB;
        // Only the Backend source falls back here: CacheFirst has already looked in the cache, and
        // BackendOnly asks for the backend's word alone. A plain "no card" does not reach the
        // cache either, because that is an answer and an old copy must not contradict it.
        if (how.failed() && source == ReadSource::Backend) {
            std::optional<CarnetData> cached = co_await CacheService::getCarnet(matricula);
            if (cached && apiCardIsOf(*cached, matricula)) {
                ApiCall::standInForBackend(how);
                co_return cached;
            }
        }
    } catch (...) {
        ApiCall::readThrew(how, QStringLiteral("Error en getExpedienteByMatricula: "));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<CarnetData>>
ApiService::getExpedienteById(QString id, ReadOutcome* outcome, ReadSource source) {
    ReadOutcome ignored;
    ReadOutcome& how = ApiCall::startRead(outcome, ignored);
    try {
        if (!ApiCall::isSendableSegment(id)) {
            Console::line(QStringLiteral("[DRY-RUN] ❌ ") +
                          ApiCall::refusedSegmentText(QStringLiteral("ID"), id));
            co_return std::nullopt;
        }
        // The id as given comes first, then the prefixed form if it lacks the prefix. The loop
        // asks them one after the other, so the second request is made only after the first one
        // missed.
        QStringList paths{QStringLiteral("/carnet/") + Urls::encodeSegment(id)};
        if (!id.startsWith(kCarnetIdPrefix))
            paths.append(QStringLiteral("/carnet/carnet:") + Urls::encodeSegment(id));
        // A refused lookup of one form leaves "no such card" unproven.
        std::optional<ReadOutcome> refused;
        for (const QString& path : paths) {
            // Left empty for the other sources, which then hand the request no time limit from
            // here.
            std::optional<std::chrono::milliseconds> limit;
            if (source == ReadSource::BackendOnly)
                limit = kCardReadTimeout;
            const HttpResponse response = co_await HttpClient::instance().send(
                ApiCall::getRequest(ApiCall::endpoint(path), limit));
            // A failed request ends the lookup; only a miss goes on to the other form.
            const ApiCall::Read judged = ApiCall::judgeRead(response, how);
            if (judged == ApiCall::Read::NoAnswer) {
                Console::line(QStringLiteral("Error en getExpedienteById: ") + response.errorText);
                co_return std::nullopt;
            }
            // A 404 or a refusal moves on to the next form. The first refusal is kept aside
            // because `how` is judged anew on the next pass and would lose it.
            if (judged != ApiCall::Read::Answered) {
                if (judged == ApiCall::Read::Refused && !refused)
                    refused = ReadOutcome::failure(response.status);
                continue;
            }
            const std::optional<OJson> body = Json::parse(response.body);
            // Unlike a refusal, an unreadable 200 ends the lookup at once, and the second form is
            // not tried.
            if (!body) {
                how = ReadOutcome::failure();
                Console::line(
                    QStringLiteral("Error en getExpedienteById: la respuesta no es JSON válido"));
                co_return std::nullopt;
            }
            // A list, a bare value or an empty object is treated like a 404: the next form is
            // asked, and it does not count as a refusal.
            if (!body->is_object() || body->empty())
                continue;
            CarnetData card = normalizeCarnetData(*body);
            // Collected for the trace line only; member names are written there, not their values.
            QStringList keys;
            for (const auto& item : card.items())
                keys.append(Json::qt(item.key()));
            Console::line(QStringLiteral("[DRY-RUN] Claves: ") + keys.join(QStringLiteral(", ")));
            Console::line(QStringLiteral("[DRY-RUN] ID: ") + ApiCall::member(card, "id"));
            logDataTypes(card);
            how = ReadOutcome{};
            co_return card;
        }
        Console::line(QStringLiteral("[DRY-RUN] No se encontró carnet válido"));
        // Sets the final verdict, replacing what the last judgeRead() left. A 500 for the first
        // form and a 404 for the second give a failure with status 500; two 404s give the default
        // outcome, "no such card".
        how = refused.value_or(ReadOutcome{});
    } catch (...) {
        ApiCall::readThrew(how, QStringLiteral("Error en getExpedienteById: "));
    }
    co_return std::nullopt;
}

// Fetches and parses the answer shared by both name searches; `how` must not be null. An empty
// result comes with a failure in `how`, and a result of any JSON kind comes with a success, so the
// callers have to check the shape themselves.
QCoro::Task<std::optional<OJson>> ApiService::nameSearchBody(QString nombre, ReadOutcome* how) {
    *how = ReadOutcome::failure();
    const QUrl url = Urls::build(AppSettings::current().baseUrl, QStringLiteral("/carnet/search"),
                                 {{QStringLiteral("nombre"), nombre}});
    const HttpResponse response =
        co_await HttpClient::instance().send(ApiCall::getRequest(url, kCardReadTimeout));
    switch (ApiCall::judgeRead(response, *how)) {
    case ApiCall::Read::NoAnswer:
        Console::line(QStringLiteral("Error en searchExpedienteByName: ") + response.errorText);
        co_return std::nullopt;
    // Turned into an empty list, so that callers handle "no match" in one way, whether the backend
    // sends a 404 or [].
    case ApiCall::Read::Missing: // no card of that name
        *how = ReadOutcome{};
        co_return OJson::array();
    case ApiCall::Read::Refused:
        co_return std::nullopt;
    case ApiCall::Read::Answered:
        break;
    }
    std::optional<OJson> body = Json::parse(response.body);
    // `how` still holds the failure set at the top, because judgeRead() does not touch it for a
    // 200.
    if (!body) {
        Console::line(
            QStringLiteral("Error en searchExpedienteByName: la respuesta no es JSON válido"));
        co_return std::nullopt;
    }
    *how = ReadOutcome{};
    co_return body;
}

// Gives the first match or nothing. The caller gets no outcome, so a failed search and one without
// matches look the same to it; searchExpedientesByName() is the one that tells them apart.
QCoro::Task<std::optional<CarnetData>> ApiService::searchExpedienteByName(QString nombre) {
    try {
        ReadOutcome how;
        const std::optional<OJson> body = co_await nameSearchBody(nombre, &how);
        // No answer, or one that is not JSON: the console line is written already.
        if (!body && how.status == 0)
            co_return std::nullopt;
        // An empty `body` at this point means a refusal, whose HTTP status is in `how`. It drops
        // through to the "not found" line below, as an empty list or a bare value does.
        if (body) {
            const OJson* found = nullptr;
            if (body->is_array() && !body->empty()) {
                // Only the first element is examined, in the backend's order; later ones are
                // ignored even when this one is unusable. `found` points into `body`, so no copy
                // is made before the normalising.
                found = &body->front();
                if (!found->is_object()) {
                    Console::line(QStringLiteral("Error en searchExpedienteByName: el primer "
                                                 "resultado no es un objeto"));
                    co_return std::nullopt;
                }
            } else if (body->is_object() && !body->empty()) {
                found = &*body;
            }
            if (found) {
                CarnetData card = normalizeCarnetData(*found);
                Console::line(QStringLiteral("[BUSCAR-NOMBRE] ✅ Encontrado: %1 - %2")
                                  .arg(ApiCall::member(card, "nombreCompleto"),
                                       ApiCall::member(card, "matricula")));
                co_return card;
            }
        }
        Console::line(QStringLiteral("[BUSCAR-NOMBRE] ❌ No se encontró expediente"));
    } catch (...) {
        Console::line(QStringLiteral("Error en searchExpedienteByName: ") +
                      errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<QList<CarnetData>> ApiService::searchExpedientesByName(QString nombre,
                                                                   ReadOutcome* outcome) {
    ReadOutcome ignored;
    ReadOutcome& how = ApiCall::startRead(outcome, ignored);
    QList<CarnetData> cards;
    try {
        const std::optional<OJson> body = co_await nameSearchBody(nombre, &how);
        if (!body)
            co_return cards;
        if (body->is_array()) {
            for (const OJson& item : *body) {
                // One element that is no object discards the whole list, including the cards
                // already gathered, so a caller does not take a partial list for the full result.
                if (!item.is_object()) {
                    how = ReadOutcome::failure();
                    Console::line(QStringLiteral("Error en searchExpedientesByName: un "
                                                 "resultado no es un objeto"));
                    co_return QList<CarnetData>{};
                }
                cards.append(normalizeCarnetData(item));
            }
        } else if (body->is_object()) {
            // A lone object is accepted as a list of one. An empty object adds nothing and leaves
            // the outcome a success, that is, a search without matches.
            if (!body->empty())
                cards.append(normalizeCarnetData(*body));
        } else {
            // nameSearchBody() had marked the read a success for being valid JSON, so the verdict
            // has to be taken back here for a bare value.
            how = ReadOutcome::failure();
            Console::line(QStringLiteral("Error en searchExpedientesByName: la respuesta no es "
                                         "una lista de carnets"));
            co_return cards;
        }
        for (const CarnetData& card : cards)
            Console::line(QStringLiteral("[BUSCAR-NOMBRE] ✅ Encontrado: %1 - %2")
                              .arg(ApiCall::member(card, "nombreCompleto"),
                                   ApiCall::member(card, "matricula")));
        if (cards.isEmpty())
            Console::line(QStringLiteral("[BUSCAR-NOMBRE] ❌ No se encontró expediente"));
    } catch (...) {
        // Cards gathered before the exception are dropped, so a failure comes with an empty list
        // here too.
        cards.clear();
        ApiCall::readThrew(how, QStringLiteral("Error en searchExpedientesByName: "));
    }
    co_return cards;
}

// --- Upload ----------------------------------------------------------------------------

QCoro::Task<bool> ApiService::pushSingleCarnet(CarnetData card, QString* why,
                                               UploadSession* session, int* status) {
    // A default reason, so the exits below that tell none of their own still leave one. It is not
    // cleared on success: `why` and `status` mean something only when the result is false, and
    // after a renewed token and a successful retry they still hold the 401.
    ApiCall::tell(why, failureText(0));
    if (status)
        *status = 0;
    // A refusal's status, for the caller that tells a refusal of the card from a server that
    // cannot take it now.
    const auto refusedWith = [status](int code) {
        if (status)
            *status = code;
    };
    // Serves a caller that passed no session, and ends with this call. The rest of the function
    // works through `tokens` and need not know which one it has.
    UploadSession ownSession;
    UploadSession& tokens = session ? *session : ownSession;
    // Where a failure happened, for the trace's "Stack trace: " line.
    QString stage = QStringLiteral("lectura del token");
    try {
        // The co_await finishes before sendableToken() runs, so its signed-out test sees a
        // sign-out that happened while the token was being read.
        const std::optional<QString> token = ApiCall::sendableToken(
            tokens, co_await tokens.token(), why,
            QStringLiteral("[CARNET] ⚠️ No hay token JWT, no se puede sincronizar"));
        if (!token)
            co_return false;
        // Stops before any request. The false result leaves the card pending, and the reason is
        // the one worded for offline mode.
        if (ApiCall::isOfflineToken(*token)) {
            Console::line(QStringLiteral("[CARNET] ℹ️ Modo offline detectado - marcando "
                                         "como NO sincronizado (pendiente)"));
            ApiCall::tell(why, failureText(0, false, true));
            co_return false;
        }

        stage = QStringLiteral("preparación de la petición");
        // An id that is present and not null makes this an update: id "carnet:7" is sent as PUT to
        // /carnet/ plus the encoded id, while a card without one goes as POST to /carnet. An empty
        // text still counts as an id and is refused just below, so it cannot end up as a PUT on
        // the collection.
        const bool isEdit = ApiCall::hasNonNull(card, "id");
        const QString id = isEdit ? ApiCall::member(card, "id") : QString();
        if (isEdit && !ApiCall::isSendableSegment(id)) {
            Console::line(QStringLiteral("[CARNET] ❌ ") +
                          ApiCall::refusedSegmentText(QStringLiteral("ID de carnet"), id));
            co_return false;
        }
        const QByteArray method = isEdit ? "PUT" : "POST";
        const QUrl url =
            isEdit ? ApiCall::endpoint(QStringLiteral("/carnet/") + Urls::encodeSegment(id))
                   : ApiCall::endpoint(QStringLiteral("/carnet"));
        const QString where = ApiCall::address(url);
        const QString methodText = QString::fromLatin1(method);
        const QString editText = isEdit ? QStringLiteral("true") : QStringLiteral("false");

        Console::line(QStringLiteral("[CARNET] ===== ENVIANDO CARNET ====="));
        Console::line(QStringLiteral("[CARNET] Método: ") + methodText);
        Console::line(QStringLiteral("[CARNET] URL: ") + where);
        Console::line(QStringLiteral("[CARNET] Payload: ") + Json::dump(card));
        Console::line(QStringLiteral("[CARNET] Es edición: ") + editText);
        Console::line(QStringLiteral("[CARNET] ID: ") + (isEdit ? id : QStringLiteral("NO")));

        SyncLogger::log(QStringLiteral("=== SINCRONIZACIÓN DE CARNET ==="));
        SyncLogger::log(QStringLiteral("Método: ") + methodText);
        SyncLogger::log(QStringLiteral("URL: ") + where);
        SyncLogger::log(QStringLiteral("Matrícula: ") + ApiCall::member(card, "matricula"));
        SyncLogger::log(QStringLiteral("Nombre: ") + ApiCall::member(card, "nombreCompleto"));
        SyncLogger::log(QStringLiteral("Es edición: ") + editText);

        stage = QStringLiteral("envío del carnet");
        // `method`, `url` and `card` are passed without being moved from, because the retry after
        // a token renewal sends the same three again.
        const HttpResponse response = co_await HttpClient::instance().send(ApiCall::jsonRequest(
            method, url, card, *token, ApiCall::kUploadTotal, ApiCall::kUploadInactivity));
        // A reply too long to read is let through, because its status is known and decides the
        // result. In the other cases the reason is told first and the exception then goes to the
        // handler at the end, which logs it and leaves `why` alone.
        if (!response.ok() && !ApiCall::answerTooLong(response)) {
            ApiCall::tell(why, ApiCall::noAnswerText(response));
            throw std::runtime_error(response.errorText.toStdString());
        }
        // Hides the `status` parameter from here on. refusedWith() captured the pointer earlier,
        // so it still writes to the caller's number.
        const QString status = QString::number(response.status);
        SyncLogger::log(QStringLiteral("Status HTTP: ") + status);
        SyncLogger::log(QStringLiteral("Response Body: ") + apiReplyBodyText(response));

        // Tested before the success branch, which goes by the status alone and would mark the card
        // as stored. The caller's status stays 0, since the backend itself refused nothing.
        if ((response.status == 200 || response.status == 201) && ApiCall::isHtmlReply(response)) {
            SyncLogger::log(QStringLiteral("❌ ERROR: ") + ApiCall::htmlReplyText(response));
            co_return false;
        }
        if (response.status == 200 || response.status == 201) {
            SyncLogger::log(QStringLiteral("✅ ÉXITO - Carnet sincronizado correctamente"));
            // Parsed for the log only: the id given by the server is not handed back, and a reply
            // that is not JSON, or was too long to read, is still a success.
            const std::optional<OJson> reply = Json::parse(response.body);
            if (reply && reply->is_object()) {
                if (reply->contains("id"))
                    SyncLogger::log(QStringLiteral("ID asignado por el servidor: ") +
                                    ApiCall::member(*reply, "id"));
            } else {
                SyncLogger::log(QStringLiteral(
                    "⚠️ Respuesta no JSON pero status 2xx - considerando éxito"));
            }
            co_return true;
        }
        // Both codes are reported alike, but only a 401 goes on to renew the token; a 403 ends
        // here. Reason and status are set before the renewal, so they stand if it brings no token.
        if (response.status == 401 || response.status == 403) {
            ApiCall::tell(why, failureText(response.status));
            refusedWith(response.status);
            SyncLogger::log(
                QStringLiteral("❌ ERROR %1 - Token expirado o sin permisos").arg(status));
            SyncLogger::log(QStringLiteral("Respuesta: ") + Console::quoted(response.body));
            if (response.status == 403)
                co_return false;
            SyncLogger::log(QStringLiteral("🔄 Intentando renovar token automáticamente..."));

            stage = QStringLiteral("renovación del token");
            // Passes along the token that was refused, so the session knows which one the 401 was
            // about.
            const std::optional<QString> renewed = co_await tokens.afterUnauthorized(*token);
            // Checked ahead of the general case so that the user reads that the session was signed
            // out, in place of the 401 text told above.
            if (!renewed && tokens.signedOut()) {
                ApiCall::tell(why, UploadSession::signedOutText());
                co_return false;
            }
            if (!renewed) {
                SyncLogger::log(
                    QStringLiteral("❌ No se pudo renovar token - requiere login manual"));
                co_return false;
            }
            SyncLogger::log(QStringLiteral("✅ Token renovado exitosamente - reintentando..."));
            // Never send a card without a real token, even if the store changed meanwhile.
            if (ApiCall::isOfflineToken(*renewed))
                throw std::runtime_error("No hay token válido después de renovar");

            stage = QStringLiteral("reintento del envío");
            // The one retry. What it answers is final: a second 401 is treated as a plain refusal
            // below and starts no further renewal.
            const HttpResponse retry = co_await HttpClient::instance().send(ApiCall::jsonRequest(
                method, url, card, *renewed, ApiCall::kUploadTotal, ApiCall::kUploadInactivity));
            if (!retry.ok() && !ApiCall::answerTooLong(retry)) {
                ApiCall::tell(why, ApiCall::noAnswerText(retry));
                throw std::runtime_error(retry.errorText.toStdString());
            }
            const QString retryStatus = QString::number(retry.status);
            SyncLogger::log(QStringLiteral("Status HTTP (reintento): ") + retryStatus);
            // The same order of tests as for the first answer: HTML page, then success, then
            // refusal.
            if ((retry.status == 200 || retry.status == 201) && ApiCall::isHtmlReply(retry)) {
                SyncLogger::log(QStringLiteral("❌ Fallo después de renovar token: ") +
                                ApiCall::htmlReplyText(retry));
                co_return false;
            }
            if (retry.status == 200 || retry.status == 201) {
                SyncLogger::log(QStringLiteral("✅ ÉXITO después de renovar token"));
                co_return true;
            }
            SyncLogger::log(QStringLiteral("❌ Fallo después de renovar token: ") + retryStatus);
            ApiCall::tell(why, failureText(retry.status));
            // Overwrites the 401 of the first attempt, so the caller judges the card by the latest
            // refusal, for example a 422 that came once the token was valid.
            refusedWith(retry.status);
            co_return false;
        }

        // Reached by statuses other than 200, 201, 401 and 403. The caller gets the code and its
        // text; the hints that follow go to the log, and a code without a hint, such as 409, is
        // logged without one.
        ApiCall::tell(why, failureText(response.status));
        refusedWith(response.status);
        SyncLogger::log(QStringLiteral("❌ ERROR HTTP ") + status);
        SyncLogger::log(QStringLiteral("Body: ") + Console::quoted(response.body));
        SyncLogger::log(QStringLiteral("Este error indica:"));
        if (response.status == 400)
            SyncLogger::log(QStringLiteral("  → Datos mal formateados o inválidos"));
        else if (response.status == 422)
            SyncLogger::log(QStringLiteral("  → Validación fallida (ej: matrícula duplicada, "
                                           "campos requeridos faltantes)"));
        else if (response.status == 404)
            SyncLogger::log(QStringLiteral("  → Recurso no encontrado (endpoint incorrecto)"));
        else if (response.status >= 500)
            SyncLogger::log(QStringLiteral("  → Error interno del servidor"));
        co_return false;
    } catch (...) {
        // Taken before the inner try: inside its handler, current_exception() would be the
        // logger's exception and the original error would be lost.
        const QString error = errorText(std::current_exception());
        // Writing the log may itself throw. The console line then stands in for it, so the upload
        // still ends with false and no exception reaches the caller from here.
        try {
            SyncLogger::log(QStringLiteral("❌ ERROR CRÍTICO: ") + error);
            SyncLogger::log(QStringLiteral("Stack trace: ApiService::pushSingleCarnet (") + stage +
                            QStringLiteral(")"));
        } catch (...) {
            Console::line(QStringLiteral("[CARNET] ❌ ERROR CRÍTICO: ") + error);
        }
    }
    co_return false;
}
