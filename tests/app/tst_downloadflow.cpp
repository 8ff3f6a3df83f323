// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/app/flowfixture.h"
#include "tests/support/audiofixtures.h"
#include "tests/support/hostilefiles.h"
#include "tests/support/rawhttpserver.h"

#include "app/coverfetcher.h"
#include "app/downloadaction.h"
#include "app/downloadhistory.h"
#include "app/libraryrecorder.h"
#include "audio/songtagger.h"

#include "downloads/downloadrow.h"
#include "downloads/downloadswindow.h"

#include <QAbstractItemView>
#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace quavrel;

// Stands in for the desktop's file manager.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // Q_INVOKABLE so that QDesktopServices::setUrlHandler can call it by name; it records each URL
    // instead of starting a program.
    Q_INVOKABLE void open(const QUrl &url) { urls.append(url); }
    QList<QUrl> urls;
};

namespace {

// Heads of a 200 reply: Html for song pages, and PlainText for the service, whose body is the
// address it gives.
const QByteArray Html = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
const QByteArray PlainText = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
// Ok holds the same text that refusedReplies_data calls noRate, the message an ERR1002 reply
// brings.
const QByteArray Ok = "官方未提供该码率下载，请选择另一码率下载！";

// What the newest line of the downloads window shows.
DownloadRow shown(DownloadsWindow *window) {
    // Needs a row to exist, because downloadAt(0) is dereferenced as it comes back; each caller
    // below waits for a row first.
    return DownloadRow::of(*window->downloadAt(0));
}

// A 320 kbps MP3 carrying `tags` as its own; empty, with the reason in `error`, when it
// cannot be made.
QByteArray taggedMp3(const SongTags &tags, QString *error) {
    // mp3Tone's second argument is the length in seconds (songFileJudged expects 0:03 from 3), and
    // it fills error when it fails.
    const QByteArray tone = test::mp3Tone(320, 2, error);
    // The file lives only in this temporary folder, which is deleted on return; its bytes are read
    // back before that happens.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tagged.mp3"));
    QFile file(path);
    if (tone.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(tone) != tone.size())
        return {};
    file.close();
    // Tags go onto the file on disk, not onto tone, so the bytes returned are read again after
    // writing.
    const TagWriteResult written = writeMissingTags(path, tags, {});
    if (!written.ok) {
        *error = written.error;
        return {};
    }
    return test::fileBytes(path);
}

// Clicks a button of the newest line, as the mouse does.
void click(DownloadsWindow *window, DownloadRow::Button button) {
    // Item views take mouse input on their viewport, so the click goes there, at the centre of the
    // button's rectangle in row 0.
    QTest::mouseClick(window->list()->viewport(), Qt::LeftButton, {},
                      window->buttonRect(0, button).center());
}

} // namespace

class TestDownloadFlow : public QObject {
    Q_OBJECT

private slots:
    void eachQuality_data();
    void eachQuality();
    void serviceAddress_data();
    void serviceAddress();
    void songPageIdReachesTheService_data();
    void songPageIdReachesTheService();
    void refusedReplies_data();
    void refusedReplies();
    void addressWithLineBreaksOrSpaces_data();
    void addressWithLineBreaksOrSpaces();
    void brokenReplies_data();
    void brokenReplies();
    void drippingReply_data();
    void drippingReply();
    void rateUnavailableKeepsTheChoice();
    void cookiesShared();
    void closedDuringRequest();
    void clickedAgainDuringRequest();
    void downloadsWindowLiveWhileChoosing();
    void endingTheProgramRemovesPartialFiles();
    void retryAsksTheServiceAgain_data();
    void retryAsksTheServiceAgain();
    void endingDuringRetry_data();
    void endingDuringRetry();
    void songFileJudged_data();
    void songFileJudged();
    void songTaggedAndNamed_data();
    void songTaggedAndNamed();
    void hostileFileFailsAlone_data();
    void hostileFileFailsAlone();
    void songNamedAsWhatItIs_data();
    void songNamedAsWhatItIs();
    void hugeOwnTitleCut();
    void trialClipRefused_data();
    void trialClipRefused();
};

void TestDownloadFlow::eachQuality_data() {
    QTest::addColumn<QByteArray>("radio");
    QTest::addColumn<QByteArray>("rate");

    // Each row pairs a radio button with the rate the service must be asked for; the rate also
    // names the served file, e.g. "320" gives 42-320.wav.
    QTest::newRow("无损品质") << QByteArray(LosslessRadio.data()) << QByteArray("flac");
    QTest::newRow("超高品质") << QByteArray(SuperHighRadio.data()) << QByteArray("320");
    QTest::newRow("高品质") << QByteArray(HighRadio.data()) << QByteArray("236");
    QTest::newRow("普通品质") << QByteArray(NormalRadio.data()) << QByteArray("128");
}

// A song page opens QualityWindow; "下载" asks the service and the browser saves the file.
void TestDownloadFlow::eachQuality() {
    QFETCH(QByteArray, radio);
    QFETCH(QByteArray, rate);

    FlowFixture f;
    const QByteArray name = "42-" + rate + ".wav";
    const QByteArray body = test::songBytes(150000, rate.at(0));
    const QByteArray query = "id=42&action=getSongURL&rate=" + rate;
    f.server.setReply("/song/42", {Html, "<p>song 42</p>"});
    // The service answers with the file's absolute address on the same server.
    f.server.setReply("/bdmusic?" + query, {PlainText, f.server.url("/file/" + name)});
    // Content-Disposition names the file, and that name is the one it must be saved under.
    f.server.setReply("/file/" + name,
                      {"HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nContent-Disposition: "
                       "attachment; filename=\"" +
                           name + "\"\r\n",
                       body});

    // saved is set inside the hook, which runs during navigation, and is read only after the wait
    // below.
    Download *saved = nullptr;
    // Runs while QualityWindow is open: it clicks, waits for the manager to hold a download and
    // for that download to finish, then closes the window, which the wait below needs.
    f.onQualityWindow = [&] {
        f.clickDownload(radio.toStdString());
        // If no download ever appears, saved stays null and the QTRY_VERIFY below fails before
        // saved is used.
        if (test::spinUntil([&] { return !f.downloads()->manager()->downloads().isEmpty(); })) {
            saved = f.downloads()->manager()->downloads().first();
            test::spinUntil([&] { return !saved->isUnfinished(); });
        }
        f.runtime.destroyWindow(f.shell.qualityWindow());
    };
    // Navigating to the song page is what opens QualityWindow here.
    f.shell.browserView()->navigate(f.server.url("/song/42").toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(saved && !f.runtime.isOpen(f.shell.qualityWindow()), 20000);

    const QByteArray address = f.server.url("/bdmusic?" + query);
    // The whole request is compared byte for byte: the header order, the old browser User-Agent
    // and Accept, a Referer equal to the request's own address, and no Cookie line, since no reply
    // here set a cookie.
    QCOMPARE(f.serviceRequest(query),
             "GET /bdmusic?" + query +
                 " HTTP/1.1\r\n"
                 "Host: 127.0.0.1:" +
                 QByteArray::number(f.server.port()) +
                 "\r\n"
                 "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"
                 "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
                 "application/x-shockwave-flash, application/vnd.ms-excel, "
                 "application/vnd.ms-powerpoint, application/msword, */*\r\n"
                 "Referer: " +
                 address +
                 "\r\n"
                 "Accept-Language: zh-cn\r\n"
                 "\r\n");
    // The shell's state keeps the rate chosen and the service's reply as it came.
    QCOMPARE(f.shell.state().chosenRate, rate.toStdString());
    QCOMPARE(f.shell.state().lastServiceReply, f.server.url("/file/" + name).toStdString());
    QCOMPARE(saved->state(), Download::State::Completed);
    QCOMPARE(saved->fileName(), QString::fromLatin1(name));
    QCOMPARE(test::fileBytes(QDir(f.folder.path()).filePath(name)), body);
    // Exactly one regular file in the folder: nothing else of the download is left beside the
    // song.
    QCOMPARE(QDir(f.folder.path()).entryList(QDir::Files), QStringList{QString::fromLatin1(name)});
    QVERIFY(f.message.isEmpty());
    // Saved, not shown: the browser stays on the song page.
    QCOMPARE(f.browserUrl(), QString::fromLatin1(f.server.url("/song/42")));
}

void TestDownloadFlow::serviceAddress_data() {
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("query");

    // The rows give the id's escaping: letters, digits, -._~ and / pass; &, =, #, space and + are
    // escaped; bytes above 0x7f become %XX.
    QTest::newRow("digits and letters") << QByteArray("a1B2") << QByteArray("id=a1B2");
    QTest::newRow("unreserved marks") << QByteArray("-._~") << QByteArray("id=-._~");
    QTest::newRow("ampersand and hash")
        << QByteArray("7&rate=128#x") << QByteArray("id=7%26rate%3D128%23x");
    QTest::newRow("space, plus and slash") << QByteArray("a b+c/d") << QByteArray("id=a%20b%2Bc/d");
    QTest::newRow("gbk bytes") << QByteArray("\xb8\xe8") << QByteArray("id=%B8%E8");
    // An escape already in the id is kept as written, hex case included, so it is not escaped
    // twice.
    QTest::newRow("escapes pass as they are")
        << QByteArray("a%2Fb%E6%ad%8C") << QByteArray("id=a%2Fb%E6%ad%8C");
    // A % not followed by two hex digits becomes %25: "50%-%4-%" has three such signs, before "-",
    // before "4-" and at the end, giving "50%25-%254-%25".
    QTest::newRow("a percent that starts no escape")
        << QByteArray("50%-%4-%") << QByteArray("id=50%25-%254-%25");
    // An empty id still sends the parameter, as "id=".
    QTest::newRow("empty") << QByteArray() << QByteArray("id=");
}

void TestDownloadFlow::serviceAddress() {
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, query);

    FlowFixture f;
    // The id goes straight into the state with no page, so only its escaping is under test.
    f.shell.state().currentSongId = id.toStdString();
    f.runtime.loadWindow(f.shell.qualityWindow(), false);
    f.clickDownload(NormalRadio);
    const QList<QByteArray> requests = f.server.requests();
    QVERIFY(!requests.isEmpty());
    // The request line of the last request: id first, then action, then rate 128 for NormalRadio.
    QCOMPARE(requests.last().left(requests.last().indexOf("\r\n")),
             "GET /bdmusic?" + query + "&action=getSongURL&rate=128 HTTP/1.1");
}

