// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quavrel::test {

// A SOCKS5 proxy (RFC 1928, with the login of RFC 1929) on a loopback port, on threads of its
// own. Whatever host a client asks for is reached on 127.0.0.1 at the port asked: a made-up
// name that no resolver knows can only be reached through it.
class Socks5Proxy {
public:
    // With a user, the proxy takes only that login; otherwise it asks for none.
    explicit Socks5Proxy(std::string user = {}, std::string password = {});
    ~Socks5Proxy();
    Socks5Proxy(const Socks5Proxy &) = delete;
    Socks5Proxy &operator=(const Socks5Proxy &) = delete;

    std::uint16_t port() const { return m_port; }
    // "127.0.0.1:<port>".
    std::string address() const;
    // Every connection made for a client, as "host:port" as asked, oldest first.
    std::vector<std::string> targets() const;
    int refusedLogins() const { return m_refusedLogins; }

private:
    void run();
    void serve(int client);
    bool login(int client);

    std::string m_user;
    std::string m_password;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_refusedLogins{0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_targets;
    std::vector<std::thread> m_connections;
    std::thread m_thread;
};

} // namespace quavrel::test
