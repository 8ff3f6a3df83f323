// SPDX-License-Identifier: GPL-3.0-or-later
// The demo site as the program will read it: the metadata of its song and album pages, its
// covers, and what each song's file turns out to be by its own bytes.
#include "audio/audiocheck.h"
#include "audio/audioquality.h"
#include "demo/demosite.h"
#include "filecheck/spectrumanalysis.h"
#include "lyrics/lyricschoice.h"
#include "page/pagemetadata.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <utility>

using namespace quavrel;

namespace {

// Tests the demo site as the program reads it, page by page and file by file, and nearly every
// request goes straight through DemoSite::reply. headOf cuts out the bytes from "<head>" up to
// "</head>", or returns nothing when either is missing or they are out of order. jsonLdOf and
// OpenGraph then parse that head, and the results are checked against the data rows. A song
// service answer is followed to its file, which is saved in a temporary folder and judged by
// checkAudio, belowRate, trialClipRefusal and the spectrum check. initTestCase must start the site
// first, because url and resolvedPath read its host and port.
QByteArray headOf(const QByteArray &page) {
    const qsizetype start = page.indexOf("<head>");
    const qsizetype end = page.indexOf("</head>");
    return start < 0 || end < start ? QByteArray() : page.mid(start, end - start);
}

// The page's one JSON-LD object; an error text in `error` when there is none or it does not
// parse.
QJsonObject jsonLdOf(const QByteArray &head, QString *error) {
    // The lazy group stops at the first closing tag, so two scripts give two matches and not one
    // long one. DotMatchesEverything lets the JSON span lines. The type attribute must be written
    // exactly like this, or the script is not seen.
    static const QRegularExpression script(
        QString::fromUtf8(R"(<script type="application/ld\+json">(.*?)</script>)"),
        QRegularExpression::DotMatchesEverythingOption);
    const QString text = QString::fromUtf8(head);
    auto matches = script.globalMatch(text);
    QStringList found;
    while (matches.hasNext())
        found << matches.next().captured(1);
    // Zero scripts and two or more scripts both fail, with a text such as "2 JSON-LD scripts", so
    // a page that repeats its metadata is caught.
    if (found.size() != 1) {
        *error = QStringLiteral("%1 JSON-LD scripts").arg(found.size());
        return {};
    }
    QJsonParseError parse;
    const QJsonDocument json = QJsonDocument::fromJson(found.first().toUtf8(), &parse);
    // Valid JSON whose top level is an array is refused as well, even though the parser reports no
    // error.
    if (parse.error != QJsonParseError::NoError || !json.isObject()) {
        *error = parse.errorString();
        return {};
    }
    return json.object();
}

QString unescaped(QString text) {
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    // "&amp;" goes last so that an escaped entity stays one level decoded: "&amp;lt;" becomes
    // "&lt;", not "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

// The Open Graph tags, <meta property="..." content="...">, of a page's head, in its order.
class OpenGraph {
public:
    // The pattern needs property before content, both in double quotes, and a bare ">" closing the
    // tag, so tags written in any other form are not counted. Contents are stored unescaped.
    explicit OpenGraph(const QByteArray &head) {
        static const QRegularExpression tag(
            QString::fromUtf8("<meta property=\"([^\"]+)\" content=\"([^\"]*)\">"));
        auto matches = tag.globalMatch(QString::fromUtf8(head));
        while (matches.hasNext()) {
            const auto match = matches.next();
            m_tags.append({match.captured(1), unescaped(match.captured(2))});
        }
    }
    // Every content for the property, in page order, or an empty list when it is absent, so a test
    // can demand that a tag appears exactly once.
    QStringList values(const QString &property) const {
        QStringList found;
        for (const auto &[name, content] : m_tags)
            if (name == property)
                found << content;
        return found;
    }
    // An empty string when the property is absent, since value(0) of an empty list is a default
    // QString.
    QString value(const QString &property) const { return values(property).value(0); }

private:
    // Pairs of property and content in the order they appear; duplicates are kept.
    QList<std::pair<QString, QString>> m_tags;
};

// The song pages the page itself links to, in its order, each once ("/song/1001/" is
// "/song/1001").
QStringList songLinksOf(const QByteArray &page) {
    // Only double-quoted hrefs that start with "/song/" match; absolute links to the same page are
    // not counted.
    static const QRegularExpression link(QString::fromUtf8("<a href=\"(/song/[^\"]*)\""));
    QStringList links;
    auto matches = link.globalMatch(QString::fromUtf8(page));
    while (matches.hasNext()) {
        QString path = matches.next().captured(1);
        // Every trailing slash goes, so the album's "Again:" link to "/song/1001/" folds into the
        // earlier "/song/1001".
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        // The first occurrence fixes the position, so the list follows the page's order.
        if (!links.contains(path))
            links << path;
    }
    return links;
}

bool isJpeg(const QByteArray &bytes) {
    // A body counts as JPEG only if Qt's JPEG reader decodes it. The content type the site sends
    // plays no part here.
    return !QImage::fromData(bytes, "JPEG").isNull();
}

} // namespace

class TestDemoSite : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void songPage_data();
    void songPage();
    void albumPage();
    void songFile_data();
    void songFile();
    void noFile_data();
    void noFile();
    void overHttp();
    void lyrics_data();
    void lyrics();

private:
    QUrl url(const QString &path) const;
    QString resolvedPath(const QString &pageUrl, const QString &address) const;

