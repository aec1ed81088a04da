/*
 * Runs the HTTP server that plays the cloud backend and decides, request by request, whether the
 * in-memory API answers or a script steps in. start() binds the port and runs the accept loop on
 * its own thread; requests then reach serve() on connection threads. There takeScript() records
 * the request and picks a behaviour, waitOut() holds or delays it, and serve() lets m_api answer,
 * returns a prepared answer or breaks the connection. m_mutex guards the recordings, scripts and
 * release bookkeeping, and m_wake rouses held requests on a release or a stop.
 */
#include "standin_backend.h"

#include "standin_http_server.h"

#include <atomic>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// "*" matches any run of characters, everything else itself.
bool globMatch(std::string_view pattern, std::string_view text) {
    // Greedy match that remembers the last "*" (starP) and where its run ends in the text (starT).
    // "*bc" on "abcbc" first fits "bc" at 1, runs out of pattern at 3, falls back, and then fits
    // "bc" at 3, which ends the text: a match.
    std::size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p, ++t;
        } else if (starP != std::string_view::npos) {
            // The last star takes one more character and the rest of the pattern is tried again
            // from there. Earlier stars need no second look.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool matches(const std::string& method, const std::string& pattern,
             const RecordedRequest& request) {
    if (method != "*" && method != request.method)
        return false;
    // The "?" is a literal here, not a wildcard. "/x" matches a request for "/x?n=1" because the
    // query is left out, while "/x?n=2" does not.
    const bool withQuery = pattern.find('?') != std::string::npos;
    return globMatch(pattern, withQuery ? request.target : request.path());
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 422:
        return "Unprocessable Entity";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

StandinBackend::StandinBackend() = default;

StandinBackend::~StandinBackend() {
    stop();
}

int StandinBackend::start(int port) {
    if (m_server)
        return m_port;
    auto server = std::make_unique<StandinHttpServer>();
    // httplib routes on the decoded path; this server routes on the raw target itself, so
    // every path goes to the one handler.
    const std::string everything = R"([\s\S]*)";
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest request;
        request.method = req.method;
        request.target = req.target;
        // Taken from the connection's context rather than req.headers, which by now lacks
        // Accept-Encoding. It works because httplib calls the handler on the connection's own
        // thread.
        for (const auto& [name, value] : StandinHttpServer::receivedHeaders())
            request.headers.emplace_back(name, value);
        request.body = req.body;
        int status = 200;
        std::string body, contentType;
        std::vector<std::pair<std::string, std::string>> headers;
        serve(request, status, body, contentType, headers);
        res.status = status;
        for (auto& [name, value] : headers)
            res.set_header(name, value);
        // set_content() would add a Content-Type header, so an answer without a type gets its body
        // directly.
        if (contentType.empty())
            res.body = std::move(body);
        else
            res.set_content(std::move(body), contentType);
    };
    server->Get(everything, handler);
    server->Post(everything, handler);
    server->Put(everything, handler);
    server->Patch(everything, handler);
    server->Delete(everything, handler);
    server->Options(everything, handler);

    int bound = port;
    if (port == 0)
        bound = server->bind_to_any_port("127.0.0.1");
    else if (!server->bind_to_port("127.0.0.1", port))
        bound = -1;
    if (bound <= 0)
        throw std::runtime_error("No se pudo abrir el puerto " + std::to_string(port) +
                                 " en 127.0.0.1");
    {
        // An earlier stop() left the flag set; waitOut() would drop requests if it stayed so.
        std::lock_guard lock(m_mutex);
        m_stopping = false;
    }
    m_port = bound;
    m_server = std::move(server);
    StandinHttpServer* raw = m_server.get();
    // Set when the accept loop returns, so the wait below ends even if listening fails. Shared
    // ownership keeps the flag alive for both the thread and this function.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    m_thread = std::thread([raw, ended] {
        raw->listen_after_bind();
        *ended = true;
    });
    // stop() only takes effect once the accept loop runs, so do not return before it does.
    while (!m_server->is_running() && !*ended)
        std::this_thread::sleep_for(1ms);
    if (*ended) {
        m_thread.join();
        m_server.reset();
        throw std::runtime_error("El servidor no pudo escuchar en el puerto " +
                                 std::to_string(m_port));
    }
    return m_port;
}

