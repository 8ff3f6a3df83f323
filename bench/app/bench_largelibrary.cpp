// SPDX-License-Identifier: GPL-3.0-or-later
// The program with a library of 100,000 earlier downloads, against the same program with an
// empty library, each round a fresh process of each in turn (the library's thread, its
// first page and its memory of saved songs all in play):
//   start      main() to the home page loaded: the goal is 1.01x the empty library at most
//   loaded     main() to the library opened and its newest rows listed (for the record)
//   shown      the downloads window shown until its list has painted: the goal is 150 ms
//   keystroke  a letter typed into the empty filter box until the list has painted (the
//              window filters the rows it holds at once): the goal is 16 ms
//   found      the same until the rows the library's thread found among all are painted in
//              their place: "a", "lab" (three letters, through the index of texts) and a
//              text no row holds ("q", looked for row by row; "qqq", through the index)
//   marking    the saved songs among 2,000 album links, as a batch window asks them: the
//              goal is 20 ms at most
// Medians over the rounds; start as the median of the rounds' ratios.
//
// Usage: bench_largelibrary [rounds] [rows]   (defaults 7 and 100000; needs a display; exit
// status 1 when a goal is missed)
#include "bench/earlierdownloads.h"
#include "bench/median.h"

#include "app/downloadhistory.h"
#include "app/browserdownloads.h"
#include "app/shell.h"
#include "demo/demosite.h"
#include "downloads/downloadswindow.h"
#include "platform/browserview.h"
#include "platform/windowruntime.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEnginePage>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace quavrel;
using quavrel::bench::median;

