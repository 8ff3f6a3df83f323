// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusContext>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

namespace quavrel::test {

// A message bus of a test's own (dbus-daemon, from the package dbus-daemon): nothing on it
// but what the test puts there, and no service started on demand. Stopped when it goes.
class SessionBus {
public:
    SessionBus() = default;
    ~SessionBus();
    SessionBus(const SessionBus &) = delete;
    SessionBus &operator=(const SessionBus &) = delete;

    // False when dbus-daemon could not be started.
    bool start();
    QString address() const { return m_address; }

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
};

struct Notification {
    QString appName;
    QString summary;
    QString body;
    QStringList actions;
};

// Stands in for the desktop's notification service and keeps what it was asked to show.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    static constexpr uint FirstId = 41;
    QList<Notification> shown;

public slots:
    uint Notify(const QString &appName, uint, const QString &, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &, int) {
        shown.append({appName, summary, body, actions});
        return FirstId + uint(shown.size()) - 1;
    }
};

// Stands in for the desktop's file manager; refuses every request when told to.
class FileManagerService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    bool refuse = false;
    QList<QStringList> asked;

public slots:
    void ShowItems(const QStringList &uris, const QString &) {
        asked.append(uris);
        if (refuse)
            sendErrorReply(QDBusError::Failed, QStringLiteral("no window"));
    }
};

} // namespace quavrel::test
