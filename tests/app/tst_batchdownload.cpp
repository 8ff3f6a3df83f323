// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/app/flowfixture.h"

#include "album/batchwindow.h"
#include "album/savedsong.h"
#include "album/songbatches.h"
#include "app/albumfolders.h"
#include "app/coverfetcher.h"
#include "audio/songtagger.h"
#include "downloads/downloadmanager.h"
#include "downloads/downloadrow.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QUrlQuery>

using namespace quavrel;

namespace {

const QByteArray PlainText = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";

QByteArray query(const QByteArray &id, const QByteArray &rate) {
    return "/bdmusic?id=" + id + "&action=getSongURL&rate=" + rate;
}

// Replies of the service and files, from rows of "id rate what": "file" (an address of a
// file saved as id-rate.wav), "stall" (a file address held back until released), "held" (a
// file address at once, the file held after its first bytes until released) or the reply's
// text itself ("-" for an empty reply).
void serve(FlowFixture &f, const QStringList &replies) {
    for (const QString &row : replies) {
        const QList<QByteArray> part = row.toUtf8().split(' ');
        const QByteArray name = part[0] + "-" + part[1] + ".wav";
        LocalServer::Reply reply{PlainText, part[2] == "-" ? QByteArray() : part[2]};
        if (part[2] == "file" || part[2] == "stall" || part[2] == "held") {
            reply.body = f.server.url("/file/" + name);
            reply.stallAfter = part[2] == "stall" ? 0 : -1;
            LocalServer::Reply file{
                "HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nContent-Disposition: "
                "attachment; filename=\"" +
                    name + "\"\r\n",
                test::songBytes(20000, part[0].at(0))};
            file.stallAfter = part[2] == "held" ? 1000 : -1;
            f.server.setReply("/file/" + name, file);
        }
        f.server.setReply(query(part[0], part[1]), reply);
    }
}

// "id rate" of each question the service was asked, in order.
QStringList asked(const FlowFixture &f) {
    QStringList out;
    for (const QByteArray &target : f.server.targets()) {
        if (!target.startsWith("/bdmusic?"))
            continue;
        const QUrlQuery q(QString::fromLatin1(target.mid(9)));
        out << q.queryItemValue("id") + ' ' + q.queryItemValue("rate");
    }
    return out;
}

QList<SongLink> songs(const QStringList &ids) {
    QList<SongLink> out;
    for (const QString &id : ids)
        out.append({id.toStdString(), QStringLiteral("song ") + id});
    return out;
}

QStringList states(const BatchWindow *window) {
    QStringList out;
    for (int row = 0; row < window->songList()->topLevelItemCount(); ++row)
        out << window->stateText(row);
    return out;
}

// The batch has ended and every download it started has ended too; `others` downloads
// were not the batch's.
bool batchSaved(const FlowFixture &f, const BatchWindow *window, qsizetype others = 0) {
    if (window->runner()->isRunning())
        return false;
    qsizetype started = 0;
    for (qsizetype i = 0; i < window->runner()->count(); ++i)
        started += window->runner()->progress(i).state == BatchRunner::State::Started;
    const QList<Download *> downloads = f.downloads()->manager()->downloads();
    return downloads.size() >= others + started &&
           std::none_of(downloads.begin(), downloads.end(),
                        [](const Download *d) { return d->isUnfinished(); });
}

} // namespace

class TestBatchDownload : public QObject {
    Q_OBJECT
private slots:
    void batch_data();
    void batch();
    void sameRequestAsTheSingleSong();
    void stopMidBatch_data();
    void stopMidBatch();
    void threeTransfersAtOnce();
    void singleSongWhileABatchRuns();
    void programEndGivesUpTheRequest();
    void albumFolder_data();
    void albumFolder();
    void savedSongs();
    void trialClipFallsBack_data();
    void trialClipFallsBack();
};

