// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/localserver.h"

#include <QTcpSocket>
#include <QTimer>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

// At most this many bytes go out per pump, and writing resumes once fewer than this are buffered.
constexpr qint64 Chunk = 256 * 1024;

// The target is the second space-separated word of the first line; if that word is missing, the
// result is empty.
QByteArray requestPath(const QByteArray &head) {
    const QList<QByteArray> parts = head.left(head.indexOf("\r\n")).split(' ');
    return parts.size() >= 2 ? parts.at(1) : QByteArray();
}

// N of "Range: bytes=N-", or -1.
qint64 rangeStart(const QByteArray &head) {
    // The header name is matched in any case, and only the first Range line is read. A range with
    // an end, or in another unit, gives -1, which means the whole body. For example, "Range:
    // bytes=100-" gives "100".
    for (const QByteArray &line : head.split('\n')) {
        const QByteArray field = line.trimmed();
        if (!field.toLower().startsWith("range:"))
            continue;
        const QByteArray value = field.mid(6).trimmed();
        if (!value.startsWith("bytes=") || !value.endsWith('-'))
            return -1;
        bool ok = false;
        const qint64 start = value.mid(6, value.size() - 7).toLongLong(&ok);
        return ok ? start : -1;
    }
    return -1;
}

// Drops the connection with a reset, as a broken network does: a plain close would end a
// body sent without a length as if it were whole. Returns how many bytes written had not
// yet gone out, and never will.
qint64 reset(QTcpSocket *socket) {
    int unsent = 0;
    // SIOCOUTQNSD reports bytes that are queued but not yet sent; if the query fails, the count is
    // taken as 0.
    if (::ioctl(int(socket->socketDescriptor()), SIOCOUTQNSD, &unsent) != 0)
        unsent = 0;
    // Lingering on with a zero timeout makes the close send a reset and throw the queued bytes
    // away.
    const linger abortive{1, 0};
    setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    socket->abort();
    return unsent;
}

} // namespace

LocalServer::LocalServer(quint16 port, const QHostAddress &address) {
    m_server.listen(address, port);
    connect(&m_server, &QTcpServer::newConnection, this, &LocalServer::onNewConnection);
}

LocalServer::~LocalServer() {
    // Cutting the sockets' connections to this first stops their destroyed handlers from deleting
    // transfers again after qDeleteAll has freed them.
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
        socket->disconnect(this);
    qDeleteAll(m_transfers);
}

QByteArray LocalServer::url(const QByteArray &path) const {
    return "http://" + hostAndPort() + path;
}

QByteArray LocalServer::hostAndPort() const {
    return m_server.serverAddress().toString().toLatin1() + ':' + QByteArray::number(port());
}

