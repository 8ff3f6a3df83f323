// SPDX-License-Identifier: GPL-3.0-or-later
// Speed and memory of httpRequest against plain libcurl and the curl command, over loopback.
// Usage: bench_http [runs]        (runs of the 64 MiB transfer per client, default 5)
// Every figure is measured in the same run as its reference; memory is each child's peak RSS.

#include "bench/median.h"
#include "http/httprequest.h"
#include "http/requestheaders.h"
#include "tests/support/rawhttpserver.h"

#include <curl/curl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace quavrel;
using quavrel::test::RawHttpServer;
using quavrel::test::ScriptedReply;
using Clock = std::chrono::steady_clock;

namespace {

// 64 MiB: the size the big server sends and the size fetch() demands for exit status 0.
constexpr std::size_t BigBody = 64u << 20;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// libcurl write callback; it appends every byte it is given and returns the full count, since
// returning less would make libcurl abort the transfer.
size_t appendTo(char *data, size_t size, size_t count, void *user) {
    auto &body = *static_cast<std::vector<char> *>(user);
    body.insert(body.end(), data, data + size * count);
    return size * count;
}

// A plain libcurl transfer of the same kind: fresh handle and connection, body kept in memory;
// with `sameBytes`, the request carries the routine's header lines too; `buffer`: bytes per read.
std::size_t plainCurl(const std::string &url, bool sameBytes = false, long buffer = 0) {
    std::vector<char> body;
    CURL *easy = curl_easy_init();
    curl_slist *lines = nullptr;
    if (sameBytes) {
        Text headers;
        // appendDefaultHeaders writes CRLF-terminated lines. The loop below splits them on "\r\n"
        // into separate list entries, so "A: 1\r\nB: 2\r\n" gives "A: 1" and "B: 2"; a trailing
        // part without CRLF is not added.
        appendDefaultHeaders(headers, url);
        lines = curl_slist_append(lines, concatText({"User-Agent: ", UserAgent}).c_str());
        for (std::size_t start = 0, end; (end = headers.find("\r\n", start)) != Text::npos;
             start = end + 2)
            lines = curl_slist_append(lines, headers.substr(start, end - start).c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, lines);
    }
    // A buffer size of 0 or less keeps libcurl's default read size.
    if (buffer > 0)
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, buffer);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // An empty proxy string makes libcurl ignore proxy settings from the environment, so the
    // request goes straight to loopback.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    // Each call opens its own connection and closes it afterwards, so no request rides on an
    // earlier one's connection.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendTo);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    // The result code is ignored; a failed transfer shows only as a short body size.
    curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    // The header list is freed after the handle that points at it is cleaned up.
    curl_slist_free_all(lines);
    return body.size();
}

// Counts how often httpRequest invokes the environment's callback during one request, and reports
// the count through `pumps` when asked.
std::size_t routine(const std::string &url, long *pumps = nullptr) {
    CookieStore cookies;
    long count = 0;
    HttpEnvironment env{cookies, [&count] { ++count; }};
    const std::size_t size = httpRequest(env, url).size();
    if (pumps)
        *pumps = count;
    return size;
}

struct ChildRun {
    double seconds = 0;
    long maxRssKiB = 0;
};

// Runs `argv` as a child process that prints the seconds its transfer took; those seconds
// and the child's peak memory.
ChildRun runChild(std::vector<std::string> argv) {
    // argv is taken by value, so the strings these pointers reference live until execvp; the final
    // null ends the argument list.
    std::vector<char *> args;
    for (auto &arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0)
        std::exit(1);
    const pid_t pid = fork();
    // The child sends its stdout into the pipe and runs the client. If exec fails it exits with
    // 127, prints nothing, and atof then gives 0 seconds.
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent closes its copy of the write end; otherwise read() would never see end of file
    // once the child exits.
    close(out[1]);
    std::string printed;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        printed.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    rusage usage{};
    // wait4 reaps the child and fills its resource usage; on Linux ru_maxrss is in KiB.
    wait4(pid, &status, 0, &usage);
    // The child's printout is parsed as seconds, for example "0.052311\n" gives 0.052311.
    return {std::atof(printed.c_str()), usage.ru_maxrss};
}

using quavrel::bench::median;