    // Started once in initTestCase and shared by every test. Its host and port feed url and
    // resolvedPath.
    DemoSite m_site;
    // Holds the song files saved by songFile; each row overwrites a file of the same name.
    QTemporaryDir m_dir;
};

void TestDemoSite::initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY(m_site.start(0));
}

QUrl TestDemoSite::url(const QString &path) const {
    // The scheme, the site's host and port, and the path joined as text; path must begin with "/".
    return QUrl(QStringLiteral("http://") + QString::fromLatin1(m_site.hostAndPort()) + path);
}

// The path `address` names, when it is on the site's host: relative or absolute.
QString TestDemoSite::resolvedPath(const QString &pageUrl, const QString &address) const {
    // Resolved against the page, "../cover/x.jpg" on "/song/1001" gives "/cover/x.jpg", and an
    // absolute URL on the site gives its own path.
    const QUrl resolved = QUrl(pageUrl).resolved(QUrl(address));
    const QUrl site = url(QStringLiteral("/"));
    // A different scheme, host or port returns a marked string. A comparison then fails showing
    // the whole URL instead of matching on the path alone.
    if (resolved.scheme() != site.scheme() || resolved.host() != site.host() ||
        resolved.port() != site.port())
        return QStringLiteral("(another host) ") + resolved.toString();
    return resolved.path();
}

void TestDemoSite::songPage_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<int>("track"); // 0: numbered nowhere
    QTest::addColumn<QString>("cover");
    QTest::addColumn<bool>("coverIsJpeg");
    QTest::addColumn<QString>("duration"); // schema.org's; empty: none given

    // duration defaults to empty, which is the case for every song but 1006.
    const auto song = [](const char *row, const char *id, const char *title, const char *artist,
                         int track, const char *cover, bool isJpeg, const char *duration = "") {
        QTest::newRow(row) << QString::fromUtf8(id) << QString::fromUtf8(title)
                           << QString::fromUtf8(artist) << track << QString::fromUtf8(cover)
                           << isJpeg << QString::fromLatin1(duration);
    };
    // The album cover, shared by the album's tracks and by the two singles.
    const char *const album = "/cover/harbour-lights.jpg";
    song("1001", "1001", "Morning Tide", "Tide/Pool", 1, album, true);
    song("1002", "1002", "Paper Lanterns", "Tide/Pool", 2, album, true);
    // Track 0 is a song that belongs to the album but has no number; its cover is served, but it
    // is not a decodable JPEG.
    song("1003 bonus track, broken cover", "1003", "Night Train", "Tide/Pool", 0,
         "/cover/night-train.jpg", false);
    song("1004 Chinese", "1004", "月光小夜曲", "林晓月", 3, album, true);
    song("1005", "1005", "Lost Signal", "Tide/Pool", 4, album, true);
    // Track -1 marks a single: no inAlbum object and no position.
    song("1011 single, transcode", "1011", "Glass Harbour", "Tide/Pool", -1, album, true);
    song("1012 single", "1012", "Open Water", "Tide/Pool", -1, album, true);
    song("1006, 4:05 long", "1006", "Last Ferry", "Tide/Pool", 5, album, true, "PT4M5S");
}

