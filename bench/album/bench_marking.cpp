// SPDX-License-Identifier: GPL-3.0-or-later
// The batch window marking the songs already saved: a window of [songs] songs, every one
// saved, half at the chosen quality and half below it. Timed: the window built with nothing
// saved (the baseline), setSaved on a window just built, and the marks worked out again on
// a shown window when the quality changes and when "升级较低品质" is ticked, each with the
// repaint that follows. Rounds interleave them.
//
// Usage: bench_marking [rounds] [songs]   (needs an X display)
#include "bench/median.h"

#include "album/batchwindow.h"
#include "http/cookiestore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTreeWidget>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace quavrel;
using quavrel::bench::median;

namespace {

double timeMs(const std::function<void()> &work) {
    QElapsedTimer clock;
    clock.start();
    work();
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    const int count = argc > 2 ? std::max(1, atoi(argv[2])) : 2000;

    QList<SongLink> songs;
    QHash<QString, SavedSong> saved;
    for (int i = 1; i <= count; ++i) {
        songs.append({std::to_string(i), QStringLiteral("Artist %1 - Song %1").arg(i)});
        // Half at the rate the window starts with (the best), half below it.
        saved.insert(QString::number(i),
                     i % 2 ? SavedSong{0, QStringLiteral("FLAC · 44.1 kHz · 16 bit · 3:20"),
                                       QStringLiteral("/music/%1.flac").arg(i)}
                           : SavedSong{2, QStringLiteral("MP3 · 192 kbps · 3:20"),
                                       QStringLiteral("/music/%1.mp3").arg(i)});
    }
    CookieStore cookies;
    bool asked = false;
    const auto newWindow = [&] {
        return std::make_unique<BatchWindow>(
            songs, new BatchRunner(
                       [&] {
                           asked = true;
                           return SongUrlService{"127.0.0.1:1", cookies, {}, {}, {}, {}};
                       },
                       {}));
    };
    const auto repaint = [](BatchWindow &window) { window.songList()->viewport()->repaint(); };

    std::map<std::string, std::vector<double>> ms;
    for (int round = 0; round < rounds; ++round) {
        std::unique_ptr<BatchWindow> window;
        ms["build, nothing saved"].push_back(timeMs([&] { window = newWindow(); }));
        window.reset();

        ms["build and setSaved"].push_back(timeMs([&] {
            window = newWindow();
            window->setSaved(saved);
        }));
        window.reset();

        window = newWindow();
        ms["setSaved"].push_back(timeMs([&] { window->setSaved(saved); }));
        window->show();
        QApplication::processEvents();
        repaint(*window);
        ms["repaint alone"].push_back(timeMs([&] { repaint(*window); }));
        ms["quality changed, repainted"].push_back(timeMs([&] {
            window->rateButton(1)->click();
            repaint(*window);
        }));
        ms["upgrade ticked, repainted"].push_back(timeMs([&] {
            window->upgradeBox()->click();
            repaint(*window);
        }));
        window.reset();
        QApplication::processEvents();
    }
    if (asked) {
        std::fprintf(stderr, "the service was asked\n");
        return 1;
    }

    const double base = median(ms["build, nothing saved"]);
    std::printf("%d songs (%d saved below the chosen quality), median of %d rounds\n", count,
                count / 2, rounds);
    std::printf("%-30s %10s %10s\n", "", "ms", "ratio");
    for (const char *name :
         {"build, nothing saved", "build and setSaved", "setSaved", "repaint alone",
          "quality changed, repainted", "upgrade ticked, repainted"}) {
        const double m = median(ms[name]);
        std::printf("%-30s %10.2f %10.2f\n", name, m, base > 0 ? m / base : 0.0);
    }
    return 0;
}