void TestDownloadFlow::songPageIdReachesTheService_data() {
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("id");

    // Each page path is sent as written; id is the value the service must decode from its request.
    QTest::newRow("escaped slash") << QByteArray("/song/a%2Fb") << QStringLiteral("a/b");
    QTest::newRow("escaped UTF-8") << QByteArray("/song/%E6%AD%8C") << QStringLiteral("歌");
    // The id's own & and = must reach the service escaped; the id column checks that they come
    // back inside the one value.
    QTest::newRow("a query in the id")
        << QByteArray("/song/7&rate=flac") << QStringLiteral("7&rate=flac");
}

// The id leaves the page's address as the browser wrote it, escapes and all, and the
// service reads it back as one value.
void TestDownloadFlow::songPageIdReachesTheService() {
    QFETCH(QByteArray, page);
    QFETCH(QString, id);

    FlowFixture f;
    f.server.setReply(page, {Html, "<p>song</p>"});
    // Clicks 无损品质 and closes the window, so only the service request matters.
    f.onQualityWindow = [&] {
        f.clickDownload(LosslessRadio);
        f.runtime.destroyWindow(f.shell.qualityWindow());
    };
    const auto asked = [&] {
        // The target of the first service request, from after "GET " up to the next space, e.g.
        // "/bdmusic?id=...&rate=flac"; it is empty until one arrives.
        for (const QByteArray &request : f.server.requests())
            if (request.startsWith("GET /bdmusic?"))
                return request.mid(4, request.indexOf(' ', 4) - 4);
        return QByteArray();
    };
    f.shell.browserView()->navigate(f.server.url(page).toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(!asked().isEmpty(), 20000);

    const QUrlQuery query(QUrl::fromEncoded("http://h" + asked()));
    QCOMPARE(query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded), id);
    QCOMPARE(query.queryItemValue(QStringLiteral("rate")), QStringLiteral("flac"));
    QCOMPARE(query.queryItemValue(QStringLiteral("action")), QStringLiteral("getSongURL"));
}

void TestDownloadFlow::refusedReplies_data() {
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("message");

    // The rows show the rule: no connection or an empty reply gives noService; ERR1002 exactly, in
    // capitals, with only blanks or line ends around it, gives noRate; any other reply that is not
    // an http address with a host gives noAddress.
    const QString noService = QStringLiteral("无法连接下载服务，请稍后再试！");
    const QString noAddress = QStringLiteral("下载服务未返回有效的下载地址！");
    QTest::newRow("service unreachable") << false << QByteArray() << noService;
    QTest::newRow("empty reply") << true << QByteArray() << noService;
    // The code matches only in capitals.
    QTest::newRow("lower-case err1002") << true << QByteArray("err1002") << noAddress;
    const QString noRate = QStringLiteral("官方未提供该码率下载，请选择另一码率下载！");
    QTest::newRow("ERR1002") << true << QByteArray("ERR1002") << noRate;
    QTest::newRow("ERR1002 and a line feed") << true << QByteArray("ERR1002\n") << noRate;
    QTest::newRow("ERR1002 and a line break") << true << QByteArray("ERR1002\r\n") << noRate;
    QTest::newRow("ERR1002 between blanks") << true << QByteArray(" ERR1002 ") << noRate;
    QTest::newRow("ERR1002 and more") << true << QByteArray("ERR1002 x") << noAddress;
    QTest::newRow("script") << true << QByteArray("javascript:alert(1)") << noAddress;
    QTest::newRow("local file") << true << QByteArray("file:///etc/passwd") << noAddress;
    QTest::newRow("data") << true << QByteArray("data:audio/wav;base64,AAAA") << noAddress;
    QTest::newRow("http without host") << true << QByteArray("http://") << noAddress;
}

// Neither a failure nor a reply that is not a web address moves the browser or saves.
void TestDownloadFlow::refusedReplies() {
    QFETCH(bool, reachable);
    QFETCH(QByteArray, reply);
    QFETCH(QString, message);

    // A port that was free a moment ago stands for a service that cannot be reached.
    quint16 closedPort = 0;
    if (!reachable) {
        // Listening on port 0 takes a free port; the server closes as the block ends, so the
        // fixture's service points at a port nobody answers.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        closedPort = closed.serverPort();
    }
    // closedPort stays 0 in every row but the unreachable one.
    FlowFixture f(closedPort);
    // The browser must first settle on the start page, or the later check that it never moved
    // would prove nothing.
    QTRY_COMPARE_WITH_TIMEOUT(f.browserUrl(), QString::fromLatin1(f.server.url("/")), 15000);
    f.shell.state().currentSongId = "42";
    // Served in the rows that reach the service; reply is empty for the empty-reply row.
    f.server.setReply("/bdmusic?id=42&action=getSongURL&rate=flac", {PlainText, reply});
    f.runtime.loadWindow(f.shell.qualityWindow(), false);
    f.clickDownload(LosslessRadio);

    // message holds the text shown, then "失败".
    QCOMPARE(f.message, (QStringList{message, QStringLiteral("失败")}));
    // The reply is kept as it came, blanks and line ends included, e.g. " ERR1002 ".
    QCOMPARE(f.shell.state().lastServiceReply, reply.toStdString());
    // QualityWindow stays open so that another rate can be chosen.
    QVERIFY(f.runtime.isOpen(f.shell.qualityWindow()));
    QCOMPARE(f.browserUrl(), QString::fromLatin1(f.server.url("/")));
    QVERIFY(f.downloads()->manager()->downloads().isEmpty());
}

void TestDownloadFlow::addressWithLineBreaksOrSpaces_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    // before and after wrap the service's address; the address between them is sound.
    QTest::newRow("LF after") << QByteArray() << QByteArray("\n");
    QTest::newRow("CR LF after") << QByteArray() << QByteArray("\r\n");
    QTest::newRow("spaces and a tab around") << QByteArray(" \t") << QByteArray(" ");
}

// A service written with echo or print ends its address with a line break: the song is
// still saved, under its own name.
void TestDownloadFlow::addressWithLineBreaksOrSpaces() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    FlowFixture f;
    const QByteArray body = test::songBytes(6000, 6);
    f.server.setReply("/bdmusic?id=8&action=getSongURL&rate=flac",
                      {PlainText, before + f.server.url("/file/song.wav") + after});
    f.server.setReply("/file/song.wav", {"HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\n", body});
    f.shell.state().currentSongId = "8";
    f.runtime.loadWindow(f.shell.qualityWindow(), false);
    f.clickDownload(LosslessRadio);

    QVERIFY(f.message.isEmpty());
    // The reply is kept untrimmed, while the address used to fetch is trimmed, so the file is
    // still found.
    QCOMPARE(f.shell.state().lastServiceReply,
             (before + f.server.url("/file/song.wav") + after).toStdString());
    // With no Content-Disposition, the name comes from the address's last segment.
    const QString saved = QDir(f.folder.path()).filePath(QStringLiteral("song.wav"));
    QTRY_COMPARE_WITH_TIMEOUT(test::fileBytes(saved), body, 15000);
    // Only that one file is in the folder.
    QCOMPARE(test::folderEntries(f.folder.path()), QStringList{"song.wav"});
}