// Runs each client in a fresh child process, either this program in --fetch mode or curl. The runs
// go round-robin, so machine drift falls on every client alike. Times are kept per run, and peak
// RSS is the largest over all runs.
void throughput(const std::string &url, int runs) {
    const std::string self = "/proc/self/exe";
    // The pid in the name keeps concurrent benchmarks from writing to the same tmpfs file.
    const std::string shmFile = "/dev/shm/bench_http." + std::to_string(getpid());
    struct Client {
        const char *name;
        std::vector<std::string> argv;
        std::vector<double> seconds;
        long maxRss = 0;
    };
    std::vector<Client> clients = {
        {"httpRequest", {self, "--fetch", "routine", url}, {}, 0},
        {"plain libcurl easy", {self, "--fetch", "easy", url}, {}, 0},
        {"  same, 2048-byte reads", {self, "--fetch", "easy2048", url}, {}, 0},
        {"curl -o /dev/null", {"curl", "-s", "-o", "/dev/null", "-w", "%{time_total}", url}, {}, 0},
        // Keeps the body in memory too, as a file in tmpfs.
        {"curl -o /dev/shm file", {"curl", "-s", "-o", shmFile, "-w", "%{time_total}", url}, {}, 0},
        {"idle child (baseline)", {self, "--fetch", "none", url}, {}, 0},
    };
    for (int run = 0; run < runs; ++run) {
        for (Client &client : clients) {
            const ChildRun child = runChild(client.argv);
            client.seconds.push_back(child.seconds);
            client.maxRss = std::max(client.maxRss, child.maxRssKiB);
        }
    }
    unlink(shmFile.c_str());
    const double mib = double(BigBody) / (1 << 20);
    const double routineRate = mib / median(clients[0].seconds);
    // The idle child is last, so its peak RSS serves as the baseline, and the table loop below (i
    // + 1 < size) leaves it out.
    const long baseline = clients.back().maxRss;
    std::printf("64 MiB body over loopback, median of %d runs (each in a child process)\n", runs);
    std::printf("  %-22s %10s %10s %12s %14s\n", "client", "MiB/s", "ratio", "peak RSS MiB",
                "(RSS-idle)/body");
    for (std::size_t i = 0; i + 1 < clients.size(); ++i) {
        const double rate = mib / median(clients[i].seconds);
        // The ratio is httpRequest's rate over this client's, so above 1 means httpRequest was
        // faster. In the last column, 150,000 KiB peak over a 10,000 KiB baseline gives 140,000 /
        // 1024 / 64 ≈ 2.14 body-sized copies.
        std::printf("  %-22s %10.0f %10.2f %12.1f %14.2f\n", clients[i].name, rate,
                    routineRate / rate, clients[i].maxRss / 1024.0,
                    (clients[i].maxRss - baseline) / 1024.0 / mib);
    }
    std::printf("  (ratio: httpRequest's throughput over that client's; idle child peak RSS "
                "%.1f MiB)\n",
                baseline / 1024.0);
}

void smallRequests(const RawHttpServer &server, int count) {
    const std::string url = server.url("/bdmusic?id=1&action=getSongURL&rate=320");
    struct Client {
        const char *name;
        std::function<void()> request;
        std::vector<double> micros;
    };
    // Each client makes its own fresh request per call: the "same bytes" client sends the
    // routine's header lines, the "minimal" one sends libcurl's defaults only.
    std::vector<Client> clients = {
        {"httpRequest", [&] { routine(url); }, {}},
        {"plain libcurl, same bytes", [&] { plainCurl(url, true); }, {}},
        {"plain libcurl, minimal", [&] { plainCurl(url); }, {}},
    };
    for (int i = 0; i < count; ++i) {
        for (Client &client : clients) {
            const auto start = Clock::now();
            client.request();
            client.micros.push_back(secondsSince(start) * 1e6);
        }
    }
    // Takes the values by copy, so sorting leaves the recorded order alone. p99 is the element at
    // size * 99 / 100, which is index 990 for 1000 requests.
    auto stats = [](std::vector<double> values) {
        double sum = 0;
        for (double v : values)
            sum += v;
        std::sort(values.begin(), values.end());
        return std::pair{sum / values.size(), values[values.size() * 99 / 100]};
    };
    const auto [oursMean, oursP99] = stats(clients[0].micros);
    std::printf("\n%d small requests per client, interleaved (microseconds)\n", count);
    std::printf("  %-26s %8s %8s %12s %12s\n", "client", "mean", "p99", "mean ratio", "p99 ratio");
    for (const Client &client : clients) {
        const auto [mean, p99] = stats(client.micros);
        // Both ratios are httpRequest's figure over this client's, so below 1 means httpRequest
        // took less time.
        std::printf("  %-26s %8.0f %8.0f %12.2f %12.2f\n", client.name, mean, p99, oursMean / mean,
                    oursP99 / p99);
    }
}

