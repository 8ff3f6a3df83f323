// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/partialfile.h"

#include "downloads/downloadname.h"

#include <QFileInfo>

namespace quavrel {

QString PartialFile::keptText() const {
    // A length of zero or less is not known, so nothing is kept. Total 5000 without a validator
    // gives "5000".
    if (total <= 0)
        return {};
    const QString length = QString::number(total);
    return validator.isEmpty() ? length : length + u' ' + validator;
}

PartialFile PartialFile::fromKept(const QString &path, const QString &keptText) {
    PartialFile partial;
    partial.path = path;
    // Only the first space splits the text, so a validator may itself hold spaces: "5000 x y"
    // gives total 5000 and validator "x y".
    const qsizetype blank = keptText.indexOf(u' ');
    bool ok = false;
    const qint64 total = (blank < 0 ? keptText : keptText.left(blank)).toLongLong(&ok);
    // An unreadable or non-positive length returns the path alone, with total -1 and no validator.
    if (!ok || total <= 0)
        return partial;
    partial.total = total;
    if (blank >= 0)
        partial.validator = keptText.mid(blank + 1);
    return partial;
}

QString ownPartialFile(const QString &path, const QString &folder) {
    if (path.isEmpty())
        return {};
    const QFileInfo partial(path);
    // Where things really are: the folders on the way followed, the name itself not.
    const QString in = QFileInfo(partial.absolutePath()).canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    // The prefix is the root plus "/", so "/dl2" does not count as inside "/dl". An empty
    // canonical path (a folder that is missing) refuses.
    if (root.isEmpty() || in.isEmpty() || (in != root && !in.startsWith(root + u'/')))
        return {};
    // isSymLink is checked apart from isFile, because isFile follows a link and would take its
    // target.
    if (!isPartialName(partial.fileName()) || partial.isSymLink() || !partial.isFile())
        return {};
    return path;
}

QString keptPartialFile(const QString &partPath, const QString &folder) {
    // The engine's file beside the name is preferred, since it holds the bytes while a transfer is
    // unfinished.
    if (!ownPartialFile(partPath + EngineSuffix, folder).isEmpty())
        return partPath + EngineSuffix;
    return ownPartialFile(partPath, folder);
}

QString nameOfPartial(const QString &partName) {
    QString name = partName;
    if (name.endsWith(EngineSuffix))
        name.chop(EngineSuffix.size());
    if (name.endsWith(PartSuffix))
        name.chop(PartSuffix.size());
    return name;
}

} // namespace quavrel
