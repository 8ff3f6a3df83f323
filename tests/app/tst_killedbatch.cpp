// SPDX-License-Identifier: GPL-3.0-or-later
// The program killed with SIGKILL at twenty moments of a batch: each time the library opens
// again, is whole, and every row it calls completed has its file, whole and checked. And an
// album killed again and again, each start continuing what the last left: every song saved
// once, its audio as the server sent it.
#include "tests/support/localserver.h"
#include "tests/support/testhelpers.h"

#include "album/batchwindow.h"
#include "album/songbatches.h"
#include "app/browserdownloads.h"
#include "app/downloadhistory.h"
#include "app/keptqueue.h"
#include "app/libraryrecorder.h"
#include "app/shell.h"
#include "audio/audiocheck.h"
#include "downloads/downloadmanager.h"
#include "downloads/downloadname.h"
#include "downloads/downloadswindow.h"
#include "library/downloadlibrary.h"
#include "platform/windowruntime.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sqlite3.h>

#include <cstdio>

using namespace quavrel;

namespace {

constexpr char ChildArgument[] = "--batch-child";
constexpr int Songs = 6;
constexpr int SongSize = 120000;

const QByteArray PlainText = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";

QString songId(int round, int song) {
    return QStringLiteral("r%1s%2").arg(round).arg(song);
}

// The album killed and continued: its songs, larger, so that kills fall mid-transfer.
constexpr int AlbumSongs = 12;
constexpr int AlbumSongSize = 240000;
// Modes of the child besides a round: start the album's batch, or continue what is left.
constexpr int StartAlbum = -2;
constexpr int ContinueAlbum = -3;
constexpr int AbandonAlbum = -4;
constexpr int CloseDuringAlbum = -5;
constexpr int StartLargeSong = -6;

// One large song, trickling so that a kill falls mid-transfer, served in ranges or not.
constexpr int LargeSongSize = 3000000;
const QByteArray LargeSongFile = "/file/large.wav";

QByteArray largeSongBytes() {
    return test::songBytes(LargeSongSize, 'L');
}

void serveLargeSong(LocalServer &server, bool ranges) {
    LocalServer::Reply bytes{"HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\n"
                             "Content-Disposition: attachment; filename=\"large.wav\"\r\n",
                             largeSongBytes()};
    bytes.bytesPerSecond = 600000;
    bytes.ranges = ranges;
    server.setReply(LargeSongFile, bytes);
    server.setReply("/bdmusic?id=large&action=getSongURL&rate=flac",
                    {PlainText, server.url(LargeSongFile)});
}

QString albumSongId(int song) {
    return QStringLiteral("album%1").arg(song);
}

QByteArray albumSongBytes(int song) {
    return test::songBytes(AlbumSongSize, char(100 + song * 7));
}

void serveAlbum(LocalServer &server) {
    for (int song = 0; song < AlbumSongs; ++song) {
        const QByteArray id = albumSongId(song).toLatin1();
        const QByteArray file = "/file/" + id + ".wav";
        LocalServer::Reply bytes{"HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\n"
                                 "Content-Disposition: attachment; filename=\"" +
                                     id + ".wav\"\r\n",
                                 albumSongBytes(song)};
        bytes.bytesPerSecond = 120000;
        server.setReply(file, bytes);
        // Every third song is not offered lossless: continuing goes down the same fallback.
        const bool lossless = song % 3 != 1;
        server.setReply("/bdmusic?id=" + id + "&action=getSongURL&rate=flac",
                        {PlainText, lossless ? server.url(file) : QByteArray("ERR1002")});
        if (!lossless)
            server.setReply("/bdmusic?id=" + id + "&action=getSongURL&rate=320",
                            {PlainText, server.url(file)});
    }
}

// The site, the service and the files of every round's songs, trickling in.
void serve(LocalServer &server, int rounds) {
    server.setReply("/", {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n", "<p>home</p>"});
    for (int round = 0; round < rounds; ++round) {
        for (int song = 0; song < Songs; ++song) {
            const QByteArray id = songId(round, song).toLatin1();
            const QByteArray file = "/file/" + id + ".wav";
            LocalServer::Reply bytes{"HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\n"
                                     "Content-Disposition: attachment; filename=\"" +
                                         id + ".wav\"\r\n",
                                     test::songBytes(SongSize, char(round * Songs + song))};
            bytes.bytesPerSecond = 150000;
            server.setReply(file, bytes);
            server.setReply("/bdmusic?id=" + id + "&action=getSongURL&rate=flac",
                            {PlainText, server.url(file)});
        }
    }
}

// The program as main() runs it, with a batch of the round's songs started at once; for a
// round below 0, started and ended once its library is open.
int runChild(const QString &libraryFolder, const QString &downloadFolder, quint16 port, int round) {
    WindowRuntime runtime;
    const std::string host = "127.0.0.1:" + std::to_string(port);
    AppConfig config = AppConfig::forHosts(host, host);
    config.libraryFolder = libraryFolder;
    Shell shell(runtime, config);
    if (!shell.start())
        return 2;
    shell.downloads()->manager()->setFolder(downloadFolder);
    // As the setting "启动时不经询问继续…" has it, for the album's later starts.
    shell.keptQueue()->setContinueWithoutAsking(round == ContinueAlbum);
    if (!test::spinUntil([&] { return shell.history()->isLoaded(); }, 30000))
        return 3;
    if (round == StartAlbum || round == CloseDuringAlbum || round == StartLargeSong) {
        QList<SongLink> songs;
        for (int song = 0; song < AlbumSongs && round != StartLargeSong; ++song)
            songs.append({albumSongId(song).toStdString(), QStringLiteral("song %1").arg(song)});
        if (round == StartLargeSong)
            songs.append({"large", QStringLiteral("large song")});
        BatchWindow *window = shell.batches()->open(songs);
        window->downloadButton()->click();
        std::printf("started\n");
        std::fflush(stdout);
        // Closed as the user closes it, with songs still waiting.
        if (round == CloseDuringAlbum)
            QTimer::singleShot(1500, &runtime, &WindowRuntime::endProgram);
        runtime.runEventLoop();
        runtime.finish();
        return 0;
    }
    if (round == ContinueAlbum) {
        if (!test::spinUntil([&] { return shell.keptQueue()->isLoaded(); }, 30000))
            return 4;
        std::printf("started\n");
        std::fflush(stdout);
        runtime.runEventLoop();
        runtime.finish();
        return 0;
    }
    if (round == AbandonAlbum) {
        // "放弃" on the offer, once the partial files of the last run are gone.
        if (!test::spinUntil([&] { return shell.keptQueue()->isLoaded(); }, 30000))
            return 4;
        DownloadsWindow *downloads = shell.downloads()->window();
        const int offered = downloads->unfinishedBar()->isVisible()
                                ? int(shell.keptQueue()->unfinished().size())
                                : 0;
        downloads->abandonUnfinishedButton()->click();
        std::printf("offered %d\n", offered);
        std::fflush(stdout);
        QTimer::singleShot(0, &runtime, &WindowRuntime::endProgram);
        runtime.runEventLoop();
        runtime.finish();
        return 0;
    }
    if (round < 0) {
        // Only started once more: it ends as the program ends when asked to.
        QTimer::singleShot(0, &runtime, &WindowRuntime::endProgram);
        runtime.runEventLoop();
        runtime.finish();
        return 0;
    }
    QList<SongLink> songs;
    for (int song = 0; song < Songs; ++song)
        songs.append({songId(round, song).toStdString(), QStringLiteral("song %1").arg(song)});
    BatchWindow *window = shell.batches()->open(songs);
    window->downloadButton()->click();
    std::printf("started\n");
    std::fflush(stdout);
    runtime.runEventLoop();
    runtime.finish();
    return 0;
}

// The child's environment: a home of its own, and no session bus to find. Without an address,
// D-Bus would fork to start one from its own thread (X11 autolaunch), and under the
// sanitizers a fork of a process whose other threads hold the allocator's lock can hang the
// child before it execs. A bus that is not there is met at once instead.
QProcessEnvironment childEnvironment(const QTemporaryDir &home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        environment.remove(QLatin1String(name));
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-bus"));
    return environment;
}

QString integrityOf(const QString &path) {
    sqlite3 *db = nullptr;
    QString result;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            result = QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return result;
}

} // namespace

class TestKilledBatch : public QObject {
    Q_OBJECT
private slots:
    void killedTwentyTimes();
    void albumContinuedAfterKills();
    void albumAbandoned();
    void albumClosedWithSongsWaiting();
    void songContinuedFromItsPartial_data();
    void songContinuedFromItsPartial();
};

void TestKilledBatch::killedTwentyTimes() {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (scripts/test starts Xvfb)");
    constexpr int Rounds = 20;
    LocalServer server;
    serve(server, Rounds);
    QTemporaryDir home;
    const QString libraryFolder = home.filePath("data/quavrel");
    const QString downloadFolder = home.filePath("Downloads");
    const QProcessEnvironment environment = childEnvironment(home);

    QRandomGenerator random(7);
    int completed = 0;
    int interrupted = 0;
    for (int round = 0; round < Rounds; ++round) {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {ChildArgument, libraryFolder, downloadFolder, QString::number(server.port()),
                     QString::number(round)});
        QVERIFY(child.waitForStarted());
        QVERIFY(test::spinUntil([&] { return child.canReadLine(); }, 60000));
        QCOMPARE(child.readLine(), QByteArray("started\n"));
        // Anywhere from the first question to some time after the last song was saved.
        const int killAfter = int(random.bounded(4000));
        test::spinUntil([] { return false; }, killAfter);
        QCOMPARE(child.state(), QProcess::Running);
        child.kill();
        QVERIFY(child.waitForFinished());

        const QString path = libraryFolder + QStringLiteral("/library.sqlite");
        QCOMPARE(integrityOf(path), QStringLiteral("ok"));
        DownloadLibrary library;
        const auto opened = library.open(libraryFolder);
        QVERIFY2(opened.available && !opened.recovered, qPrintable(opened.message));
        interrupted += opened.interrupted;
        for (const DownloadRecord &record : library.newest(100000)) {
            QVERIFY(record.state != DownloadRecord::State::Running);
            if (record.state != DownloadRecord::State::Completed)
                continue;
            const QByteArray bytes = test::fileBytes(record.filePath);
            QVERIFY2(QFileInfo(record.filePath).isFile(), qPrintable(record.filePath));
            QCOMPARE(qint64(bytes.size()), record.size);
            if (!record.sha256.isEmpty())
                QCOMPARE(record.sha256,
                         QString::fromLatin1(
                             QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
            QVERIFY(checkAudio(record.filePath).isAudio);
        }
        completed = 0;
        for (const DownloadRecord &record : library.newest(100000))
            completed += record.state == DownloadRecord::State::Completed;
    }
    // What the kills left half saved is kept for the songs to be continued, and goes once
    // they are given up ("放弃" at the next start).
    const auto partials = [&] {
        QStringList found;
        QDirIterator it(downloadFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (const QString name = QFileInfo(it.next()).fileName(); isPartialName(name))
                found << name;
        return found;
    };
    const int left = int(partials().size());
    QProcess last;
    last.setProcessEnvironment(environment);
    last.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    last.start(QCoreApplication::applicationFilePath(),
               {ChildArgument, libraryFolder, downloadFolder, QString::number(server.port()),
                QString::number(AbandonAlbum)});
    QVERIFY(last.waitForFinished(120000));
    QCOMPARE(last.exitCode(), 0);
    QCOMPARE(partials(), QStringList());
    qInfo("%d kills: %d songs saved and recorded, %d rows found interrupted, %d partial files "
          "left and then removed",
          Rounds, completed, interrupted, left);
    QVERIFY(completed > 0);
}

// Started, killed at a moment of the album, started again to continue it, twenty times; then
// left to finish. Each song is saved once, whole, whatever the moments were.
void TestKilledBatch::albumContinuedAfterKills() {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (scripts/test starts Xvfb)");
    constexpr int Kills = 20;
    LocalServer server;
    serve(server, 0);
    serveAlbum(server);
    QTemporaryDir home;
    const QString libraryFolder = home.filePath("data/quavrel");
    const QString downloadFolder = home.filePath("Downloads");
    const QProcessEnvironment environment = childEnvironment(home);
    const auto startChild = [&](QProcess &child, int mode) {
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {ChildArgument, libraryFolder, downloadFolder, QString::number(server.port()),
                     QString::number(mode)});
        return child.waitForStarted() && test::spinUntil([&] { return child.canReadLine(); }, 60000) &&
               child.readLine() == "started\n";
    };
    const auto unfinished = [&] {
        DownloadLibrary library;
        return library.open(libraryFolder).available ? library.queue().unfinishedCount() : -1;
    };

    QRandomGenerator random(28);
    int kills = 0;
    QList<int> left;
    for (; kills < Kills; ++kills) {
        QProcess child;
        QVERIFY(startChild(child, kills == 0 ? StartAlbum : ContinueAlbum));
        // From the first asking to the end of the first songs' transfers: most runs save none,
        // some a few, so that the kills fall all along the album.
        test::spinUntil([] { return false; }, int(random.bounded(2700)));
        QCOMPARE(child.state(), QProcess::Running);
        child.kill();
        QVERIFY(child.waitForFinished());
        QCOMPARE(integrityOf(libraryFolder + QStringLiteral("/library.sqlite")),
                 QStringLiteral("ok"));
        left.append(unfinished());
        if (left.last() == 0)
            break;
    }
    // The last start is left to finish, then ended as a close would end it.
    QProcess last;
    QVERIFY(startChild(last, ContinueAlbum));
    const bool finished = test::spinUntil([&] { return unfinished() == 0; }, 120000);
    if (!finished) {
        DownloadLibrary library;
        if (library.open(libraryFolder).available)
            for (const QueuedSong &song : library.queue().unfinished())
                qWarning("left: %s at step %d", qPrintable(song.songId), int(song.step));
    }
    QVERIFY(finished);
    // Killed too, once the library has heard of the last song (the queue and the downloads
    // are told of it one after the other).
    test::spinUntil([] { return false; }, 500);
    last.kill();
    QVERIFY(last.waitForFinished(60000));

    QCOMPARE(integrityOf(libraryFolder + QStringLiteral("/library.sqlite")), QStringLiteral("ok"));
    QStringList files, partials;
    QDirIterator it(downloadFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        (isPartialName(QFileInfo(path).fileName()) ? partials : files) << path;
    }
    QCOMPARE(partials, QStringList());
    // Each song once, its audio as served: the tagger adds its chunk after the audio and
    // changes the RIFF header's length, nothing else.
    QCOMPARE(files.size(), AlbumSongs);
    QSet<int> found;
    for (const QString &path : std::as_const(files)) {
        const QByteArray saved = test::fileBytes(path);
        int which = -1;
        for (int song = 0; song < AlbumSongs; ++song) {
            const QByteArray served = albumSongBytes(song);
            if (saved.size() >= served.size() &&
                saved.mid(8, served.size() - 8) == served.mid(8))
                which = song;
        }
        QVERIFY2(which >= 0, qPrintable(path));
        QVERIFY2(!found.contains(which), qPrintable(path));
        found.insert(which);
    }
    DownloadLibrary library;
    QVERIFY(library.open(libraryFolder).available);
    QHash<QString, int> completed;
    QHash<QString, QString> rates;
    for (const DownloadRecord &record : library.newest(100000)) {
        if (record.state == DownloadRecord::State::Completed) {
            ++completed[record.songId];
            rates[record.songId] = record.rateAsked;
        }
    }
    for (int song = 0; song < AlbumSongs; ++song) {
        QCOMPARE(completed.value(albumSongId(song)), 1);
        QCOMPARE(rates.value(albumSongId(song)), song % 3 == 1 ? "320" : "flac");
    }
    QString counts;
    for (const int n : std::as_const(left))
        counts += QString::number(n) + u' ';
    qInfo("%d kills; songs left unfinished after each: %s", int(left.size()), qPrintable(counts));
}

// Killed mid-transfer, then "放弃" at the next start: nothing is left to continue, and the
// partial files of the songs given up are gone.
void TestKilledBatch::albumAbandoned() {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (scripts/test starts Xvfb)");
    LocalServer server;
    serve(server, 0);
    serveAlbum(server);
    QTemporaryDir home;
    const QString libraryFolder = home.filePath("data/quavrel");
    const QString downloadFolder = home.filePath("Downloads");
    const QProcessEnvironment environment = childEnvironment(home);
    const auto partials = [&] {
        QStringList found;
        QDirIterator it(downloadFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (const QString name = QFileInfo(it.next()).fileName(); isPartialName(name))
                found << name;
        return found;
    };
    const auto unfinished = [&] {
        DownloadLibrary library;
        return library.open(libraryFolder).available ? library.queue().unfinishedCount() : -1;
    };

    QProcess first;
    first.setProcessEnvironment(environment);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(QCoreApplication::applicationFilePath(),
                {ChildArgument, libraryFolder, downloadFolder, QString::number(server.port()),
                 QString::number(StartAlbum)});
    QVERIFY(first.waitForStarted());
    QVERIFY(test::spinUntil([&] { return first.canReadLine(); }, 60000));
    QCOMPARE(first.readLine(), QByteArray("started\n"));
    // Mid-transfer of the first songs.
    QVERIFY(test::spinUntil([&] { return !partials().isEmpty(); }, 30000));
    first.kill();
    QVERIFY(first.waitForFinished());
    const int left = unfinished();
    QVERIFY(left > 0);

    QProcess second;
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(QCoreApplication::applicationFilePath(),
                 {ChildArgument, libraryFolder, downloadFolder, QString::number(server.port()),
                  QString::number(AbandonAlbum)});
    QVERIFY(second.waitForStarted());
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(second.readLine(), QByteArray("offered " + QByteArray::number(left) + "\n"));
    QCOMPARE(unfinished(), 0);
    QCOMPARE(partials(), QStringList());
    QCOMPARE(integrityOf(libraryFolder + QStringLiteral("/library.sqlite")), QStringLiteral("ok"));
}

// Closed with songs waiting: what it gives up as it ends is left to continue, and only that.
void TestKilledBatch::albumClosedWithSongsWaiting() {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (scripts/test starts Xvfb)");
    LocalServer server;
    serve(server, 0);
    serveAlbum(server);
    QTemporaryDir home;
    const QString libraryFolder = home.filePath("data/quavrel");
    const QProcessEnvironment environment = childEnvironment(home);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {ChildArgument, libraryFolder, home.filePath("Downloads"),
                 QString::number(server.port()), QString::number(CloseDuringAlbum)});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);

    DownloadLibrary library;
    QVERIFY(library.open(libraryFolder).available);
    const QList<QueuedSong> left = library.queue().unfinished();
    int saved = 0;
    for (const DownloadRecord &record : library.newest(1000))
        saved += record.state == DownloadRecord::State::Completed;
    QVERIFY2(!left.isEmpty(), "every song saved before the close: nothing was tried");
    QCOMPARE(int(left.size()) + saved, AlbumSongs);
}

void TestKilledBatch::songContinuedFromItsPartial_data() {
    QTest::addColumn<bool>("ranges");
    QTest::newRow("the server gives the rest") << true;
    QTest::newRow("the server answers 200 to the range") << false;
}

// Killed mid-transfer, then continued: the partial file is kept, and the song takes up its
// transfer from it with one ranged request that brings only the rest; a server that sends
// all of it again still gives the right file. Either way the song is saved once, whole.
void TestKilledBatch::songContinuedFromItsPartial() {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (scripts/test starts Xvfb)");
    QFETCH(bool, ranges);
    LocalServer server;
    serve(server, 0);
    serveLargeSong(server, ranges);
    QTemporaryDir home;
    const QString libraryFolder = home.filePath("data/quavrel");
    const QString downloadFolder = home.filePath("Downloads");
    const QProcessEnvironment environment = childEnvironment(home);
    const auto startChild = [&](QProcess &child, int mode) {
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {ChildArgument, libraryFolder, downloadFolder, QString::number(server.port()),
                     QString::number(mode)});
        return child.waitForStarted() && test::spinUntil([&] { return child.canReadLine(); }, 60000) &&
               child.readLine() == "started\n";
    };
    const auto files = [&](bool partial) {
        QStringList found;
        QDirIterator it(downloadFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (const QString path = it.next(); isPartialName(QFileInfo(path).fileName()) == partial)
                found << path;
        return found;
    };
    const auto unfinished = [&] {
        DownloadLibrary library;
        return library.open(libraryFolder).available ? library.queue().unfinishedCount() : -1;
    };

    QProcess first;
    QVERIFY(startChild(first, StartLargeSong));
    QVERIFY(test::spinUntil([&] {
        const QStringList partials = files(true);
        return partials.size() == 1 && QFileInfo(partials.first()).size() > LargeSongSize / 4;
    }, 30000));
    first.kill();
    QVERIFY(first.waitForFinished());
    const QStringList left = files(true);
    QCOMPARE(left.size(), 1);
    const qint64 have = QFileInfo(left.first()).size();
    QVERIFY(have > 0 && have < LargeSongSize);
    // The server hears of the kill at its next write: what it sends until then is lost.
    test::spinUntil([] { return false; }, 500);
    const qint64 sentBefore = server.bodyBytesSent();
    const qsizetype askedBefore = server.requestsFor(LargeSongFile).size();

    QProcess second;
    QVERIFY(startChild(second, ContinueAlbum));
    QVERIFY(test::spinUntil([&] { return unfinished() == 0; }, 60000));
    test::spinUntil([] { return false; }, 500);
    second.kill();
    QVERIFY(second.waitForFinished(60000));

    const QList<QByteArray> asked = server.requestsFor(LargeSongFile).mid(askedBefore);
    QVERIFY(!asked.isEmpty());
    QVERIFY2(asked.first().contains("\r\nRange: bytes=" + QByteArray::number(have) + "-\r\n"),
             asked.first().constData());
    const qint64 sent = server.bodyBytesSent() - sentBefore;
    if (ranges) {
        QCOMPARE(asked.size(), 1);
        // Besides the rest, only the home page and the service's answer: a few dozen bytes.
        QVERIFY2(sent >= LargeSongSize - have && sent < LargeSongSize - have + 1000,
                 qPrintable(QString::number(sent)));
    } else {
        // Refused on its head, then once more from the first byte.
        QCOMPARE(asked.size(), 2);
        QVERIFY(sent >= LargeSongSize);
    }
    QCOMPARE(files(true), QStringList());
    const QStringList saved = files(false);
    QCOMPARE(saved.size(), 1);
    // Its audio as served: the tagger changes the RIFF length and adds its chunk after it.
    const QByteArray bytes = test::fileBytes(saved.first());
    const QByteArray served = largeSongBytes();
    QVERIFY(bytes.size() >= served.size());
    QVERIFY(bytes.mid(8, served.size() - 8) == served.mid(8));
    QCOMPARE(integrityOf(libraryFolder + QStringLiteral("/library.sqlite")), QStringLiteral("ok"));
}

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    if (argc == 6 && qstrcmp(argv[1], ChildArgument) == 0)
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                        quint16(QByteArray(argv[4]).toUInt()), QByteArray(argv[5]).toInt());
    TestKilledBatch test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_killedbatch.moc"
