// SPDX-License-Identifier: GPL-3.0-or-later
// Song downloads one after another through the program's own windows, against the demo
// site and song-URL service, with the service now and then answering ERR1002 or failing
// and a file now and then cut short; then what stays behind: memory of the process tree,
// open file descriptors, engine processes, files in the download folder, time per cycle.
// The figures of the last row are compared with those after cycle 50 of the same run
// (after cycle 10 when the run ends by cycle 50).
//
// The program's shell runs in this process, built as the program's start-up builds it,
// and the driver clicks its real buttons; so the tree measured is this process (the
// program and the driver) and its QtWebEngineProcess helpers. The demo runs as
// quavrel-demo, a process of its own, left out of the figures.
//
// Exits 1 when a cycle did not end as expected, a file is not whole or the demo's bytes,
// a partial file stayed, or file descriptors or engine processes grew beyond a small
// slack. Memory and time are reported, never judged.
//
// Usage: bench_soak [cycles]   (default 500; needs an X display)
#include "bench/median.h"
#include "bench/soak/processtree.h"
#include "bench/soak/soakdriver.h"

#include "app/heapsettings.h"
#include "app/windowtemplates.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace quavrel;

namespace {

// Ten cycles, repeated: seven files saved, one ERR1002, one failing service, one file cut
// short. Consecutive cycles visit different song pages.
constexpr SoakStep Pattern[] = {
    {"1001", LosslessRadio, "flac", SoakOutcome::Saved},
    {"1002", SuperHighRadio, "320", SoakOutcome::Saved},
    {"1003", LosslessRadio, "flac", SoakOutcome::Saved},
    {"1001", SuperHighRadio, "320", SoakOutcome::Saved},
    {"1002", LosslessRadio, "flac", SoakOutcome::RateUnavailable},
    {"1001", HighRadio, "236", SoakOutcome::Saved},
    {"1003", HighRadio, "236", SoakOutcome::ServiceFails},
    {"1002", HighRadio, "236", SoakOutcome::Saved},
    {"1001", NormalRadio, "128", SoakOutcome::Saved},
    {"1002", NormalRadio, "128", SoakOutcome::CutShort},
};
constexpr int PatternLength = int(std::size(Pattern));
constexpr int ReferenceCycle = 50;
// Growth allowed between the reference row and the last one: the engine may hold a spare
// renderer or an idle connection for a while.
constexpr int DescriptorSlack = 8;
constexpr int EngineProcessSlack = 1;

struct Row {
    int cycle = 0;
    ProcessTree tree;
    qint64 ownRssKiB = 0;
    int descriptors = 0;
    int listed = 0;
    int files = 0;
    double meanMs = 0; // per cycle, since the previous row
};

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double mib(qint64 kib) {
    return kib / 1024.0;
}

using quavrel::bench::median;

double mean(const std::vector<double> &v, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += v[i];
    return to > from ? sum / double(to - from) : 0;
}

// Starts quavrel-demo on a free port; its host and port, or empty.
QByteArray startDemo(QProcess &demo) {
    demo.start(QStringLiteral(QUAVREL_DEMO_EXE), {QStringLiteral("0")});
    if (!demo.waitForStarted(10000))
        return {};
    QByteArray line;
    while (!line.contains('\n') && demo.waitForReadyRead(10000))
        line += demo.readAllStandardOutput();
    // "quavrel-demo: http://127.0.0.1:<port>/"
    const qsizetype at = line.indexOf("http://");
    return at < 0 ? QByteArray() : line.mid(at + 7, line.indexOf('/', at + 7) - at - 7);
}

void printRow(const Row &row) {
    std::printf("%7d %13.1f %13.1f %12.1f %5d %8d %7d %6d %9.0f\n", row.cycle, mib(row.tree.rssKiB),
                mib(row.tree.pssKiB), mib(row.ownRssKiB), row.descriptors, row.tree.engineProcesses,
                row.listed, row.files, row.meanMs);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[]) {
    // As the program's main() does.
    keepLargeBlocksOutOfHeap();
    QApplication app(argc, argv);
    const int cycles = argc > 1 ? std::max(1, atoi(argv[1])) : 500;

    QProcess demo;
    struct StopDemo {
        QProcess &demo;
        ~StopDemo() {
            demo.terminate();
            demo.waitForFinished(5000);
        }
    } stopDemo{demo};
    const QByteArray host = startDemo(demo);
    if (host.isEmpty())
        return std::fprintf(stderr, "bench_soak: quavrel-demo did not start\n"), 1;
    QTemporaryDir folder;
    SoakDriver driver(host, folder.path());
    if (const QString problem = driver.start(); !problem.isEmpty())
        return std::fprintf(stderr, "bench_soak: %s\n", qPrintable(problem)), 1;

    const qint64 self = QCoreApplication::applicationPid();
    std::printf("%d downloads in a row through the program's windows, against quavrel-demo on "
                "%s;\n",
                cycles, host.constData());
    std::printf("each %d cycles: 7 saved, 1 ERR1002, 1 service failing, 1 file cut short.\n",
                PatternLength);
    std::printf("Tree: this process (the program's shell and this driver) and its "
                "QtWebEngineProcess helpers;\nquavrel-demo (pid %lld) left out. fds and own RSS: "
                "this process alone.\n\n",
                qint64(demo.processId()));
    std::printf(" cycles  tree RSS MiB  tree PSS MiB  own RSS MiB   fds  engines  listed  files  "
                "ms/cycle\n");

    std::vector<double> times;
    std::map<SoakOutcome, std::vector<double>> timesByOutcome;
    std::vector<Row> rows;
    int failures = 0;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        const SoakStep &step = Pattern[(cycle - 1) % PatternLength];
        QElapsedTimer clock;
        clock.start();
        const QString problem = driver.run(step);
        const double ms = clock.nsecsElapsed() / 1e6;
        times.push_back(ms);
        timesByOutcome[step.outcome].push_back(ms);
        if (!problem.isEmpty()) {
            std::printf("cycle %d (song %s, rate %s, expected %s): %s\n", cycle, step.songId.data(),
                        step.rate.data(), outcomeName(step.outcome), qPrintable(problem));
            ++failures;
            break; // what follows a broken cycle says little
        }
        if (cycle % ReferenceCycle != 0 && cycle != PatternLength && cycle != cycles)
            continue;
        settle(1000);
        Row row;
        row.cycle = cycle;
        row.tree = readProcessTree(self, {qint64(demo.processId())});
        row.ownRssKiB = residentKiB(self);
        row.descriptors = openDescriptors(self);
        row.listed = driver.listedDownloads();
        row.files = driver.savedFiles();
        row.meanMs = mean(times, rows.empty() ? 0 : size_t(rows.back().cycle), times.size());
        rows.push_back(row);
        printRow(row);
        if (const QString problem = driver.checkFolder(); !problem.isEmpty()) {
            std::printf("after cycle %d: %s\n", cycle, qPrintable(problem));
            ++failures;
            break;
        }
    }
    if (failures || rows.size() < 2) {
        std::printf("\nFAILED: %s\n", failures ? "see above" : "too few cycles to compare");
        return 1;
    }

