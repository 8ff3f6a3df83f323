// SPDX-License-Identifier: GPL-3.0-or-later
#include "demo/demosite.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QtEndian>

#include <cmath>

#include <sys/socket.h>

namespace quavrel {

namespace {

// What the demo site is made of, and which song shows which case:
//
// The album "Harbour Lights" by Tide/Pool (2024), cover /cover/harbour-lights.jpg, numbers
// five songs: 1 "Morning Tide", 2 "Paper Lanterns", 3 "月光小夜曲" (by 林晓月, an artist
// other than the album's), 4 "Lost Signal" and 5 "Last Ferry". "Night Train" is the album's bonus
// track, linked from a frame of the album page and numbered nowhere. Every song page carries a
// schema.org MusicRecording in JSON-LD and Open Graph music.song tags; the album page a
// MusicAlbum with its track list in the page's order, and music.album tags.
//
// The song-URL service /bdmusic answers an address under /file/, whose file is real audio
// from Debian's encoders (demo/audio/, made by demo/audio/make-fixtures and built in as a
// resource), or answers ERR1002, or fails:
//   1001 Morning Tide    flac FLAC 16 bit 44.1 kHz, tagged by flac with a title and artist
//                             of its own ("Morning Tide (Sunrise Mix)", "Tide & Pool")
//                        320  MP3 320 kbps   236 Ogg Vorbis ~236 kbps   128 MP3 128 kbps
//   1002 Paper Lanterns  flac ERR1002
//                        320  an MP3 of 128 kbps: less than asked
//                        236  Ogg Vorbis ~236 kbps
//                        128  MP3 128 kbps, cut short halfway every time
//   1003 Night Train     flac WAV 16 bit 44.1 kHz (mono)
//                        320  ERR1002   236 the service drops the connection
//                        128  an expired link: the file's address answers 200 with an HTML
//                             page (链接已过期) instead of audio
//                        its cover is broken: /cover/night-train.jpg is text, not a JPEG
//   1004 月光小夜曲      flac, 320 ERR1002   236 AAC in MP4 ~256 kbps   128 Opus 128 kbps
//   1005 Lost Signal     ERR1002 at every rate
//   1011 Glass Harbour   flac a "lossless" FLAC made from a 128 kbps MP3: its spectrum stops
//                             near 17 kHz (made at build time, audio/make-spectrum-fixtures)
//                        320, 236, 128 ERR1002
//   1012 Open Water      flac a true FLAC of the same chord, its overtones up to 22 kHz
//                        320, 236, 128 ERR1002
//   1011 and 1012 are on no album: singles, linked from the home page.
//   1006 Last Ferry      its song page and the album's track list say it lasts 4:05
//                        flac a 30-second trial clip (FLAC, silent)   320, 128 ERR1002
//                        236  Ogg Vorbis, the whole 4:05 (silent)
// On the album page, then: 1002 falls back one rate, 1004 two, 1005 is offered at none,
// and 1006's clip is refused and the song falls back to 236.
//
// Lyrics, in the song pages' JSON-LD (the files last a second, and so do the synced lines):
//   1001 time-synced, on the MusicComposition the recording is of; its last line, at 3:30,
//        is past the file's end
//   1002 plain, on the recording
//   1004 time-synced in Chinese (the song's language), with an English translation

const char *const AlbumName = "Harbour Lights";
const char *const AlbumArtist = "Tide/Pool";
const char *const AlbumYear = "2024";
const char *const AlbumCover = "harbour-lights";
// The cover of "Night Train": a text under a JPEG's name, served as a JPEG.
const char *const BrokenCover = "night-train";

struct Song {
    const char *id;
    const char *title;
    const char *artist;
    int track; // on the album; 0 for the bonus track, numbered nowhere; -1 for a single
    const char *cover;
    const char *duration = nullptr; // ISO 8601, as schema.org writes it; none when null
    int seconds = 0;                // the same for Open Graph
};

constexpr Song Songs[] = {
    {"1001", "Morning Tide", "Tide/Pool", 1, AlbumCover},
    {"1002", "Paper Lanterns", "Tide/Pool", 2, AlbumCover},
    {"1003", "Night Train", "Tide/Pool", 0, BrokenCover},
    {"1004", "月光小夜曲", "林晓月", 3, AlbumCover},
    {"1005", "Lost Signal", "Tide/Pool", 4, AlbumCover},
    {"1011", "Glass Harbour", "Tide/Pool", -1, AlbumCover},
    {"1012", "Open Water", "Tide/Pool", -1, AlbumCover},
    {"1006", "Last Ferry", "Tide/Pool", 5, AlbumCover, "PT4M5S", 245},
};

// Rates the service offers no download for: song id and rate code.
constexpr std::pair<const char *, const char *> Unavailable[] = {
    {"1002", "flac"}, {"1003", "320"}, {"1004", "flac"}, {"1004", "320"},
    {"1005", "flac"}, {"1005", "320"}, {"1005", "236"},  {"1005", "128"},
    {"1006", "320"},  {"1006", "128"}, {"1011", "320"},  {"1011", "236"},
    {"1011", "128"},  {"1012", "320"}, {"1012", "236"},  {"1012", "128"}};
// Downloads that go wrong on purpose, so that the program's failures can be tried: the
// service drops the connection without answering, or the file stops halfway.
constexpr std::pair<const char *, const char *> ServiceFails[] = {{"1003", "236"}};
constexpr std::pair<const char *, const char *> CutShort[] = {{"1002", "128"}};

// The file the service's address points to, for a song and rate; its name under /file/ is
// also the resource's under :/demo/audio/, except for the expired link, which has none.
struct SongFile {
    const char *id;
    const char *rate;
    const char *name;
    const char *contentType;
};

constexpr SongFile Files[] = {
    {"1001", "flac", "1001-flac.flac", "audio/flac"},
    {"1001", "320", "1001-320.mp3", "audio/mpeg"},
    {"1001", "236", "1001-236.ogg", "audio/ogg"},
    {"1001", "128", "1001-128.mp3", "audio/mpeg"},
    {"1002", "320", "1002-320.mp3", "audio/mpeg"},
    {"1002", "236", "1002-236.ogg", "audio/ogg"},
    {"1002", "128", "1002-128.mp3", "audio/mpeg"},
    {"1003", "flac", "1003-flac.wav", "audio/wav"},
    {"1003", "128", "1003-128.mp3", nullptr}, // expired
    {"1004", "236", "1004-236.m4a", "audio/mp4"},
    {"1004", "128", "1004-128.opus", "audio/ogg"},
    {"1011", "flac", "1011-flac.flac", "audio/flac"},
    {"1012", "flac", "1012-flac.flac", "audio/flac"},
    {"1006", "flac", "1006-flac.flac", "audio/flac"},
    {"1006", "236", "1006-236.ogg", "audio/ogg"},
};

template <typename Table>
bool listed(const Table &table, const QByteArray &id, const QByteArray &rate) {
    for (const auto &[songId, code] : table)
        if (id == songId && rate == code)
            return true;
    return false;
}

const Song *findSong(const QByteArray &id) {
    for (const Song &song : Songs)
        if (id == song.id)
            return &song;
    return nullptr;
}

const SongFile *fileFor(const QByteArray &id, const QByteArray &rate) {
    for (const SongFile &file : Files)
        if (id == file.id && rate == file.rate)
            return &file;
    return nullptr;
}

const SongFile *fileNamed(const QByteArray &name) {
    for (const SongFile &file : Files)
        if (name == file.name)
            return &file;
    return nullptr;
}

QByteArray resource(const QString &path) {
    QFile file(QStringLiteral(":/demo/audio/") + path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Text for an HTML attribute or element.
QByteArray escaped(const char *text) {
    return QString::fromUtf8(text).toHtmlEscaped().toUtf8();
}

// A JSON-LD script element, safe inside HTML: no "</" ends it early.
QByteArray jsonLd(const QJsonObject &object) {
    QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Indented);
    json.replace("</", "<\\/");
    return "<script type=\"application/ld+json\">\n" + json + "</script>\n";
}

QByteArray meta(const char *property, const QByteArray &content) {
    return QByteArray("<meta property=\"") + property + "\" content=\"" +
           QString::fromUtf8(content).toHtmlEscaped().toUtf8() + "\">\n";
}

QJsonObject group(const char *name) {
    return {{"@type", "MusicGroup"}, {"name", QString::fromUtf8(name)}};
}

QJsonObject album() {
    return {{"@type", "MusicAlbum"},
            {"name", QString::fromUtf8(AlbumName)},
            {"byArtist", group(AlbumArtist)},
            {"datePublished", QString::fromUtf8(AlbumYear)}};
}

QByteArray coverPath(const char *cover) {
    return QByteArray("/cover/") + cover + ".jpg";
}

DemoReply html(const QByteArray &body, int status = 200) {
    return {status, "text/html; charset=utf-8", body, {}};
}

DemoReply homePage() {
    QByteArray list;
    for (const Song &song : Songs)
        list += QByteArray("<li><a href=\"/song/") + song.id + "\">" + song.title + "</a></li>\n";
    return html(R"(<!DOCTYPE html>
<html><head><title>Demo music</title>
<style>body{font-family:sans-serif;margin:16px} iframe{border:1px solid #ccc;height:60px;width:320px}</style>
</head><body>
<h1>Demo music</h1>
<ul>
)" + list + R"(</ul>
<p><a href="/song/1002" target="_blank">Paper Lanterns (opens a new window)</a></p>
<p><a href="#" onclick="window.open('/song/1003'); return false;">Night Train (opened by a script)</a></p>
<iframe src="/frame" title="charts"></iframe>
<p><a href="/album">An album: right-click, 下载本页歌曲…</a></p>
</body></html>
)");
}

// Songs linked from the page itself and from a frame, one twice, one titled in Chinese,
// and some the service offers only at lower rates or not at all. Its JSON-LD and Open
// Graph tags list the numbered tracks in the order the page links them.
DemoReply albumPage(const QByteArray &origin) {
    QJsonArray tracks;
    QByteArray songTags;
    for (const Song &song : Songs) {
        if (song.track <= 0)
            continue;
        const QString url = QStringLiteral("/song/") + QLatin1String(song.id);
        QJsonObject recording{{"@type", "MusicRecording"},
                              {"name", QString::fromUtf8(song.title)},
                              {"url", url},
                              {"byArtist", group(song.artist)}};
        if (song.duration)
            recording.insert("duration", QString::fromLatin1(song.duration));
        tracks.append(
            QJsonObject{{"@type", "ListItem"}, {"position", song.track}, {"item", recording}});
        songTags += meta("music:song", origin + url.toLatin1()) +
                    meta("music:song:track", QByteArray::number(song.track));
    }
    QJsonObject data = album();
    data.insert("@context", "https://schema.org");
    data.insert("image", QString::fromLatin1(coverPath(AlbumCover)));
    data.insert("numTracks", int(tracks.size()));
    data.insert("track", QJsonObject{{"@type", "ItemList"},
                                     {"numberOfItems", int(tracks.size())},
                                     {"itemListElement", tracks}});
    const QByteArray head = meta("og:type", "music.album") + meta("og:title", AlbumName) +
                            meta("og:url", origin + "/album") +
                            meta("og:image", origin + coverPath(AlbumCover)) +
                            meta("og:site_name", "Demo music") + songTags +
                            meta("music:release_date", AlbumYear) + jsonLd(data);
    return html(
        R"(<!DOCTYPE html>
<html><head><title>Demo album</title>
)" + head +
        R"(<style>body{font-family:sans-serif;margin:16px} iframe{border:1px solid #ccc;height:60px;width:320px}</style>
</head><body>
<h1>Demo album</h1>
<ol>
<li><a href="/song/1001">Morning Tide</a></li>
<li><a href="/song/1002">Paper Lanterns</a></li>
<li><a href="/song/1004">月光小夜曲</a></li>
<li><a href="/song/1005">Lost Signal</a></li>
<li><a href="/song/1006">Last Ferry</a></li>
</ol>
<iframe src="/album-frame" title="bonus"></iframe>
<p>Again: <a href="/song/1001/">Morning Tide</a> · <a href="/">Home</a></p>
</body></html>
)");
}

DemoReply albumFramePage() {
    return html(R"(<!DOCTYPE html>
<html><body style="font-family:sans-serif">Bonus track: <a href="/song/1003" target="_top">Night Train</a></body></html>
)");
}

DemoReply framePage() {
    return html(R"(<!DOCTYPE html>
<html><body style="font-family:sans-serif">Charts: <a href="/song/1001">Morning Tide</a></body></html>
)");
}

struct DemoLyrics {
    const char *id;
    const char *text;
    const char *language;
    const char *translation; // in English, or null
    bool onComposition;
};

constexpr DemoLyrics Lyrics[] = {
    {"1001",
     "[ti:Morning Tide]\n[00:00.00]Morning tide, the harbour wakes\n"
     "[00:00.40]Gulls above the water's breaks\n[00:00.80]Light comes in on silver lakes\n"
     "[03:30.00]And the day begins again",
     "en", nullptr, true},
    {"1002",
     "Paper lanterns on the water\nCarry every wish we made\n\n"
     "Let them drift into the evening\nLet them glow and never fade",
     "en", nullptr, false},
    {"1004", "[00:00.00]月光洒在小河上\n[00:00.50]夜曲轻轻地唱", "zh",
     "[00:00.00]Moonlight falls upon the stream\n[00:00.50]A nocturne softly sung", false},
};

// `data` (a song's MusicRecording) with the song's lyrics, if it has any.
QJsonObject withLyrics(QJsonObject data, const Song &song) {
    for (const DemoLyrics &lyrics : Lyrics) {
        if (qstrcmp(lyrics.id, song.id) != 0)
            continue;
        const QString language = QString::fromLatin1(lyrics.language);
        QJsonArray works{QJsonObject{{"@type", "CreativeWork"},
                                     {"inLanguage", language},
                                     {"text", QString::fromUtf8(lyrics.text)}}};
        if (lyrics.translation)
            works.append(QJsonObject{{"@type", "CreativeWork"},
                                     {"inLanguage", "en"},
                                     {"text", QString::fromUtf8(lyrics.translation)}});
        const QJsonValue value = works.size() == 1 ? QJsonValue(works.first()) : works;
        if (lyrics.onComposition) {
            data.insert("recordingOf", QJsonObject{{"@type", "MusicComposition"},
                                                   {"inLanguage", language},
                                                   {"lyrics", value}});
        } else {
            data.insert("inLanguage", language);
            data.insert("lyrics", value);
        }
    }
    return data;
}

// The song's metadata in its head: JSON-LD with a relative image address, Open Graph with
// absolute ones, as its rules ask.
DemoReply songPage(const Song &song, const QByteArray &origin) {
    QJsonObject data{{"@context", "https://schema.org"},
                     {"@type", "MusicRecording"},
                     {"name", QString::fromUtf8(song.title)},
                     {"url", QStringLiteral("/song/") + QLatin1String(song.id)},
                     {"byArtist", group(song.artist)},
                     {"image", QString::fromLatin1(coverPath(song.cover))}};
    QByteArray head = meta("og:type", "music.song") + meta("og:title", song.title) +
                      meta("og:url", origin + "/song/" + song.id) +
                      meta("og:image", origin + coverPath(song.cover)) +
                      meta("og:site_name", "Demo music");
    QByteArray albumLine = QByteArray(" · ") + escaped(AlbumName);
    if (song.track >= 0) {
        data.insert("inAlbum", album());
        head += meta("music:album", origin + "/album");
    }
    if (song.track < 0) {
        albumLine = " · single";
    } else if (song.track > 0) {
        data.insert("position", song.track);
        head += meta("music:album:track", QByteArray::number(song.track));
        albumLine += ", track " + QByteArray::number(song.track);
    } else {
        albumLine += ", bonus track";
    }
    if (song.duration) {
        data.insert("duration", QString::fromLatin1(song.duration));
        head += meta("music:duration", QByteArray::number(song.seconds));
    }
    head += jsonLd(withLyrics(data, song));
    return html(QByteArray("<!DOCTYPE html>\n<html><head><title>") + song.title + "</title>\n" +
                head + "</head><body style=\"font-family:sans-serif\">\n<h1>" + song.title +
                "</h1>\n<p>Song " + song.id + "</p>\n<p>" + escaped(song.artist) + albumLine +
                "</p>\n<p><a href=\"/\">Home</a></p>\n</body></html>\n");
}

// What a song file's address answers when the link has expired: a page, not audio.
DemoReply expiredPage() {
    return html(R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>链接已过期</title></head>
<body><h1>链接已过期</h1><p>该下载链接已过期，请返回歌曲页面重新获取。</p></body></html>
)");
}

} // namespace

bool DemoSite::start(quint16 port) {
    return listen(QHostAddress::LocalHost, port);
}

QByteArray DemoSite::hostAndPort() const {
    return "127.0.0.1:" + QByteArray::number(serverPort());
}

DemoReply DemoSite::reply(const QByteArray &target) const {
    const qsizetype q = target.indexOf('?');
    const QByteArray path = q < 0 ? target : target.left(q);
    const QUrlQuery query(QString::fromLatin1(q < 0 ? QByteArray() : target.mid(q + 1)));
    const QByteArray origin = "http://" + hostAndPort();

    if (path == "/")
        return homePage();
    if (path == "/frame")
        return framePage();
    if (path == "/album")
        return albumPage(origin);
    if (path == "/album-frame")
        return albumFramePage();
    if (path.startsWith("/song/")) {
        if (const Song *song = findSong(path.mid(6)))
            return songPage(*song, origin);
    }
    if (path == coverPath(AlbumCover))
        return {200, "image/jpeg", resource(QString::fromLatin1(AlbumCover) + ".jpg"), {}};
    if (path == coverPath(BrokenCover))
        return {200, "image/jpeg", "Cover art coming soon.\n", {}};
    if (path == "/bdmusic") {
        const QByteArray id = query.queryItemValue("id").toLatin1();
        const QByteArray rate = query.queryItemValue("rate").toLatin1();
        if (listed(ServiceFails, id, rate)) {
            DemoReply dropped;
            dropped.reset = true;
            return dropped;
        }
        const SongFile *file = fileFor(id, rate);
        if (!file || listed(Unavailable, id, rate))
            return {200, "text/plain", "ERR1002", {}};
        return {200, "text/plain", origin + "/file/" + file->name, {}};
    }
    if (path.startsWith("/file/")) {
        if (const SongFile *song = fileNamed(path.mid(6))) {
            if (!song->contentType)
                return expiredPage();
            DemoReply file{200, song->contentType, resource(QString::fromLatin1(song->name)),
                           QByteArray("Content-Disposition: attachment; filename=\"") + song->name +
                               "\"\r\n"};
            if (listed(CutShort, song->id, song->rate))
                file.cutAfter = file.body.size() / 2;
            return file;
        }
    }
    return html("<!DOCTYPE html><html><body><h1>Not found</h1></body></html>\n", 404);
}

void DemoSite::incomingConnection(qintptr socketDescriptor) {
    auto *socket = new QTcpSocket(this);
    socket->setSocketDescriptor(socketDescriptor);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        if (socket->property("answered").toBool())
            return;
        const QByteArray request = socket->peek(64 * 1024);
        if (!request.contains("\r\n\r\n"))
            return;
        socket->setProperty("answered", true);
        const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
        const DemoReply r = line.size() >= 2 && (line[0] == "GET" || line[0] == "HEAD")
                                ? reply(line[1])
                                : DemoReply{405, "text/plain", "Method not allowed", {}};
        if (r.reset) {
            // No lingering: the close sends a reset, not an orderly end.
            const linger noLinger{1, 0};
            setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger,
                       sizeof noLinger);
            socket->abort();
            socket->deleteLater();
            return;
        }
        const QByteArray reason = r.status == 200 ? "OK" : r.status == 404 ? "Not Found" : "Error";
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " " + reason + "\r\n";
        head += "Content-Type: " + r.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        head += r.extraHeaders + "Connection: close\r\n\r\n";
        socket->write(head);
        if (line[0] != "HEAD")
            socket->write(r.cutAfter < 0 ? r.body : r.body.left(r.cutAfter));
        socket->disconnectFromHost();
    });
}

QByteArray makeToneWav(int milliseconds, int frequency) {
    constexpr int SampleRate = 8000;
    const int samples = SampleRate * milliseconds / 1000;
    const int dataSize = samples * 2;
    QByteArray wav(44 + dataSize, '\0');
    char *p = wav.data();
    auto put32 = [](char *at, quint32 v) { qToLittleEndian(v, at); };
    auto put16 = [](char *at, quint16 v) { qToLittleEndian(v, at); };
    memcpy(p, "RIFF", 4);
    put32(p + 4, 36 + dataSize);
    memcpy(p + 8, "WAVEfmt ", 8);
    put32(p + 16, 16);
    put16(p + 20, 1); // PCM
    put16(p + 22, 1); // mono
    put32(p + 24, SampleRate);
    put32(p + 28, SampleRate * 2);
    put16(p + 32, 2);
    put16(p + 34, 16);
    memcpy(p + 36, "data", 4);
    put32(p + 40, dataSize);
    for (int i = 0; i < samples; ++i) {
        const double v = std::sin(2 * M_PI * frequency * i / SampleRate) * 8000;
        put16(p + 44 + 2 * i, static_cast<quint16>(static_cast<qint16>(v)));
    }
    return wav;
}

} // namespace quavrel
