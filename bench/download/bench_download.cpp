// SPDX-License-Identifier: GPL-3.0-or-later
// Saving through Quavrel against references measured side by side in the same run:
//   throughput  100 MiB through Quavrel, the bare engine and `curl -o`, runs interleaved
//   gib         1 GiB through Quavrel and the bare engine: the largest gap between turns of
//               the event loop, and the main thread's CPU time
//   drops       100 MiB whose connection breaks every 10 MiB (reset, or closed early)
//               against the same file unbroken: time, and body bytes the server sent; at
//               loopback speed, where the cost of a break weighs most, and at 100 MiB/s
//   click       from a click on "下载" (service asked on loopback) to the download starting
//
// Usage: bench_download [runs] [part ...]   (default 5 runs, every part; needs a display)

#include "bench/download/savers.h"
#include "bench/median.h"

#include "tests/support/testhelpers.h"

#include "app/browserdownloads.h"
#include "app/shell.h"
#include "app/windowtemplates.h"
#include "downloads/downloadmanager.h"
#include "platform/windowruntime.h"

#include <QAbstractButton>
#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace quavrel;
using namespace quavrel::bench;

namespace {

constexpr qint64 MiB = 1024 * 1024;
const QByteArray Head = "HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nETag: \"bench\"\r\n";

// Each byte comes from its own position, so a chunk saved twice or out of place changes the file:
// byte 4097 is char(4097 * 31 + 1) = char(127008), which is 32.
QByteArray makeBody(qint64 size) {
    // Every byte is written by the loop below, so the zero fill is skipped.
    QByteArray body(size, Qt::Uninitialized);
    char *data = body.data();
    for (qint64 i = 0; i < size; ++i)
        data[i] = char(i * 31 + (i >> 12));
    return body;
}

using quavrel::bench::median;

// One saver's runs under the name printed for it; each figure is taken over all of its runs.
struct Series {
    explicit Series(const char *name)
        : name(name) {}

    const char *name;
    std::vector<Run> runs;

    // The pointer to member picks one double field out of every run, so seconds, CPU time and gaps
    // share one path into median().
    std::vector<double> pick(double Run::*field) const {
        std::vector<double> values;
        for (const Run &run : runs)
            values.push_back(run.*field);
        return values;
    }
    double seconds() const { return median(pick(&Run::seconds)); }
    double cpu() const { return median(pick(&Run::cpuSeconds)); }
    // The worst run, not the median, since one long stall is what counts; with no runs it gives 0.
    double largestGap() const {
        const auto gaps = pick(&Run::largestGapMs);
        return gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    }
    // serverBytes is widened to double so that median() can take it.
    double serverBytes() const {
        std::vector<double> bytes;
        for (const Run &run : runs)
            bytes.push_back(double(run.serverBytes));
        return median(bytes);
    }
    // True only when every run saved correctly; with no runs at all, std::all_of gives true.
    bool ok() const {
        return std::all_of(runs.begin(), runs.end(), [](const Run &run) { return run.ok; });
    }
};

// Runs are printed in the order they were taken, each failed one marked.
void printRuns(const std::vector<Series> &series) {
    for (const Series &s : series) {
        std::printf("  %-28s", s.name);
        for (const Run &run : s.runs)
            std::printf(" %7.3f s%s", run.seconds, run.ok ? "" : " (FAILED)");
        std::printf("\n");
    }
}

// Each round saves once through every saver, in turn, every other round in reverse order,
// so that neither goes first every time.
void measure(std::vector<Series> &series, const std::vector<std::function<Run()>> &savers,
             int rounds) {
    // With three savers, round 0 runs 0, 1, 2 and round 1 runs 2, 1, 0.
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < savers.size(); ++k) {
            const size_t i = round % 2 ? savers.size() - 1 - k : k;
            // The result goes to the series of the saver's own index, whatever the order, so
            // `series` must hold one entry for each saver, in the same order.
            series[i].runs.push_back(savers[i]());
        }
    }
}

