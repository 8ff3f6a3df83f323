// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/folderfixtures.h"
#include "tests/support/localserver.h"
#include "tests/support/testhelpers.h"

#include "downloads/downloadlistmodel.h"
#include "downloads/downloadmanager.h"
#include "downloads/downloadrow.h"
#include "downloads/downloadswindow.h"

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <memory>

using namespace quavrel;
using namespace std::chrono_literals;

// Lets a LocalServer::Reply be a column of retryAfterFailure's data table.
Q_DECLARE_METATYPE(LocalServer::Reply)

namespace {

// A head with no Content-Disposition, so the name comes from the address; each header line ends in
// CRLF, so rows can append more lines to it.
const QByteArray Audio = "HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\n";
// A validator lets the engine ask for the rest of a file rather than all of it again.
const QByteArray AudioWithETag = Audio + "ETag: \"v1\"\r\n";

// The state text as DownloadRow builds it for the download's line of the window.
QString stateText(const Download *download) {
    return DownloadRow::of(*download).state;
}

QString nameText(const Download *download) {
    return DownloadRow::of(*download).name;
}

// Whether the row shows the given button for the download's current state.
bool shows(const Download *download, DownloadRow::Button button) {
    return DownloadRow::of(*download).shown[button];
}

// Clicks a button in the download's line of the window, as the mouse does.
bool click(DownloadsWindow &window, Download *download, DownloadRow::Button button) {
    // An invalid rectangle means the row shows no such button, so click returns false and the
    // caller's QVERIFY fails rather than clicking empty space.
    const QRect rect = window.buttonRect(window.rowOf(download), button);
    if (!rect.isValid())
        return false;
    QTest::mouseClick(window.list()->viewport(), Qt::LeftButton, {}, rect.center());
    return true;
}

// For example song 3 gives "/file/3.wav", whose last part is also the name a completed song is
// saved under in batchTakesTurns.
QByteArray songPath(int song) {
    return "/file/" + QByteArray::number(song) + ".wav";
}

// The downloads of a batch, the most of them seen transferring at once, and the order in
// which they started.
struct TurnLog {
    // Connections made with this object as context go when the log is destroyed, so a download
    // that outlives the log cannot call look on it.
    QObject scope; // what it hears goes with it
    // A download deleted meanwhile reads as null and is skipped by look.
    QList<QPointer<Download>> downloads;
    // The peak count only as sampled at each look, that is at each enqueue and each state change.
    int most = 0;
    QList<int> started;

    // Counts unfinished downloads that are not waiting in the queue; a paused one is counted too,
    // since pausing is not checked here.
    void look() {
        int transfers = 0;
        for (qsizetype i = 0; i < downloads.size(); ++i) {
            const Download *download = downloads.at(i);
            if (!download || !download->isUnfinished() || download->isQueued())
                continue;
            ++transfers;
            // An index is added only the first time it is seen transferring, so started keeps the
            // order of first starts.
            if (!started.contains(int(i)))
                started.append(int(i));
        }
        most = qMax(most, transfers);
    }
};

} // namespace

// Runs a real QWebEngine profile and page against a LocalServer, with the manager saving into a
// Downloads folder inside a fresh temporary folder.
class TestDownloadManager : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void savesUnderServerName_data();
    void savesUnderServerName();
    void concurrentDownloadsOfOneName();
    void partialDataNeverHasFinalName();
    void unfinishedLeavesNoFile_data();
    void unfinishedLeavesNoFile();
    void brokenTransferStaysOneDownload_data();
    void brokenTransferStaysOneDownload();
    void reconnectingIsShown();
    void lengthChangesWhenTakenUp_data();
    void lengthChangesWhenTakenUp();
    void retryAfterFailure_data();
    void retryAfterFailure();
    void pauseAndContinue();
    void batchTakesTurns_data();
    void batchTakesTurns();
    void pausedTransferKeepsItsTurn();
    void batchLimitSet();
    void queuedDownloadsLeaveNothing_data();
    void queuedDownloadsLeaveNothing();
    void fileSystemFailures_data();
    void fileSystemFailures();
    void songFileCheckedBeforeNamed_data();
    void songFileCheckedBeforeNamed();
    void linkWhereTheSongGoes_data();
    void linkWhereTheSongGoes();
    void lyricsBesideTheSong_data();
    void lyricsBesideTheSong();

private:
    Download *start(const QByteArray &path);
    Download *waitForStart(QSignalSpy &started);
    QList<Download *> enqueueSongs(int count, TurnLog &log);

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<LocalServer> m_server;
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<QWebEnginePage> m_page;
    std::unique_ptr<DownloadManager> m_manager;
};

// The profile is made before the page and the manager, which both take it.
void TestDownloadManager::init() {
    m_folder = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<LocalServer>();
    m_profile = std::make_unique<QWebEngineProfile>();
    m_page = std::make_unique<QWebEnginePage>(m_profile.get());
    m_manager = std::make_unique<DownloadManager>(m_profile.get());
    // The Downloads folder does not exist yet; tests that need files in it beforehand make it
    // themselves.
    m_manager->setFolder(m_folder->path() + "/Downloads");
    // Downloads the manager starts itself go through the page, as one the page asks for directly
    // does.
    m_manager->setStarter([page = m_page.get()](const QUrl &address) { page->download(address); });
    // A short delay keeps the reconnecting tests quick.
    m_manager->setReconnectDelay(20ms);
}

// Reverse order of init: the manager ends its downloads while the profile and server are still
// there, and the folder goes last.
void TestDownloadManager::cleanup() {
    m_manager.reset();
    m_page.reset();
    m_profile.reset();
    m_server.reset();
    m_folder.reset();
}

// A signal already emitted before the wait is found in the spy at once; otherwise this waits up to
// ten seconds, and it returns only the first download added.
Download *TestDownloadManager::waitForStart(QSignalSpy &started) {
    if (started.isEmpty() && !started.wait(10000))
        return nullptr;
    return started.first().at(0).value<Download *>();
}

Download *TestDownloadManager::start(const QByteArray &path) {
    // The spy exists before the request, so a downloadAdded emitted at once is not missed.
    QSignalSpy started(m_manager.get(), &DownloadManager::downloadAdded);
    m_page->download(QUrl(QString::fromLatin1(m_server->url(path))));
    return waitForStart(started);
}

// Songs 1 to `count`, labelled "歌曲 <n>", each in its own row at once.
QList<Download *> TestDownloadManager::enqueueSongs(int count, TurnLog &log) {
    QList<Download *> downloads;
    for (int song = 1; song <= count; ++song) {
        QSignalSpy started(m_manager.get(), &DownloadManager::downloadAdded);
        m_manager->enqueue(QUrl(QString::fromLatin1(m_server->url(songPath(song)))),
                           QStringLiteral("歌曲 %1").arg(song));
        if (started.size() != 1)
            return {};
        downloads.append(started.first().at(0).value<Download *>());
        log.downloads.append(downloads.last());
        // The lambda holds the log by reference; the log's scope object drops the connection when
        // the log goes.
        connect(downloads.last(), &Download::stateChanged, &log.scope, [&log] { log.look(); });
        // Looked at after each enqueue, so the first starts are logged in enqueue order.
        log.look();
    }
    return downloads;
}