void TestBatchDownload::batch_data() {
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<bool>("fallback");
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QStringList>("saved");

    // Once saved, a song's row says at which rate and what arrived.
    const QString wav = QStringLiteral("WAV · 8 kHz · 8 bit · 0:02");
    const QString lossless = QStringLiteral("已完成（无损品质）：") + wav;
    QTest::newRow("falls back to the next rate")
        << QStringList{"1"} << QStringList{"1 flac ERR1002", "1 320 file"} << true
        << QStringList{QStringLiteral("已完成（超高品质）：") + wav}
        << QStringList{"1 flac", "1 320"} << QStringList{"1-320.wav"};
    QTest::newRow("offered at no rate")
        << QStringList{"1"}
        << QStringList{"1 flac ERR1002", "1 320 ERR1002", "1 236 ERR1002", "1 128 ERR1002"} << true
        << QStringList{"无此品质"} << QStringList{"1 flac", "1 320", "1 236", "1 128"}
        << QStringList{};
    QTest::newRow("without fallback")
        << QStringList{"1"} << QStringList{"1 flac ERR1002", "1 320 file"} << false
        << QStringList{"无此品质"} << QStringList{"1 flac"} << QStringList{};
    QTest::newRow("failing replies in the middle")
        << QStringList{"1", "2", "3", "4"}
        << QStringList{"1 flac file", "2 flac -", "3 flac javascript:alert(1)", "4 flac file"}
        << true
        << QStringList{lossless, "失败：无法连接下载服务，请稍后再试！",
                       "失败：下载服务未返回有效的下载地址！", lossless}
        << QStringList{"1 flac", "2 flac", "3 flac", "4 flac"}
        << QStringList{"1-flac.wav", "4-flac.wav"};
}

void TestBatchDownload::batch() {
    QFETCH(QStringList, ids);
    QFETCH(QStringList, replies);
    QFETCH(bool, fallback);
    QFETCH(QStringList, states);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, saved);

    FlowFixture f;
    serve(f, replies);
    BatchWindow *window = f.shell.batches()->open(songs(ids));
    window->fallbackBox()->setChecked(fallback);
    window->downloadButton()->click();
    QVERIFY(window->stopButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(batchSaved(f, window), 20000);

    QCOMPARE(::states(window), states);
    QCOMPARE(::asked(f), asked);
    QCOMPARE(test::folderEntries(f.folder.path()), saved);
    QCOMPARE(window->progressLabel()->text(), QStringLiteral("已完成 %1 / %1").arg(ids.size()));
    QVERIFY(window->downloadButton()->isEnabled());
    QVERIFY(!window->stopButton()->isEnabled());
    // Never the single song's state, never its window.
    QCOMPARE(f.shell.state().currentSongId, std::string());
    QCOMPARE(f.shell.state().chosenRate, std::string());
    QCOMPARE(f.shell.state().lastServiceReply, std::string());
    QVERIFY(!f.runtime.isOpen(f.shell.qualityWindow()));
}

