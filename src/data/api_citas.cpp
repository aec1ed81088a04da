/*
 * Reads a student's appointments from the backend and creates new ones. Both coroutines take the
 * same path: send through the shared HttpClient, let an ApiCall judge sort the response, parse the
 * JSON, then decide from the shape of the body whether it is a usable result. Failures, caught
 * exceptions included, come back as an empty list or nullopt. Since an empty list can also be a
 * real answer, a caller needs the ReadOutcome to tell the two apart.
 */
#include "data/api_service.h"

#include "data/api_call.h"
#include "platform/console.h"
#include "platform/http_client.h"
#include "utils/error_text.h"

using namespace std::chrono_literals;

QCoro::Task<QList<CitaData>> ApiService::getCitasByMatricula(QString matricula,
                                                             ReadOutcome* outcome) {
    ReadOutcome ignored;
    ReadOutcome& how = ApiCall::startRead(outcome, ignored);
    try {
        if (!ApiCall::isSendableSegment(matricula)) {
            Console::line(QStringLiteral("[CITAS_FETCH][ERROR] ") +
                          ApiCall::refusedSegmentText(QStringLiteral("Matrícula"), matricula));
            co_return QList<CitaData>{};
        }
        const QUrl url = ApiCall::endpoint(QStringLiteral("/citas/por-matricula/") +
                                           Urls::encodeSegment(matricula));
        const HttpResponse response =
            co_await HttpClient::instance().send(ApiCall::getRequest(url, std::nullopt));
        const ApiCall::Read judged = ApiCall::judgeRead(response, how);
        if (judged == ApiCall::Read::NoAnswer) {
            Console::line(QStringLiteral("[CITAS_FETCH][ERROR] Exception: ") + response.errorText);
            co_return QList<CitaData>{};
        }
        // No appointments list for the student is no answer about them either.
        if (judged != ApiCall::Read::Answered) {
            how.status = response.status;
            Console::line(QStringLiteral("[CITAS_FETCH][ERROR] status=%1 url=%2")
                              .arg(QString::number(response.status), ApiCall::address(url)));
            co_return QList<CitaData>{};
        }
        std::optional<OJson> body = Json::parse(response.body);
        if (!body) {
            Console::line(
                QStringLiteral("[CITAS_FETCH][ERROR] Exception: la respuesta no es JSON válido"));
            co_return QList<CitaData>{};
        }
        // Points into body, so body has to outlive the loop below. Two shapes count as a list, a
        // bare [...] and {"data": [...]}; with anything else items stays null and the read fails.
        OJson* items = nullptr;
        if (body->is_array())
            items = &*body;
        else if (body->is_object() && body->contains("data") && body->at("data").is_array())
            items = &body->at("data");
        QList<CitaData> citas;
        if (items) {
            citas.reserve(qsizetype(items->size()));
            for (OJson& item : *items) {
                // One bad element rejects the whole list: with [{...}, 5] the first appointment
                // has already been moved into citas, yet the caller gets an empty list rather than
                // a partial one.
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
        // The outcome is reset only once the full list is built, so the earlier exits keep what
        // the judge or the status line left in it. An empty array gets here too and counts as a
        // successful read.
        how = ReadOutcome{};
        co_return citas;
    } catch (...) {
        ApiCall::readThrew(how, QStringLiteral("[CITAS_FETCH][ERROR] Exception: "));
    }
    co_return QList<CitaData>{};
}

QCoro::Task<std::optional<OJson>> ApiService::createCita(CitaData cita, QString* why) {
    // The failure text is set before any work, so a throw from the request or the parsing still
    // leaves the caller with a reason.
    ApiCall::tell(why, failureText(0));
    try {
        const HttpResponse response = co_await HttpClient::instance().send(
            ApiCall::jsonRequest("POST", ApiCall::endpoint(QStringLiteral("/citas")), cita,
                                 std::nullopt, ApiCall::kUploadTotal, ApiCall::kUploadInactivity));
        switch (ApiCall::judgeUpload(response, why)) {
        case ApiCall::Upload::NoAnswer:
            Console::line(QStringLiteral("[CITAS] ❌ Error en createCita: ") + response.errorText);
            co_return std::nullopt;
        case ApiCall::Upload::Refused:
            Console::line(QStringLiteral("[CITAS] ❌ Error: ") + QString::number(response.status));
            co_return std::nullopt;
        case ApiCall::Upload::Html:
            Console::line(QStringLiteral("[CITAS] ❌ Error: ") + ApiCall::htmlReplyText(response));
            co_return std::nullopt;
        case ApiCall::Upload::Taken:
            break;
        }
        const std::optional<OJson> reply = Json::parse(response.body);
        bool examinable = reply && reply->is_object();
        bool created = false;
        // A root id settles it first, so {"id": 7, "data": "x"} is created. Without one, a data
        // value that is neither null nor an object, as in {"data": 5}, makes the reply
        // unexaminable. Otherwise an id or _etag inside data, a root _etag or status "created" is
        // enough, while {"ok": true} gives nullopt.
        if (examinable) {
            const auto data = reply->find("data");
            const bool hasData = data != reply->end() && !data->is_null();
            if (ApiCall::hasNonNull(*reply, "id")) {
                created = true;
            } else if (hasData && !data->is_object()) {
                examinable = false;
            } else {
                // The type is tested before the conversion to a string, so a reply such as
                // {"status": 1} just fails to match.
                const auto status = reply->find("status");
                created = (hasData && ApiCall::hasNonNull(*data, "id")) ||
                          ApiCall::hasNonNull(*reply, "_etag") ||
                          (hasData && ApiCall::hasNonNull(*data, "_etag")) ||
                          (status != reply->end() && status->is_string() &&
                           status->get<std::string>() == "created");
            }
        }
        // The backend accepted the upload but its body can't be examined: invalid JSON, a
        // non-object root or a scalar or array data. The caller then gets a made-up {"status":
        // "created"} object instead of the reply.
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