void TestDownloadFlow::brokenReplies_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("bodyBytes"); // of a long address; -1: more than the reply limit
    QTest::addColumn<qint64>("closeAfter");
    QTest::addColumn<bool>("sendLength");

    // The address is cut after its host: another address, which must not be saved from.
    QTest::newRow("reset mid-body") << PlainText << 0 << qint64(22) << true;
    // The head announces 400 bytes and the body falls short of them; sendLength false stops the
    // server from adding a length of its own, so the head's is the only one.
    QTest::newRow("shorter than its Content-Length") << PlainText + "Content-Length: 400\r\n"
                                                     << 0 << qint64(-1) << false;
    // Both the announced length and a body padded past 8 MiB exceed what an address may be; the
    // reply must be refused however it ends.
    QTest::newRow("longer than an address can be") << PlainText + "Content-Length: 1610612736\r\n"
                                                   << -1 << qint64(-1) << false;
}

// A reply that did not arrive whole, or could never end, is a failure, not an address.
void TestDownloadFlow::brokenReplies() {
    QFETCH(QByteArray, head);
    QFETCH(int, bodyBytes);
    QFETCH(qint64, closeAfter);
    QFETCH(bool, sendLength);

    FlowFixture f;
    QTRY_COMPARE_WITH_TIMEOUT(f.browserUrl(), QString::fromLatin1(f.server.url("/")), 15000);
    // The address of a real file, so a reply taken as an address would lead to a save.
    QByteArray reply = f.server.url("/file/a-long-song-name.mp3");
    if (bodyBytes < 0)
        reply += "?" + QByteArray(8 << 20, 'x');
    f.server.setReply("/bdmusic?id=9&action=getSongURL&rate=flac",
                      {head, reply, -1, closeAfter, sendLength});
    f.server.setReply("/file/a-long-song-name.mp3",
                      {"HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n", test::songBytes(3000)});
    // Any other path, such as the cut address, answers with a file, so a save from a broken reply
    // would show in the folder.
    f.server.setFallback({"HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n", "other file"});
    f.shell.state().currentSongId = "9";
    f.runtime.loadWindow(f.shell.qualityWindow(), false);
    f.clickDownload(LosslessRadio);

    QCOMPARE(f.message, (QStringList{QStringLiteral("无法连接下载服务，请稍后再试！"),
                                     QStringLiteral("失败")}));
    // Whatever is kept of the reply stays within 64 KiB, even for the 8 MiB one.
    QVERIFY(f.shell.state().lastServiceReply.size() <= 64 * 1024);
    // A short wait lets a download that started late show up before the checks.
    QTest::qWait(300);
    QVERIFY(f.downloads()->manager()->downloads().isEmpty());
    QCOMPARE(test::folderEntries(f.folder.path()), QStringList());
    QCOMPARE(f.browserUrl(), QString::fromLatin1(f.server.url("/")));
}

void TestDownloadFlow::drippingReply_data() {
    QTest::addColumn<bool>("cancelFirst");
    QTest::newRow("取消, then MainWindow closed") << true;
    QTest::newRow("the end begins while choosing (a termination signal)") << false;
}

