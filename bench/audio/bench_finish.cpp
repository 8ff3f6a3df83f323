// SPDX-License-Identifier: GPL-3.0-or-later
// Finishing a whole song file, measured against references in the same run:
//   files  check + quality + tags + cover + rename of a 30 MiB FLAC and a 10 MiB MP3,
//          against `cp` of the same file; runs interleaved, medians compared
//   gaps   20 songs finished on workers as the download manager has them finished: the
//          largest gap between turns of the event loop, against the same loop idle
//   spectrum  the transcode check of a 5-minute FLAC (decoding its 32 windows, the transform
//          and the judgement) on its own, which is what it adds to the finish of a lossless
//          song; and that song's whole finish against `cp`
//
// Usage: bench_finish [runs] [part ...]   (default 5 runs, every part; needs sox, flac, lame)

#include "app/songfacts.h"
#include "app/songfinisher.h"
#include "bench/median.h"
#include "cover/coverimage.h"
#include "filecheck/filecheckclient.h"
#include "filecheck/spectrumanalysis.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

using namespace quavrel;

namespace {

bool run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Noise, which neither codec can make much smaller: the sizes asked for are the sizes got.
bool makeFiles(const QDir &dir) {
    const QString wav = dir.filePath("noise.wav");
    return run("sox", {"-n", "-r", "44100", "-b", "16", "-c", "2", wav, "synth", "180",
                       "whitenoise", "vol", "0.5"}) &&
           run("flac", {"--silent", "-0", "-o", dir.filePath("song.flac"), wav}) &&
           run("sox", {"-n", "-r", "44100", "-b", "16", "-c", "2", wav, "synth", "262",
                       "whitenoise", "vol", "0.5"}) &&
           run("lame", {"--silent", "-b", "320", wav, dir.filePath("song.mp3")}) &&
           QFile::remove(wav);
}

// What a page hands over: a 1,600 px cover to be scaled and re-encoded.
QByteArray coverImage() {
    QImage image(1600, 1600, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int y = 0; y < image.height(); y += 40)
        painter.fillRect(0, y, image.width(), 40, QColor::fromHsv((y / 40 * 37) % 360, 200, 220));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 92);
    return bytes;
}

Download::Song songFor(const std::shared_ptr<LateBytes> &cover) {
    // A song page's report as the browser hands it over.
    auto page = std::make_shared<LateBytes>();
    page->set(
        QString::fromUtf8(
            R"({"jsonld":["{\"@context\":\"https://schema.org\",\"@type\":\"MusicRecording\",)"
            R"(\"name\":\"月光小夜曲\",\"byArtist\":{\"@type\":\"MusicGroup\",\"name\":)"
            R"(\"Tide/Pool\"},\"inAlbum\":{\"@type\":\"MusicAlbum\",\"name\":\"Harbour )"
            R"(Lights\",\"datePublished\":\"2024\"},\"position\":4}"],"meta":[["og:title",)"
            R"("月光小夜曲"]],"title":"月光小夜曲","url":"http://127.0.0.1/song/1004"})")
            .toUtf8());
    SongFacts facts;
    facts.page = page;
    facts.id = QStringLiteral("1004");
    facts.cover = cover;
    return {QStringLiteral("flac"), QVariant::fromValue(facts)};
}

using quavrel::bench::median;

// One helper for the run, as the program keeps one; its start is paid by the first song.
FileCheckClient &files() {
    static FileCheckClient client;
    return client;
}

// What the manager does once a song is whole: finish it, then give it its name.
double finishOnce(const QString &source, const QDir &dir, const Download::Song &song) {
    const QString part = dir.filePath("work.part");
    QFile::remove(part);
    QFile::copy(source, part);
    QElapsedTimer clock;
    clock.start();
    const auto verdict = finishSong(files(), part, song);
    const QString final = dir.filePath(verdict.fileName.isEmpty() ? "x" : verdict.fileName);
    QFile::rename(part, final);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    QFile::remove(final);
    return ms;
}

double copyOnce(const QString &source, const QDir &dir) {
    const QString target = dir.filePath("copy");
    QFile::remove(target);
    QElapsedTimer clock;
    clock.start();
    run("cp", {source, target});
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    QFile::remove(target);
    return ms;
}

void files(const QDir &dir, int runs, const Download::Song &song) {
    std::printf("%-10s %10s %12s %12s %8s\n", "file", "MiB", "cp ms", "finish ms", "ratio");
    for (const char *name : {"song.flac", "song.mp3"}) {
        const QString source = dir.filePath(name);
        std::vector<double> copies, finishes;
        for (int i = 0; i < runs; ++i) {
            copies.push_back(copyOnce(source, dir));
            finishes.push_back(finishOnce(source, dir, song));
        }
        const double copy = median(copies), finish = median(finishes);
        std::printf("%-10s %10.1f %12.1f %12.1f %7.2fx\n", name,
                    double(QFile(source).size()) / (1024 * 1024), copy, finish, finish / copy);
    }
}

// The largest gap between turns of the event loop over `work`, measured by a 1 ms timer.
template <typename Work> double largestGap(Work work) {
    QElapsedTimer clock;
    double largest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        largest = std::max(largest, double(clock.nsecsElapsed()) / 1e6);
        clock.restart();
    });
    bool done = false;
    clock.start();
    tick.start();
    work([&] { done = true; });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return largest;
}