void trickle(RawHttpServer &server) {
    constexpr int pieces = 100;
    // The reply is the header block, then 100 one-byte pieces. Every piece after the header waits
    // 20 ms first, so the body takes about 2 s; Content-Length matches the 100 pieces.
    ScriptedReply reply;
    reply.pieces.push_back("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(pieces) +
                           "\r\n\r\n");
    for (int i = 0; i < pieces; ++i)
        reply.pieces.push_back("x");
    reply.beforePiece = [](std::size_t i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    server.addReply(reply);

    CookieStore cookies;
    std::vector<Clock::time_point> calls;
    // Each time httpRequest invokes the environment's callback, the moment is recorded; the gaps
    // between these moments show how long the caller's event processing went without a turn.
    HttpEnvironment env{cookies, [&calls] { calls.push_back(Clock::now()); }};
    const auto start = Clock::now();
    const std::size_t size = httpRequest(env, server.url("/trickle")).size();
    const double total = secondsSince(start);
    std::vector<double> gaps;
    for (std::size_t i = 1; i < calls.size(); ++i)
        gaps.push_back(std::chrono::duration<double, std::milli>(calls[i] - calls[i - 1]).count());
    std::sort(gaps.begin(), gaps.end());
    // Counts the gaps above the 20 ms goal.
    const auto over = std::count_if(gaps.begin(), gaps.end(), [](double gap) { return gap > 20; });
    std::printf("\nTrickled body: %zu bytes over %.2f s, %zu event-processing calls\n", size, total,
                calls.size());
    std::printf("  gap between calls: largest %.1f ms (goal <= 20 ms), p99 %.1f ms, median %.1f "
                "ms, %td over 20 ms\n",
                gaps.back(), gaps[gaps.size() * 99 / 100], gaps[gaps.size() / 2], over);

    // The same statistics for a bare loop of 10 ms waits: what the machine's timers allow.
    std::vector<double> sleeps;
    const auto sleepStart = Clock::now();
    // Runs for as long as the trickled request took. poll with no descriptors simply waits, so
    // each entry is a 10 ms wait plus the machine's timer overshoot.
    while (secondsSince(sleepStart) < total) {
        const auto before = Clock::now();
        poll(nullptr, 0, 10);
        sleeps.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
    }
    std::sort(sleeps.begin(), sleeps.end());
    std::printf("  reference, bare 10 ms waits: largest %.1f ms, p99 %.1f ms, median %.1f ms\n",
                sleeps.back(), sleeps[sleeps.size() * 99 / 100], sleeps[sleeps.size() / 2]);
}

// Entry point of the child in --fetch mode. size starts at BigBody, so the "none" client exits 0
// without any transfer and prints a near-zero time, leaving only its bare memory use.
int fetch(const std::string &client, const std::string &url) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::size_t size = BigBody;
    const auto start = Clock::now();
    if (client == "routine")
        size = routine(url);
    else if (client == "easy")
        size = plainCurl(url);
    else if (client == "easy2048")
        size = plainCurl(url, false, 2048);
    std::printf("%.6f\n", secondsSince(start));
    // Exit status 1 tells that the body arrived short.
    return size == BigBody ? 0 : 1;
}

// Serves the big body from a child process, so that the clients started later do not
// inherit its pages in their peak memory. Returns the server's pid and port.
std::pair<pid_t, std::uint16_t> startBigServer() {
    int out[2];
    if (pipe(out) != 0)
        std::exit(1);
    const pid_t pid = fork();
    // The child builds the server, sends its port up the pipe, then waits in pause() until the
    // SIGTERM sent from main ends it.
    if (pid == 0) {
        close(out[0]);
        RawHttpServer server;
        server.addReply(RawHttpServer::response("200 OK", "", std::string(BigBody, 'q')));
        const std::uint16_t port = server.port();
        [[maybe_unused]] const auto written = write(out[1], &port, sizeof port);
        close(out[1]);
        pause();
        _exit(0);
    }
    close(out[1]);
    std::uint16_t port = 0;
    // This read waits until the child has built its server and written the port; a short read ends
    // the program.
    if (read(out[0], &port, sizeof port) != sizeof port)
        std::exit(1);
    close(out[0]);
    return {pid, port};
}

} // namespace

int main(int argc, char **argv) {
    // Exactly three arguments after --fetch select child mode, as used by throughput's clients.
    if (argc == 4 && std::string(argv[1]) == "--fetch")
        return fetch(argv[2], argv[3]);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    const auto [serverPid, port] = startBigServer();
    throughput("http://127.0.0.1:" + std::to_string(port) + "/big", runs);
    // The big server is stopped and reaped before the in-process tests begin.
    kill(serverPid, SIGTERM);
    waitpid(serverPid, nullptr, 0);

    // libcurl's global init also runs here, because plainCurl runs in this process from now on;
    // the earlier init happened only in children.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    RawHttpServer small;
    // The small reply's body is a short URL text, like the answer of a song address lookup.
    small.addReply(RawHttpServer::response("200 OK", "", "http://127.0.0.1/file.mp3"));
    smallRequests(small, 1000);

    // A fresh server for the trickle test, so its scripted reply cannot be mixed with the small
    // requests' reply.
    RawHttpServer slow;
    trickle(slow);
    return 0;
}