// A service that sends a byte every 50 ms and never ends: "取消" gives MainWindow back while
// the request goes on, and once the program's end begins the request is given up before the
// service sends another byte, showing nothing.
void TestDownloadFlow::drippingReply() {
    QFETCH(bool, cancelFirst);

    // What happened, in order; the service's thread waits on it.
    std::mutex mutex;
    std::condition_variable noted;
    QStringList order;
    // Appends under the lock and wakes the service's thread, which may be waiting in beforePiece
    // for "loop returned".
    const auto note = [&](const char *event) {
        const std::lock_guard lock(mutex);
        order.append(QLatin1String(event));
        noted.notify_all();
    };
    // The raw server answers from its own thread, so it can keep sending while the program's loop
    // is busy; the fixture's service is this one.
    test::RawHttpServer service;
    FlowFixture f(service.port());
    // MainWindow's widget is the context for the queued calls and the window the first row closes.
    QWidget *main = f.runtime.window(f.shell.mainWindow());
    // Notes the end first, so the service stops sending, then closes MainWindow or ends the
    // program as a termination signal would.
    const std::function<void()> beginEnd = [&] {
        note("end began");
        if (cancelFirst)
            main->close();
        else
            f.runtime.endProgram();
    };
    // "取消" closes the quality window on a later turn of the loop; MainWindow is given back as
    // it goes.
    connect(&f.runtime, &WindowRuntime::windowDestroyed, main, [&](const QString &name) {
        if (!cancelFirst || name != QLatin1String("QualityWindow"))
            return;
        QTimer::singleShot(0, main, [&] {
            note(main->isEnabled() ? "MainWindow usable" : "MainWindow still disabled");
            beginEnd();
        });
    });
    // What the user does three pieces in: clicks 取消, or begins the end at once.
    const std::function<void()> act =
        cancelFirst ? std::function<void()>([&] { f.button(CancelButton)->click(); }) : beginEnd;

    // Piece 0 is the head with its blank line; each "1\r\nx\r\n" is a one-byte chunk, and 100,000
    // of them 50 ms apart last over 83 minutes, so the reply never ends within the test.
    test::ScriptedReply drip{{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"}, {}, true};
    drip.pieces.resize(1 + 100000, "1\r\nx\r\n");
    // Runs on the service's thread before piece i goes out, with no pause before the head;
    // blocking here holds back every later piece.
    drip.beforePiece = [&, main, act](std::size_t i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // A few bytes in, while the request waits for more, the user acts.
        if (i == 3)
            QMetaObject::invokeMethod(main, act, Qt::QueuedConnection);
        // Once the end has begun nothing more is sent until the loop has returned: a program
        // that waited for another byte could only end at its request's time limit, and that
        // shows a message.
        std::unique_lock lock(mutex);
        // Once the end has begun, waits until the loop has returned, for two minutes at most;
        // wait_for gives up the lock while it waits, so note() can still append.
        if (order.contains(QLatin1String("end began")))
            noted.wait_for(lock, std::chrono::minutes(2),
                           [&] { return order.contains(QLatin1String("loop returned")); });
    };
    service.addReply(drip);

    // Wraps the real handler so the order shows it returning after the end began and before the
    // loop returned.
    f.runtime.registerHandler("onDownloadClicked", [&] {
        onDownloadClicked();
        note("handler returned");
    });
    f.shell.state().currentSongId = "4";
    f.onQualityWindow = [&] { f.clickDownload(LosslessRadio); };
    // Loaded from inside the loop, so the click's request runs while runEventLoop is already
    // waiting.
    QTimer::singleShot(0, &f.runtime, [&] { f.runtime.loadWindow(f.shell.qualityWindow(), true); });
    // Blocks until the program ends; the service thread is held meanwhile, so no more bytes
    // arrive.
    f.runtime.runEventLoop();
    note("loop returned");

    const QStringList ending{"end began", "handler returned", "loop returned"};
    // The cancel row adds its note before the end; in both rows the handler returns after the end
    // began and before the loop does.
    QCOMPARE(order, cancelFirst ? QStringList{"MainWindow usable"} + ending : ending);
    QVERIFY(f.message.isEmpty());
    QVERIFY(f.runtime.isEnding());
    QVERIFY(!f.runtime.isOpen(f.shell.mainWindow()));
    // One request only: giving up is not followed by asking again.
    QCOMPARE(service.requests().size(), 1u);
}

void TestDownloadFlow::rateUnavailableKeepsTheChoice() {
    FlowFixture f;
    f.shell.state().currentSongId = "42";
    // For song 42, rate 320 is refused with ERR1002 and rate 128 gets an address.
    f.server.setReply("/bdmusic?id=42&action=getSongURL&rate=320", {PlainText, "ERR1002"});
    f.server.setReply("/bdmusic?id=42&action=getSongURL&rate=128",
                      {PlainText, f.server.url("/file/42-128.wav")});
    f.server.setReply("/file/42-128.wav",
                      {"HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\n", test::songBytes(5000, 1)});
    f.runtime.loadWindow(f.shell.qualityWindow(), false);

    f.clickDownload(SuperHighRadio);
    QCOMPARE(f.message, (QStringList{QString::fromUtf8(Ok), QStringLiteral("失败")}));
    QCOMPARE(f.shell.state().lastServiceReply, "ERR1002");
    QVERIFY(f.runtime.isOpen(f.shell.qualityWindow()));
    // The refused rate stays checked, so the window keeps the choice.
    QVERIFY(f.button(SuperHighRadio)->isChecked());
    QVERIFY(f.downloads()->manager()->downloads().isEmpty());

    // A second click in the same window, on 128, saves the song.
    f.clickDownload(NormalRadio);
    QVERIFY(f.message.isEmpty());
    // 128 is asked for once.
    QCOMPARE(f.server.requestsFor("/bdmusic?id=42&action=getSongURL&rate=128").size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(f.downloads()->manager()->downloads().size(), 1, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(f.folder.path()).filePath("42-128.wav")), 15000);
}

// One cookie store: the site's cookie goes to the service, the service's to the file.
void TestDownloadFlow::cookiesShared() {
    FlowFixture f;
    // The song page sets site=s1 for the whole server.
    f.server.setReply("/song/7", {Html + "Set-Cookie: site=s1; Path=/\r\n", "<p>song</p>"});
    // The service sets ticket=t2 for /file alone, so it may go to the file but not back to the
    // service.
    f.server.setReply(
        "/bdmusic?id=7&action=getSongURL&rate=flac",
        {PlainText + "Set-Cookie: ticket=t2; Path=/file\r\n", f.server.url("/file/7.wav")});
    f.server.setReply("/file/7.wav",
                      {"HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\n", test::songBytes(3000, 2)});
    f.shell.browserView()->navigate(f.server.url("/song/7").toStdString());
    // The QualityWindow the page opens is closed at once; the test opens its own below, after the
    // cookie has arrived.
    f.onQualityWindow = [&] { f.runtime.destroyWindow(f.shell.qualityWindow()); };
    // Waits until the page's cookie is in the shell's store, which the service request below must
    // draw on.
    QTRY_VERIFY_WITH_TIMEOUT(
        !f.shell.cookies().cookieHeader(f.server.url("/").toStdString()).empty(), 15000);

    f.shell.state().currentSongId = "7";
    f.runtime.loadWindow(f.shell.qualityWindow(), false);
    f.clickDownload(LosslessRadio);
    // The service request carries only the site's cookie: ticket is not set yet, and /bdmusic lies
    // outside its /file path anyway.
    QVERIFY(f.serviceRequest("id=7&action=getSongURL&rate=flac").contains("Cookie: site=s1\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(f.server.requestsFor("/file/7.wav").size(), 1, 15000);
    // The file request gets both cookies: ticket from the service's reply, site from the page.
    QVERIFY(f.server.requestsFor("/file/7.wav").first().contains("ticket=t2"));
    QVERIFY(f.server.requestsFor("/file/7.wav").first().contains("site=s1"));
    QTRY_VERIFY_WITH_TIMEOUT(f.downloads()->manager()->downloads().size() == 1 &&
                                 !f.downloads()->manager()->downloads().first()->isUnfinished(),
                             15000);
}

// QualityWindow keeps MainWindow disabled, but the downloads window shows progress and
// can cancel meanwhile.
void TestDownloadFlow::downloadsWindowLiveWhileChoosing() {
    FlowFixture f;
    f.server.setReply("/song/9", {Html, "<p>song</p>"});
    f.server.setReply("/bdmusic?id=9&action=getSongURL&rate=flac",
                      {PlainText, f.server.url("/file/9.wav")});
    // stallAfter 120,000: the server holds the file after that many of its 300,000 bytes, so
    // progress stands still where it can be read.
    f.server.setReply("/file/9.wav", {"HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\n",
                                      test::songBytes(300000, 3), 120000});

    bool mainDisabled = false, windowEnabled = false, progressShown = false, cancelled = false;
    f.onQualityWindow = [&] {
        f.clickDownload(LosslessRadio);
        DownloadsWindow *window = f.downloads()->window();
        // Waits for the hold and a visible window, then for a row whose size reads 120,000 /
        // 300,000 bytes in KB, 117.2 and 293.0.
        if (test::spinUntil([&] { return f.server.stalledCount() == 1 && window->isVisible(); }) &&
            test::spinUntil([&] {
                return window->rowCount() == 1 &&
                       shown(window).size == QStringLiteral("117.2 KB / 293.0 KB");
            })) {
            // 400 is 120,000 of 300,000 in thousandths.
            progressShown = shown(window).progress == 400;
            // Read while QualityWindow is still open: it has disabled MainWindow but not the
            // downloads window.
            mainDisabled = !f.runtime.window(f.shell.mainWindow())->isEnabled();
            windowEnabled = window->isEnabled();
            // Cancels with the mouse on the row; 已取消 is the state the row must then show.
            click(window, DownloadRow::Cancel);
            cancelled =
                test::spinUntil([&] { return shown(window).state == QStringLiteral("已取消"); });
        }
        f.runtime.destroyWindow(f.shell.qualityWindow());
    };
    f.shell.browserView()->navigate(f.server.url("/song/9").toStdString());
    // Also ends the wait if the page has been asked for more than five times, so a page that opens
    // again and again fails at once.
    QTRY_VERIFY_WITH_TIMEOUT(progressShown || f.server.requestsFor("/song/9").size() > 5, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!f.runtime.isOpen(f.shell.qualityWindow()), 20000);

    QVERIFY(progressShown);
    QVERIFY(mainDisabled);
    QVERIFY(windowEnabled);
    QVERIFY(cancelled);
    // Hidden files count too: the cancelled download leaves no partial file.
    QTRY_COMPARE(QDir(f.folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(f.downloads()->window()->isEnabled());

    OpenedUrls opened;
    // file: URLs go to opened for this one click and are handed back afterwards, so no file
    // manager starts.
    QDesktopServices::setUrlHandler("file", &opened, "open");
    click(f.downloads()->window(), DownloadRow::OpenFolder);
    QDesktopServices::unsetUrlHandler("file");
    // The folder button opens the download folder itself.
    QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(f.folder.path())});
}

void TestDownloadFlow::endingTheProgramRemovesPartialFiles() {
    QTemporaryDir folder;
    // Held by pointer so that the fixture, and the program with it, can be ended mid-download by
    // reset().
    auto f = std::make_unique<FlowFixture>();
    // A folder outside the fixture, so it outlives the fixture and what is left after the end can
    // be looked at.
    f->downloads()->manager()->setFolder(folder.path());
    f->server.setReply("/bdmusic?id=3&action=getSongURL&rate=flac",
                       {PlainText, f->server.url("/file/3.wav")});
    // Held after 50,000 bytes, so a partial file sits on disk while the program ends.
    f->server.setReply("/file/3.wav", {"HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\n",
                                       test::songBytes(200000, 4), 50000});
    f->shell.state().currentSongId = "3";
    f->runtime.loadWindow(f->shell.qualityWindow(), false);
    f->clickDownload(LosslessRadio);
    QTRY_COMPARE_WITH_TIMEOUT(f->server.stalledCount(), 1, 15000);
    // The partial file exists before the end begins.
    QTRY_COMPARE_WITH_TIMEOUT(QDir(folder.path()).entryList(QDir::Files).size(), 1, 15000);

    // Destroying the fixture ends the program while the file is held.
    f.reset();
    QTRY_COMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestDownloadFlow::retryAsksTheServiceAgain_data() {
    QTest::addColumn<bool>("offered");
    QTest::addColumn<QByteArray>("secondReply"); // "address": a new address to the same song
    QTest::addColumn<QString>("state");

    // The rows set what the service says the second time (an address for a fresh file, ERR1002, or
    // nothing); state is the row's text after 重试.
    QTest::newRow("new address") << true << QByteArray("address") << QStringLiteral("已完成");
    QTest::newRow("rate no longer offered")
        << false << QByteArray("ERR1002")
        << QStringLiteral("失败：官方未提供该码率下载，请选择另一码率下载！");
    QTest::newRow("no answer") << false << QByteArray()
                               << QStringLiteral("失败：无法连接下载服务，请稍后再试！");
}

// Addresses expire: "重试" on a song asks the service again for the same id and rate, and
// saves under the name chosen first, in the same row.
void TestDownloadFlow::retryAsksTheServiceAgain() {
    QFETCH(bool, offered);
    QFETCH(QByteArray, secondReply);
    QFETCH(QString, state);

    FlowFixture f;
    const QByteArray query = "id=42&action=getSongURL&rate=flac";
    const QByteArray named = "HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\n"
                             "Content-Disposition: attachment; filename=\"42-flac.wav\"\r\n";
    f.server.setReply("/bdmusic?" + query, {PlainText, f.server.url("/file/a.wav")});
    // The first address breaks off and is gone when the transfer is taken up again.
    f.server.setReplies("/file/a.wav", {{named, test::songBytes(400000), -1, 100000},
                                        {"HTTP/1.1 404 Not Found\r\n", "gone"}});
    f.shell.state().currentSongId = "42";
    f.runtime.loadWindow(f.shell.qualityWindow(), false);
    f.clickDownload(LosslessRadio);
    DownloadsWindow *window = f.downloads()->window();
    QTRY_COMPARE_WITH_TIMEOUT(window->rowCount(), 1, 15000);
    Download *download = window->downloadAt(0);
    QTRY_COMPARE_WITH_TIMEOUT(download->state(), Download::State::Failed, 15000);
    // QualityWindow goes before 重试, which works from the downloads row alone.
    f.runtime.destroyWindow(f.shell.qualityWindow());

    const QByteArray body = test::songBytes(300000, 8);
    // Replaces the service's answer; "address" points at b.wav, and the other rows send their
    // reply as it stands.
    f.server.setReply(
        "/bdmusic?" + query,
        {PlainText, secondReply == "address" ? f.server.url("/file/b.wav") : secondReply});
    // b.wav announces its own name, yet the song must keep 42-flac.wav, the name chosen first.
    f.server.setReply("/file/b.wav", {"HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\n"
                                      "Content-Disposition: attachment; filename=\"b.wav\"\r\n",
                                      body});
    click(window, DownloadRow::Retry);

    // The service has been asked twice, for the same id and rate.
    QTRY_COMPARE_WITH_TIMEOUT(f.server.requestsFor("/bdmusic?" + query).size(), 2, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!download->isUnfinished(), 15000);
    QCOMPARE(shown(window).state, state);
    // Still one row and one download: the retry reuses them.
    QCOMPARE(window->rowCount(), 1);
    QCOMPARE(f.downloads()->manager()->downloads().size(), 1);
    if (offered) {
        QCOMPARE(download->fileName(), "42-flac.wav");
        QCOMPARE(test::fileBytes(download->filePath()), body);
        QCOMPARE(f.server.requestsFor("/file/b.wav").size(), 1);
    }
    // A failed retry leaves nothing in the folder.
    QCOMPARE(test::folderEntries(f.folder.path()),
             offered ? QStringList{"42-flac.wav"} : QStringList());
}

void TestDownloadFlow::endingDuringRetry_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("MainWindow's close button") << "close";
    QTest::newRow("a termination signal") << "signal";
}

// The program ends while "重试" waits for the service: the windows go at once, and the
// answer that comes afterwards saves nothing.
void TestDownloadFlow::endingDuringRetry() {
    QFETCH(QString, how);

    FlowFixture f;
    const QByteArray query = "/bdmusic?id=42&action=getSongURL&rate=flac";
    f.server.setReply(query, {PlainText, f.server.url("/file/a.wav")});
    // a.wav is gone, so the first download fails and 重试 becomes possible.
    f.server.setReply("/file/a.wav", {"HTTP/1.1 404 Not Found\r\n", "gone"});
    f.shell.state().currentSongId = "42";
    f.runtime.loadWindow(f.shell.qualityWindow(), false);
    f.clickDownload(LosslessRadio);
    f.runtime.destroyWindow(f.shell.qualityWindow());
    DownloadsWindow *window = f.downloads()->window();
    QTRY_COMPARE_WITH_TIMEOUT(window->rowCount(), 1, 15000);
    QPointer<Download> download = window->downloadAt(0);
    QTRY_COMPARE_WITH_TIMEOUT(download->state(), Download::State::Failed, 15000);

    // stallAfter 0: the service now holds its answer before sending any of it, so 重试 is caught
    // waiting.
    f.server.setReply(query, {PlainText, f.server.url("/file/b.wav"), 0});
    f.server.setReply("/file/b.wav", {"HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\n",
                                      test::songBytes(20000, 3)});
    click(window, DownloadRow::Retry);
    QTRY_COMPARE_WITH_TIMEOUT(f.server.stalledCount(), 1, 15000);
    QVERIFY(f.runtime.isOpen(f.shell.mainWindow()));
    // Either MainWindow's close button or the path a termination signal takes.
    if (how == QLatin1String("close"))
        f.runtime.window(f.shell.mainWindow())->close();
    else
        f.runtime.endProgram();
    QTRY_VERIFY(!f.runtime.isOpen(f.shell.mainWindow()));
    // The request is given up, not answered into a download.
    QTRY_COMPARE_WITH_TIMEOUT(f.server.stalledCount(), 0, 10000);
    // Released only now, when nothing waits for it; b.wav must then never be asked for.
    f.server.release();
    QCOMPARE(f.server.requestsFor("/file/b.wav").size(), 0);
    // QPointer is null if the download was deleted with the program; either way it must not have
    // completed.
    QVERIFY(!download || download->state() != Download::State::Completed);
    QCOMPARE(test::folderEntries(f.folder.path()), QStringList());
}

namespace {

// Runs `step` once, from the event processing of a request, when the server holds a reply.
void whenStalled(FlowFixture &f, std::function<void()> step) {
    // Parented to the runtime, so a timer that never fires is deleted with the fixture.
    auto *poll = new QTimer(&f.runtime);
    // Polls every 5 ms, so it fires inside the event processing of the click's own request, which
    // is where step must run.
    QObject::connect(poll, &QTimer::timeout, poll, [&f, poll, step] {
        if (f.server.stalledCount() == 0)
            return;
        // Stopped and scheduled for deletion before step runs, since step may process events
        // itself and the timer would otherwise fire again.
        poll->deleteLater();
        poll->stop();
        step();
    });
    poll->start(5);
}

// Serves song 5 at rate: the service gives the address of 5-<rate>.wav, holding it before its
// first byte when stalled, and the file is a plain WAV.
void serveSong(FlowFixture &f, const QByteArray &rate, bool stalled) {
    const QByteArray file = "/file/5-" + rate + ".wav";
    f.server.setReply("/bdmusic?id=5&action=getSongURL&rate=" + rate,
                      {PlainText, f.server.url(file), stalled ? 0 : -1});
    f.server.setReply(file,
                      {"HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\n", test::songBytes(4000, 5)});
}

} // namespace

// The handler still completes when QualityWindow goes while the service is being asked.
void TestDownloadFlow::closedDuringRequest() {
    FlowFixture f;
    serveSong(f, "flac", true);
    f.shell.state().currentSongId = "5";
    f.runtime.loadWindow(f.shell.qualityWindow(), false);
    // While the service is held, the window goes; the reply is released on a later turn, once the
    // destruction is done.
    whenStalled(f, [&f] {
        f.runtime.destroyWindow(f.shell.qualityWindow());
        QTimer::singleShot(0, &f.runtime, [&f] { f.server.release(); });
    });
    // clickDownload returns only once the handler has, and by then the window is gone.
    f.clickDownload(LosslessRadio);

    QVERIFY(!f.runtime.isOpen(f.shell.qualityWindow()));
    // The reply is still recorded, and the song is still saved.
    QCOMPARE(f.shell.state().lastServiceReply, f.server.url("/file/5-flac.wav").toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(f.folder.path()).filePath("5-flac.wav")), 15000);
}

// A second click during a request runs to its end first; then the first one finishes.
void TestDownloadFlow::clickedAgainDuringRequest() {
    FlowFixture f;
    // flac is held and 128 is not, so the second click finishes inside the first.
    serveSong(f, "flac", true);
    serveSong(f, "128", false);
    f.shell.state().currentSongId = "5";
    f.runtime.loadWindow(f.shell.qualityWindow(), false);
    std::string nestedReply;
    // The nested click, on 128, runs to its end, and its reply is read before the held flac reply
    // is released.
    whenStalled(f, [&f, &nestedReply] {
        f.clickDownload(NormalRadio);
        nestedReply = f.shell.state().lastServiceReply;
        f.server.release();
    });
    f.clickDownload(LosslessRadio);

    QCOMPARE(nestedReply, f.server.url("/file/5-128.wav").toStdString());
    QCOMPARE(f.shell.state().lastServiceReply, f.server.url("/file/5-flac.wav").toStdString());
    // chosenRate holds the later choice, 128, even though flac's reply came last.
    QCOMPARE(f.shell.state().chosenRate, "128");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(f.folder.path()).filePath("5-flac.wav")), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(f.folder.path()).filePath("5-128.wav")), 15000);
}

