#pragma once

#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

// What the stand-in backend does with a request that a test has scripted. The optional hang
// and delay come first (in that order), then the answer of `kind`.
struct ScriptedBehaviour {
    enum class Kind {
        Normal,   // answer as the backend would
        Respond,  // `status`, `contentType`, `headers` and `body` as given
        Drop,     // close the connection without sending a byte
        Truncate, // announce `declaredLength` body bytes, send `body` (fewer), then close
        Trickle,  // the head at once, then `body` one byte every `byteInterval`
    };

    Kind kind = Kind::Normal;
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::size_t declaredLength = 0;
    std::chrono::milliseconds byteInterval{0};
    // Real time to wait before answering (the server thread sleeps; the client's clock is not
    // involved). stop() cuts it short and drops the connection.
    std::chrono::milliseconds delay{0};
    // Hold the request until StandinBackend::releaseHung() or stop(); stop() drops it.
    bool hang = false;
    // Before the answer, the card of `cardMatricula` takes `cardMembers`, as an upload from
    // another computer arriving just before this request would leave it.
    std::string cardMatricula;
    nlohmann::ordered_json cardMembers;

    static ScriptedBehaviour normal();
    static ScriptedBehaviour respond(int status, std::string body,
                                     std::string contentType = "application/json");
    static ScriptedBehaviour json(int status, const nlohmann::ordered_json& body);
    // An HTML error page, as a proxy in front of a sleeping backend would send.
    static ScriptedBehaviour notJson(int status = 200);
    // `utf8Text` re-encoded as ISO-8859-1 bytes (characters above U+00FF become "?") and sent
    // under `contentType`, by default labelled UTF-8, so the label lies about the bytes.
    static ScriptedBehaviour
    wrongCharset(int status, const std::string& utf8Text,
                 std::string contentType = "application/json; charset=utf-8");
    // Announces the whole of `fullBody` in Content-Length, sends only its first `sentBytes`
    // bytes (at most all but one) and closes the connection.
    static ScriptedBehaviour truncated(int status, std::string fullBody, std::size_t sentBytes);
    // Closes the connection without an answer. Qt resends a request up to twice when a
    // connection closes before any byte of the answer arrived, so a test that wants the client
    // to see the failure scripts this for every attempt (scriptAlways, or times >= 3).
    static ScriptedBehaviour dropped();
    // A valid JSON array of padding objects of at least `bytes` bytes.
    static ScriptedBehaviour huge(std::size_t bytes, int status = 200);
    // A complete answer whose body arrives one byte every `interval` (real time), as a
    // congested link or a hostile peer would send it; stop() cuts it short.
    static ScriptedBehaviour trickle(int status, std::string body,
                                     std::chrono::milliseconds interval);
    static ScriptedBehaviour delayed(std::chrono::milliseconds delay,
                                     ScriptedBehaviour then = normal());
    static ScriptedBehaviour hung(ScriptedBehaviour then = normal());
    // The card of `matricula` changes (StandinApi::changeCard) when this request arrives.
    static ScriptedBehaviour changingCard(std::string matricula, nlohmann::ordered_json members,
                                          ScriptedBehaviour then = normal());

    // Adds a response header (for Respond).
    ScriptedBehaviour& withHeader(std::string name, std::string value);
};
