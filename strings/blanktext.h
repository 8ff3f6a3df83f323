// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "strings/hiddencharacters.h"

#include <QChar>
#include <QStringView>

namespace quavrel {

// Whether `text` says nothing a reader could see or a name could hold: it is made of white
// space, dots and hidden characters alone ("", "...", a lone U+200B). Such a tag is no
// tag: it is as unknown as an empty one.
inline bool isBlankText(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (c != u'.' && !QChar::isSpace(c) && !isHiddenCharacter(c))
            return false;
    }
    return true;
}

} // namespace quavrel
