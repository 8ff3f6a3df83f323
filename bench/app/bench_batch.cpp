// SPDX-License-Identifier: GPL-3.0-or-later
// A batch of songs through the batch window, against the same batch with nothing saved,
// the same songs asked one after another the single-song way (the request processing events
// in between, on the GUI thread), and an idle event loop: time from "下载" to the last
// download started (for the batch: the last song's row shown in the downloads window,
// transferring or waiting its turn behind three others), and the largest gap between two
// turns of the event loop meanwhile.
// Rounds interleave the five, in turn; the fifth is the batch window's while another process
// holds the library file locked (BEGIN EXCLUSIVE) for 5 s from "下载" on, its gap measured
// until the lock is let go too (the library's writes wait on their own thread, never on the
// window's: the goal is still 20 ms). The program keeps its library of downloads, which
// holds 10,000 earlier downloads when the rounds start; the gap is also measured on until
// every download of the round has ended (its row written, its file's SHA-256 worked out).
//
// Usage: bench_batch [rounds] [songs]   (needs an X display)
//        bench_batch --hold-library FILE MS   (the holder: prints "held" once it holds)
#include "bench/earlierdownloads.h"
#include "bench/median.h"
#include "tests/support/rawhttpserver.h"

#include "album/batchwindow.h"
#include "album/songbatches.h"
#include "app/downloadhistory.h"
#include "app/libraryrecorder.h"
#include "app/shell.h"
#include "demo/demosite.h"
#include "downloads/downloadmanager.h"
#include "library/downloadlibrary.h"
#include "platform/windowruntime.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <sqlite3.h>
#include <thread>
#include <string>
#include <vector>

using namespace quavrel;

namespace {

// The largest time between two turns of the event loop while it runs.
class GapMeter {
public:
    GapMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            m_largest = std::max(m_largest, m_clock.nsecsElapsed());
            m_clock.restart();
        });
    }
    void start() {
        m_largest = 0;
        m_clock.start();
        m_timer.start();
    }
    double stopMs() {
        m_timer.stop();
        return std::max(m_largest, m_clock.nsecsElapsed()) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_largest = 0;
};

void runUntil(const std::function<bool()> &done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    loop.exec();
}

struct Figures {
    std::vector<double> ms, gapMs, endGapMs;
};

using quavrel::bench::median;

constexpr char HoldArgument[] = "--hold-library";
constexpr int HoldMs = 5000;

