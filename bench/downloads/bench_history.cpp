// SPDX-License-Identifier: GPL-3.0-or-later
// The downloads window with 10,000 earlier downloads, measured against the same window with
// none, in the same run:
//   shown      setHistory, show() and events run until the list has painted: the goal is
//              150 ms at most
//   keystroke  one letter typed into the empty filter box, until the list has painted again
//              (every line looked at): the goal is 16 ms at most
//   narrowing  a second letter typed, until painted (only the lines shown looked at)
//   no match   a letter no text holds typed into the empty box (every text read whole)
// Runs interleave; medians are compared. The first lines' files exist, so that drawing them
// looks on disk as it would.
//
// Usage: bench_history [runs]   (default 15; needs a display; exit status 1 when a goal is
// missed)

#include "bench/earlierdownloads.h"
#include "bench/median.h"
#include "downloads/downloadmanager.h"
#include "downloads/downloadswindow.h"
#include "library/downloadrecord.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QWebEngineProfile>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace quavrel;
using quavrel::bench::median;

namespace {

constexpr int Records = 10000;
constexpr int FilesMade = 20;
constexpr double ShownGoalMs = 150.0;
constexpr double KeystrokeGoalMs = 16.0;

using quavrel::bench::word;

QList<DownloadRecord> makeRecords(const QString &folder) {
    QRandomGenerator random(42);
    QList<DownloadRecord> records;
    for (int i = 0; i < Records; ++i) {
        DownloadRecord record;
        record.rowid = Records - i;
        record.songId = QString::number(100000 + random.bounded(7000));
        record.title = word(random) + QLatin1Char(' ') + word(random);
        record.artist = word(random);
        record.album = word(random) + QLatin1Char(' ') + word(random);
        record.rateAsked = QStringLiteral("flac");
        record.qualityArrived = QStringLiteral("FLAC · 44.1 kHz · 16 bit · 3:20");
        record.filePath =
            QDir(folder).filePath(record.artist + QStringLiteral(" - ") + record.title + ".flac");
        record.size = 8'000'000 + random.bounded(4'000'000);
        record.started = QDateTime::fromMSecsSinceEpoch(1'780'000'000'000 - i * 60'000LL, Qt::UTC);
        record.ended = record.started.addSecs(30);
        const quint32 end = random.bounded(10);
        record.state = end < 7   ? DownloadRecord::State::Completed
                       : end < 8 ? DownloadRecord::State::Failed
                       : end < 9 ? DownloadRecord::State::Interrupted
                                 : DownloadRecord::State::Cancelled;
        record.reason =
            record.state == DownloadRecord::State::Failed ? QStringLiteral("网络错误") : QString();
        if (i < FilesMade) {
            QFile file(record.filePath);
            if (file.open(QIODevice::WriteOnly))
                file.resize(record.size);
        }
        records.append(record);
    }
    return records;
}

// Counts the list's paints.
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

// Runs events until the list has painted since `before`; false after 5 s.
bool untilPainted(const PaintCounter &counter, int before) {
    QElapsedTimer limit;
    limit.start();
    while (counter.paints == before) {
        if (limit.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

double sinceMs(const QElapsedTimer &timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// Shows a new window with `records`; the time from setHistory to the list painted.
double timeShown(DownloadManager &manager, const QList<DownloadRecord> &records) {
    DownloadsWindow window(&manager);
    PaintCounter counter;
    window.list()->viewport()->installEventFilter(&counter);
    QElapsedTimer timer;
    timer.start();
    window.setHistory(records);
    window.show();
    if (!untilPainted(counter, 0))
        return -1;
    return sinceMs(timer);
}

void type(QWidget *edit, char letter) {
    const QString text(QLatin1Char{letter});
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (letter - 'a'), Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + (letter - 'a'), Qt::NoModifier, text);
    QApplication::sendEvent(edit, &press);
    QApplication::sendEvent(edit, &release);
}

// A window already shown, for the keystrokes.
struct TypingWindow {
    TypingWindow(DownloadManager &manager, const QList<DownloadRecord> &records)
        : window(&manager) {
        window.list()->viewport()->installEventFilter(&counter);
        window.setHistory(records);
        window.show();
        untilPainted(counter, 0);
    }

    // The filter box emptied, then the time from `letter` typed to the list painted.
    double timeKeystroke(char letter) {
        if (!window.filterBox()->text().isEmpty()) {
            const int before = counter.paints;
            window.filterBox()->clear();
            untilPainted(counter, before);
        }
        return timeNext(letter);
    }

    // The time from `letter` typed after what is there to the list painted.
    double timeNext(char letter) {
        const int before = counter.paints;
        QElapsedTimer timer;
        timer.start();
        type(window.filterBox(), letter);
        if (!untilPainted(counter, before))
            return -1;
        return sinceMs(timer);
    }

    DownloadsWindow window;
    PaintCounter counter;
};

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;

    QTemporaryDir folder;
    QWebEngineProfile profile;
    DownloadManager manager(&profile);
    QElapsedTimer built;
    built.start();
    const QList<DownloadRecord> records = makeRecords(folder.path());
    const double buildMs = sinceMs(built);

    std::vector<double> shownMs, shownReferenceMs, keyMs, keyReferenceMs, narrowMs,
        narrowReferenceMs, noMatchMs, noMatchReferenceMs;
    TypingWindow typing(manager, records);
    TypingWindow typingReference(manager, {});
    int matched = 0;
    int narrowed = 0;
    for (int run = 0; run < runs; ++run) {
        shownMs.push_back(timeShown(manager, records));
        shownReferenceMs.push_back(timeShown(manager, {}));
        keyMs.push_back(typing.timeKeystroke('a'));
        matched = typing.window.rowCount();
        narrowMs.push_back(typing.timeNext('b'));
        narrowed = typing.window.rowCount();
        keyReferenceMs.push_back(typingReference.timeKeystroke('a'));
        narrowReferenceMs.push_back(typingReference.timeNext('b'));
        noMatchMs.push_back(typing.timeKeystroke('x'));
        noMatchReferenceMs.push_back(typingReference.timeKeystroke('x'));
    }

    const double shown = median(shownMs);
    // The slower of a letter that keeps most lines and one that keeps none.
    const double key = std::max(median(keyMs), median(noMatchMs));
    std::printf("bench_history: %d earlier downloads (made in %.0f ms); medians of %d runs\n",
                Records, buildMs, runs);
    std::printf("%-34s %10s %14s %8s\n", "", "10000", "0 (reference)", "ratio");
    const auto line = [](const char *name, double ours, double reference) {
        std::printf("%-34s %7.2f ms %11.2f ms %7.2fx\n", name, ours, reference, ours / reference);
    };
    line("shown: setHistory to painted", shown, median(shownReferenceMs));
    line("keystroke 'a' (all lines looked at)", key, median(keyReferenceMs));
    line("keystroke 'b' after 'a' (narrowing)", median(narrowMs), median(narrowReferenceMs));
    line("keystroke 'x' (no line matches)", median(noMatchMs), median(noMatchReferenceMs));
    std::printf("lines shown after 'a': %d, after 'ab': %d\n", matched, narrowed);
    const bool shownMet = shown >= 0 && shown <= ShownGoalMs;
    const bool keyMet = key >= 0 && key <= KeystrokeGoalMs;
    std::printf("goal: shown in <= %.0f ms: %s (%.2f ms); keystroke in <= %.0f ms: %s (%.2f ms)\n",
                ShownGoalMs, shownMet ? "met" : "NOT met", shown, KeystrokeGoalMs,
                keyMet ? "met" : "NOT met", key);
    return shownMet && keyMet ? 0 : 1;
}
