// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/localserver.h"
#include "tests/support/socks5proxy.h"
#include "tests/support/testhelpers.h"

#include "downloads/downloadmanager.h"
#include "downloads/downloadname.h"

#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <memory>

using namespace quavrel;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(LocalServer::Reply)

namespace {

const QByteArray Audio = "HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\n";
const QByteArray SongPath = "/file/song.wav";
constexpr int SongSize = 400000;

} // namespace

// A song's download taking up the partial file an earlier run left, by a ranged request of
// its own, or starting again from the first byte when the server will not give the rest of
// that very file.
class TestPartialTakeUp : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void restAskedOnce_data();
    void restAskedOnce();
    void startsAgainWhenRefused_data();
    void startsAgainWhenRefused();
    void brokenOrCancelledLeavesNothing_data();
    void brokenOrCancelledLeavesNothing();
    void linkAtThePartialIsNotFollowed();
    void restThroughTheProxy();
    void keptTextRead_data();
    void keptTextRead();

private:
    // The first `have` bytes of `body` left as `partName` in the folder.
    QString leavePartial(const QString &partName, const QByteArray &body, int have);
    Download *enqueueWith(const PartialFile &partial);
    QByteArray bodyOfSong() const { return test::songBytes(SongSize, 'p'); }

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<LocalServer> m_server;
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<QWebEnginePage> m_page;
    std::unique_ptr<DownloadManager> m_manager;
};

void TestPartialTakeUp::init() {
    m_folder = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<LocalServer>();
    m_profile = std::make_unique<QWebEngineProfile>();
    m_page = std::make_unique<QWebEnginePage>(m_profile.get());
    m_manager = std::make_unique<DownloadManager>(m_profile.get());
    m_manager->setFolder(m_folder->path() + "/Downloads");
    m_manager->setStarter([page = m_page.get()](const QUrl &address) { page->download(address); });
    QDir().mkpath(m_manager->folder());
}

void TestPartialTakeUp::cleanup() {
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    m_manager.reset();
    m_page.reset();
    m_profile.reset();
    m_server.reset();
    m_folder.reset();
}

QString TestPartialTakeUp::leavePartial(const QString &partName, const QByteArray &body, int have) {
    const QString path = QDir(m_manager->folder()).filePath(partName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(body.left(have)) != have)
        return {};
    return path;
}

Download *TestPartialTakeUp::enqueueWith(const PartialFile &partial) {
    const QUrl address(QString::fromLatin1(m_server->url(SongPath)));
    m_manager->offerPartial(address, partial);
    Download *download = m_manager->enqueue(address, QStringLiteral("歌曲"));
    // Taken by the download, not left over.
    if (!m_manager->withdrawPartial(address).isEmpty())
        return nullptr;
    return download;
}

void TestPartialTakeUp::restAskedOnce_data() {
    QTest::addColumn<QString>("partName");
    QTest::addColumn<int>("have");
    QTest::addColumn<QString>("validator");

    QTest::newRow("half, no validator") << "song.wav.part" << SongSize / 2 << QString();
    QTest::newRow("one byte") << "song.wav.part" << 1 << QString();
    QTest::newRow("all but one byte") << "song.wav.part" << SongSize - 1 << QString();
    QTest::newRow("with its ETag") << "song.wav.part" << 150000 << "\"v1\"";
    // The engine writes beside the partial name until its transfer is whole.
    QTest::newRow("the engine's file") << "song.wav.part.download" << 250000 << QString();
}