// Each saver gets the body too, so that it can mark a run failed when the saved file differs.
void throughput(ServerThread &server, QuavrelSaver &quavrel, BareEngineSaver &engine, int runs) {
    const QByteArray body = makeBody(100 * MiB);
    server.setReply("/100.wav", {Head, body});
    CurlSaver curl;
    std::vector<Series> series{Series("Quavrel"), Series("bare engine"), Series("curl -o")};
    measure(series,
            {[&] { return quavrel.save(server, "/100.wav", body); },
             [&] { return engine.save(server, "/100.wav", body); },
             [&] { return curl.save(server, "/100.wav", body); }},
            runs);
    std::printf("100 MiB, %d runs each, interleaved\n", runs);
    printRuns(series);
    std::printf("  median: Quavrel %.3f s, bare engine %.3f s, curl -o %.3f s\n",
                series[0].seconds(), series[1].seconds(), series[2].seconds());
    // Ratios of medians; a value above 1 means Quavrel took longer.
    std::printf("  Quavrel / bare engine %.3f (goal <= 1.05), Quavrel / curl -o %.2f%s\n\n",
                series[0].seconds() / series[1].seconds(),
                series[0].seconds() / series[2].seconds(),
                series[0].ok() && series[1].ok() && series[2].ok() ? "" : "  SOME RUNS FAILED");
}

// main passes half the runs here, at least 1: 5 runs give 2 rounds.
void gib(ServerThread &server, QuavrelSaver &quavrel, BareEngineSaver &engine, int rounds) {
    const QByteArray body = makeBody(1024 * MiB);
    server.setReply("/1g.wav", {Head, body});
    std::vector<Series> series{Series("Quavrel"), Series("bare engine")};
    measure(series,
            {[&] { return quavrel.save(server, "/1g.wav", body); },
             [&] { return engine.save(server, "/1g.wav", body); }},
            rounds);
    std::printf("1 GiB, %d runs each, interleaved\n", rounds);
    printRuns(series);
    // The body is 1 GiB, so each median of CPU time is already the figure per GiB.
    for (const Series &s : series)
        std::printf("  %-12s largest gap between loop turns %6.1f ms, main-thread CPU %.3f s "
                    "per GiB, %.3f s\n",
                    s.name, s.largestGap(), s.cpu(), s.seconds());
    std::printf("  Quavrel largest gap %.1f ms (goal <= 20), main-thread CPU Quavrel / bare "
                "engine %.2f%s\n\n",
                series[0].largestGap(), series[0].cpu() / series[1].cpu(),
                series[0].ok() && series[1].ok() ? "" : "  SOME RUNS FAILED");
}

// `rate`: the server's pace in bytes a second, 0 for as fast as loopback goes.
void drops(ServerThread &server, QuavrelSaver &quavrel, int runs, qint64 rate) {
    const QByteArray body = makeBody(100 * MiB);
    // The three replies differ only in the fourth field (10 MiB for the broken ones) and the
    // seventh (false only for the closed one), with everything else, pace included, the same.
    server.setReply("/whole.wav", {Head, body, -1, -1, true, true, true, rate});
    server.setReply("/reset.wav", {Head, body, -1, 10 * MiB, true, true, true, rate});
    server.setReply("/closed.wav", {Head, body, -1, 10 * MiB, true, true, false, rate});
    std::vector<Series> series{Series("unbroken"), Series("reset every 10 MiB"),
                               Series("closed every 10 MiB")};
    measure(series,
            {[&] { return quavrel.save(server, "/whole.wav", body); },
             [&] { return quavrel.save(server, "/reset.wav", body); },
             [&] { return quavrel.save(server, "/closed.wav", body); }},
            runs);
    // At 100 MiB a second this prints 100.
    if (rate > 0)
        std::printf("100 MiB through Quavrel at %lld MiB/s, the server breaking off every 10 MiB, "
                    "%d runs each\n",
                    rate / MiB, runs);
    else
        std::printf("100 MiB through Quavrel at loopback speed, the server breaking off every "
                    "10 MiB, %d runs each\n",
                    runs);
    printRuns(series);
    // From 1: each broken series is set against series[0], the unbroken one; a bytes ratio of
    // 1.000 means nothing was sent twice.
    for (size_t i = 1; i < series.size(); ++i)
        std::printf("  %-20s time / unbroken %.2f (goal <= 1.5), bytes sent / file %.3f "
                    "(goal <= 1.05)\n",
                    series[i].name, series[i].seconds() / series[0].seconds(),
                    series[i].serverBytes() / double(body.size()));
    std::printf("%s\n", series[0].ok() && series[1].ok() && series[2].ok()
                            ? ""
                            : "  SOME RUNS FAILED (a saved file differed)\n");
}

