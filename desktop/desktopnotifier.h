// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>

namespace quavrel {

// Shows notifications through the desktop's notification service
// (org.freedesktop.Notifications) and tells when one of them was clicked. Without a service
// or a bus nothing is shown and nothing waits: every call is asynchronous.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    // Notifications of ours still remembered; past that the oldest are forgotten.
    static constexpr int IdLimit = 64;
    // How long a notification stays, in milliseconds.
    static constexpr int ExpireTimeout = 10000;

    // On the user's session bus, if the environment names one (desktopSessionBus()).
    explicit DesktopNotifier(QObject *parent = nullptr);
    explicit DesktopNotifier(const QDBusConnection &bus, QObject *parent = nullptr);

    void notify(const QString &summary, const QString &body);

signals:
    // One of our notifications was clicked (its default action).
    void activated();

private slots:
    void onActionInvoked(uint id, const QString &action);

private:
    void remember(uint id);

    QDBusConnection m_bus;
    QList<uint> m_ids; // oldest first
};

} // namespace quavrel
