#include "tests/support/localserver.h"
#include "tests/support/testhelpers.h"

#include "downloads/downloadmanager.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <memory>

using namespace quavrel;

Q_DECLARE_METATYPE(LocalServer::Reply)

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
    void transferCutShortIsOneDownload();

private:
    Download *start(const QByteArray &path);

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<LocalServer> m_server;
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<QWebEnginePage> m_page;
    std::unique_ptr<DownloadManager> m_manager;
};

void TestDownloadManager::init() {
    m_folder = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<LocalServer>();
    m_profile = std::make_unique<QWebEngineProfile>();
    m_page = std::make_unique<QWebEnginePage>(m_profile.get());
    m_manager = std::make_unique<DownloadManager>(m_profile.get());
    m_manager->setFolder(m_folder->path() + "/Downloads");
}

void TestDownloadManager::cleanup() {
    m_manager.reset();
    m_page.reset();
    m_profile.reset();
    m_server.reset();
    m_folder.reset();
}

Download *TestDownloadManager::start(const QByteArray &path) {
    QSignalSpy started(m_manager.get(), &DownloadManager::downloadStarted);
    m_page->download(QUrl(QString::fromLatin1(m_server->url(path))));
    if (!started.wait(10000))
        return nullptr;
    return started.takeFirst().at(0).value<Download *>();
}

void TestDownloadManager::savesUnderServerName_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");

    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\n";
    QTest::newRow("content-disposition") << ok + "Content-Disposition: attachment; "
                                                 "filename=\"42-flac.wav\"\r\n"
                                         << QStringList() << "42-flac.wav";
    QTest::newRow("from the address") << ok << QStringList() << "song.wav";
    QTest::newRow("existing file") << ok << QStringList{"song.wav"} << "song (1).wav";
    QTest::newRow("existing files")
        << ok << QStringList{"song.wav", "song (1).wav"} << "song (2).wav";
}

void TestDownloadManager::savesUnderServerName() {
    QFETCH(QByteArray, head);
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);

    const QString folder = m_manager->folder();
    QDir().mkpath(folder);
    for (const QString &name : existing) {
        QFile file(QDir(folder).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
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
    QCOMPARE(test::folderEntries(folder).size(), existing.size() + 1);
}

void TestDownloadManager::concurrentDownloadsOfOneName() {
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\n"
                            "Content-Disposition: attachment; filename=\"same.wav\"\r\n";
    const QByteArray first = test::songBytes(200000);
    const QByteArray second = test::songBytes(100000).toBase64();
    m_server->setReply("/a", {head, first, 4096});
    m_server->setReply("/b", {head, second, 4096});

    Download *a = start("/a");
    Download *b = start("/b");
    QVERIFY(a && b);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->stalledCount(), 2, 10000);
    QCOMPARE(a->fileName(), "same.wav");
    QCOMPARE(b->fileName(), "same (1).wav");
    m_server->release();

    QTRY_COMPARE_WITH_TIMEOUT(a->state(), Download::State::Completed, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(b->state(), Download::State::Completed, 10000);
    QCOMPARE(test::fileBytes(a->filePath()), first);
    QCOMPARE(test::fileBytes(b->filePath()), second);
    QCOMPARE(test::folderEntries(m_manager->folder()), (QStringList{"same (1).wav", "same.wav"}));
}

void TestDownloadManager::partialDataNeverHasFinalName() {
    const QByteArray body = test::songBytes(500000);
    m_server->setReply("/file/song.wav", {"HTTP/1.1 200 OK\r\n", body, 200000});

    Download *download = start("/file/song.wav");
    QVERIFY(download);
    QTRY_COMPARE_WITH_TIMEOUT(download->receivedBytes(), 200000, 10000);
    QCOMPARE(download->totalBytes(), body.size());
    const QStringList partial = test::folderEntries(m_manager->folder());
    QCOMPARE(partial.size(), 1);
    QVERIFY(partial.first().startsWith("song.wav.part"));

    // The final name was taken meanwhile: the next free one is chosen at completion.
    QFile squatter(download->filePath());
    QVERIFY(squatter.open(QIODevice::WriteOnly));
    squatter.close();
    m_server->release();
    QTRY_COMPARE_WITH_TIMEOUT(download->state(), Download::State::Completed, 10000);
    QCOMPARE(download->fileName(), "song (1).wav");
    QCOMPARE(test::fileBytes(download->filePath()), body);
    QCOMPARE(QFileInfo(QDir(m_manager->folder()).filePath("song.wav")).size(), 0);
    QCOMPARE(test::folderEntries(m_manager->folder()), (QStringList{"song (1).wav", "song.wav"}));
}

void TestDownloadManager::unfinishedLeavesNoFile_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<Download::State>("expected");

    QTest::newRow("cancelled") << "cancel" << Download::State::Cancelled;
    QTest::newRow("file gone mid-transfer") << "drop" << Download::State::Failed;
    QTest::newRow("manager ends") << "end" << Download::State::Cancelled;
}

void TestDownloadManager::unfinishedLeavesNoFile() {
    QFETCH(QString, how);
    QFETCH(Download::State, expected);

    m_server->setReply("/file/song.wav", {"HTTP/1.1 200 OK\r\n", test::songBytes(400000), 100000});
    QPointer<Download> download = start("/file/song.wav");
    QVERIFY(download);
    QSignalSpy stateChanged(download.data(), &Download::stateChanged);
    QTRY_COMPARE_WITH_TIMEOUT(download->receivedBytes(), 100000, 10000);
    const QString folder = m_manager->folder();
    QCOMPARE(test::folderEntries(folder).size(), 1);

    if (how == "cancel") {
        download->cancel();
    } else if (how == "drop") {
        // The engine tries to resume a lost transfer; the file is gone by then.
        m_server->setReply("/file/song.wav", {"HTTP/1.1 404 Not Found\r\n", "gone"});
        m_server->drop();
    } else {
        m_manager.reset();
        QCOMPARE(stateChanged.size(), 1);
        QTRY_COMPARE(test::folderEntries(folder), QStringList());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(download->state(), expected, 10000);
    QCOMPARE(stateChanged.size(), 1);
    if (expected == Download::State::Failed)
        QVERIFY(!download->failureReason().isEmpty());
    QTRY_COMPARE(test::folderEntries(folder), QStringList());
}

// The engine restarts a transfer that breaks off, asking for the download anew each time:
// it is still one download, which fails in the end and leaves nothing.
void TestDownloadManager::transferCutShortIsOneDownload() {
    const QByteArray path = "/file/song.wav";
    m_server->setReply(path, {"HTTP/1.1 200 OK\r\n", test::songBytes(300000), -1, 100000});
    QPointer<Download> download = start(path);
    QVERIFY(download);
    QTRY_VERIFY_WITH_TIMEOUT(!download->isRunning(), 15000);
    QVERIFY(m_server->requestsFor(path).size() > 1); // restarted
    QCOMPARE(download->state(), Download::State::Failed);
    QCOMPARE(m_manager->downloads(), QList<Download *>{download});
    QCOMPARE(download->failureReason(), QStringLiteral("网络连接中断"));
    QTRY_COMPARE(test::folderEntries(m_manager->folder()), QStringList());
}

QTEST_MAIN(TestDownloadManager)
#include "tst_downloadmanager.moc"
