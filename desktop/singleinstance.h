// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace quavrel {

// One running program per user. The first to start() holds a lock file and listens on a
// local socket beside it; a later one finds the lock held, asks the first to come to the
// front and learns that it is not the first. A lock and socket left by a program that
// crashed are taken over. Nothing is created before start().
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The one message there is; anything else a client sends gets it dropped.
    static constexpr char RaiseMessage[] = "raise\n";
    // Clients served at once; more are turned away until one is done.
    static constexpr int ClientLimit = 8;

    // In the user's runtime folder ($XDG_RUNTIME_DIR or what Qt uses instead).
    explicit SingleInstance(QObject *parent = nullptr);
    // In `folder`, which must be the user's own.
    explicit SingleInstance(const QString &folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the primary or tells the primary to raise its window; true for the primary.
    // A secondary waits at most a moment for the primary to take its message.
    bool start();
    bool isPrimary() const { return m_primary; }
    // The local socket the primary listens on; empty before start().
    QString serverName() const;

    // A client that has not said its message by then is dropped. 2 s unless set.
    void setClientTimeout(int ms) { m_clientTimeoutMs = ms; }

signals:
    // A later start asked for the window.
    void raiseRequested();

private:
    void listen();
    void accept();
    void read(QLocalSocket *client);
    void tellPrimary();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    int m_clients = 0;
    int m_clientTimeoutMs = 2000;
    bool m_started = false;
    bool m_primary = false;
};

} // namespace quavrel