// The server sees one request, for the rest; the saved file is the server's, byte for byte,
// under the name the partial stood for, and no partial file is left.
void TestPartialTakeUp::restAskedOnce() {
    QFETCH(QString, partName);
    QFETCH(int, have);
    QFETCH(QString, validator);

    const QByteArray body = bodyOfSong();
    LocalServer::Reply reply{Audio + "ETag: \"v1\"\r\n", body};
    reply.ranges = true;
    m_server->setReply(SongPath, reply);
    const QString partPath = leavePartial(partName, body, have);
    QVERIFY(!partPath.isEmpty());

    Download *download = enqueueWith(
        {QDir(m_manager->folder()).filePath(QStringLiteral("song.wav.part")), SongSize, validator});
    QVERIFY(download);
    QTRY_COMPARE_WITH_TIMEOUT(download->state(), Download::State::Completed, 10000);

    const QList<QByteArray> requests = m_server->requestsFor(SongPath);
    QCOMPARE(requests.size(), 1);
    QVERIFY2(requests.first().contains("\r\nRange: bytes=" + QByteArray::number(have) + "-\r\n"),
             requests.first().constData());
    QCOMPARE(requests.first().contains("\r\nIf-Range: \"v1\"\r\n"), !validator.isEmpty());
    QCOMPARE(m_server->bodyBytesSent(), qint64(SongSize - have));
    QCOMPARE(download->fileName(), QStringLiteral("song.wav"));
    QCOMPARE(test::fileBytes(download->filePath()), body);
    QCOMPARE(test::folderEntries(m_manager->folder()), QStringList{"song.wav"});
    QCOMPARE(download->validator(), QStringLiteral("\"v1\""));
}

void TestPartialTakeUp::startsAgainWhenRefused_data() {
    QTest::addColumn<bool>("ranges");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("have");

    // A 200 to the range: the server ignores it and sends all.
    QTest::newRow("200 to the range") << false << qint64(SongSize) << SongSize / 2;
    QTest::newRow("another length than announced") << true << qint64(SongSize + 10) << SongSize / 2;
    QTest::newRow("no length kept") << true << qint64(-1) << SongSize / 2;
    // Nothing left to ask for: the file is taken again whole rather than trusted.
    QTest::newRow("as long as announced") << true << qint64(SongSize) << SongSize;
    QTest::newRow("an empty partial") << true << qint64(SongSize) << 0;
}

// Anything but the rest of that very file: the partial goes, and the whole file comes, right.
void TestPartialTakeUp::startsAgainWhenRefused() {
    QFETCH(bool, ranges);
    QFETCH(qint64, total);
    QFETCH(int, have);

    const QByteArray body = bodyOfSong();
    LocalServer::Reply reply{Audio, body};
    reply.ranges = ranges;
    m_server->setReply(SongPath, reply);
    // What is left is not the start of the file now served: it must not stay in the song.
    const QString partPath =
        leavePartial(QStringLiteral("song.wav.part"), QByteArray(SongSize, 'x'), have);
    QVERIFY(!partPath.isEmpty());

    Download *download = enqueueWith({partPath, total, {}});
    QVERIFY(download);
    QTRY_COMPARE_WITH_TIMEOUT(download->state(), Download::State::Completed, 15000);
    QCOMPARE(test::fileBytes(download->filePath()), body);
    QCOMPARE(test::folderEntries(m_manager->folder()), QStringList{download->fileName()});
}

void TestPartialTakeUp::brokenOrCancelledLeavesNothing_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("connection dropped midway") << false;
    QTest::newRow("cancelled midway") << true;
}

// A transfer of ours that ends short fails, or is cancelled, at once, leaving no partial file.
void TestPartialTakeUp::brokenOrCancelledLeavesNothing() {
    QFETCH(bool, cancel);

    const QByteArray body = bodyOfSong();
    LocalServer::Reply reply{Audio, body};
    reply.ranges = true;
    if (cancel)
        reply.stallAfter = 50000;
    else
        reply.closeAfter = 50000;
    m_server->setReply(SongPath, reply);
    const QString partPath = leavePartial(QStringLiteral("song.wav.part"), body, 100000);

    Download *download = enqueueWith({partPath, SongSize, {}});
    QVERIFY(download);
    if (cancel) {
        QTRY_COMPARE_WITH_TIMEOUT(download->receivedBytes(), qint64(150000), 10000);
        download->cancel();
        QCOMPARE(download->state(), Download::State::Cancelled);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(download->state(), Download::State::Failed, 10000);
        QVERIFY(download->canRetry());
    }
    QCOMPARE(m_server->requestsFor(SongPath).size(), 1);
    QCOMPARE(test::folderEntries(m_manager->folder()), QStringList());
}