// A Content-Disposition name wins over the address; taken names get " (1)", then " (2)" before the
// extension.
void TestDownloadManager::savesUnderServerName_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");

    QTest::newRow("content-disposition") << Audio + "Content-Disposition: attachment; "
                                                    "filename=\"42-flac.wav\"\r\n"
                                         << QStringList() << "42-flac.wav";
    QTest::newRow("from the address") << Audio << QStringList() << "song.wav";
    QTest::newRow("existing file") << Audio << QStringList{"song.wav"} << "song (1).wav";
    QTest::newRow("existing files")
        << Audio << QStringList{"song.wav", "song (1).wav"} << "song (2).wav";
}

void TestDownloadManager::savesUnderServerName() {
    QFETCH(QByteArray, head);
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);

    // The folder is made here because the existing files must be there before the download starts.
    const QString folder = m_manager->folder();
    QDir().mkpath(folder);
    for (const QString &name : existing) {
        QFile file(QDir(folder).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Each kept file holds its own bytes, so one overwritten by the download would show.
        file.write("keep " + name.toUtf8());
    }
    const QByteArray body = test::songBytes(300000);
    m_server->setReply("/file/song.wav", {head, body});

    Download *download = start("/file/song.wav");
    QVERIFY(download);
    QTRY_COMPARE_WITH_TIMEOUT(download->state(), Download::State::Completed, 10000);
    QCOMPARE(download->fileName(), expected);
    QCOMPARE(test::fileBytes(QDir(folder).filePath(expected)), body);
    for (const QString &name : existing)
        QCOMPARE(test::fileBytes(QDir(folder).filePath(name)), "keep " + name.toUtf8());
    // Exactly one new entry: the song, with no partial file left over.
    QCOMPARE(test::folderEntries(folder).size(), existing.size() + 1);
}

// Both answers stall after 4096 bytes, so both are in flight when their names are read: the second
// is expected to get "same (1).wav" before either file is whole, so a name is taken when a
// download starts.
void TestDownloadManager::concurrentDownloadsOfOneName() {
    const QByteArray head = Audio + "Content-Disposition: attachment; filename=\"same.wav\"\r\n";
    const QByteArray first = test::songBytes(200000);
    // Base64 of the bytes, so the second file differs from the first in both size and content.
    const QByteArray second = test::songBytes(100000).toBase64();
    m_server->setReply("/a", {head, first, 4096});
    m_server->setReply("/b", {head, second, 4096});

    Download *a = start("/a");
    Download *b = start("/b");
    QVERIFY(a && b);
    // Both requests have reached their stall point.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->stalledCount(), 2, 10000);
    QCOMPARE(a->fileName(), "same.wav");
    QCOMPARE(b->fileName(), "same (1).wav");
    // Lets every stalled answer go on to the end.
    m_server->release();

    QTRY_COMPARE_WITH_TIMEOUT(a->state(), Download::State::Completed, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(b->state(), Download::State::Completed, 10000);
    QCOMPARE(test::fileBytes(a->filePath()), first);
    QCOMPARE(test::fileBytes(b->filePath()), second);
    QCOMPARE(test::folderEntries(m_manager->folder()), (QStringList{"same (1).wav", "same.wav"}));
}

// The server sends 200000 of the 500000 bytes and stalls, so the download can be looked at half
// done.
void TestDownloadManager::partialDataNeverHasFinalName() {
    const QByteArray body = test::songBytes(500000);
    m_server->setReply("/file/song.wav", {"HTTP/1.1 200 OK\r\n", body, 200000});

    Download *download = start("/file/song.wav");
    QVERIFY(download);
    // Only one entry while stalled, and it carries the ".part" name, not the final one.
    QTRY_COMPARE_WITH_TIMEOUT(download->receivedBytes(), 200000, 10000);
    QCOMPARE(download->totalBytes(), body.size());
    const QStringList partial = test::folderEntries(m_manager->folder());
    QCOMPARE(partial.size(), 1);
    QVERIFY(partial.first().startsWith("song.wav.part"));

    // The final name was taken meanwhile: the next free one is chosen at completion.
    QFile squatter(download->filePath());
    QVERIFY(squatter.open(QIODevice::WriteOnly));
    // An empty file now sits at the final path; the expected result keeps it empty and saves the
    // song as "song (1).wav".
    squatter.close();
    m_server->release();
    QTRY_COMPARE_WITH_TIMEOUT(download->state(), Download::State::Completed, 10000);
    QCOMPARE(download->fileName(), "song (1).wav");
    QCOMPARE(test::fileBytes(download->filePath()), body);
    QCOMPARE(QFileInfo(QDir(m_manager->folder()).filePath("song.wav")).size(), 0);
    QCOMPARE(test::folderEntries(m_manager->folder()), (QStringList{"song (1).wav", "song.wav"}));
}

// Five ways a transfer can end unfinished; the last three reset the manager in the middle of it.
void TestDownloadManager::unfinishedLeavesNoFile_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<Download::State>("expected");

    QTest::newRow("cancelled") << "cancel" << Download::State::Cancelled;
    QTest::newRow("file gone mid-transfer") << "drop" << Download::State::Failed;
    QTest::newRow("manager ends") << "end" << Download::State::Cancelled;
    QTest::newRow("manager ends while paused") << "pause" << Download::State::Cancelled;
    QTest::newRow("manager ends while reconnecting") << "reconnect" << Download::State::Cancelled;
}

void TestDownloadManager::unfinishedLeavesNoFile() {
    QFETCH(QString, how);
    QFETCH(Download::State, expected);

    // Stalls after 100000 of 400000 bytes, so each way happens mid-transfer.
    m_server->setReply("/file/song.wav", {"HTTP/1.1 200 OK\r\n", test::songBytes(400000), 100000});
    QPointer<Download> download = start("/file/song.wav");
    QVERIFY(download);
    QList<Download::State> ends;
    // Records each end the download reports, so comparing with a one-element list checks it ended
    // exactly once.
    connect(download, &Download::stateChanged, this, [&] {
        if (!download->isUnfinished())
            ends.append(download->state());
    });
    QTRY_COMPARE_WITH_TIMEOUT(download->receivedBytes(), 100000, 10000);
    const QString folder = m_manager->folder();
    QCOMPARE(test::folderEntries(folder).size(), 1);

    if (how == "cancel") {
        download->cancel();
    } else if (how == "drop") {
        // The transfer is taken up again; the file is gone by then.
        m_server->setReply("/file/song.wav", {"HTTP/1.1 404 Not Found\r\n", "gone"});
        // Breaks the current connection; the next request gets the 404, which is expected to fail
        // the download with the reason below.
        m_server->drop();
    } else {
        if (how == "pause") {
            download->pause();
            QVERIFY(download->isPaused());
        } else if (how == "reconnect") {
            m_server->setReply("/file/song.wav",
                               {"HTTP/1.1 200 OK\r\n", test::songBytes(400000), 0});
            m_server->drop();
            QTRY_VERIFY(download->isReconnecting());
        }
        // The end must be reported inside the reset, since ends is compared with no wait; removing
        // the files may come later, hence QTRY.
        m_manager.reset();
        QCOMPARE(ends, QList<Download::State>{expected});
        QTRY_COMPARE(test::folderEntries(folder), QStringList());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(download->state(), expected, 10000);
    QCOMPARE(ends, QList<Download::State>{expected});
    if (expected == Download::State::Failed)
        QCOMPARE(download->failureReason(), QStringLiteral("服务器上没有该文件"));
    QTRY_COMPARE(test::folderEntries(folder), QStringList());
}

// Each row chooses how a transfer breaks and how the server answers a request for the rest.
void TestDownloadManager::brokenTransferStaysOneDownload_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("drops");   // answers broken off before a whole one
    QTest::addColumn<bool>("reset");  // broken by a reset, else closed early
    QTest::addColumn<bool>("ranges"); // Range answered with 206, else with all of it
    QTest::addColumn<bool>("sendLength");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("resumed"); // the engine asks for the rest only

    const QByteArray named = AudioWithETag + "Content-Disposition: attachment; "
                                             "filename=\"42-flac.wav\"\r\n";
    // Without a validator the engine asks for the whole file again, so the last request carries no
    // Range.
    QTest::newRow("reset, no validator: started again")
        << Audio << 1 << true << false << true << "song.wav" << false;
    QTest::newRow("reset, Range answered with 206")
        << AudioWithETag << 1 << true << true << true << "song.wav" << true;
    // The engine asks for the rest, but the server sends all of it with 200; the saved file must
    // still equal the body.
    QTest::newRow("reset, Range answered with 200 and all of it")
        << AudioWithETag << 1 << true << false << true << "song.wav" << true;
    QTest::newRow("reset, no Content-Length")
        << Audio << 1 << true << false << false << "song.wav" << false;
    // The connection is closed early three times in one row and eight in the other, to cover more
    // breaks than the engine retries by itself.
    QTest::newRow("closed early: the engine's own retries")
        << AudioWithETag << 3 << false << true << true << "song.wav" << true;
    QTest::newRow("closed early more often than the engine retries")
        << AudioWithETag << 8 << false << true << true << "song.wav" << true;
    // The name from Content-Disposition on the first answer must stay after two resets.
    QTest::newRow("reset twice, name from Content-Disposition")
        << named << 2 << true << true << true << "42-flac.wav" << true;
}

