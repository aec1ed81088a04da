#pragma once

#include "platform/json.h"

#include <QString>
#include <optional>

// The string-keyed maps exchanged with the backend. They are ordered JSON objects so that an
// upload sends its members in the order they were inserted (the backend and the upload
// diagnosis read the payloads as written).

// One health card: the 20 card members in their upload order, plus "id" when an existing
// cloud card is updated. Cards received from the backend are normalised before a caller
// sees them ("edad" integer or null, "expedienteAdjuntos" a list).
using CarnetData = OJson;
// One clinical note: "matricula", "departamento", "cuerpo", "tratante", then "id" and
// "createdAt" when the sender gives them.
using NoteData = OJson;
// One appointment: "matricula", "inicio", "fin", "motivo", "departamento", "estado" and,
// from the synchronisation run, "googleEventId" and "htmlLink".
using CitaData = OJson;
// One applied vaccine dose (the 11-member form built by guardarAplicacionVacuna, or the
// 9-member form the synchronisation run hands to createVacunacion).
using VacunacionData = OJson;
// One health-promotion message: "link", "departamento", "categoria", "programa",
// "matricula", "destinatario", "autorizado".
using PromocionSaludData = OJson;

// The backend's answer to a supervisor key check.
struct SupervisorKeyReply {
    bool valid = false;             // only a JSON true counts as valid
    std::optional<QString> message; // shown when the key is not valid
    OJson raw = OJson::object();    // the reply object as received

    static SupervisorKeyReply fromJson(const OJson& object) {
        SupervisorKeyReply reply;
        reply.raw = object;
        if (!object.is_object())
            return reply;
        const auto valid = object.find("valid");
        reply.valid = valid != object.end() && valid->is_boolean() && valid->get<bool>();
        const auto message = object.find("message");
        if (message != object.end() && message->is_string())
            reply.message = Json::qt(message->get<std::string>());
        return reply;
    }
};
