/*
 * Builds descriptions of what the backend is to do with a scripted request; nothing here sends a
 * byte. The factories for answers with a complete body go through respond(), which fills the
 * fields they share; trickle() then changes the kind. delayed(), hung() and changingCard() instead
 * take a finished behaviour and add one trait to it, so they can be nested around each other and
 * around the other factories.
 */
#include "scripted_behaviour.h"

#include <algorithm>

namespace {

// Decodes UTF-8 leniently: a malformed byte stands for itself.
std::string toLatin1(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 1;
        unsigned codePoint = lead;
        // "é" is 0xC3 0xA9: the lead gives 0x03, the next byte adds 0x29, and (3 << 6) | 0x29 is
        // 0xE9, its Latin-1 byte.
        if (lead >= 0xC0 && lead < 0xE0)
            length = 2, codePoint = lead & 0x1F;
        else if (lead >= 0xE0 && lead < 0xF0)
            length = 3, codePoint = lead & 0x0F;
        else if (lead >= 0xF0 && lead < 0xF8)
            length = 4, codePoint = lead & 0x07;
        // A length of 1 is either ASCII or a byte that cannot start a sequence. A longer sequence
        // must fit in the text before its bytes are read.
        bool wellFormed = length == 1 ? lead < 0x80 : i + length <= utf8.size();
        for (std::size_t k = 1; wellFormed && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            wellFormed = (next & 0xC0) == 0x80;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Only the lead is consumed, so the bytes after it are examined again as possible starts
        // of their own.
        if (!wellFormed) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        out.push_back(codePoint <= 0xFF ? static_cast<char>(codePoint) : '?');
        i += length;
    }
    return out;
}

} // namespace

ScriptedBehaviour ScriptedBehaviour::normal() {
    return {};
}

ScriptedBehaviour ScriptedBehaviour::respond(int status, std::string body,
                                             std::string contentType) {
    ScriptedBehaviour b;
    b.kind = Kind::Respond;
    b.status = status;
    b.body = std::move(body);
    b.contentType = std::move(contentType);
    return b;
}

ScriptedBehaviour ScriptedBehaviour::json(int status, const nlohmann::ordered_json& body) {
    // Invalid UTF-8 in `body` is written as U+FFFD; the default handler would throw instead.
    return respond(status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

ScriptedBehaviour ScriptedBehaviour::notJson(int status) {
    return respond(status,
                   "<html><head><title>Servicio no disponible</title></head>"
                   "<body><h1>El servicio se está iniciando</h1></body></html>",
                   "text/html");
}

ScriptedBehaviour ScriptedBehaviour::wrongCharset(int status, const std::string& utf8Text,
                                                  std::string contentType) {
    return respond(status, toLatin1(utf8Text), std::move(contentType));
}

ScriptedBehaviour ScriptedBehaviour::truncated(int status, std::string fullBody,
                                               std::size_t sentBytes) {
    ScriptedBehaviour b;
    b.kind = Kind::Truncate;
    b.status = status;
    // The announced length must exceed what is sent, or the answer would be complete.
    b.declaredLength = std::max<std::size_t>(fullBody.size(), 1);
    // With a 10-byte body and sentBytes 50, 10 bytes are announced and 9 kept. The minimum of 1
    // above keeps the subtraction from wrapping for an empty body.
    fullBody.resize(std::min(sentBytes, b.declaredLength - 1));
    b.body = std::move(fullBody);
    return b;
}

ScriptedBehaviour ScriptedBehaviour::dropped() {
    ScriptedBehaviour b;
    b.kind = Kind::Drop;
    return b;
}

ScriptedBehaviour ScriptedBehaviour::trickle(int status, std::string body,
                                             std::chrono::milliseconds interval) {
    ScriptedBehaviour b = respond(status, std::move(body));
    b.kind = Kind::Trickle;
    b.byteInterval = interval;
    return b;
}

ScriptedBehaviour ScriptedBehaviour::huge(std::size_t bytes, int status) {
    const std::string item = "{\"pad\":\"" + std::string(1000, 'x') + "\"}";
    std::string body = "[";
    body.reserve(bytes + item.size() + 2);
    // Each item has 1010 bytes: huge(2000) grows from 1 to 1011 to 2022 and ends at 2023 with the
    // bracket. For 0 or 1 the loop does not run and the body is "[]".
    while (body.size() < bytes) {
        if (body.size() > 1)
            body.push_back(',');
        body += item;
    }
    body.push_back(']');
    return respond(status, std::move(body));
}

ScriptedBehaviour ScriptedBehaviour::delayed(std::chrono::milliseconds delay,
                                             ScriptedBehaviour then) {
    // A delay that `then` already had is replaced, not added to.
    then.delay = delay;
    return then;
}

ScriptedBehaviour ScriptedBehaviour::hung(ScriptedBehaviour then) {
    then.hang = true;
    return then;
}

ScriptedBehaviour& ScriptedBehaviour::withHeader(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

ScriptedBehaviour ScriptedBehaviour::changingCard(std::string matricula,
                                                  nlohmann::ordered_json members,
                                                  ScriptedBehaviour then) {
    then.cardMatricula = std::move(matricula);
    then.cardMembers = std::move(members);
    return then;
}