// However often the engine takes a transfer up again, it stays one download with the name
// chosen first, and what is saved is what the server serves.
void TestDownloadManager::brokenTransferStaysOneDownload() {
    QFETCH(QByteArray, head);
    QFETCH(int, drops);
    QFETCH(bool, reset);
    QFETCH(bool, ranges);
    QFETCH(bool, sendLength);
    QFETCH(QString, expected);
    QFETCH(bool, resumed);

    const QByteArray body = test::songBytes(600000);
    // drops answers, each with 50000 in its fourth field and reset as the row says, followed by
    // one answer with -1 there, which is served whole.
    QList<LocalServer::Reply> answers(drops, {head, body, -1, 50000, sendLength, ranges, reset});
    answers.append({head, body, -1, -1, sendLength, ranges});
    m_server->setReplies("/file/song.wav", answers);
    QSignalSpy started(m_manager.get(), &DownloadManager::downloadAdded);

    // Goes through the manager's own start, not through the page.
    m_manager->start(QUrl(QString::fromLatin1(m_server->url("/file/song.wav"))));
    Download *download = waitForStart(started);
    QVERIFY(download);
    QTRY_COMPARE_WITH_TIMEOUT(download->state(), Download::State::Completed, 15000);
    // One downloadAdded and one download in the manager: no broken answer adds a row of its own.
    QCOMPARE(started.size(), 1);
    QCOMPARE(m_manager->downloads().size(), 1);
    QCOMPARE(download->fileName(), expected);
    QCOMPARE(test::fileBytes(download->filePath()), body);
    QCOMPARE(test::folderEntries(m_manager->folder()), QStringList{expected});
    const QList<QByteArray> requests = m_server->requestsFor("/file/song.wav");
    // One request per broken answer plus one for the whole.
    QCOMPARE(requests.size(), drops + 1);
    // Only the last request is checked for a Range header.
    QCOMPARE(requests.last().contains("\r\nRange: bytes="), resumed);
}

// While a broken transfer is being taken up again the row says so, and goes back to
// "下载中" once bytes flow.
void TestDownloadManager::reconnectingIsShown() {
    const QByteArray body = test::songBytes(400000);
    // The first answer breaks at 100000; the second stalls before any body, holding the download
    // in reconnecting long enough to read its row.
    m_server->setReplies("/file/song.wav", {{AudioWithETag, body, -1, 100000, true, true},
                                            {AudioWithETag, body, 0, -1, true, true}});
    Download *download = start("/file/song.wav");
    QVERIFY(download);

    // The second request has arrived and is held.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->stalledCount(), 1, 10000);
    QTRY_COMPARE(stateText(download), QStringLiteral("重新连接…"));
    QVERIFY(download->isUnfinished());
    m_server->release();
    QTRY_COMPARE_WITH_TIMEOUT(download->state(), Download::State::Completed, 10000);
    QCOMPARE(stateText(download), QStringLiteral("已完成"));
    QCOMPARE(test::fileBytes(download->filePath()), body);
}

// A row's saved is true when the test expects the second body to be saved whole.
void TestDownloadManager::lengthChangesWhenTakenUp_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("secondLength");
    QTest::addColumn<bool>("saved");

    QTest::newRow("longer when resumed") << AudioWithETag << 700000 << false;
    QTest::newRow("shorter when resumed") << AudioWithETag << 300000 << false;
    // Without a validator the engine starts again from the first byte: nothing is mixed.
    QTest::newRow("another length when started again") << Audio << 700000 << true;
}

// A server that announces one length and then serves another when asked for the rest: the
// pieces may not belong together, so nothing is saved under the final name.
void TestDownloadManager::lengthChangesWhenTakenUp() {
    QFETCH(QByteArray, head);
    QFETCH(int, secondLength);
    QFETCH(bool, saved);

    const QByteArray second = test::songBytes(secondLength);
    // The first answer announces 500000 bytes and breaks at 200000; the second serves secondLength
    // bytes.
    m_server->setReplies("/file/song.wav", {{head, test::songBytes(500000), -1, 200000, true, true},
                                            {head, second, -1, -1, true, true}});
    Download *download = start("/file/song.wav");
    QVERIFY(download);
    QTRY_VERIFY_WITH_TIMEOUT(!download->isUnfinished(), 15000);
    // Both rows take exactly two requests: the break and one more.
    QCOMPARE(m_server->requestsFor("/file/song.wav").size(), 2);
    if (saved) {
        QCOMPARE(download->state(), Download::State::Completed);
        QCOMPARE(test::fileBytes(download->filePath()), second);
    } else {
        QCOMPARE(download->state(), Download::State::Failed);
        QCOMPARE(download->failureReason(), QStringLiteral("服务器上的文件已改变"));
        // Once failed, nothing of either piece stays in the folder.
        QTRY_COMPARE(test::folderEntries(m_manager->folder()), QStringList());
    }
}

// Each row gives the broken answer, the reason the row must show, whether the name is taken before
// the retry, whether the song came as one of a batch, and how "重试" is pressed.
void TestDownloadManager::retryAfterFailure_data() {
    QTest::addColumn<LocalServer::Reply>("broken");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("nameTaken");
    QTest::addColumn<bool>("batch");
    QTest::addColumn<bool>("byKeyboard"); // Tab to "重试", then Space

    const QByteArray body = test::songBytes(300000, 9);
    const LocalServer::Reply lost{"HTTP/1.1 404 Not Found\r\n", "gone"};
    QTest::newRow("the server lost the file")
        << lost << QStringLiteral("服务器上没有该文件") << false << false << false;
    QTest::newRow("the server lost the file, one of a batch")
        << lost << QStringLiteral("服务器上没有该文件") << false << true << false;
    QTest::newRow("the server lost the file, retried from the keyboard")
        << lost << QStringLiteral("服务器上没有该文件") << false << false << true;
    // Sends 50000 bytes and stops, so the stall limit below is what fails it.
    QTest::newRow("stalled") << LocalServer::Reply{Audio, body, 50000}
                             << QStringLiteral("长时间未收到数据") << false << false << false;
    QTest::newRow("stalled, name taken meanwhile")
        << LocalServer::Reply{Audio, body, 50000} << QStringLiteral("长时间未收到数据") << true
        << false << false;
}

