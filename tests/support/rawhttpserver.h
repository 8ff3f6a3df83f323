// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quavrel::test {

// One scripted answer, sent over one connection.
struct ScriptedReply {
    std::vector<std::string> pieces; // sent in order, as they are
    // Runs on the server thread before piece i is sent; it may block (e.g. until the client
    // has done something), but should give up after a while.
    std::function<void(std::size_t i)> beforePiece;
    // After the last piece, hold the connection open until the client closes it or the
    // server stops; otherwise the server closes it.
    bool keepOpen = false;
    // After the last piece, reset the connection instead of closing it.
    bool reset = false;
};

// A loopback HTTP server for tests, in the manner of curl's test servers: it records the
// exact bytes of every request and answers with scripted bytes. One connection at a time.
// A request ends after its header block and as many body bytes as its last Content-Length
// line says.
class RawHttpServer {
public:
    enum class Start {
        Listening,
        // The listen queue is full: connects stall in the kernel until releaseConnects().
        ConnectsStalled,
    };

    explicit RawHttpServer(Start start = Start::Listening);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer &) = delete;
    RawHttpServer &operator=(const RawHttpServer &) = delete;

    std::uint16_t port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path = "/") const;

    // Replies are used in order, one per connection; the last one repeats. Without any,
    // the server answers "HTTP/1.1 200 OK" with an empty body.
    void addReply(ScriptedReply reply);
    void addReply(std::string bytes);

    // Lets stalled connects through (the kernel retries them after about a second).
    void releaseConnects();

    std::vector<std::string> requests() const;

    // "HTTP/1.1 <status>\r\n", the header lines, Content-Length and the body.
    static std::string response(std::string_view status, std::string_view headerLines,
                                std::string_view body);

private:
    void run();
    void serve(int connection);
    bool waitReadable(int fd) const;
    std::shared_ptr<const ScriptedReply> nextReply();

    int m_listener = -1;
    int m_filler = -1;
    int m_wake[2] = {-1, -1};
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_stalled{false};
    mutable std::mutex m_mutex;
    std::deque<std::shared_ptr<const ScriptedReply>> m_replies;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

// A port on 127.0.0.1 where nothing listens.
std::uint16_t refusedPort();

} // namespace quavrel::test
