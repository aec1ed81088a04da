/*
 * Serves HTTP through httplib while keeping control of each connection, so that an answer can be
 * dropped, cut short or sent slowly and a stop is noticed quickly. A connection's thread runs
 * process_and_close_socket() from the first request to the close. httplib reads from and writes to
 * a buffered stream, and a normal answer leaves by flush() once the request is done. A handler
 * that wants something else calls abandonAnswer() or streamAnswer(), which leave their bytes in
 * the thread's context; the loop then discards the collected answer, sends those and closes.
 */
#include "standin_http_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// How often a waiting connection thread looks at the stop flag.
constexpr auto kPollSlice = 50ms;
// A request whose bytes stall this long is given up.
constexpr auto kReadTimeout = 10s;
// An answer the peer does not take within this time is given up.
constexpr auto kWriteTimeout = 60s;
constexpr std::size_t kMaxRequestsPerConnection = 1000;
constexpr time_t kKeepAliveSeconds = 60;

// Lives for one request. The static functions fill it while the handler runs, and the connection
// loop acts on it after httplib returns.
struct ConnectionContext {
    bool abandon = false;
    std::string rawBytes;
    std::string slowBytes;
    std::chrono::milliseconds slowInterval{0};
    StandinHttpServer::ChunkSource stream;
    std::chrono::milliseconds streamInterval{0};
    httplib::Headers receivedHeaders;
};

thread_local ConnectionContext* t_context = nullptr;

// Polls `sock` for `events` in short slices until it is ready, the server stops or `limit`
// passes. Returns whether the socket is ready.
bool waitFor(socket_t sock, short events, std::chrono::milliseconds limit,
             const std::atomic<bool>& stopping) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!stopping) {
        pollfd pfd{sock, events, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(kPollSlice.count()));
        // An error or hang-up also counts as ready; the recv or send that follows reports it. An
        // interrupted poll goes on to the deadline check.
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
    return false;
}

bool sendAll(socket_t sock, const std::string& bytes, const std::atomic<bool>& stopping) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
        // process; MSG_DONTWAIT keeps a full socket buffer from blocking past a stop.
        const ssize_t n =
            ::send(sock, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            waitFor(sock, POLLOUT, kWriteTimeout, stopping))
            continue;
        return false;
    }
    return true;
}

// Sleeps `interval` in poll slices; false when the server stops first.
bool pauseFor(std::chrono::milliseconds interval, const std::atomic<bool>& stopping) {
    const auto due = std::chrono::steady_clock::now() + interval;
    while (!stopping && std::chrono::steady_clock::now() < due)
        std::this_thread::sleep_for(
            std::min<std::chrono::nanoseconds>(kPollSlice, due - std::chrono::steady_clock::now()));
    return !stopping;
}

// The stream httplib parses requests from and writes answers into. Reads are buffered (httplib
// reads the request head a byte at a time); writes are collected and sent by flush().
class BufferedSocketStream final : public httplib::Stream {
public:
    BufferedSocketStream(socket_t sock, const std::atomic<bool>& stopping)
        : m_sock(sock), m_stopping(stopping) {}

    bool is_readable() const override {
        // Buffered bytes are checked first, since poll knows nothing of data already taken from
        // the socket.
        return m_readPos < m_input.size() || waitFor(m_sock, POLLIN, kReadTimeout, m_stopping);
    }
    bool is_writable() const override { return !m_stopping; }