void gaps(QDir &dir, int runs, const Download::Song &song) {
    constexpr int Songs = 20;
    std::vector<double> idle, finishing;
    for (int r = 0; r < runs; ++r) {
        for (int i = 0; i < Songs; ++i)
            QFile::copy(dir.filePath(i % 2 ? "song.mp3" : "song.flac"),
                        dir.filePath(QStringLiteral("%1.part").arg(i)));
        idle.push_back(largestGap([](auto done) { QTimer::singleShot(2000, done); }));
        finishing.push_back(largestGap([&](auto done) {
            auto left = std::make_shared<int>(Songs);
            for (int i = 0; i < Songs; ++i) {
                const QString part = dir.filePath(QStringLiteral("%1.part").arg(i));
                auto *watcher = new QFutureWatcher<DownloadManager::FileVerdict>;
                QObject::connect(watcher, &QFutureWatcherBase::finished, [=] {
                    watcher->deleteLater();
                    QFile::rename(part, dir.filePath(QStringLiteral("%1 %2").arg(i).arg(
                                            watcher->result().fileName)));
                    if (--*left == 0)
                        done();
                });
                watcher->setFuture(
                    QtConcurrent::run([part, song] { return finishSong(files(), part, song); }));
            }
        }));
        for (const QString &name : dir.entryList(QDir::Files))
            if (name != "song.flac" && name != "song.mp3")
                dir.remove(name);
    }
    std::printf("largest gap between event-loop turns, 20 songs finished (median of %d): "
                "%.1f ms; idle loop: %.1f ms\n",
                runs, median(finishing), median(idle));
}

// A 5-minute FLAC of noise, as large as such a song gets.
bool makeLongFlac(const QDir &dir) {
    const QString wav = dir.filePath("long.wav");
    return run("sox", {"-n", "-r", "44100", "-b", "16", "-c", "2", wav, "synth", "300",
                       "whitenoise", "vol", "0.5"}) &&
           run("flac", {"--silent", "-o", dir.filePath("long.flac"), wav}) && QFile::remove(wav);
}

void spectrum(const QDir &dir, int runs, const Download::Song &song) {
    if (!makeLongFlac(dir)) {
        std::fprintf(stderr, "bench_finish: no 5-minute FLAC made\n");
        return;
    }
    const QString source = dir.filePath("long.flac");
    std::vector<double> checks, cpu, copies, finishes;
    bool flagged = false;
    // The machine may be shared: the thread's own CPU time says what the check costs when
    // nothing else runs.
    const auto cpuMs = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    };
    for (int i = 0; i < runs; ++i) {
        QFile file(source);
        file.open(QIODevice::ReadOnly);
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = cpuMs();
        const SpectrumCheck check =
            filecheck::analyseSpectrum(file.handle(), AudioFormat::Flac, 300000);
        cpu.push_back(cpuMs() - cpuBefore);
        checks.push_back(double(clock.nsecsElapsed()) / 1e6);
        flagged = flagged || check.suspectedTranscode || !check.measured;
        copies.push_back(copyOnce(source, dir));
        finishes.push_back(finishOnce(source, dir, song));
    }
    const double check = median(checks), copy = median(copies), finish = median(finishes);
    std::printf("transcode check of a 5-minute FLAC (%.1f MiB, median of %d): %.1f ms, of "
                "which %.1f ms on the CPU%s\n",
                double(QFile(source).size()) / (1024 * 1024), runs, check, median(cpu),
                flagged ? " (misjudged!)" : "");
    std::printf("its whole finish: %.1f ms; cp: %.1f ms; ratio %.2fx\n", finish, copy,
                finish / copy);
    QFile::remove(source);
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const int runs = args.isEmpty() ? 5 : std::max(1, args.first().toInt());
    const QStringList parts = args.mid(1);
    QTemporaryDir temp;
    QDir dir(temp.path());
    if (!makeFiles(dir)) {
        std::fprintf(stderr, "bench_finish: sox, flac and lame are needed\n");
        return 1;
    }
    auto cover = std::make_shared<LateBytes>();
    // As the cover fetcher leaves it, made once for every song of the page.
    cover->set(coverJpeg(coverImage()));
    const Download::Song song = songFor(cover);
    if (parts.isEmpty() || parts.contains("files"))
        files(dir, runs, song);
    if (parts.isEmpty() || parts.contains("gaps"))
        gaps(dir, runs, song);
    if (parts.isEmpty() || parts.contains("spectrum"))
        spectrum(dir, runs, song);
    return 0;
}