// The same bytes as the single song's request, cookies included; the reply's cookies reach
// the shared store; a retry asks again at the rate that was used.
void TestBatchDownload::sameRequestAsTheSingleSong() {
    FlowFixture f;
    const std::string site = "http://" + f.server.hostAndPort().toStdString() + "/";
    QVERIFY(f.shell.cookies().setCookie(site, "sid", "abc"));
    f.server.setReplies(
        query("7%26x", "flac"),
        {{PlainText, "ERR1002"}, {PlainText + "Set-Cookie: batch=1\r\n", "ERR1002"}});
    f.shell.state().currentSongId = "7&x";
    f.runtime.loadWindow(f.shell.qualityWindow(), false);
    f.clickDownload(LosslessRadio);
    f.runtime.destroyWindow(f.shell.qualityWindow());

    serve(f, {"7%26x 320 file"});
    f.server.setReply("/file/7%26x-320.wav", {"HTTP/1.1 404 Not Found\r\n", "gone"});
    BatchWindow *window = f.shell.batches()->open({{"7&x", QStringLiteral("seven")}});
    window->downloadButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(batchSaved(f, window), 20000);

    const QList<QByteArray> heads = f.server.requestsFor(query("7%26x", "flac"));
    QCOMPARE(heads.size(), 2);
    QVERIFY(heads[0].contains("\r\nCookie: sid=abc\r\n"));
    QCOMPARE(heads[1], heads[0]);
    QCOMPARE(f.shell.cookies().cookieHeader(site), std::string("sid=abc; batch=1"));
    QCOMPARE(f.shell.state().currentSongId, std::string("7&x"));
    QCOMPARE(f.shell.state().lastServiceReply, std::string("ERR1002"));

    const QList<Download *> downloads = f.downloads()->manager()->downloads();
    QCOMPARE(downloads.size(), 1);
    QVERIFY(downloads.first()->canRetry());
    downloads.first()->retry();
    QTRY_COMPARE_WITH_TIMEOUT(f.server.requestsFor(query("7%26x", "320")).size(), 2, 10000);
    QCOMPARE(f.server.requestsFor(query("7%26x", "flac")).size(), 2);
    // The retried transfer ends here, not in the next test's browser.
    QTRY_VERIFY_WITH_TIMEOUT(!downloads.first()->isUnfinished(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(f.server.requestsFor("/file/7%26x-320.wav").size(), 2, 10000);
}

void TestBatchDownload::stopMidBatch_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("停止") << QStringLiteral("stop");
    QTest::newRow("关闭") << QStringLiteral("close");
    QTest::newRow("Escape") << QStringLiteral("escape");
}

// "停止", "关闭" and Escape end a batch alike: the songs not yet asked are not asked, and
// the one being asked is given up, its request dropped, so nothing of it is saved.
void TestBatchDownload::stopMidBatch() {
    QFETCH(QString, how);

    FlowFixture f;
    serve(f, {"1 flac file", "2 flac stall", "3 flac file"});
    QPointer<BatchWindow> window = f.shell.batches()->open(songs({"1", "2", "3"}));
    window->downloadButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(window->stateText(1), QStringLiteral("询问中"), 10000);
    QTRY_COMPARE(f.server.stalledCount(), 1);
    if (how == QLatin1String("stop")) {
        window->stopButton()->click();
        QVERIFY(!window->runner()->isRunning());
        QCOMPARE(::states(window).mid(1), (QStringList{"已停止", "已停止"}));
        QCOMPARE(window->progressLabel()->text(), QStringLiteral("已完成 1 / 3"));
    } else if (how == QLatin1String("close")) {
        for (QPushButton *button : window->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("关闭"))
                button->click();
        QTRY_VERIFY(!window);
    } else {
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!window);
    }
    // The service's connection is given up, not left to answer.
    QTRY_COMPARE_WITH_TIMEOUT(f.server.stalledCount(), 0, 10000);
    f.server.release();
    const auto allEnded = [&] {
        const QList<Download *> downloads = f.downloads()->manager()->downloads();
        return std::none_of(downloads.begin(), downloads.end(),
                            [](const Download *d) { return d->isUnfinished(); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(allEnded(), 20000);

    if (window)
        QCOMPARE(window->stateText(0),
                 QStringLiteral("已完成（无损品质）：WAV · 8 kHz · 8 bit · 0:02"));
    QCOMPARE(::asked(f), (QStringList{"1 flac", "2 flac"}));
    QCOMPARE(f.downloads()->manager()->downloads().size(), 1);
    QCOMPARE(test::folderEntries(f.folder.path()), QStringList{"1-flac.wav"});
}

// The batch's downloads take turns: three transfer at once, the others wait in the
// downloads window as 排队中 and start as transfers end.
void TestBatchDownload::threeTransfersAtOnce() {
    FlowFixture f;
    const QStringList ids{"1", "2", "3", "4", "5"};
    QStringList replies;
    for (const QString &id : ids)
        replies << id + " flac held";
    serve(f, replies);
    BatchWindow *window = f.shell.batches()->open(songs(ids));
    window->downloadButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->runner()->isRunning(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(f.server.stalledCount(), 3, 10000);

    const QList<Download *> downloads = f.downloads()->manager()->downloads();
    QCOMPARE(downloads.size(), 5);
    QStringList waiting;
    for (const Download *d : downloads)
        if (d->isQueued())
            waiting << DownloadRow::of(*d).state + ' ' + DownloadRow::of(*d).name;
    QCOMPARE(waiting, (QStringList{"排队中 song 4", "排队中 song 5"}));
    const auto fileRequests = [&f] {
        const QList<QByteArray> targets = f.server.targets();
        return std::count_if(targets.begin(), targets.end(),
                             [](const QByteArray &t) { return t.startsWith("/file/"); });
    };
    QCOMPARE(fileRequests(), 3);

    // Each release lets the held transfers end, and the next ones take their turn.
    QTRY_VERIFY_WITH_TIMEOUT((f.server.release(), batchSaved(f, window)), 20000);
    QCOMPARE(fileRequests(), 5);
    QCOMPARE(test::folderEntries(f.folder.path()),
             (QStringList{"1-flac.wav", "2-flac.wav", "3-flac.wav", "4-flac.wav", "5-flac.wav"}));
}

// A song page completing during a batch opens QualityWindow as always; both go on.
void TestBatchDownload::singleSongWhileABatchRuns() {
    FlowFixture f;
    serve(f, {"5 flac stall", "42 flac file"});
    f.server.setReply("/song/42", {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n", "<p>42</p>"});
    BatchWindow *window = f.shell.batches()->open(songs({"5"}));
    window->downloadButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.server.stalledCount(), 1, 10000);

    bool batchUsable = false;
    f.onQualityWindow = [&] {
        batchUsable = window->isEnabled() && window->stopButton()->isEnabled();
        f.clickDownload(LosslessRadio);
        f.runtime.destroyWindow(f.shell.qualityWindow());
    };
    f.shell.browserView()->navigate(f.server.url("/song/42").toStdString());
    QTRY_COMPARE_WITH_TIMEOUT(test::folderEntries(f.folder.path()), QStringList{"42-flac.wav"},
                              20000);
    QVERIFY(batchUsable);
    QVERIFY(window->runner()->isRunning());
    QCOMPARE(window->stateText(0), QStringLiteral("询问中"));

    f.server.release();
    QTRY_VERIFY_WITH_TIMEOUT(batchSaved(f, window, 1), 20000);
    QCOMPARE(test::folderEntries(f.folder.path()), (QStringList{"42-flac.wav", "5-flac.wav"}));
    QCOMPARE(f.shell.state().currentSongId, std::string("42"));
    QCOMPARE(f.shell.state().chosenRate, std::string("flac"));
    QCOMPARE(f.shell.state().lastServiceReply, f.server.url("/file/42-flac.wav").toStdString());
}

// The end of the program gives up a batch's request at once; its window goes.
void TestBatchDownload::programEndGivesUpTheRequest() {
    FlowFixture f;
    serve(f, {"1 flac stall", "2 flac file"});
    QPointer<BatchWindow> window = f.shell.batches()->open(songs({"1", "2"}));
    window->downloadButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.server.stalledCount(), 1, 10000);
    f.runtime.endProgram();
    QTRY_VERIFY(!window);
    QCOMPARE(::asked(f), QStringList{"1 flac"});
    QVERIFY(test::folderEntries(f.folder.path()).isEmpty());
}

void TestBatchDownload::albumFolder_data() {
    QTest::addColumn<bool>("ownFolder");
    QTest::addColumn<bool>("trackNames"); // the setting
    QTest::addColumn<QStringList>("names");

    const QStringList byArtist = {QString::fromUtf8("Tide／Pool - Two.wav"),
                                  QString::fromUtf8("Tide／Pool - One.wav"),
                                  QString::fromUtf8("Tide／Pool - Three.wav")};
    QTest::newRow("in the album's folder, by track")
        << true << true << QStringList{"02 Two.wav", "01 One.wav", "03 Three.wav"};
    QTest::newRow("in the album's folder, named as before") << true << false << byArtist;
    QTest::newRow("in the download folder") << false << true << byArtist;
}

// An album page's songs are tagged and named from its track list; with the option they go
// into "{albumartist} - {album}" with the cover and a playlist in the page's order, named
// by their track numbers unless the user keeps the usual names.
void TestBatchDownload::albumFolder() {
    QFETCH(bool, ownFolder);
    QFETCH(bool, trackNames);
    QFETCH(QStringList, names);

    FlowFixture f;
    Settings settings = f.shell.settings();
    settings.downloadFolder = f.folder.path();
    settings.albumTrackNames = trackNames;
    f.shell.applySettings(settings);
    serve(f, {"1 flac file", "2 flac file", "3 flac file"});
    QByteArray cover;
    QBuffer buffer(&cover);
    buffer.open(QIODevice::WriteOnly);
    QImage(300, 300, QImage::Format_RGB32).save(&buffer, "PNG");
    f.server.setReply("/cover.png", {"HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n", cover});
    const QByteArray song = f.server.url("/song/");
    // The page lists its songs in another order than their track numbers.
    f.server.setReply(
        "/album",
        {"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n",
         R"(<!DOCTYPE html><html><head><title>album</title><script type="application/ld+json">
{"@context": "https://schema.org", "@type": "MusicAlbum", "name": "Harbour",
 "byArtist": {"@type": "MusicGroup", "name": "Tide/Pool"}, "image": "/cover.png",
 "track": {"@type": "ItemList", "itemListElement": [
  {"@type": "ListItem", "position": 2, "item": {"@type": "MusicRecording", "name": "Two", "url": ")" +
             song + R"(2"}},
  {"@type": "ListItem", "position": 1, "item": {"@type": "MusicRecording", "name": "One", "url": ")" +
             song + R"(1"}},
  {"@type": "ListItem", "position": 3, "item": {"@type": "MusicRecording", "name": "Three", "url": ")" +
             song + R"(3"}}]}}
</script></head><body>album</body></html>)"});
    f.shell.browserView()->navigate(f.server.url("/album").toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(!f.shell.browserView()->pageMetadata().isEmpty(), 20000);

    QSignalSpy fetched(f.downloads()->covers(), &CoverFetcher::fetched);
    BatchWindow *window = f.shell.batches()->open(songs({"2", "1", "3"}));
    window->albumFolderBox()->setChecked(ownFolder);
    window->downloadButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(batchSaved(f, window), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(fetched.size(), 1, 20000);
    f.downloads()->albums()->waitForWrites();

    QStringList sorted = names;
    sorted.sort();
    if (!ownFolder) {
        QCOMPARE(test::folderEntries(f.folder.path()), sorted);
        return;
    }
    const QString album = QString::fromUtf8("Tide／Pool - Harbour");
    QCOMPARE(QDir(f.folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{album});
    const QDir folder(QDir(f.folder.path()).filePath(album));
    QStringList expected = QStringList{"cover.jpg", album + ".m3u8"} + names;
    expected.sort();
    QCOMPARE(test::folderEntries(folder.path()), expected);
    QCOMPARE(QString::fromUtf8(test::fileBytes(folder.filePath(album + ".m3u8"))),
             "#EXTM3U\n" + names.join('\n') + '\n');
    QCOMPARE(QImage(folder.filePath("cover.jpg"), "JPEG").size(), QSize(300, 300));
    const SongTags two = readSongTags(folder.filePath(names.first()));
    QCOMPARE(two.title, QStringLiteral("Two"));
    QCOMPARE(two.album, QStringLiteral("Harbour"));
    QCOMPARE(two.albumArtist, QStringLiteral("Tide/Pool"));
    QCOMPARE(two.track, 2);
    // Of the three the track list shows; no disc, as the page names none.
    QCOMPARE(two.trackTotal, 3);
    QCOMPARE(two.disc, 0);
}

// The library is asked once for the listed songs; a song saved as well as chosen is left
// out and keeps its mark, and a song saved below the rate that gave its address names the
// file it betters. A fallback to the saved rate or below betters nothing.
void TestBatchDownload::savedSongs() {
    FlowFixture f;
    serve(f, {"1 flac file", "3 flac file", "4 flac ERR1002", "4 320 file", "5 flac ERR1002",
              "5 320 file"});
    QList<QStringList> lookups;
    QStringList saved; // "id rate replaces" of each song handed to the saver
    // A SongBatches of the test's own, for what its saver is handed.
    SongBatches batches(
        f.shell.browserView(), f.runtime, f.shell.config().songPagePrefix,
        [&f] { return f.shell.songUrlService(); },
        [&saved](const QUrl &, const SongLink &song, const AlbumContext &album,
                 Download::AddressSource, const QString &rate) -> Download * {
            saved << QString::fromStdString(song.id) + ' ' + rate + ' ' + album.replaces;
            return nullptr;
        });
    batches.setSavedLookup([&lookups](const QStringList &ids) {
        lookups << ids;
        return QHash<QString, SavedSong>{{"1", {2, "MP3", "/old/1.mp3"}},
                                         {"2", {0, "FLAC", "/old/2.flac"}},
                                         {"4", {1, "MP3 320", "/old/4.mp3"}},
                                         {"5", {3, {}, "/old/5.mp3"}},
                                         {"not listed", {3, {}, "/old/x.mp3"}}};
    });
    BatchWindow *window = batches.open(songs({"1", "2", "3", "4", "5"}));
    QCOMPARE(lookups, (QList<QStringList>{{"1", "2", "3", "4", "5"}}));
    window->upgradeBox()->setChecked(true);
    QCOMPARE(::states(window),
             (QStringList{"将升级（MP3）", "已下载（FLAC）", "", "将升级（MP3 320）", "将升级"}));
    window->downloadButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->runner()->isRunning(), 20000);

    QCOMPARE(::asked(f), (QStringList{"1 flac", "3 flac", "4 flac", "4 320", "5 flac", "5 320"}));
    QCOMPARE(saved, (QStringList{"1 flac /old/1.mp3", "3 flac ", "4 320 ", "5 320 /old/5.mp3"}));
    QCOMPARE(::states(window),
             (QStringList{"已开始下载（无损品质）", "已下载（FLAC）", "已开始下载（无损品质）",
                          "已开始下载（超高品质）", "已开始下载（超高品质）"}));
    QCOMPARE(lookups.size(), 1);
}

void TestBatchDownload::trialClipFallsBack_data() {
    QTest::addColumn<bool>("fallback");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<QStringList>("saved");

    const QString whole = QStringLiteral("WAV · 8 kHz · 8 bit · 0:25");
    QTest::newRow("to the next rate") << true << QStringList{"1 320", "1 flac", "2 flac"}
                                      << QStringList{QStringLiteral("已完成（超高品质）：") + whole,
                                                     QStringLiteral("已完成（无损品质）：") + whole}
                                      << QStringList{"01 One.wav", "02 Two.wav"};
    QTest::newRow("without fallback")
        << false << QStringList{"1 flac", "2 flac"}
        << QStringList{QStringLiteral("失败：只下载到试听片段（0:03 / 0:25）"),
                       QStringLiteral("已完成（无损品质）：") + whole}
        << QStringList{"02 Two.wav"};
}

// An album's song whose file is a trial clip of the length its track list gives is asked
// again at the next rate, once the song being asked has its answer: the batch runs on until
// then. The clip's download stays failed, with its reason.
void TestBatchDownload::trialClipFallsBack() {
    QFETCH(bool, fallback);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, states);
    QFETCH(QStringList, saved);

    FlowFixture f;
    const auto serveFile = [&f](const QByteArray &id, const QByteArray &rate, int seconds) {
        const QByteArray name = id + "-" + rate + ".wav";
        f.server.setReply(query(id, rate), {PlainText, f.server.url("/file/" + name)});
        f.server.setReply("/file/" + name, {"HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\n",
                                            test::songBytes(44 + seconds * 8000, id.at(0))});
    };
    serveFile("1", "flac", 3);
    serveFile("1", "320", 25);
    serveFile("2", "flac", 25);
    const QByteArray song = f.server.url("/song/");
    f.server.setReply(
        "/album",
        {"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n",
         R"(<!DOCTYPE html><html><head><title>album</title><script type="application/ld+json">
{"@context": "https://schema.org", "@type": "MusicAlbum", "name": "Harbour",
 "byArtist": {"@type": "MusicGroup", "name": "Tide/Pool"},
 "track": [{"@type": "MusicRecording", "name": "One", "duration": "PT25S", "url": ")" +
             song + R"(1"},
           {"@type": "MusicRecording", "name": "Two", "duration": "PT25S", "url": ")" +
             song +
             R"(2"}]}
</script></head><body>album</body></html>)"});
    f.shell.browserView()->navigate(f.server.url("/album").toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(!f.shell.browserView()->pageMetadata().isEmpty(), 20000);

    BatchWindow *window = f.shell.batches()->open(songs({"1", "2"}));
    window->albumFolderBox()->setChecked(true);
    window->fallbackBox()->setChecked(fallback);
    window->downloadButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(batchSaved(f, window), 20000);

    // When the clip's check ends decides whether "1 320" comes before or after "2 flac".
    QStringList sortedAsked = ::asked(f);
    sortedAsked.sort();
    QCOMPARE(sortedAsked, asked);
    QCOMPARE(::states(window), states);
    QCOMPARE(window->progressLabel()->text(), QStringLiteral("已完成 2 / 2"));
    QVERIFY(window->downloadButton()->isEnabled());
    QVERIFY(!window->stopButton()->isEnabled());
    const QDir folder(QDir(f.folder.path()).filePath(QString::fromUtf8("Tide／Pool - Harbour")));
    // The album's playlist is written once the batch has ended, by way of a file of its own.
    const auto songFiles = [&folder] {
        QStringList files = test::folderEntries(folder.path());
        files.removeAll(QStringLiteral("Tide／Pool - Harbour.m3u8"));
        return files;
    };
    QTRY_COMPARE_WITH_TIMEOUT(songFiles(), saved, 10000);
    // The clip's download is there still, failed with its reason.
    const QList<Download *> downloads = f.downloads()->manager()->downloads();
    QCOMPARE(downloads.size(), fallback ? 3 : 2);
    QCOMPARE(std::count_if(downloads.begin(), downloads.end(),
                           [](const Download *d) {
                               return d->failureReason() ==
                                      QStringLiteral("只下载到试听片段（0:03 / 0:25）");
                           }),
             1);
}

QTEST_MAIN(TestBatchDownload)
#include "tst_batchdownload.moc"