    const Row &last = rows.back();
    const auto reference = std::find_if(rows.begin(), rows.end(),
                                        [](const Row &r) { return r.cycle == ReferenceCycle; });
    const Row &base =
        reference != rows.end() && reference->cycle < last.cycle ? *reference : rows.front();
    std::printf("\nafter %d cycles against after %d:\n", last.cycle, base.cycle);
    std::printf("  memory of the tree   RSS %.3fx, PSS %.3fx   (goal <= 1.10x); this process "
                "alone RSS %.3fx\n",
                double(last.tree.rssKiB) / double(base.tree.rssKiB),
                double(last.tree.pssKiB) / double(base.tree.pssKiB),
                double(last.ownRssKiB) / double(base.ownRssKiB));
    std::printf("  file descriptors     %d -> %d\n", base.descriptors, last.descriptors);
    std::printf("  engine processes     %d -> %d\n", base.tree.engineProcesses,
                last.tree.engineProcesses);
    std::printf("  download folder      %d files, each the demo's song, whole; "
                "no partial file\n",
                last.files);
    const size_t window = std::min<size_t>(ReferenceCycle, times.size() / 2);
    const double early = mean(times, 0, window);
    const double late = mean(times, times.size() - window, times.size());
    std::printf("  wall time per cycle  first %zu %.0f ms, last %zu %.0f ms (%.3fx)\n", window,
                early, window, late, late / early);
    std::printf("  median per outcome  ");
    for (const auto &[outcome, ms] : timesByOutcome)
        std::printf(" %s %.0f ms;", outcomeName(outcome), median(ms));
    std::printf("\n");

    bool steady = true;
    if (last.descriptors > base.descriptors + DescriptorSlack) {
        std::printf("FAILED: file descriptors grew by more than %d\n", DescriptorSlack);
        steady = false;
    }
    if (last.tree.engineProcesses > base.tree.engineProcesses + EngineProcessSlack) {
        std::printf("FAILED: engine processes grew by more than %d\n", EngineProcessSlack);
        steady = false;
    }
    return steady ? 0 : 1;
}
