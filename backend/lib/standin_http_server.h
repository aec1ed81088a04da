#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <httplib.h>
#include <string>

// cpp-httplib's server with its connection loop replaced:
// - every answer leaves in one write (httplib writes the head and the body apart, and
//   Nagle's algorithm with delayed ACKs then costs 40 ms per request on loopback);
// - a handler can abandon its answer and send raw bytes (or none) before the connection is
//   closed, which is how dropped connections and truncated bodies are produced;
// - every connection has its own thread, so hung requests and idle keep-alive connections
//   never starve a pool, and all of them notice stop() within a poll interval;
// - the request headers are kept as received, and "Accept-Encoding" is then hidden from
//   httplib so that answers go out uncompressed, byte for byte as scripted.
class StandinHttpServer : public httplib::Server {
public:
    StandinHttpServer();

    // From inside a handler: discard the handler's answer, send `rawBytes` (possibly none)
    // and close the connection.
    static void abandonAnswer(std::string rawBytes = {});
    // The same, then `slowBytes` one at a time with `interval` before each.
    static void abandonAnswer(std::string rawBytes, std::string slowBytes,
                              std::chrono::milliseconds interval);
    // From inside a handler: discard the handler's answer, send `head` (the status line and
    // headers, blank line included), then every chunk `next` produces until it returns false,
    // waiting `interval` before each chunk, and close the connection. Nothing of the body is
    // held beyond one chunk, so answers of any size can be sent.
    using ChunkSource = std::function<bool(std::string& chunk)>;
    static void streamAnswer(std::string head, ChunkSource next,
                             std::chrono::milliseconds interval = std::chrono::milliseconds(0));
    // From inside a handler: the current request's headers exactly as they were received.
    static const httplib::Headers& receivedHeaders();

    // Marks the server as stopping: connection threads end at their next poll.
    void beginStop() { m_stopping = true; }
    bool stopping() const { return m_stopping; }

private:
    bool process_and_close_socket(socket_t sock) override;

    std::atomic<bool> m_stopping{false};
};