// A link planted at the partial's name is neither written through nor taken up: the song
// starts again from the first byte, and what the link points at is untouched.
void TestPartialTakeUp::linkAtThePartialIsNotFollowed() {
    const QByteArray body = bodyOfSong();
    LocalServer::Reply reply{Audio, body};
    reply.ranges = true;
    m_server->setReply(SongPath, reply);
    const QString outside = m_folder->filePath(QStringLiteral("outside.wav"));
    QFile target(outside);
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.write(body.left(1000));
    target.close();
    const QString partPath = QDir(m_manager->folder()).filePath(QStringLiteral("song.wav.part"));
    QVERIFY(QFile::link(outside, partPath));

    Download *download = enqueueWith({partPath, SongSize, {}});
    QVERIFY(download);
    QTRY_COMPARE_WITH_TIMEOUT(download->state(), Download::State::Completed, 15000);
    QCOMPARE(test::fileBytes(download->filePath()), body);
    QCOMPARE(test::fileBytes(outside), body.left(1000));
    const QList<QByteArray> requests = m_server->requestsFor(SongPath);
    QCOMPARE(requests.size(), 1);
    QVERIFY(!requests.first().contains("Range:"));
}

// The rest is asked through the application proxy, as the program's other requests of Qt's:
// of a made-up host that only the test's SOCKS5 proxy leads to (Qt sends nothing for a
// loopback address through a proxy).
void TestPartialTakeUp::restThroughTheProxy() {
    const QByteArray body = bodyOfSong();
    LocalServer::Reply reply{Audio, body};
    reply.ranges = true;
    m_server->setReply(SongPath, reply);
    const QString partPath = leavePartial(QStringLiteral("song.wav.part"), body, 100000);
    test::Socks5Proxy proxy;
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), proxy.port()));

    const QUrl address(QStringLiteral("http://music.test:%1").arg(m_server->port()) +
                       QString::fromLatin1(SongPath));
    m_manager->offerPartial(address, {partPath, SongSize, {}});
    Download *download = m_manager->enqueue(address, QStringLiteral("歌曲"));
    QVERIFY(download);
    QTRY_COMPARE_WITH_TIMEOUT(download->state(), Download::State::Completed, 10000);
    QCOMPARE(test::fileBytes(download->filePath()), body);
    QCOMPARE(m_server->requestsFor(SongPath).size(), 1);
    QVERIFY(m_server->requestsFor(SongPath).first().contains("\r\nRange: bytes=100000-\r\n"));
    QCOMPARE(proxy.targets(),
             std::vector<std::string>{"music.test:" + std::to_string(m_server->port())});
}

void TestPartialTakeUp::keptTextRead_data() {
    QTest::addColumn<QString>("kept");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("validator");

    QTest::newRow("length") << "3000000" << qint64(3000000) << QString();
    QTest::newRow("length and ETag") << "12 \"a b\"" << qint64(12) << "\"a b\"";
    QTest::newRow("length and date")
        << "7 Wed, 21 Oct 2026 07:28:00 GMT" << qint64(7) << "Wed, 21 Oct 2026 07:28:00 GMT";
    // Whatever the file holds otherwise, the length is not known: the whole file is asked.
    QTest::newRow("nothing") << "" << qint64(-1) << QString();
    QTest::newRow("not a number") << "abc \"v\"" << qint64(-1) << QString();
    QTest::newRow("negative") << "-5" << qint64(-1) << QString();
    QTest::newRow("zero") << "0" << qint64(-1) << QString();
    QTest::newRow("too large") << "99999999999999999999" << qint64(-1) << QString();
}

// The queue's text read back as written, and anything else as a length not known.
void TestPartialTakeUp::keptTextRead() {
    QFETCH(QString, kept);
    QFETCH(qint64, total);
    QFETCH(QString, validator);

    const PartialFile partial = PartialFile::fromKept(QStringLiteral("/d/a.part"), kept);
    QCOMPARE(partial.total, total);
    QCOMPARE(partial.validator, validator);
    if (total > 0)
        QCOMPARE(partial.keptText(), kept);
}

QTEST_MAIN(TestPartialTakeUp)
#include "tst_partialtakeup.moc"