// "重试" after a failure asks for the same address again, in the same row, and saves under
// the name chosen first if it is still free.
void TestDownloadManager::retryAfterFailure() {
    QFETCH(LocalServer::Reply, broken);
    QFETCH(QString, reason);
    QFETCH(bool, nameTaken);
    QFETCH(bool, batch);
    QFETCH(bool, byKeyboard);

    // The engine reports progress twice a second; the limit leaves it room.
    m_manager->setStallLimit(1500ms);
    const QByteArray body = test::songBytes(300000, 9);
    m_server->setReply("/file/song.wav", broken);
    QSignalSpy started(m_manager.get(), &DownloadManager::downloadAdded);
    const QUrl address(QString::fromLatin1(m_server->url("/file/song.wav")));
    if (batch)
        m_manager->enqueue(address, QStringLiteral("歌曲"));
    else
        m_manager->start(address);
    Download *download = waitForStart(started);
    QVERIFY(download);
    // The window is made after the download exists, so it must show rows already present.
    DownloadsWindow window(m_manager.get());
    window.show();

    QTRY_COMPARE_WITH_TIMEOUT(download->state(), Download::State::Failed, 10000);
    QCOMPARE(stateText(download), QStringLiteral("失败：") + reason);
    QVERIFY(download->canRetry());
    QVERIFY(shows(download, DownloadRow::Retry));
    // The failure leaves no partial file behind.
    QTRY_COMPARE(test::folderEntries(m_manager->folder()), QStringList());

    if (nameTaken) {
        QFile squatter(QDir(m_manager->folder()).filePath("song.wav"));
        QVERIFY(squatter.open(QIODevice::WriteOnly));
    }
    // The retry now gets the whole file.
    m_server->setReply("/file/song.wav", {Audio, body});
    // Counted before the retry, so exactly one new request can be checked.
    const qsizetype asked = m_server->requestsFor("/file/song.wav").size();
    if (byKeyboard) {
        // "取消" cannot be pressed any more: "打开文件夹" comes first, then "重试".
        QTest::keyClick(window.list(), Qt::Key_Tab);
        QTest::keyClick(window.list(), Qt::Key_Tab);
        QTest::keyClick(window.list(), Qt::Key_Space);
    } else {
        QVERIFY(click(window, download, DownloadRow::Retry));
    }
    // The retry makes the download unfinished at once, before any event is processed.
    QVERIFY(download->isUnfinished());
    QTRY_COMPARE_WITH_TIMEOUT(download->state(), Download::State::Completed, 10000);
    QCOMPARE(m_server->requestsFor("/file/song.wav").size(), asked + 1);
    // Still the first and only download: the retry reuses its row.
    QCOMPARE(started.size(), 1);
    QCOMPARE(m_manager->downloads().size(), 1);
    QCOMPARE(download->fileName(), nameTaken ? "song (1).wav" : "song.wav");
    QCOMPARE(test::fileBytes(download->filePath()), body);
    // The button goes once the download completes.
    QVERIFY(!shows(download, DownloadRow::Retry));
}

// "暂停" holds a transfer, past the stall limit; "继续" takes it on to the end.
void TestDownloadManager::pauseAndContinue() {
    // The server stalls at 150000 of 900000 bytes; the pause below outlasts this limit.
    m_manager->setStallLimit(1000ms);
    const QByteArray body = test::songBytes(900000, 5);
    m_server->setReply("/file/song.wav", {Audio, body, 150000});
    Download *download = start("/file/song.wav");
    QVERIFY(download);
    DownloadsWindow window(m_manager.get());
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(download->receivedBytes(), 150000, 10000);
    QCOMPARE(DownloadRow::of(*download).pauseText, QStringLiteral("暂停"));

    QVERIFY(click(window, download, DownloadRow::Pause));
    QVERIFY(download->isPaused());
    QCOMPARE(stateText(download), QStringLiteral("已暂停"));
    QCOMPARE(DownloadRow::of(*download).pauseText, QStringLiteral("继续"));
    // The server may now send the rest, but the download is paused.
    m_server->release();
    // Half a second past the stall limit; the download must not have failed from stalling
    // meanwhile.
    QTest::qWait(1500);
    // A paused download still reports Running, and it has not received the whole body.
    QCOMPARE(download->state(), Download::State::Running);
    QVERIFY(download->receivedBytes() < body.size());

    // The same button, now "继续", resumes the download.
    QVERIFY(click(window, download, DownloadRow::Pause));
    QVERIFY(!download->isPaused());
    QTRY_COMPARE_WITH_TIMEOUT(download->state(), Download::State::Completed, 10000);
    QCOMPARE(test::fileBytes(download->filePath()), body);
    QVERIFY(!shows(download, DownloadRow::Pause));
}

// Each row sets up one way the disk refuses the file, with the reason the download must give.
void TestDownloadManager::fileSystemFailures_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason");

    QTest::newRow("folder cannot be created") << "blocked" << QStringLiteral("无法创建下载文件夹");
    QTest::newRow("folder not writable") << "readonly" << QStringLiteral("没有写入权限");
    QTest::newRow("disk full mid-transfer") << "full" << QStringLiteral("磁盘空间不足");
    QTest::newRow("final rename fails") << "rename" << QStringLiteral("无法保存文件");
}

