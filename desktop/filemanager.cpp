// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/filemanager.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QStringList>

namespace quavrel {

namespace {

// A file manager that has not answered by then is taken not to be there.
constexpr int CallTimeout = 5000;

} // namespace

void showInFileManager(const QString &filePath, std::function<void(const QUrl &folder)> fallback,
                       const QDBusConnection &bus) {
    const QFileInfo file(filePath);
    const QUrl folder = QUrl::fromLocalFile(file.absolutePath());
    if (!bus.isConnected()) {
        if (fallback)
            fallback(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString(QUrl::FullyEncoded)}
         << QString();
    // Owned by the application so that a call still out when it ends goes with it.
    auto *watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call, CallTimeout), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder, fallback = std::move(fallback)](QDBusPendingCallWatcher *w) {
                         w->deleteLater();
                         if (w->isError() && fallback)
                             fallback(folder);
                     });
}

} // namespace quavrel
