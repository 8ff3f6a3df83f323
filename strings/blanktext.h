// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "strings/characters.h"
#include "strings/hiddencharacters.h"

#include <QChar>
#include <QStringView>

namespace quavrel {

// Whether `text` says nothing a reader could see or a name could hold: it is made of white
// space, dots and hidden characters alone ("", "...", a lone U+200B). Such a tag is no
// tag: it is as unknown as an empty one.
inline bool isBlankText(QStringView text) {
    bool blank = true;
    forEachCharacter(text, [&blank](char32_t c, QStringView) {
        blank = c == u'.' || QChar::isSpace(c) || isHiddenCharacter(c);
        return blank;
    });
    return blank;
}

} // namespace quavrel
