#pragma once

#include "recorded_request.h"
#include "scripted_behaviour.h"
#include "standin_api.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class StandinHttpServer;

// A stand-in for the cloud backend: an HTTP server on 127.0.0.1, on its own thread, speaking
// the backend's API over in-memory data (api()), for tests in-process and for demos as the
// zintra_standin_backend executable.
//
// Test hooks: every request is recorded; a request matching a script gets the scripted
// behaviour instead of (or before) the normal answer. Paths in patterns are raw (still
// percent-encoded) paths; "*" matches any run of characters; a pattern holding "?" is matched
// against the whole target (path and query), otherwise against the path alone. Method "*"
// matches any method.
class StandinBackend {
public:
    static constexpr int kAlways = -1;

    StandinBackend();
    ~StandinBackend(); // stops the server
    StandinBackend(const StandinBackend&) = delete;
    StandinBackend& operator=(const StandinBackend&) = delete;

    // Listens on 127.0.0.1 (`port` 0: an ephemeral port) and returns the port.
    // Throws std::runtime_error when the port cannot be bound.
    int start(int port = 0);
    // Ends every connection (hung and delayed requests are dropped) and joins the threads.
    void stop();
    bool isRunning() const;
    int port() const;
    std::string baseUrl() const; // "http://127.0.0.1:<port>"

    // The data and the sign-in state behind the endpoints: seed, inspect, issue and revoke
    // tokens.
    StandinApi& api() { return m_api; }

    // Recording (on unless switched off; the demo executable switches it off).
    void setRecording(bool on);
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string& method,
                                          const std::string& pattern) const;
    std::size_t requestCount() const;
    void clearRequests();

    // Scripts. A script with a count is used that many times, then forgotten; among those,
    // the first added that matches wins. Scripts for always (kAlways) apply when no counted
    // one matches; the last added that matches wins.
    void script(const std::string& method, const std::string& pattern, ScriptedBehaviour behaviour,
                int times);
    void scriptOnce(const std::string& method, const std::string& pattern,
                    ScriptedBehaviour behaviour);
    void scriptAlways(const std::string& method, const std::string& pattern,
                      ScriptedBehaviour behaviour);
    void clearScripts();

    // Requests held by a hung script right now, and their release (each then goes on with the
    // rest of its behaviour): all of them, or those matching a method and a pattern.
    std::size_t hungCount() const;
    void releaseHung();
    void releaseHung(const std::string& method, const std::string& pattern);
    // Requests once held by a hung script that the backend has since finished with: what
    // they asked is done (a card stored) and their answer made or dropped. A test waits for it
    // after a release, where hungCount() falls before the request is handled.
    std::size_t releasedCount() const;

private:
    struct Script {
        std::string method;
        std::string pattern;
        ScriptedBehaviour behaviour;
        int remaining;
    };

    void serve(const RecordedRequest& request, int& status, std::string& body,
               std::string& contentType, std::vector<std::pair<std::string, std::string>>& headers);
    std::optional<ScriptedBehaviour> takeScript(const RecordedRequest& request);
    // Waits for a hang to be released or a delay to pass; false when the server stops first.
    bool waitOut(const RecordedRequest& request, const ScriptedBehaviour& behaviour);

    StandinApi m_api;
    std::unique_ptr<StandinHttpServer> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_recording = true;
    std::vector<RecordedRequest> m_requests;
    std::vector<Script> m_scripts;
    std::size_t m_hung = 0;
    std::size_t m_released = 0;
    std::uint64_t m_releaseGeneration = 0;
    // The releases of some hung requests, in order: method and pattern.
    std::vector<std::pair<std::string, std::string>> m_releases;
};