// Nothing under the final name, a clear reason, and no partial file where one can be removed.
void TestDownloadManager::fileSystemFailures() {
    QFETCH(QString, how);
    QFETCH(QString, reason);

    const QString folder = m_manager->folder();
    // Made before the folder is made read-only or given a small disk.
    QDir().mkpath(folder);
    std::unique_ptr<test::ReadOnlyFolder> readOnly;
    std::unique_ptr<test::SmallDisk> disk;
    if (how == "blocked") {
        // A file stands where the folder would be made.
        QFile blocker(m_folder->filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        // The folder lies under a file, so it cannot be created.
        m_manager->setFolder(m_folder->filePath("file/Downloads"));
    } else if (how == "readonly") {
        readOnly = std::make_unique<test::ReadOnlyFolder>(folder);
        if (!readOnly->holds())
            QSKIP("cannot make a folder read-only here (needs chattr rights as root)");
    } else if (how == "full") {
        // 1 << 20 is 1 MiB, a third of the 3 << 20 (3 MiB) song sent below.
        disk = std::make_unique<test::SmallDisk>(folder, 1 << 20);
        if (!disk->mounted())
            QSKIP("cannot mount a 1 MiB tmpfs here (needs root): the disk-full path is untested");
    } else {
        // Read-only once the engine has finished its part, before the final rename.
        connect(m_profile.get(), &QWebEngineProfile::downloadRequested, this,
                [&](QWebEngineDownloadRequest *request) {
                    connect(request, &QWebEngineDownloadRequest::stateChanged, this, [&, request] {
                        if (request->state() == QWebEngineDownloadRequest::DownloadCompleted)
                            readOnly = std::make_unique<test::ReadOnlyFolder>(folder);
                    });
                });
    }
    // 3 << 20 is 3145728 bytes, three times the small disk.
    m_server->setReply("/file/song.wav", {Audio, test::songBytes(3 << 20, 2)});
    QPointer<Download> download = start("/file/song.wav");
    QVERIFY(download);
    // Copied now: after the manager is reset the download may be gone.
    const QString downloadFolder = download->folder();
    QTRY_COMPARE_WITH_TIMEOUT(download->state(), Download::State::Failed, 15000);
    if (how == "rename" && !readOnly->holds())
        QSKIP("cannot make a folder read-only here (needs chattr rights as root)");
    QCOMPARE(download->failureReason(), reason);
    QVERIFY(!QFileInfo::exists(download->filePath()));
    // A partial file that could not go yet goes at the end at the latest.
    readOnly.reset();
    if (how == "rename")
        m_manager.reset();
    QTRY_COMPARE(test::folderEntries(downloadFolder), QStringList());
}

// How the first of the seven songs ends, and the state it must reach.
void TestDownloadManager::batchTakesTurns_data() {
    QTest::addColumn<QString>("firstEnds"); // how the first transfer ends
    QTest::addColumn<Download::State>("firstState");

    QTest::newRow("completed") << "complete" << Download::State::Completed;
    QTest::newRow("failed") << "fail" << Download::State::Failed;
    QTest::newRow("cancelled") << "cancel" << Download::State::Cancelled;
}

// Seven songs of a batch: three transfer at once, the others wait in their rows, and each
// end of a transfer lets the next one start, in order. A single download is not held back.
void TestDownloadManager::batchTakesTurns() {
    QFETCH(QString, firstEnds);
    QFETCH(Download::State, firstState);

    constexpr int Songs = 7;
    const QByteArray body = test::songBytes(200000, 7);
    // Songs 2 to 7 stall at 50000 bytes, so they hold their turns until released.
    for (int song = 2; song <= Songs; ++song)
        m_server->setReply(songPath(song), {Audio, body, 50000});
    if (firstEnds == "complete")
        m_server->setReply(songPath(1), {Audio, body});
    else if (firstEnds == "fail")
        m_server->setReply(songPath(1), {"HTTP/1.1 404 Not Found\r\n", "gone"});
    else
        m_server->setReply(songPath(1), {Audio, body, 50000});
    // The window's list follows every change of a batch consistently.
    DownloadListModel list;
    // Every download the manager adds also goes into the list model, and QAbstractItemModelTester
    // checks the model's signals as rows come.
    connect(m_manager.get(), &DownloadManager::downloadAdded, &list, &DownloadListModel::add);
    QAbstractItemModelTester listTester(&list);
    TurnLog log;
    const QList<Download *> downloads = enqueueSongs(Songs, log);
    QCOMPARE(downloads.size(), Songs);
    // Row 0 holds the last song enqueued, so the newest row comes first.
    QCOMPARE(list.downloadAt(0), downloads.last());
    // Three start at once: the manager's default limit of three transfers, as batchLimitSet
    // checks.
    QCOMPARE(log.started, (QList<int>{0, 1, 2}));
    // Song 7 waits with its label as its name, since it has no file name yet.
    QCOMPARE(stateText(downloads.last()), QStringLiteral("排队中"));
    QCOMPARE(nameText(downloads.last()), QStringLiteral("歌曲 7"));

    if (firstEnds == "cancel") {
        // Songs 1 to 3 are held, so song 1 is cancelled mid-transfer.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->stalledCount(), 3, 10000);
        downloads.first()->cancel();
    }
    QTRY_COMPARE_WITH_TIMEOUT(downloads.first()->state(), firstState, 10000);
    // Song 4 has taken song 1's turn, and songs 2, 3 and 4 now stall.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestsFor(songPath(4)).size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->stalledCount(), 3, 10000);
    QCOMPARE(log.started, (QList<int>{0, 1, 2, 3}));
    for (int song = 5; song <= Songs; ++song) {
        QVERIFY(downloads.at(song - 1)->isQueued());
        QVERIFY(m_server->requestsFor(songPath(song)).isEmpty());
    }

    // A single download started while the batch fills its three turns.
    m_server->setReply("/file/single.wav", {Audio, body});
    QSignalSpy singleStarted(m_manager.get(), &DownloadManager::downloadAdded);
    m_manager->start(QUrl(QString::fromLatin1(m_server->url("/file/single.wav"))));
    Download *single = waitForStart(singleStarted);
    QVERIFY(single);
    QTRY_COMPARE_WITH_TIMEOUT(single->state(), Download::State::Completed, 10000);
    // The single one went past the batch; song 7 still waits.
    QVERIFY(downloads.last()->isQueued());

    // Songs 5 to 7 are now answered whole; releasing lets songs 2 to 4 finish and free their
    // turns.
    for (int song = 5; song <= Songs; ++song)
        m_server->setReply(songPath(song), {Audio, body});
    m_server->release();
    for (int song = 2; song <= Songs; ++song) {
        Download *download = downloads.at(song - 1);
        QTRY_COMPARE_WITH_TIMEOUT(download->state(), Download::State::Completed, 10000);
        // Each completed song is named from its address, as "2.wav" for song 2.
        QCOMPARE(download->fileName(), QStringLiteral("%1.wav").arg(song));
        QCOMPARE(test::fileBytes(download->filePath()), body);
    }
    // Once named, the row shows the file name in place of the label.
    QCOMPARE(nameText(downloads.last()), QStringLiteral("7.wav"));
    QCOMPARE(log.most, 3);
    QCOMPARE(log.started, (QList<int>{0, 1, 2, 3, 4, 5, 6}));
    // Six songs, 2 to 7, plus song 1 only if it completed, plus the single one: 8 in the completed
    // row, 7 in the others.
    const int saved = Songs - 1 + (firstEnds == "complete") + 1; // and the single one
    QTRY_COMPARE(test::folderEntries(m_manager->folder()).size(), saved);
}

// A paused transfer holds on to its connection, and so to its turn; "继续" goes on at once.
void TestDownloadManager::pausedTransferKeepsItsTurn() {
    const QByteArray body = test::songBytes(200000, 4);
    for (int song = 1; song <= 4; ++song)
        m_server->setReply(songPath(song), {Audio, body, 50000});
    // Four songs at the default limit of three: song 4 waits.
    TurnLog log;
    const QList<Download *> downloads = enqueueSongs(4, log);
    QCOMPARE(downloads.size(), 4);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->stalledCount(), 3, 10000);
    // Waits until the first download has its engine request, so the pause below acts on a live
    // transfer.
    QTRY_VERIFY_WITH_TIMEOUT(downloads.first()->request(), 10000);

    downloads.first()->pause();
    QVERIFY(downloads.first()->isPaused());
    // Nothing may start meanwhile; a wait can only miss a wrong start, never invent one.
    QTest::qWait(300);
    // The paused song still holds its turn, so song 4 has neither started nor been requested.
    QVERIFY(downloads.at(3)->isQueued());
    QVERIFY(m_server->requestsFor(songPath(4)).isEmpty());

    downloads.first()->resume();
    QVERIFY(!downloads.first()->isPaused());
    // Cancelling after the resume frees the turn, and song 4 is then expected to be requested.
    downloads.first()->cancel();
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestsFor(songPath(4)).size(), 1, 10000);
    QCOMPARE(log.started, (QList<int>{0, 1, 2, 3}));
    // Three at most, since TurnLog counts the paused song as transferring.
    QCOMPARE(log.most, 3);
}

