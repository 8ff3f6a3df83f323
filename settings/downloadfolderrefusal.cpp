// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/downloadfolderrefusal.h"

#include "strings/uistrings.h"
#include "strings/utf8.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace quavrel {

QString downloadFolderRefusal(const QString &folder) {
    if (folder.isEmpty())
        return utf8(ui::FolderEmpty);
    if (!QDir::isAbsolutePath(folder))
        return utf8(ui::FolderNotAbsolute).arg(folder);
    // The system would take the path as ending at a NUL.
    if (folder.contains(QChar(u'\0')))
        return utf8(ui::FolderCannotCreate).arg(folder);
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return utf8(ui::FolderIsFile).arg(folder);
    if (!info.exists() && !QDir().mkpath(folder))
        return utf8(ui::FolderCannotCreate).arg(folder);
    // Permission bits say nothing of a read-only disk, of root, or of access control lists:
    // only making a file tells.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".quavrel-write-check-XXXXXX")));
    if (!probe.open())
        return utf8(ui::FolderNotWritable).arg(folder);
    return {};
}

} // namespace quavrel