void StandinBackend::stop() {
    if (!m_server)
        return;
    {
        // Changed under the mutex so that a request between testing its wait condition and falling
        // asleep cannot miss the wake-up.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // Held requests are woken before the joins below; a connection thread still waiting in
    // waitOut() would keep the server's shutdown from finishing.
    m_wake.notify_all();
    m_server->beginStop();
    m_server->stop();
    m_thread.join();
    m_server.reset();
}

bool StandinBackend::isRunning() const {
    return m_server != nullptr;
}

int StandinBackend::port() const {
    // 0 before the first start; after a stop it still gives the last port.
    return m_port;
}

std::string StandinBackend::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void StandinBackend::setRecording(bool on) {
    std::lock_guard lock(m_mutex);
    m_recording = on;
}

std::vector<RecordedRequest> StandinBackend::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<RecordedRequest> StandinBackend::requests(const std::string& method,
                                                      const std::string& pattern) const {
    std::lock_guard lock(m_mutex);
    std::vector<RecordedRequest> found;
    for (const RecordedRequest& r : m_requests) {
        if (matches(method, pattern, r))
            found.push_back(r);
    }
    return found;
}

std::size_t StandinBackend::requestCount() const {
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

void StandinBackend::clearRequests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void StandinBackend::script(const std::string& method, const std::string& pattern,
                            ScriptedBehaviour behaviour, int times) {
    if (times == 0)
        return;
    std::lock_guard lock(m_mutex);
    // Negative counts become kAlways, the one value takeScript() tests for: -5 is stored as -1.
    m_scripts.push_back({method, pattern, std::move(behaviour), times < 0 ? kAlways : times});
}

void StandinBackend::scriptOnce(const std::string& method, const std::string& pattern,
                                ScriptedBehaviour behaviour) {
    script(method, pattern, std::move(behaviour), 1);
}

void StandinBackend::scriptAlways(const std::string& method, const std::string& pattern,
                                  ScriptedBehaviour behaviour) {
    script(method, pattern, std::move(behaviour), kAlways);
}

void StandinBackend::clearScripts() {
    std::lock_guard lock(m_mutex);
    m_scripts.clear();
}

std::size_t StandinBackend::hungCount() const {
    std::lock_guard lock(m_mutex);
    return m_hung;
}

void StandinBackend::releaseHung() {
    {
        std::lock_guard lock(m_mutex);
        // Each held request compares this number with the one it saw on arrival, so a release
        // frees those waiting now and leaves later ones held, with nothing to reset.
        ++m_releaseGeneration;
    }
    m_wake.notify_all();
}

std::size_t StandinBackend::releasedCount() const {
    std::lock_guard lock(m_mutex);
    return m_released;
}

void StandinBackend::releaseHung(const std::string& method, const std::string& pattern) {
    {
        std::lock_guard lock(m_mutex);
        // Waiters remember how long this list was when they arrived and look at newer entries
        // only, so entries must not be removed while requests are held.
        m_releases.emplace_back(method, pattern);
    }
    m_wake.notify_all();
}

std::optional<ScriptedBehaviour> StandinBackend::takeScript(const RecordedRequest& request) {
    // Recording and choosing happen under one lock, so a test that sees the request recorded
    // also sees its script consumed.
    std::lock_guard lock(m_mutex);
    if (m_recording)
        m_requests.push_back(request);
    for (auto it = m_scripts.begin(); it != m_scripts.end(); ++it) {
        if (it->remaining != kAlways && matches(it->method, it->pattern, request)) {
            // Copied before the erase, which destroys the script. With times 2, the first use
            // leaves 1 and the second reaches 0 and removes it.
            ScriptedBehaviour chosen = it->behaviour;
            if (--it->remaining == 0)
                m_scripts.erase(it);
            return chosen;
        }
    }
    for (auto it = m_scripts.rbegin(); it != m_scripts.rend(); ++it) {
        if (it->remaining == kAlways && matches(it->method, it->pattern, request))
            return it->behaviour;
    }
    return std::nullopt;
}

bool StandinBackend::waitOut(const RecordedRequest& request, const ScriptedBehaviour& behaviour) {
    std::unique_lock lock(m_mutex);
    if (behaviour.hang) {
        ++m_hung;
        const auto generation = m_releaseGeneration;
        const std::size_t releasesBefore = m_releases.size();
        const auto released = [&] {
            for (std::size_t i = releasesBefore; i < m_releases.size(); ++i)
                if (matches(m_releases[i].first, m_releases[i].second, request))
                    return true;
            return false;
        };
        // The wait gives up the mutex while asleep, so other requests and the test can go on; the
        // condition runs with it held, which lets it read m_releases.
        m_wake.wait(lock, [&] {
            return m_stopping || m_releaseGeneration != generation || released();
        });
        --m_hung;
    }
    // The condition is just the stop flag, so releases wake the thread but do not shorten the
    // delay. After a hang the delay starts at the release.
    if (behaviour.delay > 0ms)
        m_wake.wait_for(lock, behaviour.delay, [&] { return m_stopping; });
    return !m_stopping;
}

void StandinBackend::serve(const RecordedRequest& request, int& status, std::string& body,
                           std::string& contentType,
                           std::vector<std::pair<std::string, std::string>>& headers) {
    const ScriptedBehaviour behaviour = takeScript(request).value_or(ScriptedBehaviour::normal());
    // A request that was held counts as released once everything below is done with it.
    struct CountReleased {
        StandinBackend& backend;
        bool held;
        // A destructor covers each return below, including the dropped answers. It takes m_mutex,
        // which is not recursive, so serve() must not hold that lock when it returns.
        ~CountReleased() {
            if (!held)
                return;
            std::lock_guard lock(backend.m_mutex);
            ++backend.m_released;
        }
    } countReleased{*this, behaviour.hang};
    if (!waitOut(request, behaviour)) {
        StandinHttpServer::abandonAnswer();
        return;
    }
    // Done before the answer, so a normally handled request already meets the changed card, as if
    // another computer had saved it just before.
    if (!behaviour.cardMatricula.empty())
        m_api.changeCard(behaviour.cardMatricula, behaviour.cardMembers);
    switch (behaviour.kind) {
    case ScriptedBehaviour::Kind::Normal: {
        StandinReply reply = m_api.handle(request);
        status = reply.status;
        body = std::move(reply.body);
        contentType = std::move(reply.contentType);
        return;
    }
    case ScriptedBehaviour::Kind::Respond:
        status = behaviour.status;
        body = behaviour.body;
        contentType = behaviour.contentType;
        headers = behaviour.headers;
        return;
    // The request is dropped without being handled: a card it would create is not stored.
    case ScriptedBehaviour::Kind::Drop:
        StandinHttpServer::abandonAnswer();
        return;
    case ScriptedBehaviour::Kind::Truncate: {
        std::string raw = "HTTP/1.1 " + std::to_string(behaviour.status) + " " +
                          reasonPhrase(behaviour.status) + "\r\n";
        raw += "Content-Type: " + behaviour.contentType + "\r\n";
        for (const auto& [name, value] : behaviour.headers)
            raw += name + ": " + value + "\r\n";
        // The declared length is independent of the body. With 100 declared and a body of 40
        // bytes, the client is still waiting for 60 when the connection closes.
        raw += "Content-Length: " + std::to_string(behaviour.declaredLength) + "\r\n";
        raw += "Connection: close\r\n\r\n";
        raw += behaviour.body;
        StandinHttpServer::abandonAnswer(std::move(raw));
        return;
    }
    case ScriptedBehaviour::Kind::Trickle: {
        std::string head = "HTTP/1.1 " + std::to_string(behaviour.status) + " " +
                           reasonPhrase(behaviour.status) + "\r\n";
        head += "Content-Type: " + behaviour.contentType + "\r\n";
        // Here the length is true and the body can arrive whole, but slowly: 200 bytes at an
        // interval of 10 ms take at least 2 seconds.
        head += "Content-Length: " + std::to_string(behaviour.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        StandinHttpServer::abandonAnswer(std::move(head), behaviour.body, behaviour.byteInterval);
        return;
    }
    }
}