// Another program holding the library: BEGIN EXCLUSIVE for `ms`, then gone.
int holdLibrary(const char *file, int ms) {
    sqlite3 *db = nullptr;
    if (sqlite3_open(file, &db) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return 1;
    std::printf("held\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc == 4 && qstrcmp(argv[1], HoldArgument) == 0)
        return holdLibrary(argv[2], atoi(argv[3]));
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int songs = argc > 2 ? std::max(1, atoi(argv[2])) : 50;

    // Both servers answer on threads of their own, so that the GUI thread is the program's.
    test::RawHttpServer files;
    files.addReply(test::RawHttpServer::response("200 OK", "Content-Type: audio/wav\r\n",
                                                 makeToneWav(100, 440).toStdString()));
    // Every question gets an address of its own, so that every file is saved under a name of
    // its own (the name from the address) and no run pays for finding free names.
    test::RawHttpServer service;
    for (int i = 0; i < rounds * 4 * songs; ++i)
        service.addReply(
            test::RawHttpServer::response("200 OK", "Content-Type: text/plain\r\n",
                                          files.url("/s" + std::to_string(i) + ".wav")));
    DemoSite site;
    site.start(0);

    QTemporaryDir data;
    if (!bench::fillLibrary(data.path(), 10000))
        return std::fprintf(stderr, "bench_batch: cannot make the library\n"), 1;
    WindowRuntime runtime;
    AppConfig config = AppConfig::forHosts(site.hostAndPort().toStdString(),
                                           "127.0.0.1:" + std::to_string(service.port()));
    config.libraryFolder = data.path();
    Shell shell(runtime, config);
    if (!shell.start())
        return 1;
    runUntil([&] { return shell.history()->isLoaded(); });
    DownloadManager *manager = shell.downloads()->manager();
    int started = 0;
    QObject::connect(manager, &DownloadManager::downloadAdded, manager, [&] { ++started; });
    const auto allEnded = [&] {
        const QList<Download *> all = manager->downloads();
        return std::none_of(all.begin(), all.end(), [](Download *d) { return d->isUnfinished(); });
    };

    GapMeter gaps;
    std::map<std::string, Figures> figures;
    BatchWindow *window = nullptr;
    // Opened before the clock starts: only "下载" and what follows is measured.
    // Songs of their own each round: the library knows the last round's as saved.
    QProcess holder;
    const auto prepare = [&](const std::string &name, int round) {
        if (name != "batch window" && name != "batch, library held")
            return;
        QList<SongLink> list;
        for (int i = 0; i < songs; ++i)
            list.append({std::to_string(round) + "-" + std::to_string(i), QString::number(i)});
        window = shell.batches()->open(list);
        runUntil([&] { return window->isVisible(); });
        if (name != "batch, library held")
            return;
        holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        holder.start(QCoreApplication::applicationFilePath(),
                     {HoldArgument, data.filePath(QStringLiteral("library.sqlite")),
                      QString::number(HoldMs)});
        runUntil([&] { return holder.canReadLine() || holder.state() == QProcess::NotRunning; });
    };
    const std::map<std::string, std::function<void()>> modes = {
        {"batch window", [&] { window->downloadButton()->click(); }},
        {"batch, library held", [&] { window->downloadButton()->click(); }},
        // The same batch handing its addresses to a saver that only counts them: what the
        // batch costs without the browser's downloads.
        {"batch, not saved",
         [&] {
             auto *runner =
                 new BatchRunner([&] { return shell.songUrlService(); },
                                 [&](const QUrl &, const SongLink &, Download::AddressSource,
                                     const QString &) -> Download * {
                                     ++started;
                                     return nullptr;
                                 },
                                 manager);
             QObject::connect(runner, &BatchRunner::finished, runner, &QObject::deleteLater);
             QList<SongLink> list;
             for (int i = 0; i < songs; ++i)
                 list.append({std::to_string(i), QString::number(i)});
             runner->start(list, 0, true);
         }},
        {"one by one, nested",
         [&] {
             // The single-song way: each request processes events on the GUI thread.
             auto next = std::make_shared<std::function<void(int)>>();
             *next = [&, next](int i) {
                 if (i >= songs)
                     return;
                 const SongUrlAnswer answer =
                     askSongUrl(shell.songUrlService(), std::to_string(i), "flac");
                 manager->start(answer.address);
                 QTimer::singleShot(0, manager, [next, i] { (*next)(i + 1); });
             };
             QTimer::singleShot(0, manager, [next] { (*next)(0); });
         }},
        {"idle loop", {}},
    };
    std::vector<std::string> order;
    for (const auto &[name, run] : modes)
        order.push_back(name);

    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < order.size(); ++k) {
            const std::string &name = order[(k + size_t(round)) % order.size()];
            QTemporaryDir folder;
            manager->setFolder(folder.path());
            started = 0;
            prepare(name, round);
            QElapsedTimer clock;
            gaps.start();
            clock.start();
            if (const auto &run = modes.at(name)) {
                run();
                runUntil([&] { return started >= songs; });
            } else {
                runUntil([&] { return clock.elapsed() >= 1000; });
            }
            figures[name].ms.push_back(clock.nsecsElapsed() / 1e6);
            const double gapToStart = gaps.stopMs();
            figures[name].gapMs.push_back(gapToStart);
            gaps.start();
            runUntil([&] { return allEnded() && holder.state() == QProcess::NotRunning; });
            figures[name].endGapMs.push_back(std::max(gapToStart, gaps.stopMs()));
            for (BatchWindow *open : shell.batches()->windows())
                delete open;
        }
    }

    std::printf("%d songs, %d rounds; medians (worst gap over all rounds); gap goal <= 20 ms\n",
                songs, rounds);
    std::printf("  %-20s %16s %14s %10s %16s\n", "", "下载 to last start", "largest gap", "worst",
                "gap to the end");
    for (const std::string &name : order) {
        const Figures &f = figures[name];
        std::printf("  %-20s %13.1f ms %11.2f ms %7.2f ms %13.2f ms   gaps:", name.c_str(),
                    median(f.ms), median(f.gapMs),
                    *std::max_element(f.gapMs.begin(), f.gapMs.end()), median(f.endGapMs));
        for (double gap : f.gapMs)
            std::printf(" %.1f", gap);
        std::printf("\n");
    }
    runtime.finish();
    return 0;
}
