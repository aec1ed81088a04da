#include "data/api_service.h"

#include "data/api_call.h"
#include "data/cache_service.h"
#include "data/upload_session.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/http_client.h"
#include "platform/parse_thread.h"
#include "utils/error_text.h"

#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <qcoro/qcorofuture.h>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

constexpr auto kNotesReadTimeout = 60s;
constexpr auto kNoteUploadTimeout = 30s;
// A reply of at most this many bytes (a few hundred notes) is parsed where it arrived, in a
// few milliseconds: handing it to the parse thread and back would cost more (two threads to
// wake, each waiting for a processor on a busy machine) than the parse itself.
constexpr qsizetype kNotesParsedInPlace = 512 * 1024;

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

} // namespace

// --- Reads -----------------------------------------------------------------------------

namespace {
// The request half of ApiService::getNotasForMatricula: "/notas/" + m, its parse and the cache
// entry of a list; `how` tells how it ended.
QCoro::Task<QList<NoteData>> fetchNotasReply(QString matricula, ReadOutcome* how) {
    *how = ReadOutcome::failure();
    const QUrl url = ApiCall::endpoint(QStringLiteral("/notas/") + Urls::encodeSegment(matricula));
    // The text of a student's notes may be megabytes: it is decoded on the worker that
    // parses it, and here only as far as the console line quotes it.
    HttpRequest request = ApiCall::getRequest(url, kNotesReadTimeout);
    request.decodeText = false;
    const HttpResponse response = co_await HttpClient::instance().send(std::move(request));
    const ApiCall::Read judged = ApiCall::judgeRead(response, *how);
    if (judged == ApiCall::Read::NoAnswer) {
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
    if (judged != ApiCall::Read::Answered) {
        how->status = response.status;
        Console::line(QStringLiteral("Error al consultar notas: Status ") +
                      QString::number(response.status));
        co_return QList<NoteData>{};
    }
    const qint64 savedAtMs = Clock::instance().nowMs();
    ParsedNotas parsed;
    if (response.rawBody.size() <= kNotesParsedInPlace)
        parsed = parseNotas(response.rawBody, contentType, savedAtMs);
    else
        parsed = co_await QtConcurrent::run(ParseThread::pool(), parseNotas, response.rawBody,
                                            contentType, savedAtMs);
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
    ReadOutcome& how = ApiCall::startRead(outcome, ignored);
    try {
        if (!ApiCall::isSendableSegment(matricula)) {
            Console::line(QStringLiteral("Error en getNotasForMatricula: ") +
                          ApiCall::refusedSegmentText(QStringLiteral("Matrícula"), matricula));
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
                ApiCall::standInForBackend(how);
                co_return *cached;
            }
        }
        co_return notas;
    } catch (...) {
        ApiCall::readThrew(how, QStringLiteral("Error en getNotasForMatricula: "));
    }
    co_return QList<NoteData>{};
}

// --- Uploads ---------------------------------------------------------------------------

QCoro::Task<bool> ApiService::pushSingleNote(QString matricula, QString departamento,
                                             QString cuerpo, QString tratante,
                                             std::optional<QString> idOverride,
                                             std::optional<QDateTime> createdAt, QString* why) {
    SentNote sent =
        co_await sendNote(std::move(matricula), std::move(departamento), std::move(cuerpo),
                          std::move(tratante), std::move(idOverride), std::move(createdAt));
    co_return co_await noteAccepted(std::move(sent), why);
}

namespace {
// A note goes out even without a real token, just without "Authorization".
std::optional<QString> noteBearer(const std::optional<QString>& token) {
    if (token && !ApiCall::isOfflineToken(*token))
        return token;
    return std::nullopt;
}

QCoro::Task<HttpResponse> postNote(const NoteData& nota, std::optional<QString> bearer) {
    co_return co_await HttpClient::instance().send(
        ApiCall::jsonRequest("POST", ApiCall::endpoint(QStringLiteral("/notas")), nota, bearer,
                             kNoteUploadTimeout, std::nullopt));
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
            nota["createdAt"] = Json::std(ApiCall::isoLocal(*createdAt));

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
    if (time == ApiCall::isoLocal(*note.createdAt))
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
                                      note.tratante.value_or(QString()), note.uploadId,
                                      note.createdAt, session);
    sent.earlierCopy = earlier;
    co_return sent;
}

QCoro::Task<bool> ApiService::noteAccepted(SentNote sent, QString* why) {
    ApiCall::tell(why, failureText(0));
    switch (sent.earlierCopy) {
    case EarlierCopy::Held:
        Console::line(QStringLiteral("[SYNC] ⏭️ La nota ya estaba en el servidor con el id que "
                                     "le dio una versión anterior: no se envía de nuevo"));
        co_return true;
    case EarlierCopy::Unknown:
        ApiCall::tell(
            why, QStringLiteral("No se pudo comprobar si una versión anterior del programa ya "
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
        switch (ApiCall::judgeUpload(response, why)) {
        case ApiCall::Upload::NoAnswer:
            Console::line(QStringLiteral("[SYNC] ❌ Error en pushSingleNote: ") +
                          (response.failure == HttpFailure::TimedOut
                               ? QStringLiteral("Timeout: El servidor no respondió en 30 segundos")
                               : response.errorText));
            co_return false;
        case ApiCall::Upload::Html:
            Console::line(QStringLiteral("[SYNC] ❌ Error del servidor: ") +
                          ApiCall::htmlReplyText(response));
            co_return false;
        case ApiCall::Upload::Taken:
            co_await CacheService::invalidateNotas(sent.matricula);
            co_return true;
        case ApiCall::Upload::Refused:
            Console::line(
                QStringLiteral("[SYNC] ❌ Error del servidor: %1 - %2")
                    .arg(QString::number(response.status), Console::quoted(response.body)));
            break;
        }
    } catch (...) {
        Console::line(QStringLiteral("[SYNC] ❌ Error en pushSingleNote: ") +
                      errorText(std::current_exception()));
    }
    co_return false;
}
