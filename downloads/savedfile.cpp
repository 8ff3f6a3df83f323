// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/savedfile.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace quavrel {

namespace {

// Looked at afresh, the link itself rather than what it points to; a relative path would
// name a file wherever the program happens to run.
bool isPlainFile(const QFileInfo &info) {
    return info.isAbsolute() && !info.isSymLink() && info.isFile();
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
    return QFile::moveToTrash(path) || QFile::remove(path);
}

} // namespace quavrel
