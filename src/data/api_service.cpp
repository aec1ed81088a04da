#include "data/api_service.h"

#include "data/auth_service.h"
#include "data/cache_service.h"
#include "data/record_ids.h"
#include "data/upload_session.h"
#include "data/upload_wait.h"
#include "platform/app_settings.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/http_client.h"
#include "platform/parse_thread.h"
#include "utils/error_text.h"
#include "utils/sync_logger.h"

#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr auto kCardReadTimeout = 60s;
constexpr auto kNotesReadTimeout = 60s;
constexpr auto kWakeUpTimeout = 15s;
constexpr auto kTestConnectionTimeout = 10s;
constexpr auto kNoteUploadTimeout = 30s;
constexpr auto kVaccineUploadTimeout = 60s;
constexpr std::chrono::milliseconds kUploadInactivity =
    std::chrono::seconds(ApiService::uploadInactivitySeconds);
constexpr std::chrono::milliseconds kUploadTotal =
    std::chrono::minutes(ApiService::uploadTotalMinutes);

const QString kCarnetIdPrefix = QStringLiteral("carnet:");

// The plain text form of a JSON value as written in console and trace lines: a text as it
// is, null (or a missing member) as "null", anything else in its JSON form.
QString plain(const OJson* value) {
    return !value || value->is_null() ? QStringLiteral("null") : Json::valueText(*value);
}

QString member(const OJson& object, const char* key) {
    if (!object.is_object())
        return QStringLiteral("null");
    const auto it = object.find(key);
    return plain(it == object.end() ? nullptr : &*it);
}

bool hasNonNull(const OJson& object, const char* key) {
    if (!object.is_object())
        return false;
    const auto it = object.find(key);
    return it != object.end() && !it->is_null();
}

// A notes reply read on a worker thread: a student may have thousands of notes, whose parse
// (and cache entry) would otherwise hold the window.
struct ParsedNotas {
    enum Shape { NotJson, NotList, ItemNotObject, Notes } shape = NotJson;
    QList<NoteData> notas;
    CacheService::NotasEntry entry;
};

ParsedNotas parseNotas(const QByteArray& raw, const QByteArray& contentType, qint64 savedAtMs) {
    ParsedNotas out;
    QByteArray utf8;
    std::optional<OJson> body;
    if (HttpClient::decodesAsUtf8(contentType)) {
        utf8 = raw;
        body = Json::parse(utf8);
    }
    // Not UTF-8, or with malformed sequences, which the decoded text holds replaced.
    if (!body) {
        utf8 = HttpClient::decodeBody(raw, contentType).toUtf8();
        body = Json::parse(utf8);
    }
    if (!body)
        return out;
    if (!body->is_array()) {
        out.shape = ParsedNotas::NotList;
        return out;
    }
    out.notas.reserve(qsizetype(body->size()));
    for (OJson& item : *body) {
        if (!item.is_object()) {
            out.shape = ParsedNotas::ItemNotObject;
            out.notas.clear();
            return out;
        }
        out.notas.append(std::move(item));
    }
    out.shape = ParsedNotas::Notes;
    out.entry = CacheService::notasEntry(utf8, savedAtMs);
    return out;
}

QUrl endpoint(const QString& encodedPath) {
    return Urls::build(AppSettings::current().baseUrl, encodedPath);
}

QString address(const QUrl& url) {
    return QString::fromUtf8(url.toEncoded());
}

HttpRequest getRequest(QUrl url, std::optional<std::chrono::milliseconds> timeout) {
    HttpRequest request = HttpRequest::get(std::move(url), timeout);
    request.maxBodyBytes = ApiService::maxReadReplyBytes;
    return request;
}

// A JSON body request, its text already made (a caller that shows it too). The HTTP client
// appends "; charset=utf-8" to the content type.
HttpRequest jsonTextRequest(QByteArray method, QUrl url, QString payload,
                            std::optional<QString> bearerToken,
                            std::optional<std::chrono::milliseconds> timeout,
                            std::optional<std::chrono::milliseconds> inactivity) {
    HttpRequest request =
        HttpRequest::json(std::move(method), std::move(url), std::move(payload), timeout);
    if (bearerToken)
        request.headers.append(
            qMakePair(QByteArray("Authorization"), "Bearer " + bearerToken->toUtf8()));
    request.inactivityTimeout = inactivity;
    request.maxBodyBytes = ApiService::maxUploadReplyBytes;
    return request;
}

// The same with the payload written as JSON text.
HttpRequest jsonRequest(QByteArray method, QUrl url, const OJson& payload,
                        std::optional<QString> bearerToken,
                        std::optional<std::chrono::milliseconds> timeout,
                        std::optional<std::chrono::milliseconds> inactivity) {
    return jsonTextRequest(std::move(method), std::move(url), Json::dump(payload),
                           std::move(bearerToken), timeout, inactivity);
}

// A value that goes into the address as one path segment. "." and ".." would be taken as
// dot segments and removed on the way out ("/carnet/../vacunacion" is sent as
// "/vacunacion"), and an empty one names the collection; none of them may be sent.
bool isSendableSegment(const QString& value) {
    return !value.isEmpty() && value != QLatin1String(".") && value != QLatin1String("..");
}

QString refusedSegmentText(const QString& what, const QString& value) {
    return QStringLiteral("%1 no válido para la dirección: \"%2\"").arg(what, value);
}

// A 2xx answer that is an HTML page comes from something between us and the backend (a
// captive portal, a proxy's notice), not from the backend: nothing was stored.
bool isHtmlReply(const HttpResponse& response) {
    const QByteArray type = response.header("Content-Type").split(';').value(0).trimmed();
    return type.compare("text/html", Qt::CaseInsensitive) == 0;
}

QString htmlReplyText(const HttpResponse& response) {
    return QStringLiteral("respuesta HTML con status %1 (no viene del backend)")
        .arg(response.status);
}

// The stored access token; an empty stored text counts as none. Store failures propagate.
QCoro::Task<std::optional<QString>> storedToken() {
    std::optional<QString> token = co_await AuthService::getToken();
    if (token && token->isEmpty())
        token.reset();
    co_return token;
}

bool isOfflineToken(const QString& token) {
    return AuthService::isOfflineToken(token);
}