void TestDownloadFlow::songFileJudged_data() {
    QTest::addColumn<QByteArray>("radio");
    QTest::addColumn<QByteArray>("rate");
    QTest::addColumn<QByteArray>("fixture"); // "flac", "mp3 <kbps>" or an HTML page
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QString>("warning");

    const QByteArray lossless(LosslessRadio.data());
    // An HTML page sent as audio fails and is not kept; quality and warning stay empty.
    QTest::newRow("HTML page instead of the song")
        << lossless << QByteArray("flac") << QByteArray("<html><body>链接已过期</body></html>")
        << QString::fromUtf8("失败：服务器返回的不是音频文件") << QString() << QString();
    QTest::newRow("FLAC at 无损品质")
        << lossless << QByteArray("flac") << QByteArray("flac") << QString::fromUtf8("已完成")
        << QString::fromUtf8("FLAC · 44.1 kHz · 16 bit · 0:03") << QString();
    // A 128 kbps MP3 for 无损品质 is kept, with a warning.
    QTest::newRow("MP3 128 at 无损品质")
        << lossless << QByteArray("flac") << QByteArray("mp3 128") << QString::fromUtf8("已完成")
        << QString::fromUtf8("MP3 · 128 kbps · 0:03")
        << QString::fromUtf8("低于所选品质：MP3 128 kbps");
    QTest::newRow("MP3 320 at 超高品质")
        << QByteArray(SuperHighRadio.data()) << QByteArray("320") << QByteArray("mp3 320")
        << QString::fromUtf8("已完成") << QString::fromUtf8("MP3 · 320 kbps · 0:03") << QString();
}