void LocalServer::setPage(const QByteArray &path, const QByteArray &html) {
    setReply(path, {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n", html});
}

QByteArrayList LocalServer::targets() const {
    QByteArrayList targets;
    for (const QByteArray &request : m_requests)
        targets.append(requestPath(request));
    return targets;
}

void LocalServer::setReplies(const QByteArray &path, const QList<Reply> &replies) {
    m_replies.insert(path, replies);
}

// The exact target is looked up first, then the target without its query. With several replies,
// each request takes the first one, and the last is kept and repeated. For example, [A, B] answers
// A, then B, then B again. An unknown path or an empty list gets the fallback, or else a 404.
LocalServer::Reply LocalServer::replyFor(const QByteArray &target) {
    auto found = m_replies.find(target);
    if (found == m_replies.end()) {
        const qsizetype query = target.indexOf('?');
        found = m_replies.find(target.left(query < 0 ? target.size() : query));
    }
    if (found == m_replies.end() || found->isEmpty())
        return m_fallback.value_or(Reply{"HTTP/1.1 404 Not Found\r\n", "not found"});
    return found->size() > 1 ? found->takeFirst() : found->first();
}

QList<QByteArray> LocalServer::requestsFor(const QByteArray &path) const {
    QList<QByteArray> found;
    for (const QByteArray &request : m_requests) {
        if (requestPath(request) == path)
            found.append(request);
    }
    return found;
}

void LocalServer::onNewConnection() {
    // Every pending connection is taken, not just one. Each socket deletes itself once
    // disconnected.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LocalServer::onReadyRead(QTcpSocket *socket) {
    // Each socket's buffer keeps a partial head until its blank line arrives. Several heads in one
    // read are answered in order.
    QByteArray &pending = m_pending[socket];
    pending += socket->readAll();
    qsizetype end;
    while ((end = pending.indexOf("\r\n\r\n")) >= 0) {
        const QByteArray head = pending.left(end + 4);
        pending.remove(0, end + 4);
        m_requests.append(head);

        Reply reply = replyFor(requestPath(head));
        QByteArray whole;
        QByteArray out = reply.head;
        const qint64 from = rangeStart(head);
        // A 206 is sent only when ranges are on and the start lies inside the body; otherwise the
        // full reply goes out. Only the status line is swapped. For example, a 1000-byte body from
        // 400 gets "bytes 400-999/1000" and 600 bytes of body.
        if (reply.ranges && from >= 0 && from < reply.body.size()) {
            out = "HTTP/1.1 206 Partial Content\r\n" + out.mid(out.indexOf("\r\n") + 2) +
                  "Content-Range: bytes " + QByteArray::number(from) + "-" +
                  QByteArray::number(reply.body.size() - 1) + "/" +
                  QByteArray::number(reply.body.size()) + "\r\n";
            // fromRawData does not copy, so whole keeps the bytes alive, and the Transfer holds
            // whole for as long as it uses them.
            whole = reply.body;
            reply.body = QByteArray::fromRawData(whole.constData() + from, whole.size() - from);
        }
        if (reply.ranges)
            out += "Accept-Ranges: bytes\r\n";
        if (reply.sendLength)
            out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        else
            out += "Connection: close\r\n";
        out += "\r\n";
        socket->write(out);

        auto *transfer = new Transfer{socket, reply.body, whole};
        // closeAfter takes precedence when both it and stallAfter are set.
        if (reply.closeAfter >= 0) {
            transfer->stopAt = reply.closeAfter;
            transfer->closeAtStop = true;
            transfer->resetAtStop = reply.reset;
        } else if (reply.stallAfter >= 0) {
            transfer->stopAt = reply.stallAfter;
        }
        // With the socket as context, this connection ends when the socket goes. More is written
        // only once the buffer drops below Chunk.
        connect(socket, &QTcpSocket::bytesWritten, transfer->socket, [this, transfer] {
            if (transfer->socket->bytesToWrite() < Chunk)
                pump(transfer);
        });
        m_transfers.append(transfer);
        // Each Transfer lives until its socket is destroyed, and is then removed from both lists
        // and deleted.
        connect(socket, &QObject::destroyed, this, [this, transfer] {
            m_stalled.removeAll(transfer);
            m_transfers.removeAll(transfer);
            delete transfer;
        });
        transfer->closeWhenDone = !reply.sendLength;
        transfer->bytesPerSecond = reply.bytesPerSecond;
        // The rate is measured from this start, just before the first pump.
        transfer->clock.start();
        pump(transfer);
    }
}

// Each call writes at most one chunk. Later calls come from bytesWritten or from the rate timer.
void LocalServer::pump(Transfer *transfer) {
    const qint64 size = transfer->body.size();
    // A stop at or past the end is no stop: the body goes out whole.
    const bool stops = transfer->stopAt >= 0 && transfer->stopAt < size;
    const qint64 limit = stops ? transfer->stopAt : size;
    if (transfer->sent < limit) {
        qint64 n = qMin(Chunk, limit - transfer->sent);
        if (transfer->bytesPerSecond > 0) {
            // allowed is what the rate permits by now, minus what has been sent. For example, at
            // 1000 B/s, after 0.5 s with 600 sent, allowed is −100, so the timer waits
            // 100·1000/1000 + 1 = 101 ms.
            const qint64 allowed =
                transfer->bytesPerSecond * transfer->clock.nsecsElapsed() / 1000000000 -
                transfer->sent;
            if (allowed <= 0) {
                const qint64 waitMs = -allowed * 1000 / transfer->bytesPerSecond + 1;
                QTimer::singleShot(waitMs, transfer->socket, [this, transfer] { pump(transfer); });
                return;
            }
            n = qMin(n, allowed);
        }
        transfer->socket->write(transfer->body.constData() + transfer->sent, n);
        transfer->sent += n;
        m_bodyBytesSent += n;
        return;
    }
    // With no stop, the end of the body closes the connection only when no length was sent.
    if (!stops) {
        if (transfer->closeWhenDone)
            transfer->socket->disconnectFromHost();
        return;
    }
    // The stop acts only after the bytes up to it have left the buffer; bytesWritten calls pump
    // again when they have.
    if (transfer->socket->bytesToWrite() > 0)
        return;
    if (transfer->closeAtStop) {
        // A reset subtracts the bytes it threw away, so m_bodyBytesSent counts only what really
        // went out.
        if (transfer->resetAtStop)
            m_bodyBytesSent -= reset(transfer->socket);
        else
            transfer->socket->disconnectFromHost();
    } else if (!m_stalled.contains(transfer)) {
        m_stalled.append(transfer);
    }
}

void LocalServer::release() {
    // The list is cleared first. With stopAt set to -1, each body then goes on to its end, and
    // none is stalled again.
    const QList<Transfer *> stalled = m_stalled;
    m_stalled.clear();
    for (Transfer *transfer : stalled) {
        transfer->stopAt = -1;
        pump(transfer);
    }
}

void LocalServer::drop() {
    // Every stalled connection is reset instead of resumed, and its unsent bytes are taken off the
    // count.
    const QList<Transfer *> stalled = m_stalled;
    m_stalled.clear();
    for (Transfer *transfer : stalled)
        m_bodyBytesSent -= reset(transfer->socket);
}
