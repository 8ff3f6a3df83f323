// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/rawhttpserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

namespace quavrel::test {

namespace {

// Port and address are put in network byte order; with port 0, bind lets the kernel pick a free
// port.
sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Reads back the port the kernel gave a socket bound to port 0 and turns it into host byte order.
std::uint16_t boundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}

// Where the request that starts `bytes` ends; npos while it is incomplete.
std::size_t requestEnd(const std::string &bytes) {
    const auto headerEnd = bytes.find("\r\n\r\n");
    if (headerEnd == std::string::npos)
        return std::string::npos;
    std::size_t contentLength = 0;
    std::size_t lineStart = 0;
    // Each header line is lowercased so that "Content-Length" matches in any case; a later
    // Content-Length line overwrites an earlier one.
    while (lineStart < headerEnd) {
        const auto lineEnd = bytes.find("\r\n", lineStart);
        std::string line = bytes.substr(lineStart, lineEnd - lineStart);
        std::transform(line.begin(), line.end(), line.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (line.starts_with("content-length:"))
            contentLength = std::strtoul(line.c_str() + 15, nullptr, 10);
        lineStart = lineEnd + 2;
    }
    // For example, headers whose blank line starts at 100 with Content-Length 5 give an end of
    // 109: the 4 bytes of "\r\n\r\n" and then 5 body bytes.
    const std::size_t end = headerEnd + 4 + contentLength;
    return bytes.size() >= end ? end : std::string::npos;
}

// send may take fewer bytes than asked, so it loops; MSG_NOSIGNAL makes a closed peer an error
// return instead of SIGPIPE, and on any error the rest is silently dropped.
void sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

RawHttpServer::RawHttpServer(Start start) {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const sockaddr_in address = loopback(0);
    ::bind(m_listener, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    ::listen(m_listener, start == Start::ConnectsStalled ? 0 : 16);
    m_port = boundPort(m_listener);
    // The filler's connect takes the one queue slot, so later client connects wait in the kernel;
    // run() accepts nothing until releaseConnects() clears m_stalled.
    if (start == Start::ConnectsStalled) {
        // A backlog of 0 holds one connection; this one fills it.
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in target = loopback(m_port);
        ::connect(m_filler, reinterpret_cast<const sockaddr *>(&target), sizeof target);
        m_stalled = true;
    }
    // The pipe is what the destructor writes to in order to wake waitReadable, so it must exist
    // before the thread starts polling it.
    if (::pipe(m_wake) != 0)
        std::abort();
    m_thread = std::thread([this] { run(); });
}

RawHttpServer::~RawHttpServer() {
    // m_stopping is set before the wake byte, so waitReadable returns false and run() ends; the
    // thread is joined before the descriptors it polls are closed.
    m_stopping = true;
    const char byte = 's';
    [[maybe_unused]] const auto written = ::write(m_wake[1], &byte, 1);
    m_thread.join();
    for (const int fd : {m_listener, m_filler, m_wake[0], m_wake[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

std::string RawHttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

void RawHttpServer::addReply(ScriptedReply reply) {
    const std::lock_guard lock(m_mutex);
    m_replies.push_back(std::make_shared<const ScriptedReply>(std::move(reply)));
}

void RawHttpServer::addReply(std::string bytes) {
    addReply(ScriptedReply{{std::move(bytes)}, {}, false});
}

void RawHttpServer::releaseConnects() {
    m_stalled = false;
}

std::vector<std::string> RawHttpServer::requests() const {
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

std::string RawHttpServer::response(std::string_view status, std::string_view headerLines,
                                    std::string_view body) {
    return "HTTP/1.1 " + std::string(status) + "\r\n" + std::string(headerLines) +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

void RawHttpServer::run() {
    while (m_stalled && !m_stopping)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The filler is accepted and closed first, which frees its queue slot so the waiting client
    // connects can be accepted once the kernel retries them.
    if (m_filler >= 0 && !m_stopping) {
        const int filler = ::accept(m_listener, nullptr, nullptr);
        ::close(filler);
    }
    // Connections are served one after another; a failed accept is skipped and the loop waits
    // again.
    while (waitReadable(m_listener)) {
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            continue;
        serve(connection);
        ::close(connection);
    }
}

void RawHttpServer::serve(int connection) {
    std::string request;
    char buffer[16384];
    // Reads until requestEnd sees a whole request, the peer closes, or the server stops; whatever
    // arrived is recorded even when it is incomplete.
    while (requestEnd(request) == std::string::npos && waitReadable(connection)) {
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    {
        const std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    const auto reply = nextReply();
    // beforePiece runs ahead of each piece, so a test can hold the reply between pieces; stopping
    // cuts the remaining pieces.
    for (std::size_t i = 0; i < reply->pieces.size() && !m_stopping; ++i) {
        if (reply->beforePiece)
            reply->beforePiece(i);
        sendAll(connection, reply->pieces[i]);
    }
    // SO_LINGER on with a zero timeout makes the close in run() send a reset, and the drain below
    // is skipped.
    if (reply->reset) {
        const linger abort{1, 0}; // the close sends a reset
        ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        return;
    }
    // Without keepOpen, shutdown sends the end of the stream but leaves reading open for the
    // drain.
    if (!reply->keepOpen)
        ::shutdown(connection, SHUT_WR);
    // Wait for the client to close first, so that no unread byte turns the close into a reset.
    while (waitReadable(connection)) {
        if (::recv(connection, buffer, sizeof buffer, 0) <= 0)
            break;
    }
}

bool RawHttpServer::waitReadable(int fd) const {
    // The second slot is the wake pipe, and it wins over data on the connection; a failing poll,
    // such as one interrupted by a signal, is retried.
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    while (!m_stopping) {
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return false;
        if (fds[0].revents)
            return true;
    }
    return false;
}

std::shared_ptr<const ScriptedReply> RawHttpServer::nextReply() {
    const std::lock_guard lock(m_mutex);
    if (m_replies.empty())
        return std::make_shared<const ScriptedReply>(
            ScriptedReply{{response("200 OK", "", "")}, {}, false});
    // The last reply is left in the queue, so it repeats; the shared_ptr keeps it alive after the
    // lock is released while it is being sent.
    auto reply = m_replies.front();
    if (m_replies.size() > 1)
        m_replies.pop_front();
    return reply;
}

// Binds to port 0 to learn a free port and closes it without listening, so a connect there is
// refused until something else takes the port.
std::uint16_t refusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(0);
    ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    const std::uint16_t port = boundPort(fd);
    ::close(fd);
    return port;
}

} // namespace quavrel::test