// The limit of transfers at once: one lets a single song of the batch transfer; raised to
// two, the next song starts at once, not when the first ends. It stays within one to five.
void TestDownloadManager::batchLimitSet() {
    // Starts at three; 0 is raised to 1 and 6 lowered to 5.
    QCOMPARE(m_manager->batchTransfers(), 3);
    m_manager->setBatchTransfers(0);
    QCOMPARE(m_manager->batchTransfers(), 1);
    m_manager->setBatchTransfers(6);
    QCOMPARE(m_manager->batchTransfers(), 5);
    m_manager->setBatchTransfers(1);

    const QByteArray body = test::songBytes(200000, 5);
    for (int song = 1; song <= 3; ++song)
        m_server->setReply(songPath(song), {Audio, body, 50000});
    TurnLog log;
    const QList<Download *> downloads = enqueueSongs(3, log);
    QCOMPARE(downloads.size(), 3);
    // With a limit of one, only song 1 starts.
    QCOMPARE(log.started, QList<int>{0});
    QTRY_COMPARE_WITH_TIMEOUT(m_server->stalledCount(), 1, 10000);
    // Nothing else may start meanwhile; a wait can only miss a wrong start, never invent one.
    QTest::qWait(300);
    QVERIFY(downloads.at(1)->isQueued());
    QVERIFY(m_server->requestsFor(songPath(2)).isEmpty());

    m_manager->setBatchTransfers(2);
    // Raising the limit starts song 2 at once, before any event is processed, while song 1 is
    // still running.
    QCOMPARE(log.started, (QList<int>{0, 1}));
    QVERIFY(!downloads.at(1)->isQueued());
    QTRY_COMPARE_WITH_TIMEOUT(m_server->stalledCount(), 2, 10000);
    QCOMPARE(m_server->requestsFor(songPath(2)).size(), 1);
    QVERIFY(downloads.at(2)->isQueued());
    QVERIFY(m_server->requestsFor(songPath(3)).isEmpty());
    QCOMPARE(downloads.first()->state(), Download::State::Running);
    // Two at most: the limit of one was never exceeded before it was raised.
    QCOMPARE(log.most, 2);
}

// In the cancel row only song 4, still waiting, is cancelled and the rest complete; cancelAll and
// ending the manager cancel all five, the three transferring ones too.
void TestDownloadManager::queuedDownloadsLeaveNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QList<Download::State>>("ends");

    using S = Download::State;
    QTest::newRow("a waiting row cancelled")
        << "cancel"
        << QList<S>{S::Completed, S::Completed, S::Completed, S::Cancelled, S::Completed};
    QTest::newRow("everything cancelled") << "cancelAll" << QList<S>(5, S::Cancelled);
    QTest::newRow("manager ends") << "end" << QList<S>(5, S::Cancelled);
}

// A waiting download that is cancelled, by the user or because the program ends, never
// starts; nothing of a batch stays behind in the folder.
void TestDownloadManager::queuedDownloadsLeaveNothing() {
    QFETCH(QString, how);
    QFETCH(QList<Download::State>, ends);

    const QByteArray body = test::songBytes(200000, 3);
    for (int song = 1; song <= 5; ++song)
        m_server->setReply(songPath(song), {Audio, body, 50000});
    TurnLog log;
    const QList<Download *> downloads = enqueueSongs(5, log);
    QCOMPARE(downloads.size(), 5);
    // Running marks a download that has not ended yet.
    QList<Download::State> ended(5, Download::State::Running);
    // Owns the connections below, so they go before ended and downloads leave scope.
    QObject scope;
    for (int i = 0; i < 5; ++i) {
        connect(downloads.at(i), &Download::stateChanged, &scope, [&ended, &downloads, i] {
            if (!downloads.at(i)->isUnfinished())
                ended[i] = downloads.at(i)->state();
        });
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_server->stalledCount(), 3, 10000);
    const QString folder = m_manager->folder();
    // One partial file for each of the three transfers.
    QTRY_COMPARE_WITH_TIMEOUT(test::folderEntries(folder).size(), 3, 10000);

    if (how == "cancel") {
        DownloadsWindow window(m_manager.get());
        window.show();
        // Song 4 is cancelled from its row while it waits.
        QVERIFY(click(window, downloads.at(3), DownloadRow::Cancel));
        QCOMPARE(stateText(downloads.at(3)), QStringLiteral("已取消"));
        // Song 5 is now answered whole, and the release lets songs 1 to 3 finish so that song 5
        // gets a turn.
        m_server->setReply(songPath(5), {Audio, body});
        m_server->release();
        QTRY_COMPARE_WITH_TIMEOUT(ended, ends, 15000);
        QCOMPARE(test::folderEntries(folder), (QStringList{"1.wav", "2.wav", "3.wav", "5.wav"}));
    } else {
        if (how == "cancelAll")
            m_manager->cancelAll();
        else
            m_manager.reset();
        // Compared with no wait: every end is expected to be reported inside cancelAll or the
        // reset.
        QCOMPARE(ended, ends);
        QTRY_COMPARE(test::folderEntries(folder), QStringList());
        QVERIFY(m_server->requestsFor(songPath(5)).isEmpty());
    }
    QVERIFY(m_server->requestsFor(songPath(4)).isEmpty());
    QCOMPARE(log.most, 3);
}

// Each row says whether the checker accepts the song, what happens while it is held, the row's
// state text afterwards, and where the song is saved.
void TestDownloadManager::songFileCheckedBeforeNamed_data() {
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("meanwhile"); // "cancel", "end" (the manager goes) or nothing
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("verdictName"); // the name the checker gives, if any
    QTest::addColumn<QString>("subfolder");   // the song's folder, if any
    QTest::addColumn<QString>("savedAs");     // inside the download folder

    const QString done = QString::fromUtf8("已完成");
    QTest::newRow("accepted") << true << "" << done << ""
                              << ""
                              << "song.wav";
    QTest::newRow("refused") << false << "" << QString::fromUtf8("失败：不是歌曲") << ""
                             << ""
                             << "";
    QTest::newRow("cancelled while checked")
        << true << "cancel" << QString::fromUtf8("已取消") << ""
        << ""
        << "";
    QTest::newRow("program ends while checked") << true << "end" << QString() << ""
                                                << ""
                                                << "";
    QTest::newRow("named by the checker")
        << true << "" << done << QString::fromUtf8("歌手 - 歌.wav") << ""
        << QString::fromUtf8("歌手 - 歌.wav");
    QTest::newRow("in its album's folder")
        << true << "" << done << QString::fromUtf8("歌手 - 歌.wav")
        << QString::fromUtf8("歌手 - 专辑") << QString::fromUtf8("歌手 - 专辑/歌手 - 歌.wav");
    // A name and folder that climb out of the download folder; the expected path keeps the song
    // inside it.
    QTest::newRow("names that climb stay inside") << true << "" << done << "../../x.wav"
                                                  << "../.."
                                                  << "_/_._x.wav";
}

