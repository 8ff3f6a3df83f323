// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace quavrel::test {

// Debian's tinyproxy on a loopback port of its own, run for as long as this object lives.
// What it forwards carries "Via: 1.1 quavrel-test-proxy": a server sees what came through it.
class TinyProxy {
public:
    static constexpr const char *ViaName = "quavrel-test-proxy";

    // With a user, the proxy asks for that login (HTTP Basic) and answers 407 without it.
    explicit TinyProxy(const std::string &user = {}, const std::string &password = {});
    ~TinyProxy();
    TinyProxy(const TinyProxy &) = delete;
    TinyProxy &operator=(const TinyProxy &) = delete;

    // False when tinyproxy could not be started (not installed).
    bool running() const { return m_pid > 0; }
    std::uint16_t port() const { return m_port; }
    // "127.0.0.1:<port>".
    std::string address() const;

private:
    bool start(const std::string &user, const std::string &password);

    std::string m_folder;
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
};

} // namespace quavrel::test
