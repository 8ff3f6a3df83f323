// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/downloadname.h"

#include "strings/characters.h"
#include "strings/filenamecut.h"
#include "strings/filenamerules.h"
#include "strings/hiddencharacters.h"

namespace quavrel {

namespace {

const QString FallbackName = QStringLiteral("download");

bool refused(char32_t c) {
    return isRefusedInFileNames(c) || isHiddenCharacter(c);
}

// Splits "song.mp3" into "song" and ".mp3"; a name without a dot past its first
// character has no extension.
std::pair<QString, QString> splitExtension(const QString &name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return {name, QString()};
    return {name.left(dot), name.mid(dot)};
}

QString trimEnds(QString name) {
    while (!name.isEmpty() && (name.front() == u'.' || name.front().isSpace()))
        name.remove(0, 1);
    while (!name.isEmpty() && (name.back() == u'.' || name.back().isSpace()))
        name.chop(1);
    return name;
}

} // namespace

QString cleanDownloadName(const QString &suggested) {
    QString name;
    name.reserve(suggested.size());
    forEachCharacter(suggested, [&](char32_t c, QStringView units) {
        if (refused(c))
            name += u'_';
        else if (c != u'.' || !name.endsWith(u'.'))
            name += units;
    });
    name = trimEnds(name);

    if (fileNameBytes(name) > MaxFileNameBytes) {
        auto [stem, extension] = splitExtension(name);
        if (fileNameBytes(extension) > MaxExtensionBytes)
            extension.clear();
        // A cut can end the stem on a dot or a space, which would stand before the extension.
        const QString cut =
            trimEnds(cutToFileNameBytes(stem, MaxFileNameBytes - fileNameBytes(extension)));
        name = trimEnds(cut + extension);
    }
    return name.isEmpty() ? FallbackName : name;
}

QString withExtension(const QString &name, const QString &extension) {
    return cleanDownloadName(splitExtension(name).first + extension);
}

QString freeDownloadName(const QString &name, const std::function<bool(const QString &)> &taken) {
    if (!taken(name))
        return name;
    const auto [stem, extension] = splitExtension(name);
    for (int n = 1;; ++n) {
        // Put together, not formatted: a "%1" in a server's name is text like any other.
        const QString candidate =
            stem + QStringLiteral(" (") + QString::number(n) + u')' + extension;
        if (!taken(candidate))
            return candidate;
    }
}

bool isPartialName(const QString &name) {
    return name.endsWith(PartSuffix) || name.endsWith(PartSuffix + EngineSuffix);
}

} // namespace quavrel
