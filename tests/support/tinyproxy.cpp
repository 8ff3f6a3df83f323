// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/tinyproxy.h"

#include "tests/support/rawhttpserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

// The test's own environment is handed to the spawned tinyproxy, and posix_spawnp looks it up on
// PATH.
extern char **environ;

namespace quavrel::test {

namespace {

// True when a TCP connection to `port` on the loopback address succeeds; start() polls with it to
// learn when tinyproxy is listening.
bool accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

} // namespace

// When mkdtemp fails, the constructor returns with no folder and no process, so running() is
// false. Otherwise start() is called up to three times, each time on a newly chosen port.
TinyProxy::TinyProxy(const std::string &user, const std::string &password) {
    char folder[] = "/tmp/quavrel-tinyproxy-XXXXXX";
    if (!::mkdtemp(folder))
        return;
    m_folder = folder;
    // The port is free when chosen; another may take it before tinyproxy does: try again.
    for (int attempt = 0; attempt < 3 && !start(user, password); ++attempt) {
    }
}

// Returns true to end the retries, either because the proxy is up or because it could not be
// spawned; false means this port failed and another attempt may help.
bool TinyProxy::start(const std::string &user, const std::string &password) {
    m_port = refusedPort();
    const std::string config = m_folder + "/tinyproxy.conf";
    {
        std::ofstream out(config);
        // The proxy listens and accepts clients on loopback only, stamps ViaName into its Via
        // header, and writes its log inside the temporary folder.
        out << "Port " << m_port << "\nListen 127.0.0.1\nTimeout 20\nMaxClients 50\n"
            << "Allow 127.0.0.1\nViaProxyName \"" << ViaName << "\"\n"
            << "LogFile \"" << m_folder << "/log\"\nLogLevel Critical\n";
        // Without a user there is no BasicAuth line, so the proxy asks for no login.
        if (!user.empty())
            out << "BasicAuth " << user << ' ' << password << '\n';
    }
    // "-d" keeps tinyproxy in the foreground, so `pid` stays the proxy itself and the later kill
    // and waitpid reach it.
    const char *const argv[] = {"tinyproxy", "-d", "-c", config.c_str(), nullptr};
    pid_t pid = -1;
    // m_pid is left at -1 here, so running() reports false.
    if (::posix_spawnp(&pid, "tinyproxy", nullptr, nullptr, const_cast<char *const *>(argv),
                       environ) != 0)
        return true; // not installed: no use trying again
    // Polls every 10 ms for up to 10 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (accepts(m_port)) {
            m_pid = pid;
            return true;
        }
        int status = 0;
        // WNOHANG reaps the child only if it has already exited; it never blocks.
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return false; // ended: most likely the port was taken
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // A proxy that never answered is killed and reaped before the caller tries again.
    return false;
}

// Only a proxy that came up is stopped and waited for; the folder with its config and log is then
// removed, and any error doing so is ignored.
TinyProxy::~TinyProxy() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

std::string TinyProxy::address() const {
    return "127.0.0.1:" + std::to_string(m_port);
}

} // namespace quavrel::test