// A song's whole file is judged off the window thread before it gets its name; only an
// accepted one is kept, and what goes meanwhile leaves nothing and waits for nothing.
void TestDownloadManager::songFileCheckedBeforeNamed() {
    QFETCH(bool, accepted);
    QFETCH(QString, meanwhile);
    QFETCH(QString, state);
    QFETCH(QString, verdictName);
    QFETCH(QString, subfolder);
    QFETCH(QString, savedAs);

    // Holds the checker until the test lets it answer, whatever happens to the test.
    struct Gate {
        // The checker waits on open; entered is released once the checker has begun.
        QSemaphore open;
        QSemaphore entered;
        // The checker's thread, path and rate are recorded for the checks below.
        QThread *thread = nullptr;
        QString path;
        QString rate;
    };
    // Shared between the checker, which runs on another thread, and the guard below.
    auto gate = std::make_shared<Gate>();
    // If the test returns early, this lets every held checker go and waits for the global thread
    // pool, so no checker is still running after the test.
    const auto release = qScopeGuard([gate] {
        gate->open.release(100);
        QThreadPool::globalInstance()->waitForDone();
    });
    // The verdict carries the given acceptance, name and subfolder, always with the same quality
    // and warning text.
    m_manager->setFileChecker(
        [gate, accepted, verdictName, subfolder](const QString &path, const Download::Song &song) {
            gate->thread = QThread::currentThread();
            gate->path = path;
            gate->rate = song.rate;
            gate->entered.release();
            gate->open.acquire();
            DownloadManager::FileVerdict verdict;
            verdict.accepted = accepted;
            verdict.refusal = QString::fromUtf8("不是歌曲");
            verdict.quality = QStringLiteral("WAV · 8 kHz · 8 bit · 0:37");
            verdict.warning = QString::fromUtf8("低于所选品质：WAV");
            verdict.fileName = verdictName;
            verdict.subfolder = subfolder;
            return verdict;
        });
    const QByteArray body = test::songBytes(300000, 1);
    m_server->setReply("/file/song.wav", {Audio, body});
    QSignalSpy started(m_manager.get(), &DownloadManager::downloadAdded);
    // The song's rate "flac" must reach the checker as song.rate.
    m_manager->start(QUrl(QString::fromLatin1(m_server->url("/file/song.wav"))),
                     [](QObject *, const Download::AddressAnswer &) {},
                     {QStringLiteral("flac"), {}});
    QPointer<Download> download = waitForStart(started);
    QVERIFY(download);

    // The window thread goes on while the checker holds the whole file.
    QVERIFY(QTest::qWaitFor([&] { return gate->entered.available() > 0; }, 15000));
    QVERIFY(download->isChecking());
    QCOMPARE(stateText(download), QString::fromUtf8("检查文件…"));
    // No pause button while the file is being checked.
    QVERIFY(!shows(download, DownloadRow::Pause));
    QVERIFY(gate->thread != QThread::currentThread());
    // The checker gets the part file, which already holds the whole body.
    QCOMPARE(gate->path, download->partPath());
    QCOMPARE(gate->rate, QStringLiteral("flac"));
    QCOMPARE(test::fileBytes(gate->path), body);
    QCOMPARE(QFileInfo(gate->path).fileName(), download->partName());

    if (meanwhile == QLatin1String("cancel"))
        download->cancel();
    else if (meanwhile == QLatin1String("end"))
        m_manager.reset(); // returns with the checker still held
    // Cancelled or ended while the checker is still held: the folder is already empty, without
    // waiting for it.
    if (!meanwhile.isEmpty())
        QCOMPARE(test::folderEntries(m_folder->path() + "/Downloads"), QStringList());
    // Lets the held checker return; waitForDone and processEvents then deliver its verdict.
    gate->open.release();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();

    // The manager is gone, and the download went with it.
    if (!m_manager) {
        QVERIFY(!download);
        QCOMPARE(test::folderEntries(m_folder->path() + "/Downloads"), QStringList());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(stateText(download), state, 15000);
    const DownloadRow row = DownloadRow::of(*download);
    if (download->state() == Download::State::Completed) {
        // The song ends up at savedAs, relative to the download folder.
        QCOMPARE(QDir(m_manager->folder()).relativeFilePath(download->filePath()), savedAs);
        QCOMPARE(test::fileBytes(download->filePath()), body);
        // Nothing else anywhere: no partial file, nothing beside the download folder.
        QDirIterator all(m_folder->path(), QDir::Files | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
        QStringList files;
        while (all.hasNext())
            files << QDir(m_manager->folder()).relativeFilePath(all.next());
        QCOMPARE(files, QStringList{savedAs});
        QCOMPARE(row.quality, QStringLiteral("WAV · 8 kHz · 8 bit · 0:37"));
        QCOMPARE(row.warning, QString::fromUtf8("低于所选品质：WAV"));
    } else {
        QCOMPARE(test::folderEntries(m_manager->folder()), QStringList());
        // A refused file's row says what it was (a trial clip's "试听片段"), and no more.
        QCOMPARE(row.quality, accepted ? QString() : QStringLiteral("WAV · 8 kHz · 8 bit · 0:37"));
        QCOMPARE(row.warning, QString());
    }
}

// A link at the song's name or at its album's folder, dangling or pointing at something of the
// user's.
void TestDownloadManager::linkWhereTheSongGoes_data() {
    QTest::addColumn<QString>("subfolder"); // the song's folder, if any
    QTest::addColumn<QString>("link");      // where the link is planted, in the download folder
    QTest::addColumn<bool>("dangling");     // else it points at a file or folder of the user's
    QTest::addColumn<QString>("savedAs");   // inside the download folder; empty if it fails

    QTest::newRow("song's name, to a file") << ""
                                            << "song.wav" << false << "song (1).wav";
    QTest::newRow("song's name, dangling") << ""
                                           << "song.wav" << true << "song (1).wav";
    QTest::newRow("song's name in its album's folder, to a file")
        << "Album"
        << "Album/song.wav" << false << "Album/song (1).wav";
    QTest::newRow("song's name in its album's folder, dangling")
        << "Album"
        << "Album/song.wav" << true << "Album/song (1).wav";
    QTest::newRow("album's folder, to a folder") << "Album"
                                                 << "Album" << false << "";
    QTest::newRow("album's folder, dangling") << "Album"
                                              << "Album" << true << "";
}

// A link planted where a song is about to be saved is never saved through: a link at the
// song's name makes it take the next free one, a link at its album's folder fails it.
void TestDownloadManager::linkWhereTheSongGoes() {
    QFETCH(QString, subfolder);
    QFETCH(QString, link);
    QFETCH(bool, dangling);
    QFETCH(QString, savedAs);

    const QDir top(m_folder->path());
    // The row plants its link at the album's folder rather than at the song's name.
    const bool folderLink = link == subfolder;
    // home stands for the user's own files, outside the download folder.
    QVERIFY(top.mkpath("home/music"));
    QFile userFile(top.filePath("home/.bashrc"));
    const QByteArray userBytes = "the user's own file";
    QVERIFY(userFile.open(QIODevice::WriteOnly) && userFile.write(userBytes) == userBytes.size());
    userFile.close();
    // A missing path for a dangling link, the music folder for a link at a folder, otherwise the
    // user's file.
    const QString target = top.filePath(dangling     ? "home/gone"
                                        : folderLink ? "home/music"
                                                     : "home/.bashrc");
    const QString linkPath = QDir(m_manager->folder()).filePath(link);
    // Planted once the song is whole, before it is named.
    m_manager->setFileChecker([=](const QString &, const Download::Song &) {
        QDir().mkpath(QFileInfo(linkPath).path());
        QFile::link(target, linkPath);
        DownloadManager::FileVerdict verdict;
        verdict.fileName = QStringLiteral("song.wav");
        verdict.subfolder = subfolder;
        return verdict;
    });
    const QByteArray body = test::songBytes(30000, 1);
    m_server->setReply("/file/song.wav", {Audio, body});
    QSignalSpy started(m_manager.get(), &DownloadManager::downloadAdded);
    m_manager->start(QUrl(QString::fromLatin1(m_server->url("/file/song.wav"))),
                     [](QObject *, const Download::AddressAnswer &) {},
                     {QStringLiteral("flac"), {}});
    Download *download = waitForStart(started);
    QVERIFY(download);
    QTRY_VERIFY_WITH_TIMEOUT(!download->isUnfinished(), 15000);

    // An empty savedAs means the download must fail.
    if (savedAs.isEmpty()) {
        QCOMPARE(download->state(), Download::State::Failed);
        // Only the link remains in the download folder.
        QCOMPARE(download->failureReason(), QStringLiteral("无法创建下载文件夹"));
        // No partial file left beside the link.
        QCOMPARE(
            QDir(m_manager->folder())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{link});
    } else {
        QCOMPARE(download->state(), Download::State::Completed);
        QCOMPARE(QDir(m_manager->folder()).relativeFilePath(download->filePath()), savedAs);
        QCOMPARE(test::fileBytes(download->filePath()), body);
    }
    // The link itself is left as planted.
    QVERIFY(QFileInfo(linkPath).isSymLink());
    QCOMPARE(QFileInfo(linkPath).symLinkTarget(), target);
    // The target is not written to: still missing, still an empty folder, or still the user's
    // bytes.
    if (dangling)
        QVERIFY(!QFileInfo::exists(target));
    else if (folderLink)
        QCOMPARE(test::folderEntries(target), QStringList());
    else
        QCOMPARE(test::fileBytes(target), userBytes);
}

// Each row plants something where the lyrics or the song would go, and gives where each must end
// up.
void TestDownloadManager::lyricsBesideTheSong_data() {
    QTest::addColumn<QString>("subfolder");
    QTest::addColumn<QString>("planted");     // "", "file", "link" or "dangling", at `lrc`
    QTest::addColumn<QString>("plantedSong"); // a file already at the song's own name
    QTest::addColumn<QString>("song");        // where the song is saved
    QTest::addColumn<QString>("lrc");         // where its lyrics go, if written

    QTest::newRow("beside the song") << ""
                                     << ""
                                     << ""
                                     << "song.wav"
                                     << "song.lrc";
    QTest::newRow("in its album's folder") << "Album"
                                           << ""
                                           << ""
                                           << "Album/song.wav"
                                           << "Album/song.lrc";
    QTest::newRow("the song under its next free name") << ""
                                                       << ""
                                                       << "song.wav"
                                                       << "song (1).wav"
                                                       << "song (1).lrc";
    QTest::newRow("never over a file") << ""
                                       << "file"
                                       << ""
                                       << "song.wav"
                                       << "song.lrc";
    QTest::newRow("never through a link") << "Album"
                                          << "link"
                                          << ""
                                          << "Album/song.wav"
                                          << "Album/song.lrc";
    QTest::newRow("never through a dangling link") << ""
                                                   << "dangling"
                                                   << ""
                                                   << "song.wav"
                                                   << "song.lrc";
}

// A song's time-synced lyrics are written beside it under its own name, once it has it: never
// over a file or through a link planted there, and the song is saved either way.
void TestDownloadManager::lyricsBesideTheSong() {
    QFETCH(QString, subfolder);
    QFETCH(QString, planted);
    QFETCH(QString, plantedSong);
    QFETCH(QString, song);
    QFETCH(QString, lrc);

    const QDir top(m_folder->path());
    const QDir downloads(m_manager->folder());
    // "." when there is no subfolder, so the download folder exists before anything is planted in
    // it.
    QVERIFY(top.mkpath("home") && downloads.mkpath(subfolder.isEmpty() ? "." : subfolder));
    const QByteArray userBytes = "the user's own file";
    const QString userFile = top.filePath("home/notes.txt");
    const QString gone = top.filePath("home/gone");
    const QString lrcPath = downloads.filePath(lrc);
    // "file" puts the user's bytes at the lyrics path; "link" puts them in notes.txt and links the
    // lyrics path to it.
    if (planted == "file" || planted == "link") {
        QFile file(planted == "file" ? lrcPath : userFile);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(userBytes) == userBytes.size());
    }
    if (planted == "link" || planted == "dangling")
        QVERIFY(QFile::link(planted == "link" ? userFile : gone, lrcPath));
    // A file at "song.wav" makes the song take "song (1).wav", and its lyrics follow as "song
    // (1).lrc".
    if (!plantedSong.isEmpty()) {
        QFile file(downloads.filePath(plantedSong));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(userBytes) == userBytes.size());
    }

    // Two lines with the same time stamp.
    const QByteArray lyrics = "[00:01.00]Hello\n[00:01.00]你好\n";
    m_manager->setFileChecker([=](const QString &, const Download::Song &) {
        DownloadManager::FileVerdict verdict;
        verdict.fileName = QStringLiteral("song.wav");
        verdict.subfolder = subfolder;
        verdict.lyricsFile = lyrics;
        return verdict;
    });
    const QByteArray body = test::songBytes(30000, 1);
    m_server->setReply("/file/song.wav", {Audio, body});
    QSignalSpy started(m_manager.get(), &DownloadManager::downloadAdded);
    m_manager->start(QUrl(QString::fromLatin1(m_server->url("/file/song.wav"))),
                     [](QObject *, const Download::AddressAnswer &) {},
                     {QStringLiteral("flac"), {}});
    Download *download = waitForStart(started);
    QVERIFY(download);
    QTRY_VERIFY_WITH_TIMEOUT(!download->isUnfinished(), 15000);

    QCOMPARE(download->state(), Download::State::Completed);
    QCOMPARE(downloads.relativeFilePath(download->filePath()), song);
    QCOMPARE(test::fileBytes(download->filePath()), body);
    // Lyrics are expected only where nothing was planted; a planted file keeps its bytes and a
    // planted link stays a link.
    if (planted.isEmpty()) {
        QCOMPARE(test::fileBytes(lrcPath), lyrics);
    } else if (planted == "file") {
        QCOMPARE(test::fileBytes(lrcPath), userBytes);
    } else {
        QVERIFY(QFileInfo(lrcPath).isSymLink());
        if (planted == "link")
            QCOMPARE(test::fileBytes(userFile), userBytes);
        else
            QVERIFY(!QFileInfo::exists(gone));
    }
    // Nothing else: no partial lyrics under another name.
    const QString folder = QFileInfo(download->filePath()).path();
    // The song, its lyrics path and any planted song, sorted to compare with the name-sorted
    // listing.
    QStringList expected{QFileInfo(song).fileName(), QFileInfo(lrc).fileName()};
    if (!plantedSong.isEmpty())
        expected << plantedSong;
    expected.sort();
    QCOMPARE(QDir(folder).entryList(
                 QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
             expected);
}

// A full application, unlike the batch queue test, since these tests use the web engine and a
// window.
QTEST_MAIN(TestDownloadManager)
#include "tst_downloadmanager.moc"
