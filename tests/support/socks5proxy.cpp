// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/socks5proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace quavrel::test {

namespace {

// The poll period: it bounds how long a thread takes to notice m_stopping, and it is the step in
// which silence is counted.
constexpr int PollMs = 50;

// Gives up after a few seconds of silence, or at once when the proxy stops: a client that
// connects and says nothing (a browser's spare connection) must not hold the proxy's end.
bool readExactly(int fd, void *into, std::size_t size, const std::atomic<bool> &stopping) {
    auto *bytes = static_cast<unsigned char *>(into);
    while (size > 0) {
        int waited = 0;
        pollfd waiting{fd, POLLIN, 0};
        // Silence is counted in 50 ms steps, so more than 5000 ms with nothing readable, or a set
        // stop flag, fails the read.
        while (::poll(&waiting, 1, PollMs) == 0) {
            waited += PollMs;
            if (stopping || waited > 5000)
                return false;
        }
        // A hang-up or error with no data to read fails here, without waiting any longer.
        if (!(waiting.revents & POLLIN))
            return false;
        // recv may return fewer bytes than asked, so the loop goes on until size reaches 0; a
        // return of 0 means the peer closed.
        const ssize_t got = ::recv(fd, bytes, size, 0);
        if (got <= 0)
            return false;
        bytes += got;
        size -= std::size_t(got);
    }
    return true;
}

// Like the raw server's sendAll, but it reports failure so that callers can stop the exchange.
bool sendAll(int fd, const void *from, std::size_t size) {
    const auto *bytes = static_cast<const unsigned char *>(from);
    while (size > 0) {
        const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= std::size_t(sent);
    }
    return true;
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Both ways until either side closes or the proxy stops.
void relay(int a, int b, const std::atomic<bool> &stopping) {
    char buffer[16384];
    while (!stopping) {
        // The pollfds are rebuilt on each pass so revents is fresh; the 50 ms timeout lets the
        // stop flag be checked.
        pollfd ends[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        if (::poll(ends, 2, PollMs) < 0)
            return;
        for (int i = 0; i < 2; ++i) {
            // Hang-ups and errors are read too, so recv returns 0 or an error and the relay ends
            // instead of spinning.
            if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = ::recv(ends[i].fd, buffer, sizeof buffer, 0);
            // Bytes read from end i go to the other end, 1 - i; a close on either side or a failed
            // send ends the relay, and the callers close both sockets.
            if (got <= 0 || !sendAll(ends[1 - i].fd, buffer, std::size_t(got)))
                return;
        }
    }
}

} // namespace

Socks5Proxy::Socks5Proxy(std::string user, std::string password)
    : m_user(std::move(user))
    , m_password(std::move(password)) {
    // SOCK_CLOEXEC keeps the proxy's sockets out of any child process that a test starts.
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(0);
    ::bind(m_listener, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    ::listen(m_listener, 64);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&bound), &length);
    m_port = ntohs(bound.sin_port);
    // The thread is started last, after m_port is set, since run() reads only the listener and the
    // stop flag.
    m_thread = std::thread([this] { run(); });
}

Socks5Proxy::~Socks5Proxy() {
    // run() is joined first because it is the only code that appends to m_connections; after that,
    // the vector can be walked with no lock.
    m_stopping = true;
    m_thread.join();
    for (std::thread &connection : m_connections)
        connection.join();
    ::close(m_listener);
}

std::string Socks5Proxy::address() const {
    return "127.0.0.1:" + std::to_string(m_port);
}

std::vector<std::string> Socks5Proxy::targets() const {
    std::lock_guard lock(m_mutex);
    return m_targets;
}

void Socks5Proxy::run() {
    while (!m_stopping) {
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, PollMs) <= 0)
            continue;
        // Each client gets a thread of its own, so a client that stays silent holds only its own
        // thread; the threads are joined only in the destructor.
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            m_connections.emplace_back([this, client] {
                serve(client);
                ::close(client);
            });
    }
}

