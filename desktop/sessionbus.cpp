// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/sessionbus.h"

#include <QString>

namespace quavrel {

// A connection made from an empty name is never connected, so callers' isConnected() checks make
// them do nothing.
QDBusConnection desktopSessionBus() {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return QDBusConnection(QString());
    return QDBusConnection::sessionBus();
}

} // namespace quavrel
