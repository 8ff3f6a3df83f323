// SPDX-License-Identifier: GPL-3.0-or-later
#include "demo/demosite.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QtEndian>

#include <cmath>

#include <sys/socket.h>

namespace quavrel {

namespace {

struct Song {
    const char *id;
    const char *title;
    int frequency;
};

constexpr Song Songs[] = {
    {"1001", "Morning Tide", 440}, {"1002", "Paper Lanterns", 523}, {"1003", "Night Train", 659},
    {"1004", "月光小夜曲", 587},   {"1005", "Lost Signal", 349},
};

// Rates the service offers no download for: song id and rate code.
// On the album page: 1002 falls back one rate, 1004 two, and 1005 is offered at none.
constexpr std::pair<const char *, const char *> Unavailable[] = {
    {"1002", "flac"}, {"1003", "320"}, {"1004", "flac"}, {"1004", "320"},
    {"1005", "flac"}, {"1005", "320"}, {"1005", "236"},  {"1005", "128"}};
// Downloads that go wrong on purpose, so that the program's failures can be tried: the
// service drops the connection without answering, or the file stops halfway.
constexpr std::pair<const char *, const char *> ServiceFails[] = {{"1003", "236"}};
constexpr std::pair<const char *, const char *> CutShort[] = {{"1002", "128"}};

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

int durationFor(const QByteArray &rate) {
    if (rate == "flac")
        return 1600;
    if (rate == "320")
        return 1200;
    if (rate == "236")
        return 800;
    return 400;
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
// and some the service offers only at lower rates or not at all.
DemoReply albumPage() {
    return html(R"(<!DOCTYPE html>
<html><head><title>Demo album</title>
<style>body{font-family:sans-serif;margin:16px} iframe{border:1px solid #ccc;height:60px;width:320px}</style>
</head><body>
<h1>Demo album</h1>
<ol>
<li><a href="/song/1001">Morning Tide</a></li>
<li><a href="/song/1002">Paper Lanterns</a></li>
<li><a href="/song/1004">月光小夜曲</a></li>
<li><a href="/song/1005">Lost Signal</a></li>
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

DemoReply songPage(const Song &song) {
    return html(QByteArray("<!DOCTYPE html>\n<html><head><title>") + song.title +
                "</title></head><body style=\"font-family:sans-serif\">\n<h1>" + song.title +
                "</h1>\n<p>Song " + song.id +
                "</p>\n<p><a href=\"/\">Home</a></p>\n</body></html>\n");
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

    if (path == "/")
        return homePage();
    if (path == "/frame")
        return framePage();
    if (path == "/album")
        return albumPage();
    if (path == "/album-frame")
        return albumFramePage();
    if (path.startsWith("/song/")) {
        if (const Song *song = findSong(path.mid(6)))
            return songPage(*song);
    }
    if (path == "/bdmusic") {
        const QByteArray id = query.queryItemValue("id").toLatin1();
        const QByteArray rate = query.queryItemValue("rate").toLatin1();
        if (listed(Unavailable, id, rate))
            return {200, "text/plain", "ERR1002", {}};
        if (listed(ServiceFails, id, rate)) {
            DemoReply dropped;
            dropped.reset = true;
            return dropped;
        }
        return {
            200, "text/plain", "http://" + hostAndPort() + "/file/" + id + "-" + rate + ".wav", {}};
    }
    static const QRegularExpression fileName(
        QStringLiteral("^/file/(\\d+)-(flac|320|236|128)\\.wav$"));
    const auto match = fileName.match(QString::fromLatin1(path));
    if (match.hasMatch()) {
        const Song *song = findSong(match.captured(1).toLatin1());
        const QByteArray name = path.mid(6);
        DemoReply file{
            200, "audio/wav",
            makeToneWav(durationFor(match.captured(2).toLatin1()), song ? song->frequency : 392),
            "Content-Disposition: attachment; filename=\"" + name + "\"\r\n"};
        if (listed(CutShort, match.captured(1).toLatin1(), match.captured(2).toLatin1()))
            file.cutAfter = file.body.size() / 2;
        return file;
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