// What the service points at is kept only when it is audio, whatever the server calls it, and
// its row says what arrived and whether it is less than was asked for.
void TestDownloadFlow::songFileJudged() {
    QFETCH(QByteArray, radio);
    QFETCH(QByteArray, rate);
    QFETCH(QByteArray, fixture);
    QFETCH(QString, state);
    QFETCH(QString, quality);
    QFETCH(QString, warning);

    QString error;
    // Tones are made at test time; the HTML row uses the fixture text itself as the body, with
    // error left empty.
    QByteArray body = fixture;
    if (fixture == "flac")
        body = test::flacTone(3, &error);
    else if (fixture.startsWith("mp3 "))
        body = test::mp3Tone(fixture.mid(4).toInt(), 3, &error);
    QVERIFY2(!body.isEmpty(), qPrintable(error));

    FlowFixture f;
    const QByteArray query = "id=7&action=getSongURL&rate=" + rate;
    f.server.setReply("/bdmusic?" + query, {PlainText, f.server.url("/file/song.flac")});
    // Every row is served as audio/flac under the name song.flac, the MP3 and HTML rows included;
    // what is kept depends on the bytes.
    f.server.setReply("/file/song.flac", {"HTTP/1.1 200 OK\r\nContent-Type: audio/flac\r\n", body});
    f.shell.state().currentSongId = "7";
    f.runtime.loadWindow(f.shell.qualityWindow(), false);
    f.clickDownload(radio.toStdString());
    QVERIFY(f.message.isEmpty());

    DownloadsWindow *window = f.downloads()->window();
    QTRY_VERIFY_WITH_TIMEOUT(window->downloadAt(0) && !window->downloadAt(0)->isUnfinished(),
                             15000);
    const DownloadRow row = shown(window);
    QCOMPARE(row.state, state);
    QCOMPARE(row.quality, quality);
    QCOMPARE(row.warning, warning);
    // Sent as "song.flac", named as what its bytes are.
    const QString name =
        fixture.startsWith("mp3 ") ? QStringLiteral("song.mp3") : QStringLiteral("song.flac");
    // A refused file leaves the folder empty.
    if (quality.isEmpty()) {
        QCOMPARE(test::folderEntries(f.folder.path()), QStringList());
    } else {
        QCOMPARE(test::folderEntries(f.folder.path()), QStringList{name});
        QCOMPARE(test::fileBytes(QDir(f.folder.path()).filePath(name)), body);
    }
}

void TestDownloadFlow::songTaggedAndNamed_data() {
    QTest::addColumn<QByteArray>("artist"); // as the page's JSON-LD gives it
    QTest::addColumn<QByteArray>("cover");  // "image", "page", "large" or another address
    QTest::addColumn<bool>("ownTags");      // the file comes tagged "Self" / "Own"
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("artistTag");
    QTest::addColumn<bool>("hasCover");
    QTest::addColumn<bool>("clickAtOnce"); // as the window opens, maybe before the page is read

    // The slash stays in the tag but becomes a full-width slash in the name.
    QTest::newRow("tagged and named from the page")
        << QByteArray("Tide/Pool") << QByteArray("image") << false
        << QString::fromUtf8("Tide／Pool - 夜曲.flac") << QStringLiteral("Tide/Pool") << true
        << false;
    QTest::newRow("the file's own tags first")
        << QByteArray("Tide/Pool") << QByteArray("image") << true
        << QStringLiteral("Self - Own.flac") << QStringLiteral("Self") << true << false;
    // In the name the slashes become full-width, the bidi control is dropped from both name and
    // tag, and {title} stays as written rather than being filled in.
    QTest::newRow("a path, a bidi control and a template in the artist")
        << QByteArray(R"(../../etc\u202e{title})") << QByteArray("image") << false
        << QString::fromUtf8("／．.／etc{title} - 夜曲.flac") << QStringLiteral("../../etc{title}")
        << true << false;
    // A cover that cannot be had never fails the song.
    QTest::newRow("cover at a file: address")
        << QByteArray("A") << QByteArray("file:///etc/hostname") << false
        << QString::fromUtf8("A - 夜曲.flac") << QStringLiteral("A") << false << false;
    QTest::newRow("cover at a data: address")
        << QByteArray("A") << QByteArray("data:image/png;base64,iVBORw0KGgo=") << false
        << QString::fromUtf8("A - 夜曲.flac") << QStringLiteral("A") << false << false;
    // The cover answers 302 to a file: address, which is not followed.
    QTest::newRow("cover redirected to a file: address")
        << QByteArray("A") << QByteArray("redirect") << false << QString::fromUtf8("A - 夜曲.flac")
        << QStringLiteral("A") << false << false;
    QTest::newRow("cover that is a page")
        << QByteArray("A") << QByteArray("page") << false << QString::fromUtf8("A - 夜曲.flac")
        << QStringLiteral("A") << false << false;
    // A 6 MiB body, over the 5 MiB a cover may be.
    QTest::newRow("cover over 5 MiB")
        << QByteArray("A") << QByteArray("large") << false << QString::fromUtf8("A - 夜曲.flac")
        << QStringLiteral("A") << false << false;
    // The same body with no Content-Length, so only the bytes read can show it is too large.
    QTest::newRow("cover over 5 MiB that gives no length")
        << QByteArray("A") << QByteArray("unsized") << false << QString::fromUtf8("A - 夜曲.flac")
        << QStringLiteral("A") << false << false;
    // Clicked before the page's metadata may have been read; the song must still be tagged and
    // named from the page.
    QTest::newRow("clicked as soon as the window opens")
        << QByteArray("Tide/Pool") << QByteArray("image") << false
        << QString::fromUtf8("Tide／Pool - 夜曲.flac") << QStringLiteral("Tide/Pool") << true
        << true;
}

