// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/savedfile.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gio/gio.h>

namespace quavrel {

namespace {

// Looked at afresh, the link itself rather than what it points to; a relative path would
// name a file wherever the program happens to run.
bool isPlainFile(const QFileInfo &info) {
    return info.isAbsolute() && !info.isSymLink() && info.isFile();
}

// The freedesktop trash as GIO keeps it: the home trash, or the one of the file's volume.
// Where neither can be had it fails; it never writes where the program runs (as Qt 6.4's
// QFile::moveToTrash does) and never removes the file for good.
bool moveToTrash(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    GFile *file = g_file_new_for_path(name.constData());
    const bool trashed = g_file_trash(file, nullptr, nullptr);
    g_object_unref(file);
    return trashed;
}

} // namespace

bool openSavedFile(const QString &path) {
    const QFileInfo info(path);
    constexpr QFile::Permissions Runnable =
        QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
    if (path.isEmpty() || !isPlainFile(info) || (info.permissions() & Runnable))
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void showFolderOf(const QString &filePath) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
}

bool deleteSavedFile(const QString &path, qint64 size) {
    const QFileInfo info(path);
    if (path.isEmpty() || !isPlainFile(info) || (size > 0 && info.size() != size))
        return false;
    return moveToTrash(path);
}

} // namespace quavrel
