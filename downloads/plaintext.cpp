// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/plaintext.h"

#include "strings/boundedtext.h"
#include "strings/characters.h"
#include "strings/hiddencharacters.h"

#include <algorithm>

namespace quavrel {

QString oneLineText(const QString &text) {
    QString shown;
    shown.reserve(text.size());
    // Walks whole characters, so a surrogate pair is either copied as its two units or replaced by
    // one space.
    forEachCharacter(text, [&](char32_t c, QStringView units) {
        if (isHiddenCharacter(c))
            shown += u' ';
        else
            shown += units;
    });
    return shown;
}

QString oneLinePart(const QString &text, Qt::TextElideMode mode, qsizetype room) {
    // At least 2, so the middle form has one character on each side.
    room = std::max<qsizetype>(room, 2);
    if (text.size() <= room)
        return oneLineText(text);
    if (mode != Qt::ElideMiddle)
        return oneLineText(boundedText(text, room)) + u'…';
    // Room 10 keeps 5 characters of the start, "…" and the last 5. A lone low surrogate at the cut
    // is dropped, leaving 4 at the end.
    QString end = text.right(room / 2);
    if (end.front().isLowSurrogate())
        end.remove(0, 1);
    return oneLineText(boundedText(text, room / 2)) + u'…' + oneLineText(end);
}

} // namespace quavrel
