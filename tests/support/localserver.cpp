#include "tests/support/localserver.h"

#include <QTcpSocket>

namespace {

constexpr qint64 Chunk = 256 * 1024;

QByteArray requestPath(const QByteArray &head) {
    const QList<QByteArray> parts = head.left(head.indexOf("\r\n")).split(' ');
    return parts.size() >= 2 ? parts.at(1) : QByteArray();
}

} // namespace

LocalServer::LocalServer(quint16 port) {
    m_server.listen(QHostAddress::LocalHost, port);
    connect(&m_server, &QTcpServer::newConnection, this, &LocalServer::onNewConnection);
}

LocalServer::~LocalServer() {
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
        socket->disconnect(this);
    qDeleteAll(m_transfers);
}

QByteArray LocalServer::url(const QByteArray &path) const {
    return "http://" + hostAndPort() + path;
}

QByteArray LocalServer::hostAndPort() const {
    return "127.0.0.1:" + QByteArray::number(port());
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

LocalServer::Reply LocalServer::replyFor(const QByteArray &target) const {
    if (const auto exact = m_replies.constFind(target); exact != m_replies.cend())
        return *exact;
    const qsizetype query = target.indexOf('?');
    if (const auto path = m_replies.constFind(target.left(query < 0 ? target.size() : query));
        path != m_replies.cend())
        return *path;
    return m_fallback.value_or(Reply{"HTTP/1.1 404 Not Found\r\n", "not found"});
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
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LocalServer::onReadyRead(QTcpSocket *socket) {
    QByteArray &pending = m_pending[socket];
    pending += socket->readAll();
    qsizetype end;
    while ((end = pending.indexOf("\r\n\r\n")) >= 0) {
        const QByteArray head = pending.left(end + 4);
        pending.remove(0, end + 4);
        m_requests.append(head);

        const Reply reply = replyFor(requestPath(head));
        QByteArray out = reply.head;
        if (reply.sendLength)
            out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        else
            out += "Connection: close\r\n";
        out += "\r\n";
        socket->write(out);

        auto *transfer = new Transfer{socket, reply.body};
        if (reply.closeAfter >= 0) {
            transfer->stopAt = reply.closeAfter;
            transfer->closeAtStop = true;
        } else if (reply.stallAfter >= 0) {
            transfer->stopAt = reply.stallAfter;
        }
        connect(socket, &QTcpSocket::bytesWritten, transfer->socket, [this, transfer] {
            if (transfer->socket->bytesToWrite() < Chunk)
                pump(transfer);
        });
        m_transfers.append(transfer);
        connect(socket, &QObject::destroyed, this, [this, transfer] {
            m_stalled.removeAll(transfer);
            m_transfers.removeAll(transfer);
            delete transfer;
        });
        transfer->closeWhenDone = !reply.sendLength;
        pump(transfer);
    }
}

void LocalServer::pump(Transfer *transfer) {
    const qint64 limit = transfer->stopAt >= 0 ? transfer->stopAt : transfer->body.size();
    if (transfer->sent < limit) {
        const qint64 n = qMin(Chunk, limit - transfer->sent);
        transfer->socket->write(transfer->body.constData() + transfer->sent, n);
        transfer->sent += n;
        return;
    }
    if (transfer->stopAt < 0) {
        if (transfer->closeWhenDone && transfer->sent == transfer->body.size())
            transfer->socket->disconnectFromHost();
        return;
    }
    if (transfer->socket->bytesToWrite() > 0)
        return;
    if (transfer->closeAtStop) {
        transfer->socket->abort();
    } else if (!m_stalled.contains(transfer)) {
        m_stalled.append(transfer);
    }
}

void LocalServer::release() {
    const QList<Transfer *> stalled = m_stalled;
    m_stalled.clear();
    for (Transfer *transfer : stalled) {
        transfer->stopAt = -1;
        pump(transfer);
    }
}

void LocalServer::drop() {
    const QList<Transfer *> stalled = m_stalled;
    m_stalled.clear();
    for (Transfer *transfer : stalled)
        transfer->socket->abort();
}