// ISO-8601 of a local date-time without offset, with milliseconds.
QString isoLocal(const QDateTime& time) {
    const QDateTime local = time.toLocalTime();
    // Qt's ISO form is the same text for a local time of a four-digit year, without the
    // pattern's walk through the locale (every upload writes one).
    const int year = local.date().year();
    if (year >= 1000 && year <= 9999)
        return local.toString(Qt::ISODateWithMs);
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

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
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

// --- Normalisation ---------------------------------------------------------------------

CarnetData ApiService::normalizeCarnetData(const CarnetData& card) {
    CarnetData result = card.is_object() ? card : CarnetData::object();

    static const std::pair<const char*, const char*> fallbacks[] = {
        {"nombreCompleto", "nombre_completo"},
        {"tipoSangre", "tipo_sangre"},
        {"enfermedadCronica", "enfermedad_cronica"},
        {"numeroAfiliacion", "numero_afiliacion"},
        {"usoSeguroUniversitario", "uso_seguro_universitario"},
        {"emergenciaTelefono", "emergencia_telefono"},
    };
    for (const auto& [camel, snake] : fallbacks) {
        const auto current = result.find(camel);
        if (current != result.end() && !current->is_null())
            continue;
        const auto fallback = result.find(snake);
        OJson value = fallback != result.end() ? *fallback : OJson(nullptr);
        result[camel] = std::move(value);
    }

    const auto edad = result.find("edad");
    if (edad != result.end() && !edad->is_null()) {
        if (edad->is_string()) {
            const auto parsed = parseInteger(Json::qt(edad->get<std::string>()));
            *edad = parsed ? OJson(*parsed) : OJson(nullptr);
        } else if (edad->is_number_float()) {
            const double value = edad->get<double>();
            // Nearest integer, halves away from zero; a value beyond 64 bits is no age.
            if (std::isfinite(value) && std::fabs(value) < 9.2e18)
                *edad = static_cast<qint64>(std::llround(value));
            else
                *edad = nullptr;
        }
    }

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

void ApiService::logDataTypes(const CarnetData& card) {
    for (const char* key : {"edad", "expedienteAdjuntos"}) {
        if (!hasNonNull(card, key))
            continue;
        const OJson& value = card.at(key);
        Console::line(QStringLiteral("[DRY-RUN] Tipo %1: %2 = %3")
                          .arg(QString::fromLatin1(key), kindName(value), plain(&value)));
    }
}

// --- Reads -----------------------------------------------------------------------------

namespace {
// `how` after a request that got no whole answer: no connection, or, when the server began
// to answer and the answer was cut short, a failed read that says so.
void apiReadWithoutAnswer(ReadOutcome& how, const HttpResponse& response) {
    how.kind = response.cutShort ? ReadOutcome::Kind::Failed : ReadOutcome::Kind::Unreachable;
    how.status = 0;
    how.cutShort = response.cutShort;
}
} // namespace

namespace {
// Whether `card` is the card of `matricula` (blanks around either aside): a lookup takes no
// other student's card, whatever the answer holds.
bool apiCardIsOf(const OJson& card, const QString& matricula) {
    return Json::memberText(card, "matricula").trimmed() == matricula.trimmed();
}

// `how` after an answer that held another student's card.
void apiWrongStudent(ReadOutcome& how, const QString& where, const OJson& card) {
    how = ReadOutcome::failure();
    how.wrongStudent = true;
    Console::line(QStringLiteral("[PARALELO] ❌ Carnet de otra matrícula en %1: %2")
                      .arg(where, Json::memberText(card, "matricula")));
}
} // namespace

std::optional<CarnetData> ApiService::cardFromLookup(const HttpResponse& response,
                                                     const QString& where,
                                                     const QString& matricula, ReadOutcome* how) {
    *how = ReadOutcome{};
    if (!response.ok()) {
        apiReadWithoutAnswer(*how, response);
        Console::line(QStringLiteral("[PARALELO] ⚠️ Petición fallida (%1): %2")
                          .arg(where, response.errorText));
        return std::nullopt;
    }
    // The backend's way of saying there is no such card.
    if (response.status == 404)
        return std::nullopt;
    if (response.status != 200) {
        how->kind = ReadOutcome::Kind::Failed;
        how->status = response.status;
        return std::nullopt;
    }
    const std::optional<OJson> body = Json::parse(response.body);
    if (!body || !(body->is_object() || body->is_array())) {
        how->kind = ReadOutcome::Kind::Failed;
        Console::line(QStringLiteral("[PARALELO] ⚠️ Petición fallida (%1): %2")
                          .arg(where, QStringLiteral("la respuesta no es JSON válido")));
        return std::nullopt;
    }
    if (body->is_object() && !body->empty()) {
        CarnetData card = normalizeCarnetData(*body);
        if (!hasNonNull(card, "id"))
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
        if (cards.empty()) {
            if (another)
                apiWrongStudent(*how, where, *another);
            return std::nullopt;
        }
        auto stamp = [](const OJson* item) {
            const auto ts = item->find("_ts");
            return ts != item->end() && ts->is_number() ? ts->get<double>() : 0.0;
        };
        std::stable_sort(cards.begin(), cards.end(),
                         [&](const OJson* a, const OJson* b) { return stamp(a) > stamp(b); });
        Console::line(QStringLiteral("[PARALELO] ✅ Carnet encontrado en lista de ") + where);
        return normalizeCarnetData(*cards.front());
    }
    return std::nullopt;
}

namespace {
// `how` after a read that had to ask the backend and got no usable answer, when the cache's
// copy stands in for it.
void standInForBackend(ReadOutcome& how) {
    how.backendFailure = how.kind;
    how.kind = ReadOutcome::Kind::Cached;
}
} // namespace

QCoro::Task<std::optional<CarnetData>>
ApiService::getExpedienteByMatricula(QString matricula, ReadOutcome* outcome, ReadSource source) {
    ReadOutcome ignored;
    ReadOutcome& how = outcome ? *outcome : ignored;
    how = ReadOutcome::failure();
    try {
        if (!isSendableSegment(matricula)) {
            Console::line(QStringLiteral("[PARALELO] ❌ ") +
                          refusedSegmentText(QStringLiteral("Matrícula"), matricula));
            co_return std::nullopt;
        }
        if (source == ReadSource::CacheFirst) {
            std::optional<CarnetData> cached = co_await CacheService::getCarnet(matricula);
            // A copy kept under this matrícula holding another student's card is not used.
            if (cached && apiCardIsOf(*cached, matricula)) {
                how.kind = ReadOutcome::Kind::Cached;
                co_return cached;
            }
        }

        const QString segment = Urls::encodeSegment(matricula);
        const QUrl urlA = endpoint(QStringLiteral("/carnet/") + segment);
        const bool withB = !matricula.startsWith(kCarnetIdPrefix);
        const QUrl urlB = endpoint(QStringLiteral("/carnet/carnet:") + segment);

        // Both requests start before either is awaited, so a sleeping backend costs one wait;
        // their answers are still examined in the order A, B.
        HttpClient& http = HttpClient::instance();
        QCoro::Task<HttpResponse> requestA = http.send(getRequest(urlA, kCardReadTimeout));
        std::optional<QCoro::Task<HttpResponse>> requestB;
        if (withB)
            requestB.emplace(http.send(getRequest(urlB, kCardReadTimeout)));

        const HttpResponse responseA = co_await std::move(requestA);
        ReadOutcome readA;
        ReadOutcome readB;
        std::optional<CarnetData> card =
            cardFromLookup(responseA, address(urlA), matricula, &readA);
        if (!card && requestB) {
            const HttpResponse responseB = co_await std::move(*requestB);
            card = cardFromLookup(responseB, address(urlB), matricula, &readB);
        }
        if (card) {
            how = ReadOutcome{};
            co_await CacheService::saveCarnet(matricula, *card);
            co_return card;
        }
        Console::line(QStringLiteral("[PARALELO] ❌ No se encontró carnet válido para matrícula"));
        // "No card" only when both forms answered so; one that failed may have held it.
        how = readA.failed() ? readA : readB;
        if (how.failed() && source == ReadSource::Backend) {
            std::optional<CarnetData> cached = co_await CacheService::getCarnet(matricula);
            if (cached && apiCardIsOf(*cached, matricula)) {
                standInForBackend(how);
                co_return cached;
            }
        }
    } catch (...) {
        how = ReadOutcome::failure();
        Console::line(QStringLiteral("Error en getExpedienteByMatricula: ") +
                      errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<CarnetData>>
ApiService::getExpedienteById(QString id, ReadOutcome* outcome, ReadSource source) {
    ReadOutcome ignored;
    ReadOutcome& how = outcome ? *outcome : ignored;
    how = ReadOutcome::failure();
    try {
        if (!isSendableSegment(id)) {
            Console::line(QStringLiteral("[DRY-RUN] ❌ ") +
                          refusedSegmentText(QStringLiteral("ID"), id));
            co_return std::nullopt;
        }
        QStringList paths{QStringLiteral("/carnet/") + Urls::encodeSegment(id)};
        if (!id.startsWith(kCarnetIdPrefix))
            paths.append(QStringLiteral("/carnet/carnet:") + Urls::encodeSegment(id));
        // A refused lookup of one form leaves "no such card" unproven.
        std::optional<ReadOutcome> refused;
        for (const QString& path : paths) {
            std::optional<std::chrono::milliseconds> limit;
            if (source == ReadSource::BackendOnly)
                limit = kCardReadTimeout;
            const HttpResponse response =
                co_await HttpClient::instance().send(getRequest(endpoint(path), limit));
            // A failed request ends the lookup; only a miss goes on to the other form.
            if (!response.ok()) {
                apiReadWithoutAnswer(how, response);
                Console::line(QStringLiteral("Error en getExpedienteById: ") + response.errorText);
                co_return std::nullopt;
            }
            if (response.status != 200) {
                if (response.status != 404 && !refused)
                    refused = ReadOutcome::failure(response.status);
                continue;
            }
            const std::optional<OJson> body = Json::parse(response.body);
            if (!body) {
                Console::line(
                    QStringLiteral("Error en getExpedienteById: la respuesta no es JSON válido"));
                co_return std::nullopt;
            }
            if (!body->is_object() || body->empty())
                continue;
            CarnetData card = normalizeCarnetData(*body);
            QStringList keys;
            for (const auto& item : card.items())
                keys.append(Json::qt(item.key()));
            Console::line(QStringLiteral("[DRY-RUN] Claves: ") + keys.join(QStringLiteral(", ")));
            Console::line(QStringLiteral("[DRY-RUN] ID: ") + member(card, "id"));
            logDataTypes(card);
            how = ReadOutcome{};
            co_return card;
        }
        Console::line(QStringLiteral("[DRY-RUN] No se encontró carnet válido"));
        how = refused.value_or(ReadOutcome{});
    } catch (...) {
        how = ReadOutcome::failure();
        Console::line(QStringLiteral("Error en getExpedienteById: ") +
                      errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<OJson>> ApiService::nameSearchBody(QString nombre, ReadOutcome* how) {
    *how = ReadOutcome::failure();
    const QUrl url = Urls::build(AppSettings::current().baseUrl, QStringLiteral("/carnet/search"),
                                 {{QStringLiteral("nombre"), nombre}});
    const HttpResponse response =
        co_await HttpClient::instance().send(getRequest(url, kCardReadTimeout));
    if (!response.ok()) {
        apiReadWithoutAnswer(*how, response);
        Console::line(QStringLiteral("Error en searchExpedienteByName: ") + response.errorText);
        co_return std::nullopt;
    }
    // No card of that name.
    if (response.status == 404) {
        *how = ReadOutcome{};
        co_return OJson::array();
    }
    if (response.status != 200) {
        how->status = response.status;
        co_return std::nullopt;
    }
    std::optional<OJson> body = Json::parse(response.body);
    if (!body) {
        Console::line(
            QStringLiteral("Error en searchExpedienteByName: la respuesta no es JSON válido"));
        co_return std::nullopt;
    }
    *how = ReadOutcome{};
    co_return body;
}

QCoro::Task<std::optional<CarnetData>> ApiService::searchExpedienteByName(QString nombre) {
    try {
        ReadOutcome how;
        const std::optional<OJson> body = co_await nameSearchBody(nombre, &how);
        // No answer, or one that is not JSON: the console line is written already.
        if (!body && how.status == 0)
            co_return std::nullopt;
        if (body) {
            const OJson* found = nullptr;
            if (body->is_array() && !body->empty()) {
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
                                  .arg(member(card, "nombreCompleto"), member(card, "matricula")));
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
    ReadOutcome& how = outcome ? *outcome : ignored;
    QList<CarnetData> cards;
    try {
        const std::optional<OJson> body = co_await nameSearchBody(nombre, &how);
        if (!body)
            co_return cards;
        if (body->is_array()) {
            for (const OJson& item : *body) {
                if (!item.is_object()) {
                    how = ReadOutcome::failure();
                    Console::line(QStringLiteral("Error en searchExpedientesByName: un "
                                                 "resultado no es un objeto"));
                    co_return QList<CarnetData>{};
                }
                cards.append(normalizeCarnetData(item));
            }
        } else if (body->is_object()) {
            if (!body->empty())
                cards.append(normalizeCarnetData(*body));
        } else {
            how = ReadOutcome::failure();
            Console::line(QStringLiteral("Error en searchExpedientesByName: la respuesta no es "
                                         "una lista de carnets"));
            co_return cards;
        }
        for (const CarnetData& card : cards)
            Console::line(QStringLiteral("[BUSCAR-NOMBRE] ✅ Encontrado: %1 - %2")
                              .arg(member(card, "nombreCompleto"), member(card, "matricula")));
        if (cards.isEmpty())
            Console::line(QStringLiteral("[BUSCAR-NOMBRE] ❌ No se encontró expediente"));
    } catch (...) {
        how = ReadOutcome::failure();
        cards.clear();
        Console::line(QStringLiteral("Error en searchExpedientesByName: ") +
                      errorText(std::current_exception()));
    }
    co_return cards;
}

namespace {
// The request half of ApiService::getNotasForMatricula: "/notas/" + m, its parse and the cache
// entry of a list; `how` tells how it ended.
QCoro::Task<QList<NoteData>> fetchNotasReply(QString matricula, ReadOutcome* how) {
    *how = ReadOutcome::failure();
    const QUrl url = endpoint(QStringLiteral("/notas/") + Urls::encodeSegment(matricula));
    // The text of a student's notes may be megabytes: it is decoded on the worker that
    // parses it, and here only as far as the console line quotes it.
    HttpRequest request = getRequest(url, kNotesReadTimeout);
    request.decodeText = false;
    const HttpResponse response = co_await HttpClient::instance().send(std::move(request));
    if (!response.ok()) {
        apiReadWithoutAnswer(*how, response);
        Console::line(QStringLiteral("Error en getNotasForMatricula: ") + response.errorText);
        co_return QList<NoteData>{};
    }
    const QByteArray contentType = response.header("Content-Type");
    Console::line(QStringLiteral("Status notas: ") + QString::number(response.status));
    // Each character quoted takes at most four bytes; a sequence cut at the end of the slice
    // lies past the characters quoted.
    Console::line(QStringLiteral("Body notas: ") +
                  Console::quoted(HttpClient::decodeBody(
                      response.rawBody.left(4 * (Console::maxQuotedBody + 1)), contentType)));
    if (response.status != 200) {
        how->status = response.status;
        Console::line(QStringLiteral("Error al consultar notas: Status ") +
                      QString::number(response.status));
        co_return QList<NoteData>{};
    }
    const ParsedNotas parsed = co_await QtConcurrent::run(
        ParseThread::pool(), parseNotas, response.rawBody, contentType, Clock::instance().nowMs());
    switch (parsed.shape) {
    case ParsedNotas::NotJson:
        Console::line(
            QStringLiteral("Error en getNotasForMatricula: la respuesta no es JSON válido"));
        co_return QList<NoteData>{};
    case ParsedNotas::NotList:
        Console::line(QStringLiteral("La respuesta de la API no es una lista"));
        co_return QList<NoteData>{};
    case ParsedNotas::ItemNotObject:
        Console::line(QStringLiteral(
            "Error en getNotasForMatricula: un elemento de la lista no es un objeto"));
        co_return QList<NoteData>{};
    case ParsedNotas::Notes:
        break;
    }
    CacheService::storeNotas(matricula, parsed.entry, parsed.notas);
    *how = ReadOutcome{};
    co_return parsed.notas;
}
} // namespace

QCoro::Task<QList<NoteData>>
ApiService::getNotasForMatricula(QString matricula, ReadOutcome* outcome, ReadSource source) {
    ReadOutcome ignored;
    ReadOutcome& how = outcome ? *outcome : ignored;
    how = ReadOutcome::failure();
    try {
        if (!isSendableSegment(matricula)) {
            Console::line(QStringLiteral("Error en getNotasForMatricula: ") +
                          refusedSegmentText(QStringLiteral("Matrícula"), matricula));
            co_return QList<NoteData>{};
        }
        if (source == ReadSource::CacheFirst) {
            if (std::optional<QList<NoteData>> cached =
                    co_await CacheService::getNotas(matricula)) {
                how.kind = ReadOutcome::Kind::Cached;
                co_return *cached;
            }
        }
        QList<NoteData> notas = co_await fetchNotasReply(matricula, &how);
        if (how.failed() && source == ReadSource::Backend) {
            if (std::optional<QList<NoteData>> cached =
                    co_await CacheService::getNotas(matricula)) {
                standInForBackend(how);
                co_return *cached;
            }
        }
        co_return notas;
    } catch (...) {
        how = ReadOutcome::failure();
        Console::line(QStringLiteral("Error en getNotasForMatricula: ") +
                      errorText(std::current_exception()));
    }
    co_return QList<NoteData>{};
}

QCoro::Task<QList<CitaData>> ApiService::getCitasByMatricula(QString matricula,
                                                             ReadOutcome* outcome) {
    ReadOutcome ignored;
    ReadOutcome& how = outcome ? *outcome : ignored;
    how = ReadOutcome::failure();
    try {
        if (!isSendableSegment(matricula)) {
            Console::line(QStringLiteral("[CITAS_FETCH][ERROR] ") +
                          refusedSegmentText(QStringLiteral("Matrícula"), matricula));
            co_return QList<CitaData>{};
        }
        const QUrl url =
            endpoint(QStringLiteral("/citas/por-matricula/") + Urls::encodeSegment(matricula));
        const HttpResponse response =
            co_await HttpClient::instance().send(getRequest(url, std::nullopt));
        if (!response.ok()) {
            apiReadWithoutAnswer(how, response);
            Console::line(QStringLiteral("[CITAS_FETCH][ERROR] Exception: ") + response.errorText);
            co_return QList<CitaData>{};
        }
        if (response.status != 200) {
            how.status = response.status;
            Console::line(QStringLiteral("[CITAS_FETCH][ERROR] status=%1 url=%2")
                              .arg(QString::number(response.status), address(url)));
            co_return QList<CitaData>{};
        }
        std::optional<OJson> body = Json::parse(response.body);
        if (!body) {
            Console::line(
                QStringLiteral("[CITAS_FETCH][ERROR] Exception: la respuesta no es JSON válido"));
            co_return QList<CitaData>{};
        }
        OJson* items = nullptr;
        if (body->is_array())
            items = &*body;
        else if (body->is_object() && body->contains("data") && body->at("data").is_array())
            items = &body->at("data");
        QList<CitaData> citas;
        if (items) {
            citas.reserve(qsizetype(items->size()));
            for (OJson& item : *items) {
                if (!item.is_object()) {
                    Console::line(QStringLiteral("[CITAS_FETCH][ERROR] Exception: un elemento "
                                                 "de la lista no es un objeto"));
                    co_return QList<CitaData>{};
                }
                citas.append(std::move(item));
            }
        } else {
            // An answer, but not a list: it says nothing about the student's appointments.
            Console::line(QStringLiteral("[CITAS_FETCH][ERROR] la respuesta no es una lista"));
            co_return QList<CitaData>{};
        }
        Console::line(QStringLiteral("[CITAS_FETCH] ✅ Citas recibidas: ") +
                      QString::number(citas.size()));
        how = ReadOutcome{};
        co_return citas;
    } catch (...) {
        how = ReadOutcome::failure();
        Console::line(QStringLiteral("[CITAS_FETCH][ERROR] Exception: ") +
                      errorText(std::current_exception()));
    }
    co_return QList<CitaData>{};
}

QCoro::Task<bool> ApiService::wakeUpBackend() {
    if (backendAwake)
        co_return true;
    try {
        Console::line(QStringLiteral("🔥 Intentando despertar backend..."));
        const HttpResponse response = co_await HttpClient::instance().send(
            getRequest(endpoint(QStringLiteral("/health")), kWakeUpTimeout));
        if (!response.ok()) {
            // The flag stays as it was: the next call probes again.
            Console::line(QStringLiteral("⚠️ Backend aún no responde: ") + response.errorText);
            co_return false;
        }
        backendAwake = response.status == 200;
        if (backendAwake)
            Console::line(QStringLiteral("✅ Backend está listo"));
        co_return backendAwake;
    } catch (...) {
        Console::line(QStringLiteral("⚠️ Backend aún no responde: ") +
                      errorText(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<bool> ApiService::testConnection() {
    try {
        const HttpResponse response = co_await HttpClient::instance().send(
            getRequest(endpoint(QStringLiteral("/health")), kTestConnectionTimeout));
        if (!response.ok()) {
            Console::line(QStringLiteral("❌ Test de conexión falló: ") + response.errorText);
            co_return false;
        }
        co_return response.status == 200;
    } catch (...) {
        Console::line(QStringLiteral("❌ Test de conexión falló: ") +
                      errorText(std::current_exception()));
    }
    co_return false;
}

// --- Uploads ---------------------------------------------------------------------------

QString ApiService::failureText(int status, bool unreachable, bool offlineSession) {
    if (unreachable)
        return QStringLiteral("No se pudo conectar con el servidor");
    if (offlineSession)
        return QStringLiteral("Sesión sin conexión: inicia sesión de nuevo con internet");
    if (status == 401)
        return QStringLiteral("Sesión expirada: inicia sesión de nuevo");
    if (status == 403)
        return QStringLiteral("Sin permiso para enviarlo (403)");
    if (status > 0)
        return QStringLiteral("El servidor respondió ") + QString::number(status);
    return QStringLiteral("Respuesta no válida del servidor");
}

QString ApiService::readFailureText(const ReadOutcome& read) {
    const ReadOutcome::Kind kind = read.backendFailure.value_or(read.kind);
    if (kind == ReadOutcome::Kind::Unreachable)
        return failureText(0, true);
    if (read.cutShort)
        return QStringLiteral("La respuesta del servidor llegó cortada");
    if (read.wrongStudent)
        return QStringLiteral("El servidor respondió con el carnet de otra matrícula");
    return failureText(read.status);
}

QString ApiService::retryAdvice(const QString& failure) {
    if (failure == failureText(0, true))
        return QStringLiteral("Vuelve a intentarlo cuando haya conexión.");
    if (failure == failureText(401) || failure == failureText(0, false, true))
        return QString();
    return QStringLiteral("Vuelve a intentarlo; si se repite, avisa a soporte técnico.");
}

namespace {
// Writes the reason of a failed upload where the caller asked for it.
void tell(QString* why, const QString& text) {
    if (why)
        *why = text;
}

// An answer longer than the request allowed, whose status had arrived: the server took the
// request and said how it went, only its body (an upload's echo of what was sent) is unread.
bool apiAnswerTooLong(const HttpResponse& response) {
    return response.failure == HttpFailure::TooLarge && response.status > 0;
}

// An answer's body for the trace; an unread one says why.
QString apiReplyBodyText(const HttpResponse& response) {
    if (apiAnswerTooLong(response))
        return QStringLiteral("(no leída: ") + response.errorText + QStringLiteral(")");
    return Console::quoted(response.body);
}

// Why a request got no whole answer: no connection, a server that did not answer in time, or
// an answer cut short by a server that was reached.
QString apiNoAnswerText(const HttpResponse& response) {
    if (response.cutShort)
        return QStringLiteral("La respuesta del servidor llegó cortada");
    if (response.failure == HttpFailure::TimedOut)
        return QStringLiteral("El servidor no respondió a tiempo");
    return ApiService::failureText(0, true);
}
} // namespace

QCoro::Task<std::optional<QString>> ApiService::uploadRefusal(UploadSession& session) {
    std::optional<QString> token;
    try {
        token = co_await session.token();
    } catch (...) {
        co_return failureText(401);
    }
    if (session.signedOut())
        co_return UploadSession::signedOutText();
    if (!token)
        co_return failureText(401);
    if (isOfflineToken(*token))
        co_return failureText(0, false, true);
    co_return std::nullopt;
}

QCoro::Task<bool> ApiService::pushSingleCarnet(CarnetData card, QString* why,
                                               UploadSession* session, int* status) {
    tell(why, failureText(0));
    if (status)
        *status = 0;
    // A refusal's status, for the caller that tells a refusal of the card from a server that
    // cannot take it now.
    const auto refusedWith = [status](int code) {
        if (status)
            *status = code;
    };
    UploadSession ownSession;
    UploadSession& tokens = session ? *session : ownSession;
    // Where a failure happened, for the trace's "Stack trace: " line.
    QString stage = QStringLiteral("lectura del token");
    try {
        const std::optional<QString> token = co_await tokens.token();
        if (tokens.signedOut()) {
            tell(why, UploadSession::signedOutText());
            co_return false;
        }
        if (!token) {
            Console::line(
                QStringLiteral("[CARNET] ⚠️ No hay token JWT, no se puede sincronizar"));
            tell(why, failureText(401));
            co_return false;
        }
        if (isOfflineToken(*token)) {
            Console::line(QStringLiteral("[CARNET] ℹ️ Modo offline detectado - marcando "
                                         "como NO sincronizado (pendiente)"));
            tell(why, failureText(0, false, true));
            co_return false;
        }

        stage = QStringLiteral("preparación de la petición");
        const bool isEdit = hasNonNull(card, "id");
        const QString id = isEdit ? member(card, "id") : QString();
        if (isEdit && !isSendableSegment(id)) {
            Console::line(QStringLiteral("[CARNET] ❌ ") +
                          refusedSegmentText(QStringLiteral("ID de carnet"), id));
            co_return false;
        }
        const QByteArray method = isEdit ? "PUT" : "POST";
        const QUrl url = isEdit ? endpoint(QStringLiteral("/carnet/") + Urls::encodeSegment(id))
                                : endpoint(QStringLiteral("/carnet"));
        const QString where = address(url);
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
        SyncLogger::log(QStringLiteral("Matrícula: ") + member(card, "matricula"));
        SyncLogger::log(QStringLiteral("Nombre: ") + member(card, "nombreCompleto"));
        SyncLogger::log(QStringLiteral("Es edición: ") + editText);

        stage = QStringLiteral("envío del carnet");
        const HttpResponse response = co_await HttpClient::instance().send(
            jsonRequest(method, url, card, *token, kUploadTotal, kUploadInactivity));
        if (!response.ok() && !apiAnswerTooLong(response)) {
            tell(why, apiNoAnswerText(response));
            throw std::runtime_error(response.errorText.toStdString());
        }
        const QString status = QString::number(response.status);
        SyncLogger::log(QStringLiteral("Status HTTP: ") + status);
        SyncLogger::log(QStringLiteral("Response Body: ") + apiReplyBodyText(response));

        if ((response.status == 200 || response.status == 201) && isHtmlReply(response)) {
            SyncLogger::log(QStringLiteral("❌ ERROR: ") + htmlReplyText(response));
            co_return false;
        }
        if (response.status == 200 || response.status == 201) {
            SyncLogger::log(QStringLiteral("✅ ÉXITO - Carnet sincronizado correctamente"));
            const std::optional<OJson> reply = Json::parse(response.body);
            if (reply && reply->is_object()) {
                if (reply->contains("id"))
                    SyncLogger::log(QStringLiteral("ID asignado por el servidor: ") +
                                    member(*reply, "id"));
            } else {
                SyncLogger::log(QStringLiteral(
                    "⚠️ Respuesta no JSON pero status 2xx - considerando éxito"));
            }
            co_return true;
        }
        if (response.status == 401 || response.status == 403) {
            tell(why, failureText(response.status));
            refusedWith(response.status);
            SyncLogger::log(
                QStringLiteral("❌ ERROR %1 - Token expirado o sin permisos").arg(status));
            SyncLogger::log(QStringLiteral("Respuesta: ") + Console::quoted(response.body));
            if (response.status == 403)
                co_return false;
            SyncLogger::log(QStringLiteral("🔄 Intentando renovar token automáticamente..."));

            stage = QStringLiteral("renovación del token");
            const std::optional<QString> renewed = co_await tokens.afterUnauthorized(*token);
            if (!renewed && tokens.signedOut()) {
                tell(why, UploadSession::signedOutText());
                co_return false;
            }
            if (!renewed) {
                SyncLogger::log(
                    QStringLiteral("❌ No se pudo renovar token - requiere login manual"));
                co_return false;
            }
            SyncLogger::log(QStringLiteral("✅ Token renovado exitosamente - reintentando..."));
            // Never send a card without a real token, even if the store changed meanwhile.
            if (isOfflineToken(*renewed))
                throw std::runtime_error("No hay token válido después de renovar");

            stage = QStringLiteral("reintento del envío");
            const HttpResponse retry = co_await HttpClient::instance().send(
                jsonRequest(method, url, card, *renewed, kUploadTotal, kUploadInactivity));
            if (!retry.ok() && !apiAnswerTooLong(retry)) {
                tell(why, apiNoAnswerText(retry));
                throw std::runtime_error(retry.errorText.toStdString());
            }
            const QString retryStatus = QString::number(retry.status);
            SyncLogger::log(QStringLiteral("Status HTTP (reintento): ") + retryStatus);
            if ((retry.status == 200 || retry.status == 201) && isHtmlReply(retry)) {
                SyncLogger::log(QStringLiteral("❌ Fallo después de renovar token: ") +
                                htmlReplyText(retry));
                co_return false;
            }
            if (retry.status == 200 || retry.status == 201) {
                SyncLogger::log(QStringLiteral("✅ ÉXITO después de renovar token"));
                co_return true;
            }
            SyncLogger::log(QStringLiteral("❌ Fallo después de renovar token: ") + retryStatus);
            tell(why, failureText(retry.status));
            refusedWith(retry.status);
            co_return false;
        }

        tell(why, failureText(response.status));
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
        const QString error = errorText(std::current_exception());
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

QCoro::Task<bool> ApiService::pushSingleNote(QString matricula, QString departamento,
                                             QString cuerpo, QString tratante,
                                             std::optional<QString> idOverride,
                                             std::optional<QDateTime> createdAt,
                                             QString* why) {
    SentNote sent =
        co_await sendNote(std::move(matricula), std::move(departamento), std::move(cuerpo),
                          std::move(tratante), std::move(idOverride), std::move(createdAt));
    co_return co_await noteAccepted(std::move(sent), why);
}

namespace {
// A note goes out even without a real token, just without "Authorization".
std::optional<QString> noteBearer(const std::optional<QString>& token) {
    if (token && !isOfflineToken(*token))
        return token;
    return std::nullopt;
}

QCoro::Task<HttpResponse> postNote(const NoteData& nota, std::optional<QString> bearer) {
    co_return co_await HttpClient::instance().send(
        jsonRequest("POST", endpoint(QStringLiteral("/notas")), nota, bearer, kNoteUploadTimeout,
                    std::nullopt));
}
} // namespace

QCoro::Task<ApiService::SentNote> ApiService::sendNote(QString matricula, QString departamento,
                                                       QString cuerpo, QString tratante,
                                                       std::optional<QString> idOverride,
                                                       std::optional<QDateTime> createdAt,
                                                       UploadSession* session) {
    SentNote sent;
    sent.matricula = matricula;
    UploadSession ownSession;
    UploadSession& tokens = session ? *session : ownSession;
    try {
        const std::optional<QString> bearer = noteBearer(co_await tokens.token());
        // A note goes without a token, but never after the session it was saved in ended.
        if (tokens.signedOut())
            throw std::runtime_error(UploadSession::signedOutText().toStdString());

        NoteData nota = NoteData::object();
        nota["matricula"] = Json::std(matricula);
        nota["departamento"] = Json::std(departamento);
        nota["cuerpo"] = Json::std(cuerpo);
        nota["tratante"] = Json::std(tratante);
        if (idOverride)
            nota["id"] = Json::std(*idOverride);
        if (createdAt)
            nota["createdAt"] = Json::std(isoLocal(*createdAt));

        HttpResponse response = co_await postNote(nota, bearer);
        // A session that expired meanwhile: renewed once per run (or taken from the store
        // when another upload renewed it), and the same note sent once more.
        if (bearer && response.ok() && response.status == 401) {
            const std::optional<QString> renewed =
                noteBearer(co_await tokens.afterUnauthorized(*bearer));
            if (renewed)
                response = co_await postNote(nota, renewed);
        }
        sent.response = std::make_shared<const HttpResponse>(std::move(response));
    } catch (...) {
        sent.error = std::current_exception();
    }
    co_return sent;
}

namespace {
using EarlierCopy = ApiService::SentNote::EarlierCopy;

// The backend's copy of a note that a version from before upload ids sent: under the id it
// sent, with the body and time it sent (another computer's row of the same number is another
// note). A note stored without a time was sent without one, and the backend gave its own.
bool isEarlierCopyOf(const NoteData& copy, const Note& note) {
    if (Json::memberText(copy, "id") != *note.legacyUploadId ||
        Json::memberText(copy, "cuerpo") != note.cuerpo)
        return false;
    if (!note.createdAt)
        return true;
    const QString time = Json::memberText(copy, "createdAt");
    if (time == isoLocal(*note.createdAt))
        return true;
    const QDateTime read = QDateTime::fromString(time, Qt::ISODateWithMs);
    return read.isValid() && read.toSecsSinceEpoch() == note.createdAt->toSecsSinceEpoch();
}

QCoro::Task<EarlierCopy> earlierCopyOnBackend(Note note) {
    ReadOutcome outcome;
    const QList<NoteData> held =
        co_await ApiService::getNotasForMatricula(note.matricula, &outcome, ReadSource::Backend);
    for (const NoteData& copy : held)
        if (isEarlierCopyOf(copy, note))
            co_return EarlierCopy::Held; // a cached copy counts: the backend gave it
    co_return outcome.kind == ReadOutcome::Kind::Fresh ? EarlierCopy::NotHeld
                                                       : EarlierCopy::Unknown;
}
} // namespace

QCoro::Task<ApiService::SentNote> ApiService::sendNote(Note note, UploadSession* session) {
    EarlierCopy earlier = EarlierCopy::NotAsked;
    if (note.legacyUploadId) {
        earlier = co_await earlierCopyOnBackend(note);
        if (earlier != EarlierCopy::NotHeld) {
            SentNote notSent;
            notSent.matricula = note.matricula;
            notSent.earlierCopy = earlier;
            co_return notSent;
        }
    }
    SentNote sent = co_await sendNote(note.matricula, note.departamento, note.cuerpo,
                                note.tratante.value_or(QString()), note.uploadId, note.createdAt,
                                session);
    sent.earlierCopy = earlier;
    co_return sent;
}

QCoro::Task<bool> ApiService::noteAccepted(SentNote sent, QString* why) {
    tell(why, failureText(0));
    switch (sent.earlierCopy) {
    case EarlierCopy::Held:
        Console::line(QStringLiteral("[SYNC] ⏭️ La nota ya estaba en el servidor con el id que "
                                     "le dio una versión anterior: no se envía de nuevo"));
        co_return true;
    case EarlierCopy::Unknown:
        tell(why, QStringLiteral("No se pudo comprobar si una versión anterior del programa ya "
                                 "había enviado esta nota: queda pendiente para no duplicarla"));
        co_return false;
    case EarlierCopy::NotAsked:
    case EarlierCopy::NotHeld:
        break;
    }
    try {
        if (sent.error)
            std::rethrow_exception(sent.error);
        const HttpResponse& response = *sent.response;
        if (!response.ok()) {
            const QString error =
                response.failure == HttpFailure::TimedOut
                    ? QStringLiteral("Timeout: El servidor no respondió en 30 segundos")
                    : response.errorText;
            Console::line(QStringLiteral("[SYNC] ❌ Error en pushSingleNote: ") + error);
            tell(why, apiNoAnswerText(response));
            co_return false;
        }
        if ((response.status == 200 || response.status == 201) && isHtmlReply(response)) {
            Console::line(QStringLiteral("[SYNC] ❌ Error del servidor: ") +
                          htmlReplyText(response));
            co_return false;
        }
        if (response.status == 200 || response.status == 201) {
            co_await CacheService::invalidateNotas(sent.matricula);
            co_return true;
        }
        Console::line(QStringLiteral("[SYNC] ❌ Error del servidor: %1 - %2")
                          .arg(QString::number(response.status), Console::quoted(response.body)));
        tell(why, failureText(response.status));
    } catch (...) {
        Console::line(QStringLiteral("[SYNC] ❌ Error en pushSingleNote: ") +
                      errorText(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<std::optional<OJson>> ApiService::createCita(CitaData cita, QString* why) {
    tell(why, failureText(0));
    try {
        const HttpResponse response = co_await HttpClient::instance().send(
            jsonRequest("POST", endpoint(QStringLiteral("/citas")), cita, std::nullopt,
                        kUploadTotal, kUploadInactivity));
        if (!response.ok()) {
            Console::line(QStringLiteral("[CITAS] ❌ Error en createCita: ") + response.errorText);
            tell(why, apiNoAnswerText(response));
            co_return std::nullopt;
        }
        if (response.status != 200 && response.status != 201) {
            Console::line(QStringLiteral("[CITAS] ❌ Error: ") + QString::number(response.status));
            tell(why, failureText(response.status));
            co_return std::nullopt;
        }
        if (isHtmlReply(response)) {
            Console::line(QStringLiteral("[CITAS] ❌ Error: ") + htmlReplyText(response));
            co_return std::nullopt;
        }
        const std::optional<OJson> reply = Json::parse(response.body);
        bool examinable = reply && reply->is_object();
        bool created = false;
        if (examinable) {
            const auto data = reply->find("data");
            const bool hasData = data != reply->end() && !data->is_null();
            if (hasNonNull(*reply, "id")) {
                created = true;
            } else if (hasData && !data->is_object()) {
                examinable = false;
            } else {
                const auto status = reply->find("status");
                created = (hasData && hasNonNull(*data, "id")) || hasNonNull(*reply, "_etag") ||
                          (hasData && hasNonNull(*data, "_etag")) ||
                          (status != reply->end() && status->is_string() &&
                           status->get<std::string>() == "created");
            }
        }
        if (!examinable) {
            Console::line(QStringLiteral("[CITAS] ⚠️ Respuesta no JSON pero status OK"));
            OJson done = OJson::object();
            done["status"] = "created";
            co_return done;
        }
        if (created) {
            Console::line(QStringLiteral("[CITAS] ✅ Cita creada exitosamente"));
            co_return *reply;
        }
    } catch (...) {
        Console::line(QStringLiteral("[CITAS] ❌ Error en createCita: ") +
                      errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<OJson>> ApiService::createVacunacion(VacunacionData vacunacion,
                                                               QString* why) {
    tell(why, failureText(0));
    try {
        // Whatever token is stored goes out, an offline one included: the backend decides.
        const std::optional<QString> token = co_await storedToken();
        if (!token) {
            Console::line(
                QStringLiteral("[VACUNACION] ⚠️ No hay token JWT para crear vacunación"));
            tell(why, failureText(401));
            co_return std::nullopt;
        }
        const QString matricula =
            hasNonNull(vacunacion, "matricula") ? member(vacunacion, "matricula") : QString();
        if (matricula.isEmpty()) {
            Console::line(QStringLiteral("[VACUNACION] ⚠️ Matrícula requerida"));
            co_return std::nullopt;
        }
        if (!isSendableSegment(matricula)) {
            Console::line(QStringLiteral("[VACUNACION] ❌ ") +
                          refusedSegmentText(QStringLiteral("Matrícula"), matricula));
            co_return std::nullopt;
        }
        const QUrl url = endpoint(QStringLiteral("/carnet/") + Urls::encodeSegment(matricula) +
                                  QStringLiteral("/vacunacion"));
        const HttpResponse response = co_await HttpClient::instance().send(
            jsonRequest("POST", url, vacunacion, token, kVaccineUploadTimeout, std::nullopt));
        if (!response.ok()) {
            Console::line(QStringLiteral("[VACUNACION] Error al crear vacunación: ") +
                          response.errorText);
            tell(why, apiNoAnswerText(response));
            co_return std::nullopt;
        }
        if (response.status != 200 && response.status != 201) {
            Console::line(
                QStringLiteral("[VACUNACION] Error HTTP %1: %2")
                    .arg(QString::number(response.status), Console::quoted(response.body)));
            tell(why, failureText(response.status));
            co_return std::nullopt;
        }
        if (isHtmlReply(response)) {
            Console::line(QStringLiteral("[VACUNACION] Error al crear vacunación: ") +
                          htmlReplyText(response));
            co_return std::nullopt;
        }
        std::optional<OJson> reply = Json::parse(response.body);
        if (reply && reply->is_null())
            co_return std::nullopt;
        if (!reply || !reply->is_object()) {
            Console::line(QStringLiteral("[VACUNACION] Error al crear vacunación: ") +
                          QStringLiteral("la respuesta no es un objeto JSON"));
            co_return std::nullopt;
        }
        co_return reply;
    } catch (...) {
        Console::line(QStringLiteral("[VACUNACION] Error al crear vacunación: ") +
                      errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

namespace {
// `payload`: the dose's JSON text, made once for the console line and the request.
QCoro::Task<HttpResponse> postDose(const QUrl& url, const QString& payload,
                                   std::optional<QString> token,
                                   std::chrono::milliseconds timeout) {
    co_return co_await HttpClient::instance().send(
        jsonTextRequest("POST", url, payload, token, timeout, std::nullopt));
}

// Why a dose was not sent when the time its work could wait for the backend was spent.
QString noTimeLeftText() {
    return QStringLiteral("El servidor no respondió a tiempo");
}

// A dose's request under `wait`: its time-out, none when nothing more may be sent.
std::optional<std::chrono::milliseconds> doseTimeout(const UploadWait* wait) {
    if (!wait)
        return std::chrono::milliseconds(kVaccineUploadTimeout);
    if (const std::optional<std::chrono::milliseconds> left = wait->next())
        return std::min<std::chrono::milliseconds>(*left, kVaccineUploadTimeout);
    return std::nullopt;
}
} // namespace

QCoro::Task<bool> ApiService::sendDose(VacunacionesPendiente dose, UploadSession* session,
                                       QString* why, UploadWait* wait) {
    tell(why, failureText(0));
    UploadSession ownSession;
    UploadSession& tokens = session ? *session : ownSession;
    try {
        const QString id = dose.uploadId.value_or(QString());
        VacunacionData dosisData = VacunacionData::object();
        dosisData["id"] = Json::std(id);
        dosisData["matricula"] = Json::std(dose.matricula);
        dosisData["nombreEstudiante"] = Json::std(dose.nombreEstudiante.value_or(QString()));
        dosisData["campana"] = Json::std(dose.campana);
        dosisData["vacuna"] = Json::std(dose.vacuna);
        dosisData["dosis"] = dose.dosis;
        dosisData["lote"] = Json::std(dose.lote.value_or(QString()));
        dosisData["aplicadoPor"] = Json::std(dose.aplicadoPor.value_or(QString()));
        dosisData["fechaAplicacion"] = Json::std(dose.fechaAplicacion);
        dosisData["observaciones"] = Json::std(dose.observaciones.value_or(QString()));
        // The registration's own time, so a retry sends exactly what the first attempt sent.
        dosisData["timestamp"] = Json::std(isoLocal(dose.createdAt));
        Console::line(QStringLiteral("[VACUNACION] ID: ") + id);
        const QString payload = Json::dump(dosisData);
        Console::line(QStringLiteral("[VACUNACION] Payload: ") + payload);

        // Whatever token is stored goes out, an offline one included: the backend decides.
        const std::optional<QString> token = co_await tokens.token();
        if (tokens.signedOut()) {
            tell(why, UploadSession::signedOutText());
            co_return false;
        }
        if (!token) {
            Console::line(
                QStringLiteral("[VACUNACION] ⚠️ No hay token JWT, guardando solo localmente"));
            tell(why, failureText(401));
            co_return false;
        }
        if (!isSendableSegment(dose.matricula)) {
            Console::line(QStringLiteral("[VACUNACION] ❌ ") +
                          refusedSegmentText(QStringLiteral("Matrícula"), dose.matricula));
            co_return false;
        }
        const QUrl url = endpoint(QStringLiteral("/carnet/") + Urls::encodeSegment(dose.matricula) +
                                  QStringLiteral("/vacunacion"));
        std::optional<std::chrono::milliseconds> timeout = doseTimeout(wait);
        if (!timeout) {
            tell(why, noTimeLeftText());
            co_return false;
        }
        HttpResponse response = co_await postDose(url, payload, token, *timeout);
        // An expired session is renewed once per run, as a card's is; an offline sign-in's
        // token is no session to renew.
        if (response.ok() && response.status == 401 && !isOfflineToken(*token)) {
            if (const std::optional<QString> renewed = co_await tokens.afterUnauthorized(*token)) {
                timeout = doseTimeout(wait);
                if (!timeout) {
                    tell(why, noTimeLeftText());
                    co_return false;
                }
                response = co_await postDose(url, payload, renewed, *timeout);
            }
        }
        if (response.failure == HttpFailure::TimedOut && wait)
            wait->ranOut();
        if (!response.ok()) {
            Console::line(QStringLiteral("[VACUNACION] ❌ Exception: ") + response.errorText);
            tell(why, apiNoAnswerText(response));
            co_return false;
        }
        tell(why,
             failureText(response.status, false, isOfflineToken(*token) && response.status == 401));
        switch (response.status) {
        case 200:
        case 201:
            if (!isHtmlReply(response))
                co_return true;
            tell(why, failureText(0));
            Console::line(QStringLiteral("[VACUNACION] ❌ Error: ") + htmlReplyText(response));
            break;
        case 401:
            Console::line(QStringLiteral(
                "[VACUNACION] ⚠️ Token expirado o inválido, se guardó solo localmente"));
            break;
        case 404:
            Console::line(QStringLiteral(
                "[VACUNACION] ⚠️ Endpoint no existe, se guardó solo localmente"));
            break;
        default:
            Console::line(
                QStringLiteral("[VACUNACION] ❌ Error %1: %2")
                    .arg(QString::number(response.status), Console::quoted(response.body)));
        }
    } catch (...) {
        Console::line(QStringLiteral("[VACUNACION] ❌ Exception: ") +
                      errorText(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<bool> ApiService::guardarAplicacionVacuna(
    QString matricula, QString campana, QString vacuna, QString fechaAplicacion, int dosis,
    std::optional<QString> nombreEstudiante, std::optional<QString> lote,
    std::optional<QString> aplicadoPor, std::optional<QString> observaciones) {
    VacunacionesPendiente dose;
    dose.uploadId = RecordIds::newDoseId(matricula);
    dose.matricula = std::move(matricula);
    dose.nombreEstudiante = nombreEstudiante.value_or(QString());
    dose.campana = std::move(campana);
    dose.vacuna = std::move(vacuna);
    dose.dosis = dosis;
    dose.lote = lote.value_or(QString());
    dose.aplicadoPor = aplicadoPor.value_or(QString());
    dose.fechaAplicacion = std::move(fechaAplicacion);
    dose.observaciones = observaciones.value_or(QString());
    dose.createdAt = Clock::instance().now();
    co_return co_await sendDose(std::move(dose), nullptr);
}

QCoro::Task<std::optional<OJson>> ApiService::createPromocionSalud(PromocionSaludData promocion,
                                                                  QString* why) {
    tell(why, failureText(0));
    try {
        // The sender's own token goes with every message, a general broadcast included, so
        // the backend can tell who sends it; without a real one the backend decides.
        const std::optional<QString> token = co_await storedToken();
        std::optional<QString> bearer;
        if (token && !isOfflineToken(*token))
            bearer = token;
        const HttpResponse response = co_await HttpClient::instance().send(
            jsonRequest("POST", endpoint(QStringLiteral("/promociones-salud/")), promocion,
                        bearer, kUploadTotal, kUploadInactivity));
        if (!response.ok()) {
            Console::line(QStringLiteral("[PROMOCION_SALUD_CREATE][ERROR] Exception: ") +
                          response.errorText);
            tell(why, apiNoAnswerText(response));
            co_return std::nullopt;
        }
        Console::line(QStringLiteral("[PROMOCION_SALUD_CREATE] Status: ") +
                      QString::number(response.status));
        // "201 Created" is the backend's usual answer to a new message: a success, or the
        // user would be invited to send the broadcast again.
        if (response.status != 200 && response.status != 201) {
            Console::line(
                QStringLiteral("[PROMOCION_SALUD_CREATE][ERROR] status=%1 body=%2")
                    .arg(QString::number(response.status), Console::quoted(response.body)));
            tell(why, failureText(response.status));
            co_return std::nullopt;
        }
        std::optional<OJson> reply = Json::parse(response.body);
        if (!reply || !reply->is_object()) {
            Console::line(QStringLiteral("[PROMOCION_SALUD_CREATE][ERROR] Exception: ") +
                          QStringLiteral("la respuesta no es un objeto JSON"));
            co_return std::nullopt;
        }
        co_return reply;
    } catch (...) {
        Console::line(QStringLiteral("[PROMOCION_SALUD_CREATE][ERROR] Exception: ") +
                      errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<SupervisorKeyReply>>
ApiService::validateSupervisorKey(QString key, QString* unchecked) {
    const auto cannotCheck = [unchecked](const QString& why) {
        if (unchecked)
            *unchecked = why;
    };
    cannotCheck(QString());
    try {
        OJson payload = OJson::object();
        payload["key"] = Json::std(key);
        const HttpResponse response = co_await HttpClient::instance().send(
            jsonRequest("POST", endpoint(QStringLiteral("/promociones-salud/validate-supervisor")),
                        payload, std::nullopt, kUploadTotal, kUploadInactivity));
        if (!response.ok()) {
            Console::line(QStringLiteral("[SUPERVISOR_VALIDATE][ERROR] Exception: ") +
                          response.errorText);
            cannotCheck(response.cutShort
                            ? QStringLiteral("la respuesta del servidor llegó cortada")
                        : response.failure == HttpFailure::TimedOut
                            ? QStringLiteral("el servidor no respondió a tiempo")
                            : QStringLiteral("sin conexión con el servidor"));
            co_return std::nullopt;
        }
        Console::line(QStringLiteral("[SUPERVISOR_VALIDATE] Status: ") +
                      QString::number(response.status));
        if (response.status != 200) {
            Console::line(QStringLiteral("[SUPERVISOR_VALIDATE][ERROR] status=") +
                          QString::number(response.status));
            if (response.status >= 500)
                cannotCheck(QStringLiteral("el servidor respondió ") +
                            QString::number(response.status));
            co_return std::nullopt;
        }
        const std::optional<OJson> reply = Json::parse(response.body);
        if (!reply || !reply->is_object()) {
            Console::line(QStringLiteral("[SUPERVISOR_VALIDATE][ERROR] Exception: ") +
                          QStringLiteral("la respuesta no es un objeto JSON"));
            cannotCheck(QStringLiteral("la respuesta del servidor no se pudo leer"));
            co_return std::nullopt;
        }
        co_return SupervisorKeyReply::fromJson(*reply);
    } catch (...) {
        Console::line(QStringLiteral("[SUPERVISOR_VALIDATE][ERROR] Exception: ") +
                      errorText(std::current_exception()));
    }
    co_return std::nullopt;
}
