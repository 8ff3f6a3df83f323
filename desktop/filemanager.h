// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop/sessionbus.h"

#include <QDBusConnection>
#include <QString>
#include <QUrl>

#include <functional>

namespace quavrel {

// Asks the desktop's file manager (org.freedesktop.FileManager1) to show `filePath` selected
// in its folder. Without a file manager on `bus`, or when it refuses or does not answer,
// `fallback` gets the folder's file URL instead (to be opened some other way). Never waits;
// `fallback` is called later from the event loop, or at once when there is no bus.
void showInFileManager(const QString &filePath, std::function<void(const QUrl &folder)> fallback,
                       const QDBusConnection &bus = desktopSessionBus());

} // namespace quavrel
