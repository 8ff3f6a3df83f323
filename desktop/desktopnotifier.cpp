// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/desktopnotifier.h"

#include "desktop/sessionbus.h"

#include "strings/uistrings.h"
#include "strings/utf8.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace quavrel {

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
// Sent as the key of the first action pair in Notify; only an ActionInvoked carrying this key can
// emit activated().
const QString DefaultAction = QStringLiteral("default");
// A service that does not answer is given up on after this long.
constexpr int CallTimeout = 5000;

} // namespace

DesktopNotifier::DesktopNotifier(QObject *parent)
    : DesktopNotifier(desktopSessionBus(), parent) {}

// Without a connected bus no signal is hooked up and notify() returns at once, so the object does
// nothing and waits on nothing.
DesktopNotifier::DesktopNotifier(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus) {
    // Naming the service makes Qt pass on only what its current owner sends.
    if (m_bus.isConnected())
        m_bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                      SLOT(onActionInvoked(uint, QString)));
}

void DesktopNotifier::notify(const QString &summary, const QString &body) {
    if (!m_bus.isConnected())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    // Notify's arguments in order: application name, replaces-id 0 for a new notification, no
    // icon, summary, body, actions as key-label pairs, hints, and expiry in milliseconds.
    call << QStringLiteral("Quavrel") << uint(0) << QString() << summary << body
         << QStringList{DefaultAction, utf8(ui::OpenDownloadsWindow)}
         << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("quavrel")}}
         << qint32(ExpireTimeout);
    // The watcher is a child of this notifier, so it goes with it if the notifier is destroyed
    // first; otherwise the lambda deletes it once the call is over.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, CallTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // Only a valid reply carries the new notification's id. After an error or a timeout
        // nothing is remembered, so a click on that notification emits nothing.
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isValid())
            remember(reply.value());
    });
}

void DesktopNotifier::remember(uint id) {
    // Id 0 and repeats are skipped. At IdLimit the oldest id is dropped, so after 65 notifications
    // a click on the first one is ignored.
    if (id == 0 || m_ids.contains(id))
        return;
    if (m_ids.size() >= IdLimit)
        m_ids.removeFirst();
    m_ids.append(id);
}

void DesktopNotifier::onActionInvoked(uint id, const QString &action) {
    // ActionInvoked comes for every application's notifications; matching against our ids keeps
    // clicks on others out.
    if (action == DefaultAction && m_ids.contains(id))
        emit activated();
}

} // namespace quavrel