namespace {

constexpr char ChildArgument[] = "--measure";
const char *const Figures[] = {"start",        "loaded",       "shown",      "keystroke a",
                               "found a",      "found lab",    "no match q", "no match qqq",
                               "marking"};

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

bool runUntil(const std::function<bool()> &done, int ms = 60000) {
    QElapsedTimer limit;
    limit.start();
    while (!done()) {
        if (limit.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

double sinceMs(const QElapsedTimer &timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

void type(QWidget *edit, QChar letter) {
    const int key = Qt::Key_A + (letter.unicode() - 'a');
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(letter));
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(letter));
    QApplication::sendEvent(edit, &press);
    QApplication::sendEvent(edit, &release);
}

// One program's run: prints the figures on one line, in the order of Figures.
int measure(const QString &libraryFolder, const QElapsedTimer &sinceMain) {
    DemoSite site;
    site.start(0);
    WindowRuntime runtime;
    AppConfig config = AppConfig::forHosts(site.hostAndPort().toStdString(),
                                           site.hostAndPort().toStdString());
    config.libraryFolder = libraryFolder;
    Shell shell(runtime, config);
    bool home = false;
    if (!shell.start() || !shell.browserView())
        return 1;
    QObject::connect(shell.browserView()->page(), &QWebEnginePage::loadFinished,
                     shell.browserView(), [&] { home = true; });
    std::map<std::string, double> figures;
    if (!runUntil([&] { return home; }))
        return 2;
    figures["start"] = sinceMs(sinceMain);
    if (!runUntil([&] { return shell.history()->isLoaded(); }))
        return 3;
    figures["loaded"] = sinceMs(sinceMain);

    DownloadsWindow *window = shell.downloads()->window();
    PaintCounter counter;
    window->list()->viewport()->installEventFilter(&counter);
    int resets = 0;
    QObject::connect(window->list()->model(), &QAbstractItemModel::modelReset, window,
                     [&] { ++resets; });
    QElapsedTimer clock;
    clock.start();
    window->show();
    if (!runUntil([&] { return counter.paints > 0; }))
        return 4;
    figures["shown"] = sinceMs(clock);

    // Typed into an empty box: the window filters at once (one reset), and the rows the
    // library finds take their place (a second); timed to the paint after the second.
    const auto typed = [&](const char *name, const char *firstPaint, const QString &text) {
        if (!window->filterBox()->text().isEmpty()) {
            const int before = resets;
            window->filterBox()->clear();
            runUntil([&] { return resets > before; });
        }
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            const int before = resets;
            type(window->filterBox(), text.at(i));
            runUntil([&] { return resets >= before + 2; });
        }
        const int before = resets;
        const int paintedBefore = counter.paints;
        clock.restart();
        type(window->filterBox(), text.back());
        runUntil([&] { return counter.paints > paintedBefore; }, 5000);
        if (firstPaint)
            figures[firstPaint] = sinceMs(clock);
        // Painted at once: a list that stays empty would not paint again by itself.
        runUntil([&] { return resets >= before + 2; });
        window->list()->viewport()->repaint();
        figures[name] = sinceMs(clock);
    };
    // The made-up words are of the syllables la, ab, mi…: "a" and "lab" are common.
    typed("found a", "keystroke a", QStringLiteral("a"));
    typed("found lab", nullptr, QStringLiteral("lab"));
    typed("no match q", nullptr, QStringLiteral("q"));
    typed("no match qqq", nullptr, QStringLiteral("qqq"));

    QStringList ids;
    for (int i = 0; i < 2000; ++i)
        ids << (i % 2 ? QStringLiteral("old%1").arg(i * 37) : QStringLiteral("new%1").arg(i));
    clock.restart();
    const int saved = int(shell.history()->savedSongs(ids).size());
    figures["marking"] = sinceMs(clock);
    Q_UNUSED(saved);

    for (const char *name : Figures)
        std::printf("%.3f ", figures[name]);
    std::printf("\n");
    std::fflush(stdout);
    runtime.finish();
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    QElapsedTimer sinceMain;
    sinceMain.start();
    QApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], ChildArgument) == 0)
        return measure(QString::fromLocal8Bit(argv[2]), sinceMain);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const int rows = argc > 2 ? std::max(1, atoi(argv[2])) : 100000;

    QTemporaryDir empty, full;
    QElapsedTimer filling;
    filling.start();
    if (!bench::fillLibrary(full.path(), rows))
        return std::fprintf(stderr, "bench_largelibrary: cannot make the library\n"), 1;
    std::printf("%d rows made in %.1f s\n", rows, filling.elapsed() / 1000.0);

    std::map<std::string, std::vector<double>> withRows, without;
    std::vector<double> startRatios;
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> startMs(2);
        for (int k = 0; k < 2; ++k) {
            const bool large = (k + round) % 2 == 0;
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(),
                        {ChildArgument, large ? full.path() : empty.path()});
            if (!child.waitForFinished(180000) || child.exitCode() != 0)
                return std::fprintf(stderr, "bench_largelibrary: a run failed (%d)\n",
                                    child.exitCode()),
                       1;
            const QList<QByteArray> values = child.readAllStandardOutput().trimmed().split(' ');
            auto &into = large ? withRows : without;
            for (size_t i = 0; i < std::size(Figures) && i < size_t(values.size()); ++i)
                into[Figures[i]].push_back(values[qsizetype(i)].toDouble());
            startMs[large ? 0 : 1] = values.value(0).toDouble();
        }
        startRatios.push_back(startMs[0] / startMs[1]);
    }

    std::printf("%d rounds, medians: %d rows | empty library\n", rounds, rows);
    for (const char *name : Figures)
        std::printf("  %-14s %9.2f ms | %9.2f ms\n", name, median(withRows[name]),
                    median(without[name]));
    const double startRatio = median(startRatios);
    std::printf("  start ratio    %.3fx (goal <= 1.01x)\n", startRatio);
    const bool met = startRatio <= 1.01 && median(withRows["shown"]) <= 150.0 &&
                     median(withRows["keystroke a"]) <= 16.0 &&
                     median(withRows["marking"]) <= 20.0;
    std::printf("goals %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