// Reads the login of RFC 1929: version 1, a user length byte, the user, a password length byte,
// the password. For example, 01 03 "bob" 02 "pw" logs in as bob.
bool Socks5Proxy::login(int client) {
    unsigned char head[2];
    if (!readExactly(client, head, 2, m_stopping) || head[0] != 1)
        return false;
    std::string user(head[1], '\0');
    unsigned char passwordLength = 0;
    if (!readExactly(client, user.data(), user.size(), m_stopping) ||
        !readExactly(client, &passwordLength, 1, m_stopping))
        return false;
    std::string password(passwordLength, '\0');
    if (!readExactly(client, password.data(), password.size(), m_stopping))
        return false;
    const bool accepted = user == m_user && password == m_password;
    // The answer is version 1 and then status 0 for accepted or 1 for refused; each refusal is
    // counted for refusedLogins().
    const unsigned char answer[2] = {1, static_cast<unsigned char>(accepted ? 0 : 1)};
    sendAll(client, answer, 2);
    if (!accepted)
        ++m_refusedLogins;
    return accepted;
}

void Socks5Proxy::serve(int client) {
    unsigned char greeting[2];
    // The greeting is version 5 and a count of method bytes; at most 255 methods follow, which is
    // the size of `methods`.
    if (!readExactly(client, greeting, 2, m_stopping) || greeting[0] != 5)
        return;
    unsigned char methods[255];
    if (!readExactly(client, methods, greeting[1], m_stopping))
        return;
    // Method 0 means no login and 2 means user and password; the proxy accepts only the one its
    // configuration needs.
    const unsigned char wanted = m_user.empty() ? 0 : 2;
    const bool offered = std::memchr(methods, wanted, greeting[1]) != nullptr;
    // 0xFF tells the client that none of its methods is acceptable, and then the connection is
    // dropped.
    const unsigned char choice[2] = {5, static_cast<unsigned char>(offered ? wanted : 0xFF)};
    if (!sendAll(client, choice, 2) || !offered)
        return;
    if (wanted == 2 && !login(client))
        return;

    unsigned char request[4];
    // The request is version 5, command 1 (CONNECT), a reserved byte and the address type; any
    // other command ends the connection.
    if (!readExactly(client, request, 4, m_stopping) || request[0] != 5 || request[1] != 1)
        return;
    std::string host;
    // Type 1 is four IPv4 bytes and type 3 is a name after a length byte; any other type, IPv6
    // among them, ends the connection.
    if (request[3] == 1) {
        unsigned char ip[4];
        if (!readExactly(client, ip, 4, m_stopping))
            return;
        char text[INET_ADDRSTRLEN];
        host = ::inet_ntop(AF_INET, ip, text, sizeof text);
    } else if (request[3] == 3) {
        unsigned char length = 0;
        if (!readExactly(client, &length, 1, m_stopping))
            return;
        host.resize(length);
        if (!readExactly(client, host.data(), length, m_stopping))
            return;
    } else {
        return;
    }
    unsigned char portBytes[2];
    if (!readExactly(client, portBytes, 2, m_stopping))
        return;
    // The port comes in big-endian order: bytes 0x1F 0x90 give 8080.
    const std::uint16_t port = std::uint16_t(portBytes[0] << 8 | portBytes[1]);
    {
        std::lock_guard lock(m_mutex);
        // The target is recorded as the client asked, before the connect, so it is listed even
        // when the connect fails.
        m_targets.push_back(host + ":" + std::to_string(port));
    }
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    const bool connected =
        ::connect(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    const unsigned char reply[10] = {5, static_cast<unsigned char>(connected ? 0 : 5), 0, 1,
                                     127, 0, 0, 1, 0, 0};
    if (sendAll(client, reply, sizeof reply) && connected)
        relay(client, server, m_stopping);
    ::close(server);
}

} // namespace quavrel::test
