// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>

namespace quavrel {

// The user's session bus, or a connection to none when the environment names no bus: asking
// Qt for the session bus then would have D-Bus start a bus of its own on the X display.
QDBusConnection desktopSessionBus();

} // namespace quavrel
