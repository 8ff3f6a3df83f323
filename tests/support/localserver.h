// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <optional>

class QTcpSocket;

// An HTTP server on 127.0.0.1 (or another loopback address: another host to a client) for
// the browser's tests, run by the test's own event loop.
// Every request's head is recorded byte for byte; each path gets a scripted reply (looked
// up with its query, then without it, then the fallback; else 404), or a sequence of them.
class LocalServer : public QObject {
    Q_OBJECT

public:
    struct Reply {
        QByteArray head = "HTTP/1.1 200 OK\r\n"; // status line and header lines
        QByteArray body;
        qint64 stallAfter = -1; // hold the rest of the body until release()
        qint64 closeAfter = -1; // drop the connection after this many bytes of this answer
        bool sendLength = true;
        // Answer "Range: bytes=N-" with "206 Partial Content" and the body from N on; else
        // a Range header is ignored and the whole body goes out under `head`.
        bool ranges = false;
        // Drop with a reset, as a broken network does; else close as if the body had ended.
        bool reset = true;
        // Send at most this many body bytes a second; 0: as fast as the client reads.
        qint64 bytesPerSecond = 0;
    };

    // Port 0 picks a free one; port() is 0 when the port asked for is taken.
    explicit LocalServer(quint16 port = 0, const QHostAddress &address = QHostAddress::LocalHost);
    ~LocalServer() override;

    quint16 port() const { return m_server.serverPort(); }
    QByteArray url(const QByteArray &path) const;
    QByteArray hostAndPort() const;
    void setReply(const QByteArray &path, const Reply &reply) { setReplies(path, {reply}); }
    // The replies to `path` in turn, one per request; the last one repeats.
    void setReplies(const QByteArray &path, const QList<Reply> &replies);
    // An HTML page at `path`.
    void setPage(const QByteArray &path, const QByteArray &html);
    // The reply to any path that has none of its own.
    void setFallback(const Reply &reply) { m_fallback = reply; }
    // The request heads received so far, oldest first.
    QList<QByteArray> requests() const { return m_requests; }
    QList<QByteArray> requestsFor(const QByteArray &path) const;
    // The target (path and query) of every request so far, oldest first.
    QByteArrayList targets() const;
    // Sends the rest of every stalled body.
    void release();
    // Drops the connection of every stalled body.
    void drop();
    int stalledCount() const { return m_stalled.size(); }
    // Body bytes sent to clients so far, over every request; what a reset threw away before
    // the client took it does not count.
    qint64 bodyBytesSent() const { return m_bodyBytesSent; }

private:
    struct Transfer {
        QTcpSocket *socket;
        QByteArray body;
        QByteArray whole; // what `body` may be a part of, without a copy
        qint64 sent = 0;
        qint64 stopAt = -1;
        qint64 bytesPerSecond = 0;
        QElapsedTimer clock{};
        bool closeAtStop = false;
        bool resetAtStop = true;
        bool closeWhenDone = false;
    };
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void pump(Transfer *transfer);
    Reply replyFor(const QByteArray &target);

    QTcpServer m_server;
    QHash<QByteArray, QList<Reply>> m_replies;
    qint64 m_bodyBytesSent = 0;
    std::optional<Reply> m_fallback;
    QHash<QTcpSocket *, QByteArray> m_pending;
    QList<QByteArray> m_requests;
    QList<Transfer *> m_stalled;
    QList<Transfer *> m_transfers;
};
