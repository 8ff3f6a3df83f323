// SPDX-License-Identifier: GPL-3.0-or-later
// Song page complete (the engine reporting the document's load) to QualityWindow
// shown and exposed on the display, in process.
//
// Usage: bench_qualitywindow [rounds]   (needs an X display)
#include "app/shell.h"
#include "app/windowtemplates.h"
#include "demo/demosite.h"
#include "platform/browserpage.h"
#include "platform/browserview.h"
#include "platform/windowruntime.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quavrel;

// Times, over a number of rounds (20 unless given, at least 1), how long after a song page's
// document completes the QualityWindow is shown, and then exposed on the display. Each round
// navigates to one of three song pages in turn; the completion time is taken only for paths under
// "/song/", and a show counts only while that time is set. A zero-interval timer then polls until
// the window is exposed, records that figure, clears the time and destroys the window. The round
// ends once a new exposed figure exists and the window is closed. Each median is the upper middle
// element of the sorted figures.
int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;

    DemoSite site;
    site.start(0);
    WindowRuntime runtime;
    Shell shell(runtime, AppConfig::forHosts(site.hostAndPort().toStdString(),
                                             site.hostAndPort().toStdString()));
    if (!shell.start())
        return 1;

    QElapsedTimer clock;
    clock.start();
    qint64 completedAt = -1;
    std::vector<double> shownMs, exposedMs;
    auto *page = static_cast<BrowserPage *>(shell.browserView()->page());
    QObject::connect(
        page, &BrowserPage::documentCompleted, page,
        [&](const QUrl &url) {
            if (url.path().startsWith(QLatin1String("/song/")))
                completedAt = clock.nsecsElapsed();
        },
        Qt::DirectConnection);
    QObject::connect(&runtime, &WindowRuntime::windowShown, &runtime, [&](const QString &name) {
        if (name != QLatin1String("QualityWindow") || completedAt < 0)
            return;
        shownMs.push_back((clock.nsecsElapsed() - completedAt) / 1e6);
        QWindow *window = runtime.window(shell.qualityWindow())->windowHandle();
        auto *poll = new QTimer(&runtime);
        QObject::connect(poll, &QTimer::timeout, &runtime, [&, window, poll] {
            if (!window->isExposed())
                return;
            exposedMs.push_back((clock.nsecsElapsed() - completedAt) / 1e6);
            completedAt = -1;
            poll->deleteLater();
            runtime.destroyWindow(shell.qualityWindow());
        });
        poll->start(0);
    });

    const char *ids[] = {"1001", "1002", "1003"};
    for (int i = 0; i < rounds; ++i) {
        const size_t before = exposedMs.size();
        shell.browserView()->navigate("http://" + site.hostAndPort().toStdString() + "/song/" +
                                      ids[i % 3]);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (exposedMs.size() > before && !runtime.isOpen(shell.qualityWindow()))
                loop.quit();
        });
        poll.start(1);
        loop.exec();
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    auto worst = [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("song page complete to QualityWindow, %d rounds (goal <= 30 ms)\n", rounds);
    std::printf("  shown    median %6.2f ms  worst %6.2f ms\n", median(shownMs), worst(shownMs));
    std::printf("  exposed  median %6.2f ms  worst %6.2f ms\n", median(exposedMs),
                worst(exposedMs));
    runtime.finish();
    return 0;
}