void TestDemoSite::songPage() {
    QFETCH(QString, id);
    QFETCH(QString, title);
    QFETCH(QString, artist);
    QFETCH(int, track);
    QFETCH(QString, cover);
    QFETCH(bool, coverIsJpeg);
    QFETCH(QString, duration);

    const QString pageUrl = url(QStringLiteral("/song/") + id).toString();
    // Asks the site directly, without a socket; overHttp checks that the socket gives the same
    // bytes.
    const DemoReply page = m_site.reply("/song/" + id.toLatin1());
    QCOMPARE(page.status, 200);
    QCOMPARE(page.contentType, QByteArray("text/html; charset=utf-8"));
    // What was there before the metadata stays.
    QVERIFY(page.body.contains("<h1>" + title.toUtf8() + "</h1>"));
    QVERIFY(page.body.contains("<p>Song " + id.toLatin1() + "</p>"));
    QVERIFY(page.body.contains("<a href=\"/\">Home</a>"));

    const QByteArray head = headOf(page.body);
    QString error;
    const QJsonObject data = jsonLdOf(head, &error);
    QVERIFY2(!data.isEmpty(), qPrintable(error));
    QCOMPARE(data["@context"].toString(), QStringLiteral("https://schema.org"));
    QCOMPARE(data["@type"].toString(), QStringLiteral("MusicRecording"));
    QCOMPARE(data["name"].toString(), title);
    QCOMPARE(data["byArtist"]["@type"].toString(), QStringLiteral("MusicGroup"));
    QCOMPARE(data["byArtist"]["name"].toString(), artist);
    const QJsonObject album = data["inAlbum"].toObject();
    // The sign of track picks the case. Below zero means no album, zero means an album but no
    // position, and above zero means both.
    if (track < 0) { // a single: of no album
        QVERIFY(album.isEmpty());
    } else {
        QCOMPARE(album["@type"].toString(), QStringLiteral("MusicAlbum"));
        QCOMPARE(album["name"].toString(), QStringLiteral("Harbour Lights"));
        QCOMPARE(album["byArtist"]["@type"].toString(), QStringLiteral("MusicGroup"));
        QCOMPARE(album["byArtist"]["name"].toString(), QStringLiteral("Tide/Pool"));
        QCOMPARE(album["datePublished"].toString(), QStringLiteral("2024"));
    }
    if (track > 0)
        QCOMPARE(data["position"].toInt(), track);
    else
        QVERIFY(!data.contains(QStringLiteral("position")));
    // The image may be written relative or absolute; only the path it resolves to must match.
    QCOMPARE(resolvedPath(pageUrl, data["image"].toString()), cover);

    const OpenGraph og(head);
    QCOMPARE(og.values(QStringLiteral("og:type")), QStringList{QStringLiteral("music.song")});
    QCOMPARE(og.values(QStringLiteral("og:title")), QStringList{title});
    // Exactly one og:image, however the cover is spelled.
    QCOMPARE(og.values(QStringLiteral("og:image")).size(), 1);
    QCOMPARE(resolvedPath(pageUrl, og.value(QStringLiteral("og:image"))), cover);
    QCOMPARE(og.values(QStringLiteral("music:album:track")),
             track > 0 ? QStringList{QString::number(track)} : QStringList());
    QCOMPARE(data["duration"].toString(), duration);
    // Open Graph gives the length in seconds: PT4M5S is 4 × 60 + 5 = 245.
    QCOMPARE(og.values(QStringLiteral("music:duration")),
             duration.isEmpty() ? QStringList() : QStringList{QStringLiteral("245")});

    // A cover that is no picture is still answered, as a server would.
    const DemoReply image = m_site.reply(cover.toLatin1());
    QCOMPARE(image.status, 200);
    QCOMPARE(image.contentType, QByteArray("image/jpeg"));
    // Only 1003's cover fails to decode; every other cover must be a real JPEG.
    QCOMPARE(isJpeg(image.body), coverIsJpeg);
}

