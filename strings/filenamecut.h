// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "strings/characters.h"

#include <QString>
#include <QStringView>
#include <QTextBoundaryFinder>

namespace quavrel {

// How file names are cut to the limits of filenamerules.h, for both of their makers
// (downloads/downloadname, audio/songname).

// The size of `text` in UTF-8, as the file system counts a name; a lone surrogate, which a
// clean name never holds, as the replacement character it would be written as.
inline qsizetype fileNameBytes(QStringView text) {
    qsizetype bytes = 0;
    forEachCharacter(text, [&](char32_t c, QStringView) {
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    });
    return bytes;
}

// A cut moves back to the start of the grapheme cluster it falls in ("e" and its accent, a
// flag's two letters) unless more than this much of the cluster would be lost: a letter under
// hundreds of marks is cut into rather than dropped.
inline constexpr qsizetype MaxDroppedCluster = 32;

// The longest start of `text` that fits in `maxBytes` of UTF-8, ending between characters
// and, but for a cluster longer than MaxDroppedCluster bytes, between grapheme clusters.
inline QString cutToFileNameBytes(const QString &text, qsizetype maxBytes) {
    qsizetype bytes = 0;
    qsizetype at = 0;
    forEachCharacter(text, [&](char32_t, QStringView units) {
        const qsizetype size = fileNameBytes(units);
        if (bytes + size > maxBytes)
            return false;
        bytes += size;
        at += units.size();
        return true;
    });
    if (at == text.size())
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(at);
    if (!graphemes.isAtBoundary()) {
        const qsizetype start = graphemes.toPreviousBoundary();
        if (start >= 0 && fileNameBytes(QStringView(text).mid(start, at - start)) <= MaxDroppedCluster)
            at = start;
    }
    return text.left(at);
}

} // namespace quavrel
