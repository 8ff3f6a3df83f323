// SPDX-License-Identifier: GPL-3.0-or-later
// A song killed at about half its transfer and continued from its partial file:
//   100 MiB served on loopback, trickled for the first transfer so that the kill lands
//   mid-transfer; the first transfer is the engine's in a child process, killed with
//   SIGKILL once its partial file holds half; the second takes up the rest from that file
//   as a continued song does (DownloadManager::offerPartial). Reported: body bytes the
//   server sent over both, against the file's size (goal: at most 1.05), and whether the
//   saved file is the server's, byte for byte.
//
// Usage: bench_resume [runs]   (default 3 runs; needs a display)

#include "tests/support/localserver.h"
#include "tests/support/testhelpers.h"

#include "downloads/downloadmanager.h"
#include "downloads/downloadname.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <cstdio>
#include <memory>

using namespace quavrel;

namespace {

constexpr char ChildArgument[] = "--first-transfer";
constexpr qint64 MiB = 1024 * 1024;
constexpr qint64 SongSize = 100 * MiB;
const QByteArray SongPath = "/file/large.wav";
const QByteArray Head = "HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\n";

// The first transfer, as the program makes it: the engine saving through the manager.
int runChild(const QString &folder, const QString &address) {
    QWebEngineProfile profile;
    QWebEnginePage page(&profile);
    DownloadManager manager(&profile);
    manager.setFolder(folder);
    manager.setStarter([&page](const QUrl &url) { page.download(url); });
    manager.enqueue(QUrl(address), QStringLiteral("large"));
    std::printf("started\n");
    std::fflush(stdout);
    return QApplication::exec();
}

qint64 partialSize(const QString &folder) {
    qint64 size = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden);
    while (it.hasNext())
        if (const QFileInfo file(it.next()); isPartialName(file.fileName()))
            size = qMax(size, file.size());
    return size;
}

struct Figures {
    qint64 atKill = 0; // bytes in the partial file when the first transfer was killed
    qint64 sent = 0;   // body bytes the server sent over both transfers
    bool same = false; // the saved file is the server's
};

bool measure(const QByteArray &body, Figures &figures) {
    LocalServer server;
    LocalServer::Reply trickled{Head, body};
    trickled.ranges = true;
    trickled.bytesPerSecond = 25 * MiB;
    LocalServer::Reply fast{Head, body};
    fast.ranges = true;
    server.setReplies(SongPath, {trickled, fast});
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("Downloads"));
    QDir().mkpath(folder);
    const QString address = QString::fromLatin1(server.url(SongPath));

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {ChildArgument, folder, address});
    if (!child.waitForStarted() ||
        !test::spinUntil([&] { return child.canReadLine(); }, 60000) ||
        !test::spinUntil([&] { return partialSize(folder) >= SongSize / 2; }, 120000))
        return false;
    child.kill();
    child.waitForFinished();
    // The server hears of the kill at its next write.
    test::spinUntil([] { return false; }, 500);
    figures.atKill = partialSize(folder);

    QWebEngineProfile profile;
    QWebEnginePage page(&profile);
    DownloadManager manager(&profile);
    manager.setFolder(folder);
    manager.setStarter([&page](const QUrl &url) { page.download(url); });
    manager.offerPartial(QUrl(address),
                         {QDir(folder).filePath(QStringLiteral("large.wav.part")), SongSize, {}});
    Download *download = manager.enqueue(QUrl(address), QStringLiteral("large"));
    if (!download || !test::spinUntil([&] { return !download->isUnfinished(); }, 300000))
        return false;
    figures.sent = server.bodyBytesSent();
    figures.same = download->state() == Download::State::Completed &&
                   test::fileBytes(download->filePath()) == body;
    return true;
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], ChildArgument) == 0)
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    const int runs = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 3;
    const QByteArray body = test::songBytes(int(SongSize), 'R');
    std::printf("%-5s %12s %14s %8s %s\n", "run", "killed at", "bytes sent", "ratio", "file");
    bool allGood = true;
    for (int run = 1; run <= runs; ++run) {
        Figures figures;
        if (!measure(body, figures)) {
            std::printf("%-5d did not finish\n", run);
            allGood = false;
            continue;
        }
        const double ratio = double(figures.sent) / double(SongSize);
        std::printf("%-5d %11.1f%% %14lld %8.4f %s\n", run, 100.0 * figures.atKill / SongSize,
                    static_cast<long long>(figures.sent), ratio,
                    figures.same ? "identical" : "DIFFERENT");
        std::fflush(stdout);
        allGood = allGood && figures.same && ratio <= 1.05;
    }
    std::printf("goal: bytes sent / size <= 1.05 and the file identical: %s\n",
                allGood ? "met" : "NOT MET");
    return allGood ? 0 : 1;
}