// The service query answers with the address of a 4 KiB file on the same server, and both hosts of
// the config point at that server, so nothing leaves loopback.
void clickToStart(ServerThread &server) {
    server.setReply("/bdmusic?id=42&action=getSongURL&rate=flac",
                    {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n", server.url("/small.wav")});
    server.setReply("/small.wav", {Head, QByteArray(4096, 'w')});
    QTemporaryDir folder;
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    WindowRuntime runtime;
    Shell shell(runtime, AppConfig::forHosts(host, host));
    shell.start();
    DownloadManager *manager = shell.downloads()->manager();
    manager->setFolder(folder.path());
    // The song id must match the id in the query path set above, or the service answer never
    // matches.
    shell.state().currentSongId = "42";
    runtime.loadWindow(shell.qualityWindow(), false);
    auto *button =
        qobject_cast<QAbstractButton *>(runtime.component(shell.qualityWindow(), DownloadButton));
    int started = 0;
    // The runtime is the connection's context, so the count stops when the runtime goes.
    QObject::connect(manager, &DownloadManager::downloadAdded, &runtime, [&started] { ++started; });
    std::vector<double> times;
    // 21 clicks: the first is not timed, leaving 20 for the median.
    for (int i = 0; i < 21; ++i) {
        const int before = started;
        QElapsedTimer clock;
        clock.start();
        button->click();
        // On a 10 s timeout the part reports and returns without a median.
        if (!test::spinUntil([&] { return started > before; }, 10000)) {
            std::printf("click to download started: no download started\n");
            return;
        }
        if (i > 0) // the first one warms the engine up
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
        // Each click waits for the last download to end, so every click starts from a manager with
        // nothing in flight; a timeout here is not checked.
        test::spinUntil([&] { return !manager->downloads().last()->isUnfinished(); }, 10000);
    }
    std::printf("\"下载\" to download started, %zu clicks: median %.1f ms\n\n", times.size(),
                median(times));
}

} // namespace

// Any argument that parses as an integer sets the run count, at least 1, and the last such wins;
// the others name parts, so `bench_download gib 3` runs only gib, 3 times.
int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    int runs = 5;
    QStringList parts;
    for (const QString &arg : app.arguments().mid(1)) {
        bool number = false;
        const int value = arg.toInt(&number);
        if (number)
            runs = qMax(1, value);
        else
            parts << arg;
    }
    // With no parts named, every part is wanted.
    const auto wanted = [&](const char *part) {
        return parts.isEmpty() || parts.contains(QLatin1String(part));
    };

    ServerThread server;
    {
        QuavrelSaver quavrel(server.port());
        BareEngineSaver engine;
        // Warm both engines up before anything is timed.
        const QByteArray small = makeBody(MiB);
        // One MiB through each engine, untimed, so that no first run pays for a cold start.
        server.setReply("/warm.wav", {Head, small});
        quavrel.save(server, "/warm.wav", small);
        engine.save(server, "/warm.wav", small);

        if (wanted("throughput"))
            throughput(server, quavrel, engine, runs);
        if (wanted("gib"))
            gib(server, quavrel, engine, qMax(1, runs / 2));
        if (wanted("drops")) {
            // First at loopback speed, where a break costs most, then paced at 100 MiB a second.
            drops(server, quavrel, runs, 0);
            drops(server, quavrel, runs, 100 * MiB);
        }
    }
    if (wanted("click"))
        clickToStart(server);
    return 0;
}