void TestDemoSite::albumPage() {
    const QString pageUrl = url(QStringLiteral("/album")).toString();
    const DemoReply page = m_site.reply("/album");
    QCOMPARE(page.status, 200);
    const QByteArray head = headOf(page.body);
    QString error;
    const QJsonObject data = jsonLdOf(head, &error);
    QVERIFY2(!data.isEmpty(), qPrintable(error));
    QCOMPARE(data["@type"].toString(), QStringLiteral("MusicAlbum"));
    QCOMPARE(data["name"].toString(), QStringLiteral("Harbour Lights"));
    QCOMPARE(data["byArtist"]["name"].toString(), QStringLiteral("Tide/Pool"));
    QCOMPARE(data["datePublished"].toString(), QStringLiteral("2024"));
    QCOMPARE(resolvedPath(pageUrl, data["image"].toString()),
             QStringLiteral("/cover/harbour-lights.jpg"));

    // The tracks are an ItemList inside "track", not a bare array.
    const QJsonObject list = data["track"].toObject();
    QCOMPARE(list["@type"].toString(), QStringLiteral("ItemList"));
    const QJsonArray items = list["itemListElement"].toArray();
    // numberOfItems must agree with the array it counts.
    QCOMPARE(list["numberOfItems"].toInt(), int(items.size()));
    QStringList tracks;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QJsonObject item = items[i].toObject();
        QCOMPARE(item["@type"].toString(), QStringLiteral("ListItem"));
        // Positions run 1, 2, 3… with no gaps, in array order.
        QCOMPARE(item["position"].toInt(), int(i + 1));
        QCOMPARE(item["item"]["@type"].toString(), QStringLiteral("MusicRecording"));
        QVERIFY(!item["item"]["name"].toString().isEmpty());
        // Only Last Ferry carries a duration; every other item must have none.
        const bool clipped = item["item"]["name"].toString() == QLatin1String("Last Ferry");
        QCOMPARE(item["item"]["duration"].toString(),
                 clipped ? QStringLiteral("PT4M5S") : QString());
        tracks << resolvedPath(pageUrl, item["item"]["url"].toString());
    }
    // The page's own links, in its order; the bonus track is in a frame and numbered nowhere.
    QCOMPARE(tracks, songLinksOf(page.body));
    // 1003 is missing because its link lives only inside the frame's page, and the "/song/1001/"
    // duplicate has folded into the first link.
    QCOMPARE(tracks,
             (QStringList{"/song/1001", "/song/1002", "/song/1004", "/song/1005", "/song/1006"}));

    const OpenGraph og(head);
    QCOMPARE(og.values(QStringLiteral("og:type")), QStringList{QStringLiteral("music.album")});
    QCOMPARE(og.value(QStringLiteral("og:title")), QStringLiteral("Harbour Lights"));
    QCOMPARE(resolvedPath(pageUrl, og.value(QStringLiteral("og:image"))),
             QStringLiteral("/cover/harbour-lights.jpg"));
    // The music:song tags must resolve to the same paths, in the same order, as the JSON-LD list.
    QStringList songs = og.values(QStringLiteral("music:song"));
    for (QString &song : songs)
        song = resolvedPath(pageUrl, song);
    QCOMPARE(songs, tracks);

    // Every link, the frame and the duplicate are as they were.
    QVERIFY(page.body.contains(R"(<iframe src="/album-frame" title="bonus"></iframe>)"));
    QVERIFY(page.body.contains("Again: <a href=\"/song/1001/\">Morning Tide</a>"));
    // The frame's link targets _top, so following it leaves the frame for the whole window.
    QVERIFY(m_site.reply("/album-frame").body.contains(R"(<a href="/song/1003" target="_top">)"));
}

void TestDemoSite::songFile_data() {
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("rate");
    QTest::addColumn<QString>("codec"); // empty: not audio
    QTest::addColumn<bool>("below");    // less than the rate asked
    QTest::addColumn<QByteArray>("ownTag");
    QTest::addColumn<bool>("cutShort");
    QTest::addColumn<int>("transcode"); // -1: a short tone, its sound not looked at
    QTest::addColumn<int>("seconds");   // 0: a second or two

    // Defaults describe a plain audio file: rate met, no own tag, not cut, spectrum not checked, 1
    // to 2 s long.
    const auto file = [](const char *row, const char *id, const char *rate, const char *codec,
                         bool below = false, const char *ownTag = "", bool cutShort = false,
                         int transcode = -1, int seconds = 0) {
        QTest::newRow(row) << QByteArray(id) << QByteArray(rate) << QString::fromLatin1(codec)
                           << below << QByteArray(ownTag) << cutShort << transcode << seconds;
    };
    file("1001 flac, tagged", "1001", "flac", "FLAC", false, "TITLE=Morning Tide (Sunrise Mix)");
    file("1001 320", "1001", "320", "MP3");
    file("1001 236", "1001", "236", "Vorbis");
    file("1001 128", "1001", "128", "MP3");
    file("1002 320, less than asked", "1002", "320", "MP3", true);
    file("1002 236", "1002", "236", "Vorbis");
    file("1002 128, cut short", "1002", "128", "MP3", false, "", true);
    file("1003 flac", "1003", "flac", "WAV");
    // An empty codec means the link has expired and the file is an HTML page.
    file("1003 128, expired", "1003", "128", "");
    file("1004 236", "1004", "236", "AAC");
    file("1004 128", "1004", "128", "Opus");
    file("1011 flac, made from an MP3", "1011", "flac", "FLAC", false, "TITLE=Glass Harbour",
         false, 1, 8);
    file("1012 flac, true", "1012", "flac", "FLAC", false, "TITLE=Open Water", false, 0, 8);
    file("1006 flac, a 30 s clip", "1006", "flac", "FLAC", false, "", false, -1, 30);
    // Silence: Vorbis spends next to nothing on it, far under the rate.
    file("1006 236, whole", "1006", "236", "Vorbis", true, "", false, -1, 245);
}