    ssize_t read(char* ptr, size_t size) override {
        // Whatever was written must reach the peer before we wait for it (for example
        // "100 Continue" before the body).
        if (!m_output.empty() && !flush())
            return -1;
        if (m_readPos == m_input.size()) {
            if (!waitFor(m_sock, POLLIN, kReadTimeout, m_stopping))
                return -1;
            char chunk[8192];
            ssize_t n;
            do {
                n = ::recv(m_sock, chunk, sizeof chunk, 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0)
                return n;
            m_input.assign(chunk, static_cast<std::size_t>(n));
            m_readPos = 0;
        }
        // May give less than asked; the caller asks again. After a recv of 500 bytes, a read of 1
        // leaves 499 for later calls without touching the socket.
        const std::size_t count = std::min(size, m_input.size() - m_readPos);
        std::copy_n(m_input.data() + m_readPos, count, ptr);
        m_readPos += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* ptr, size_t size) override {
        // Reports success before anything is sent, so a broken connection shows up in flush().
        m_output.append(ptr, size);
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (::getpeername(m_sock, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            describe(addr, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (::getsockname(m_sock, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            describe(addr, ip, port);
    }
    socket_t socket() const override { return m_sock; }

    bool hasBufferedInput() const { return m_readPos < m_input.size(); }
    void discardOutput() { m_output.clear(); }
    bool flush() {
        const bool ok = sendAll(m_sock, m_output, m_stopping);
        // Cleared even after a failure, so no part of an answer is sent twice.
        m_output.clear();
        return ok;
    }

private:
    static void describe(const sockaddr_storage& addr, std::string& ip, int& port) {
        char text[INET6_ADDRSTRLEN] = {};
        if (addr.ss_family == AF_INET) {
            const auto& v4 = reinterpret_cast<const sockaddr_in&>(addr);
            ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
            port = ntohs(v4.sin_port);
        } else if (addr.ss_family == AF_INET6) {
            const auto& v6 = reinterpret_cast<const sockaddr_in6&>(addr);
            ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
            port = ntohs(v6.sin6_port);
        }
        ip = text;
    }

    socket_t m_sock;
    const std::atomic<bool>& m_stopping;
    std::string m_input;
    std::size_t m_readPos = 0;
    std::string m_output;
};

// One thread per connection; finished threads are joined at the next connection, the rest
// when the server shuts down.
class ThreadPerConnection final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override {
        std::lock_guard lock(m_mutex);
        m_workers.remove_if([](Worker& w) {
            if (!*w.done)
                return false;
            w.thread.join();
            return true;
        });
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_workers.push_back({std::thread([fn = std::move(fn), done] {
                                 fn();
                                 *done = true;
                             }),
                             done});
    }

    void shutdown() override {
        std::list<Worker> workers;
        {
            std::lock_guard lock(m_mutex);
            // The joins below wait for open connections to end, so the list is taken out here and
            // they run without the lock.
            workers.swap(m_workers);
        }
        for (Worker& w : workers)
            w.thread.join();
    }

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_mutex;
    std::list<Worker> m_workers;
};

bool isSyntheticHeader(const std::string& name) {
    // httplib files the peer's and our own address among the request headers.
    for (const char* own : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"}) {
        if (name == own)
            return true;
    }
    return false;
}

} // namespace

StandinHttpServer::StandinHttpServer() {
    new_task_queue = [] { return new ThreadPerConnection; };
    // httplib announces these limits in its Keep-Alive header, while process_and_close_socket()
    // enforces the same constants in its own loop.
    set_keep_alive_max_count(kMaxRequestsPerConnection);
    set_keep_alive_timeout(kKeepAliveSeconds);
    set_tcp_nodelay(true);
}

void StandinHttpServer::abandonAnswer(std::string rawBytes) {
    // Outside a request there is nothing to abandon and the call does nothing. With empty bytes
    // the connection closes without an answer.
    if (t_context) {
        t_context->abandon = true;
        t_context->rawBytes = std::move(rawBytes);
    }
}

void StandinHttpServer::abandonAnswer(std::string rawBytes, std::string slowBytes,
                                      std::chrono::milliseconds interval) {
    abandonAnswer(std::move(rawBytes));
    if (t_context) {
        t_context->slowBytes = std::move(slowBytes);
        t_context->slowInterval = interval;
    }
}

void StandinHttpServer::streamAnswer(std::string head, ChunkSource next,
                                     std::chrono::milliseconds interval) {
    abandonAnswer(std::move(head));
    if (t_context) {
        t_context->stream = std::move(next);
        t_context->streamInterval = interval;
    }
}

const httplib::Headers& StandinHttpServer::receivedHeaders() {
    static const httplib::Headers none;
    // The reference is good until the request ends, when its context is destroyed; copy what must
    // last longer.
    return t_context ? t_context->receivedHeaders : none;
}

bool StandinHttpServer::process_and_close_socket(socket_t sock) {
    int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    BufferedSocketStream stream(sock, m_stopping);
    bool ok = true;
    for (std::size_t count = 0; count < kMaxRequestsPerConnection && ok; ++count) {
        // A client may send several requests at once, and one read can take in the next. Polling
        // then would wait for bytes that are already in the buffer.
        if (!stream.hasBufferedInput() &&
            !waitFor(sock, POLLIN, std::chrono::seconds(kKeepAliveSeconds), m_stopping))
            break;
        ConnectionContext context;
        t_context = &context;
        bool connectionClosed = false;
        const bool lastRequest = count + 1 == kMaxRequestsPerConnection;
        // httplib runs this callback after parsing the headers and before routing, so the copy is
        // complete when the handler asks for it.
        ok = process_request(stream, lastRequest, connectionClosed, [&](httplib::Request& req) {
            for (const auto& [name, value] : req.headers) {
                if (!isSyntheticHeader(name))
                    context.receivedHeaders.emplace(name, value);
            }
            // Removed after the copy so that httplib does not compress the answer, while the
            // recorded request still shows what the client sent.
            req.headers.erase("Accept-Encoding");
        });
        t_context = nullptr;
        if (context.abandon) {
            // httplib has still written an answer from the handler's untouched response; it sits
            // in the buffer and is thrown away.
            stream.discardOutput();
            // The order is the head first, then the streamed chunks, then the slow bytes. Empty
            // bytes count as sent, so a plain drop falls straight through to the close.
            bool sending = sendAll(sock, context.rawBytes, m_stopping);
            std::string chunk;
            while (sending && context.stream) {
                if (context.streamInterval.count() > 0 &&
                    !pauseFor(context.streamInterval, m_stopping))
                    break;
                chunk.clear();
                // False ends the stream, and whatever that last call put in chunk is not sent.
                if (!context.stream(chunk))
                    break;
                sending = sendAll(sock, chunk, m_stopping);
            }
            // The pause comes before each byte, so three bytes at 10 ms go out about 10, 20 and 30
            // ms after the head.
            for (std::size_t i = 0; sending && i < context.slowBytes.size(); ++i)
                sending = pauseFor(context.slowInterval, m_stopping) &&
                          sendAll(sock, context.slowBytes.substr(i, 1), m_stopping);
            break;
        }
        // flush() stands first so that it runs even when ok is already false, and whatever httplib
        // wrote is still sent before the close.
        ok = stream.flush() && ok && !connectionClosed;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}