// A song saved from its page is tagged with what the page says where the file says nothing,
// gets the page's cover when it can be had, and is named "{artist} - {title}": one name in
// the download folder, whatever the page holds.
void TestDownloadFlow::songTaggedAndNamed() {
    QFETCH(QByteArray, artist);
    QFETCH(QByteArray, cover);
    QFETCH(bool, ownTags);
    QFETCH(QString, name);
    QFETCH(QString, artistTag);
    QFETCH(bool, hasCover);
    QFETCH(bool, clickAtOnce);

    QString error;
    // With ownTags, the flac encoder's -T options tag the file itself as Own by Self.
    const QByteArray song = ownTags ? test::encodedTone({"flac", "--silent", "-T", "TITLE=Own",
                                                         "-T", "ARTIST=Self", "-o", "%out", "%in"},
                                                        ".flac", 2, 44100, 16, &error)
                                    : test::flacTone(2, &error);
    QVERIFY2(!song.isEmpty(), qPrintable(error));

    FlowFixture f;
    QByteArray coverAddress = cover;
    // Covers the test server serves sit at /cover.png; any other value becomes the page's cover
    // address as it is.
    if (cover == "image" || cover == "page" || cover == "large" || cover == "unsized" ||
        cover == "redirect") {
        coverAddress = "/cover.png";
        QByteArray body;
        if (cover == "image") {
            // A real 1200 by 600 PNG.
            QImage image(1200, 600, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            QBuffer buffer(&body);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        } else if (cover == "page") {
            body = "<html><body>not found</body></html>";
        } else if (cover == "redirect") {
            f.server.setReply("/cover.png",
                              {"HTTP/1.1 302 Found\r\nLocation: file:///etc/hostname\r\n", {}});
        } else {
            // 6 MiB of 'x', used by both the large and the unsized rows.
            body = QByteArray(6 * 1024 * 1024, 'x');
        }
        if (cover != "redirect") {
            LocalServer::Reply reply{"HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n", body};
            // unsized sends no Content-Length.
            reply.sendLength = cover != "unsized";
            f.server.setReply("/cover.png", reply);
        }
    }
    // artist and the cover address go into the JSON-LD unescaped, as the rows wrote them.
    f.server.setReply(
        "/song/7", {Html, R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>page</title>
<script type="application/ld+json">{"@context": "https://schema.org", "@type": "MusicRecording",
"name": "夜曲", "byArtist": {"@type": "MusicGroup", "name": ")" +
                              artist + R"("}, "inAlbum": {"@type": "MusicAlbum", "name": "Harbour"},
"image": ")" + coverAddress + R"("}</script></head><body>song</body></html>)"});
    const QByteArray query = "id=7&action=getSongURL&rate=flac";
    f.server.setReply("/bdmusic?" + query, {PlainText, f.server.url("/file/7.flac")});
    // Held until the cover has been fetched, so that what is judged is the cover, not a race.
    LocalServer::Reply file{"HTTP/1.1 200 OK\r\nContent-Type: audio/flac\r\n", song};
    file.stallAfter = 0;
    f.server.setReply("/file/7.flac", file);
    // The spy sits on the downloads' own fetcher, to tell when the cover is done.
    QSignalSpy fetched(f.downloads()->covers(), &CoverFetcher::fetched);
    // The cover goes with the site's cookies, as its pages do.
    QVERIFY(f.shell.cookies().setCookie(f.server.url("/").toStdString(), "sid", "abc"));

    f.onQualityWindow = [&] {
        // Unless clicking at once, waits for the page's metadata before clicking.
        if (!clickAtOnce)
            test::spinUntil([&] { return !f.shell.browserView()->pageMetadata().isEmpty(); });
        f.clickDownload(LosslessRadio);
        f.runtime.destroyWindow(f.shell.qualityWindow());
    };
    f.shell.browserView()->navigate(f.server.url("/song/7").toStdString());
    // The file is now held, after the click.
    QTRY_COMPARE_WITH_TIMEOUT(f.server.stalledCount(), 1, 20000);
    // Only a cover on the test server is waited for; file: and data: covers are never asked of it.
    if (coverAddress.startsWith('/'))
        QTRY_COMPARE_WITH_TIMEOUT(fetched.size(), 1, 20000);
    // Released once the cover's fetch has ended, so the tags are judged with it.
    f.server.release();

    DownloadsWindow *window = f.downloads()->window();
    QTRY_VERIFY_WITH_TIMEOUT(window->downloadAt(0) && !window->downloadAt(0)->isUnfinished(),
                             20000);
    QCOMPARE(shown(window).state, QString::fromUtf8("已完成"));
    // One file, under the name the row expects.
    QCOMPARE(test::folderEntries(f.folder.path()), QStringList{name});
    const QString saved = QDir(f.folder.path()).filePath(name);
    const SongTags tags = readSongTags(saved);
    QCOMPARE(tags.artist, artistTag);
    QCOMPARE(tags.title, ownTags ? QStringLiteral("Own") : QString::fromUtf8("夜曲"));
    QCOMPARE(tags.album, QStringLiteral("Harbour"));
    // A cover that could not be had leaves the song without one, not failed.
    QCOMPARE(hasFrontCover(saved), hasCover);
    QVERIFY(f.message.isEmpty());
    // The cover request carried the site's sid cookie.
    if (coverAddress.startsWith('/'))
        QVERIFY(f.server.requestsFor("/cover.png").value(0).contains("\r\nCookie: sid=abc\r\n"));
}


void TestDownloadFlow::hostileFileFailsAlone_data() {
    QTest::addColumn<QByteArray>("kind");
    QTest::newRow("M4A with moov 100,000 deep") << QByteArray("moov");
    QTest::newRow("MP3 with CHAP 60,000 deep") << QByteArray("chap");
}

// A file nested deep enough to overflow a parser's stack fails its own song, and the
// program, its windows and the next song go on as if it had never come.
void TestDownloadFlow::hostileFileFailsAlone() {
    QFETCH(QByteArray, kind);
    QString error;
    const QByteArray mp3 = test::mp3Tone(320, 3, &error);
    QVERIFY2(!mp3.isEmpty(), qPrintable(error));
    // 100,000 nested moov boxes, or 60,000 nested CHAP frames around the tone.
    const QByteArray hostile =
        kind == "moov" ? test::nestedMp4(100000) : test::nestedChapterMp3(mp3, 60000);

    FlowFixture f;
    const QByteArray query = "/bdmusic?id=7&action=getSongURL&rate=320";
    f.server.setReply(query, {PlainText, f.server.url("/file/hostile")});
    // Served as audio/mp4 under a name without an extension.
    f.server.setReply("/file/hostile", {"HTTP/1.1 200 OK\r\nContent-Type: audio/mp4\r\n", hostile});
    f.server.setReply("/file/song.mp3", {"HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n", mp3});
    f.shell.state().currentSongId = "7";
    f.runtime.loadWindow(f.shell.qualityWindow(), false);
    f.clickDownload(SuperHighRadio);
    DownloadsWindow *window = f.downloads()->window();
    QTRY_VERIFY_WITH_TIMEOUT(window->downloadAt(0) && !window->downloadAt(0)->isUnfinished(),
                             30000);
    // The hostile file fails its own row.
    QCOMPARE(window->downloadAt(0)->state(), Download::State::Failed);
    QVERIFY(shown(window).state.startsWith(QString::fromUtf8("失败：")));

    // The service's next reply points at a plain MP3.
    f.server.setReply(query, {PlainText, f.server.url("/file/song.mp3")});
    f.clickDownload(SuperHighRadio);
    // The new row is row 0, and the failed one is now row 1.
    QTRY_VERIFY_WITH_TIMEOUT(window->rowCount() == 2 && !window->downloadAt(0)->isUnfinished(),
                             30000);
    QCOMPARE(window->downloadAt(0)->state(), Download::State::Completed);
    // MainWindow is still open, so the program went on.
    QVERIFY(f.runtime.isOpen(f.shell.mainWindow()));
    // Nothing of the hostile file is kept; the song is whole.
    const QStringList saved = test::folderEntries(f.folder.path());
    QCOMPARE(saved.size(), 1);
    // The one file is the MP3, byte for byte.
    QCOMPARE(test::fileBytes(QDir(f.folder.path()).filePath(saved.first())), mp3);
}

void TestDownloadFlow::songNamedAsWhatItIs_data() {
    QTest::addColumn<QString>("ownArtist"); // the file's own tags
    QTest::addColumn<QString>("ownTitle");
    QTest::addColumn<QByteArray>("pageArtist"); // with the title "夜曲"; none: the page names none
    QTest::addColumn<QByteArray>("disposition"); // the server's Content-Disposition
    QTest::addColumn<QString>("name");

    // A zero-width space shows nothing, so as a title it counts as none, as an artist of "..."
    // does.
    const QString zeroWidthSpace(QChar(0x200B));
    // Blank tags and no page artist: the server's name is kept, but its .html gives way to .mp3.
    QTest::newRow("own tags blank, the page names none, sent as x.html")
        << QStringLiteral("...") << zeroWidthSpace << QByteArray()
        << QByteArray(R"(attachment; filename="x.html")") << QStringLiteral("x.mp3");
    QTest::newRow("own tags blank, the page names the song")
        << QStringLiteral("...") << zeroWidthSpace << QByteArray("Tide")
        << QByteArray(R"(attachment; filename="x.html")") << QString::fromUtf8("Tide - 夜曲.mp3");
    // The bidi override in the server's name becomes '_', and .exe gives way to .mp3.
    QTest::newRow("untagged, the page names none, a bidi override in the server's name")
        << QString() << QString() << QByteArray()
        << QByteArray("attachment; filename*=UTF-8''song%E2%80%AEgpj.exe")
        << QStringLiteral("song_gpj.mp3");
    // A name without an extension gets .mp3.
    QTest::newRow("untagged, the server's name without an extension")
        << QString() << QString() << QByteArray() << QByteArray(R"(attachment; filename="song")")
        << QStringLiteral("song.mp3");
    // The file's own tags win over the server's name.
    QTest::newRow("own tags, sent as x.html")
        << QStringLiteral("Self") << QStringLiteral("Own") << QByteArray()
        << QByteArray(R"(attachment; filename="x.html")") << QStringLiteral("Self - Own.mp3");
}

// A song's name ends in what its bytes are, whatever the server called it; a tag with nothing
// to show is no tag, and the page's stands in for it.
void TestDownloadFlow::songNamedAsWhatItIs() {
    QFETCH(QString, ownArtist);
    QFETCH(QString, ownTitle);
    QFETCH(QByteArray, pageArtist);
    QFETCH(QByteArray, disposition);
    QFETCH(QString, name);

    SongTags own;
    own.artist = ownArtist;
    own.title = ownTitle;
    QString error;
    const QByteArray song = taggedMp3(own, &error);
    QVERIFY2(!song.isEmpty(), qPrintable(error));

    FlowFixture f;
    f.server.setReply(
        "/song/7",
        {Html, pageArtist.isEmpty()
                   ? QByteArray("<!DOCTYPE html><html><body>song</body></html>")
                   : R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<script type="application/ld+json">{"@context": "https://schema.org", "@type": "MusicRecording",
"name": "夜曲", "byArtist": {"@type": "MusicGroup", "name": ")" +
                         pageArtist + R"("}}</script></head><body>song</body></html>)"});
    const QByteArray query = "id=7&action=getSongURL&rate=320";
    f.server.setReply("/bdmusic?" + query, {PlainText, f.server.url("/file/7")});
    // The file comes as text/html with the row's Content-Disposition, though its bytes are an MP3.
    f.server.setReply("/file/7", {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                  "Content-Disposition: " +
                                      disposition + "\r\n",
                                  song});
    DownloadsWindow *window = saveFromItsPage(f);
    QVERIFY(window->downloadAt(0) && !window->downloadAt(0)->isUnfinished());
    QCOMPARE(shown(window).state, QString::fromUtf8("已完成"));
    // One file, named as the row expects.
    QCOMPARE(test::folderEntries(f.folder.path()), QStringList{name});
}

// A song whose own title is five million characters: the name, the library's row and what
// the downloads window has of it are short.
void TestDownloadFlow::hugeOwnTitleCut() {
    SongTags own;
    own.artist = QStringLiteral("A");
    // A title of 5,000,000 x characters.
    own.title = QString(5'000'000, u'x');
    QString error;
    const QByteArray song = taggedMp3(own, &error);
    QVERIFY2(!song.isEmpty(), qPrintable(error));

    QTemporaryDir library;
    // A library folder of its own, so the library's rows can be read back.
    FlowFixture f(0, library.path());
    // Waits until the history is loaded, so the download's record is kept.
    QTRY_VERIFY_WITH_TIMEOUT(f.shell.history()->isLoaded(), 20000);
    f.server.setReply("/song/7", {Html, "<!DOCTYPE html><html><body>song</body></html>"});
    const QByteArray query = "id=7&action=getSongURL&rate=320";
    f.server.setReply("/bdmusic?" + query, {PlainText, f.server.url("/file/7.mp3")});
    f.server.setReply("/file/7.mp3", {"HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n", song});
    DownloadsWindow *window = saveFromItsPage(f);
    QVERIFY(window->downloadAt(0) && !window->downloadAt(0)->isUnfinished());
    const Download *saved = window->downloadAt(0);
    QCOMPARE(saved->state(), Download::State::Completed);
    // The tag the download keeps is cut to 1,024 characters.
    QCOMPARE(saved->tags().title, QString(1024, u'x'));
    const QStringList names = test::folderEntries(f.folder.path());
    QCOMPARE(names.size(), 1);
    // The file name starts "A - xxx", keeps .mp3, and is at most 200 bytes in UTF-8.
    QVERIFY2(names[0].startsWith(QStringLiteral("A - xxx")) && names[0].endsWith(".mp3") &&
                 names[0].toUtf8().size() <= 200,
             qPrintable(names[0]));
    // Reads up to ten rows; only one must be there, and it holds the cut title.
    const QList<DownloadRecord> rows = f.libraryRows(10);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].title, QString(1024, u'x'));
    QCOMPARE(rows[0].artist, QStringLiteral("A"));
}

void TestDownloadFlow::trialClipRefused_data() {
    QTest::addColumn<QByteArray>("head"); // the song page's metadata
    QTest::addColumn<int>("seconds");     // of the file served
    QTest::addColumn<QString>("refusal"); // empty: saved

    // Builds page metadata with an ISO 8601 duration, e.g. "PT25S" for 25 s.
    const auto jsonLd = [](const char *duration) {
        return R"(<script type="application/ld+json">{"@context": "https://schema.org",
"@type": "MusicRecording", "name": "夜曲", "byArtist": "A", "duration": ")" +
               QByteArray(duration) + R"("}</script>)";
    };
    // 3 s served for a 25 s song is refused, with both lengths in the reason.
    QTest::newRow("3 s of 0:25") << jsonLd("PT25S") << 3
                                 << QString::fromUtf8("只下载到试听片段（0:03 / 0:25）");
    // The same length given by Open Graph's music:duration, in seconds.
    QTest::newRow("by Open Graph") << QByteArray(R"(<meta property="music:duration" content="25">)")
                                   << 3 << QString::fromUtf8("只下载到试听片段（0:03 / 0:25）");
    QTest::newRow("whole") << jsonLd("PT25S") << 25 << QString();
    // 3 s of a 22 s song is kept: being 19 s short is not enough to be refused here.
    QTest::newRow("19 s short") << jsonLd("PT22S") << 3 << QString();
    QTest::newRow("no length on the page") << QByteArray() << 3 << QString();
    // A negative duration counts as no length, and the file is kept.
    QTest::newRow("a hostile length") << jsonLd("-PT25S") << 3 << QString();
}