// Through the service's answer, as the program gets there.
void TestDemoSite::songFile() {
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, rate);
    QFETCH(QString, codec);
    QFETCH(bool, below);
    QFETCH(QByteArray, ownTag);
    QFETCH(bool, cutShort);
    QFETCH(int, transcode);
    QFETCH(int, seconds);

    // The service answers with the file's address as the plain text of the body.
    const DemoReply answer = m_site.reply("/bdmusic?id=" + id + "&action=getSongURL&rate=" + rate);
    QCOMPARE(answer.status, 200);
    const QUrl address(QString::fromLatin1(answer.body));
    // Six characters are enough to tell a path under "/file/" from the "(another host) " mark
    // resolvedPath gives for other hosts.
    QCOMPARE(resolvedPath(url("/").toString(), address.toString()).left(6),
             QStringLiteral("/file/"));

    // Only the path is asked for; the host was checked above.
    const DemoReply file = m_site.reply(address.path().toLatin1());
    QCOMPARE(file.status, 200);
    // A cutAfter of zero or more marks a reply the site cuts short, and only the cutShort row
    // expects one.
    QCOMPARE(file.cutAfter >= 0, cutShort);
    const QString path = m_dir.filePath(address.fileName());
    {
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(saved.write(file.body), file.body.size());
    }
    const AudioCheck audio = checkAudio(path);
    // The expired row stops here. The page must be UTF-8 HTML carrying its Chinese notice, and it
    // must not pass for audio.
    if (codec.isEmpty()) {
        QCOMPARE(file.contentType, QByteArray("text/html; charset=utf-8"));
        QVERIFY(file.body.startsWith("<!DOCTYPE html>"));
        QVERIFY(file.body.contains("链接已过期"));
        QVERIFY(!audio.isAudio);
        return;
    }
    QVERIFY(file.contentType.startsWith("audio/"));
    // The header text must match exactly, with the file's own name and the closing CRLF.
    QCOMPARE(file.extraHeaders, "Content-Disposition: attachment; filename=\"" +
                                    address.fileName().toLatin1() + "\"\r\n");
    QVERIFY(audio.isAudio);
    QCOMPARE(audio.codec(), codec);
    QCOMPARE(belowRate(audio, QString::fromLatin1(rate)), below);
    // A seconds value of 0 allows 900 to 2100 ms, the "second or two" of the short files.
    if (seconds == 0)
        QVERIFY(audio.lengthMs >= 900 && audio.lengthMs <= 2100);
    else
        QCOMPARE(audio.lengthSeconds(), seconds);
    // Only 1006's page gives a length, and only its clip is refused by it.
    QCOMPARE(trialClipRefusal(audio, id == "1006" ? 245'000 : 0).isEmpty(), seconds != 30);
    // The tag is looked for in the raw bytes, so it must be stored there as plain text.
    if (!ownTag.isEmpty())
        QVERIFY(file.body.contains(ownTag));
    if (transcode < 0)
        return;
    // Long enough for the spectrum's windows, and judged as the helper judges it.
    QCOMPARE(audio.lengthSeconds(), 8);
    const SpectrumCheck spectrum =
        filecheck::analyseSpectrumBytes(file.body, audio.format, audio.lengthMs);
    QVERIFY(spectrum.measured);
    // The file made from an MP3 must be flagged, with its cutoff between 16 and 17.5 kHz; the true
    // FLAC must not be flagged.
    QCOMPARE(spectrum.suspectedTranscode, transcode == 1);
    if (transcode == 1)
        QVERIFY(spectrum.cutoffHz > 16000 && spectrum.cutoffHz < 17500);
}

void TestDemoSite::noFile_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<bool>("drops");

    // Each row but the last names a song or rate the service does not offer. Each must answer with
    // exactly the text "ERR1002".
    QTest::newRow("1002 flac") << QByteArray("/bdmusic?id=1002&rate=flac") << false;
    QTest::newRow("1004 320") << QByteArray("/bdmusic?id=1004&rate=320") << false;
    QTest::newRow("1005 128") << QByteArray("/bdmusic?id=1005&rate=128") << false;
    QTest::newRow("1006 320") << QByteArray("/bdmusic?id=1006&rate=320") << false;
    QTest::newRow("unknown song") << QByteArray("/bdmusic?id=9999&rate=flac") << false;
    QTest::newRow("unknown rate") << QByteArray("/bdmusic?id=1001&rate=999") << false;
    QTest::newRow("1003 236 fails") << QByteArray("/bdmusic?id=1003&rate=236") << true;
}

