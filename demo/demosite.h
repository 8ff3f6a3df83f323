// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QTcpServer>

namespace quavrel {

struct DemoReply {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QByteArray extraHeaders; // whole lines, each ending in "\r\n"
    // Faults, for trying failures: drop the connection with a reset instead of answering,
    // or stop after this many bytes of the body although the Content-Length gives all.
    bool reset = false;
    qsizetype cutAfter = -1;
};

// The demo music site: a home page with song links, song pages /song/<id> and an album
// page /album that describe themselves with schema.org JSON-LD and Open Graph tags, the
// album's cover /cover/<name>.jpg, the song-URL service /bdmusic and the files it points
// to: real audio from Debian's encoders (demo/audio/), and faults on purpose (demosite.cpp
// lists which song shows what). The service answers ERR1002 for a song or rate it does not know.
// It listens on 127.0.0.1 only. Tests override reply() to serve pages of their own.
class DemoSite : public QTcpServer {
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;

    // Port 0 picks a free one.
    bool start(quint16 port);
    QByteArray hostAndPort() const;

    // The reply to a GET of `target` (path and query). Absolute addresses in it name
    // hostAndPort(), so a site that is not listening gives port 0 in them.
    virtual DemoReply reply(const QByteArray &target) const;

protected:
    void incomingConnection(qintptr socketDescriptor) override;
};

// A mono 16-bit 8 kHz WAV file holding a sine tone of `milliseconds`; for benchmarks that
// need a small song of their own (the demo site serves its files from demo/audio/).
QByteArray makeToneWav(int milliseconds, int frequency);

} // namespace quavrel