// A file far shorter than its page says the song lasts fails the song and leaves nothing;
// the library keeps the failure, and its reason, for "重试" and later batches.
void TestDownloadFlow::trialClipRefused() {
    QFETCH(QByteArray, head);
    QFETCH(int, seconds);
    QFETCH(QString, refusal);

    QTemporaryDir library;
    FlowFixture f(0, library.path());
    QTRY_VERIFY_WITH_TIMEOUT(f.shell.history()->isLoaded(), 20000);
    f.server.setReply("/song/7", {Html, R"(<!DOCTYPE html><html><head><meta charset="utf-8">)" +
                                            head + "</head><body>song</body></html>"});
    f.server.setReply("/bdmusic?id=7&action=getSongURL&rate=320",
                      {PlainText, f.server.url("/file/7.wav")});
    // 8,000 bytes a second.
    f.server.setReply("/file/7.wav", {"HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\n",
                                      test::songBytes(44 + seconds * 8000, 7)});
    DownloadsWindow *window = saveFromItsPage(f);
    QVERIFY(window->downloadAt(0) && !window->downloadAt(0)->isUnfinished());
    const DownloadRow row = shown(window);
    // Read afresh on each call, as the QTRY below polls it.
    const auto recorded = [&f] { return f.libraryRows(10); };
    // Waits for the one record to leave Running.
    QTRY_VERIFY_WITH_TIMEOUT(
        recorded().size() == 1 && recorded()[0].state != DownloadRecord::State::Running, 10000);
    const DownloadRecord record = recorded()[0];
    if (refusal.isEmpty()) {
        QCOMPARE(row.state, QString::fromUtf8("已完成"));
        QCOMPARE(test::folderEntries(f.folder.path()).size(), 1);
        QCOMPARE(record.state, DownloadRecord::State::Completed);
        return;
    }
    QCOMPARE(row.state, QString::fromUtf8("失败：") + refusal);
    // The row names what arrived as 试听片段.
    QCOMPARE(row.quality, QString::fromUtf8("试听片段"));
    // The failed song can be retried.
    QVERIFY(window->downloadAt(0)->canRetry());
    QCOMPARE(test::folderEntries(f.folder.path()), QStringList());
    QCOMPARE(record.state, DownloadRecord::State::Failed);
    // The record keeps the same reason the row shows after "失败：".
    QCOMPARE(record.reason, refusal);
    QCOMPARE(record.qualityArrived, QString::fromUtf8("试听片段"));
}

// QTEST_MAIN rather than the GUI-less form, since these tests drive widgets.
QTEST_MAIN(TestDownloadFlow)
#include "tst_downloadflow.moc"
