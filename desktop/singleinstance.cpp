// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/singleinstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

namespace quavrel {

namespace {

constexpr qint64 MessageSize = sizeof(SingleInstance::RaiseMessage) - 1;
// How long a secondary waits for the primary to take its message.
constexpr int TellTimeout = 1000;

QString socketPath(const QString &folder) {
    return QDir(folder).filePath(QStringLiteral("quavrel.socket"));
}

QString lockPath(const QString &folder) {
    return QDir(folder).filePath(QStringLiteral("quavrel.lock"));
}

} // namespace

SingleInstance::SingleInstance(QObject *parent)
    : SingleInstance(QString(), parent) {}

SingleInstance::SingleInstance(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_folder(folder) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::start() {
    if (m_started)
        return m_primary;
    m_started = true;
    m_primary = true;
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Without a folder of the user's own, or a lock there, the program still runs, just not
    // as the only one.
    if (m_folder.isEmpty())
        return m_primary;
    m_lock = std::make_unique<QLockFile>(lockPath(m_folder));
    // Only a lock whose process is gone is stale, however old it is.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        listen();
    } else if (m_lock->error() == QLockFile::LockFailedError) {
        m_primary = false;
        tellPrimary();
    }
    return m_primary;
}

QString SingleInstance::serverName() const {
    return m_started && !m_folder.isEmpty() ? socketPath(m_folder) : QString();
}

void SingleInstance::listen() {
    // The lock is ours, so a socket still there was left by a program that crashed.
    QLocalServer::removeServer(socketPath(m_folder));
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    // Should that fail, later starts find no one to tell and simply end: still one program.
    m_server->listen(socketPath(m_folder));
}

void SingleInstance::accept() {
    while (QLocalSocket *client = m_server->nextPendingConnection()) {
        if (m_clients >= ClientLimit) {
            client->abort();
            client->deleteLater();
            continue;
        }
        ++m_clients;
        connect(client, &QObject::destroyed, this, [this] { --m_clients; });
        // Qt reads no more than the message from the socket, whatever the client sends.
        client->setReadBufferSize(MessageSize);
        connect(client, &QLocalSocket::readyRead, this, [this, client] { read(client); });
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        QTimer::singleShot(m_clientTimeoutMs, client, [client] {
            client->abort();
            client->deleteLater();
        });
    }
}

void SingleInstance::read(QLocalSocket *client) {
    const QByteArray message(RaiseMessage, MessageSize);
    const QByteArray got = client->peek(MessageSize);
    if (got.size() < MessageSize && message.startsWith(got))
        return; // the rest is still to come
    client->abort();
    client->deleteLater();
    if (got == message)
        emit raiseRequested();
}

void SingleInstance::tellPrimary() {
    QLocalSocket primary;
    primary.connectToServer(socketPath(m_folder));
    if (!primary.waitForConnected(TellTimeout))
        return;
    primary.write(RaiseMessage, MessageSize);
    primary.waitForBytesWritten(TellTimeout);
    primary.disconnectFromServer();
}

} // namespace quavrel