void TestDemoSite::noFile() {
    QFETCH(QByteArray, target);
    QFETCH(bool, drops);

    const DemoReply answer = m_site.reply(target);
    // A reset reply drops the connection, so its body is not checked.
    QCOMPARE(answer.reset, drops);
    if (!drops)
        QCOMPARE(answer.body, QByteArray("ERR1002"));
}

// The files and the cover come out of the socket whole, with their headers.
void TestDemoSite::overHttp() {
    QNetworkAccessManager network;
    for (const char *path : {"/file/1004-236.m4a", "/cover/harbour-lights.jpg"}) {
        // The unique_ptr deletes each reply at the end of its pass through the loop.
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url(path))));
        // Spins the event loop for up to 10 s until the download is done.
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        const DemoReply expected = m_site.reply(path);
        // The content type and the body that arrive through the socket must equal what reply()
        // builds, byte for byte.
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(),
                 expected.contentType);
        QCOMPARE(reply->readAll(), expected.body);
    }
}

void TestDemoSite::lyrics_data() {
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<bool>("timed");
    QTest::addColumn<int>("translations");
    QTest::addColumn<QString>("forTheFile"); // with the translation, for the 1 s files
    // 1001's lines fall at 0.00, 0.40 and 0.80 s; a line timed past 1 s does not appear in the
    // expected text.
    QTest::newRow("1001 synced, its last line past the file's end")
        << QByteArray("1001") << true << 0
        << QStringLiteral("[00:00.00]Morning tide, the harbour wakes\n"
                          "[00:00.40]Gulls above the water's breaks\n"
                          "[00:00.80]Light comes in on silver lakes\n");
    QTest::newRow("1002 plain") << QByteArray("1002") << false << 0
                                << QStringLiteral("Paper lanterns on the water\n"
                                                  "Carry every wish we made\n\n"
                                                  "Let them drift into the evening\n"
                                                  "Let them glow and never fade");
    // A song without lyrics gives an empty string.
    QTest::newRow("1003 none") << QByteArray("1003") << false << 0 << QString();
    // Each translated line follows its original at the same timestamp.
    QTest::newRow("1004 synced with a translation")
        << QByteArray("1004") << true << 1
        << QString::fromUtf8("[00:00.00]月光洒在小河上\n[00:00.00]Moonlight falls upon the stream\n"
                             "[00:00.50]夜曲轻轻地唱\n[00:00.50]A nocturne softly sung\n");
}

// The lyrics of the song pages, as the program reads them from the page's report and fits
// them to the demo's one-second files.
void TestDemoSite::lyrics() {
    QFETCH(QByteArray, id);
    QFETCH(bool, timed);
    QFETCH(int, translations);
    QFETCH(QString, forTheFile);

    QString error;
    const QJsonObject data = jsonLdOf(headOf(m_site.reply("/song/" + id).body), &error);
    QVERIFY2(!data.isEmpty(), qPrintable(error));
    // Wraps the JSON-LD as one string inside a "jsonld" array, the form in which readPageMetadata
    // is given it here.
    const QJsonObject report{
        {"jsonld", QJsonArray{QString::fromUtf8(QJsonDocument(data).toJson())}}};
    const SongLyrics lyrics = readPageMetadata(QJsonDocument(report).toJson()).lyrics;
    QCOMPARE(lyrics.original.timed, timed);
    QCOMPARE(lyrics.translations.size(), qsizetype(translations));
    // 1000 ms is the length of the demo's one-second files, so lines timed later must be cut.
    QCOMPARE(lyricsForLength(chooseLyrics(lyrics, true), 1000), forTheFile);
}

QTEST_GUILESS_MAIN(TestDemoSite)
#include "tst_demosite.moc"
