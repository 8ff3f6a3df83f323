// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChar>

namespace quavrel {

// What never stands in a name or a text from outside as shown: controls, format characters
// (the bidi overrides that make "song\u202Egpj.exe" read as "songexe.jpg"), lone surrogates,
// and what Qt's tables do not know, which may be a format character to a newer system
// (U+13439 is one). The bidi controls and other invisible characters are also listed by hand,
// so that they do not rest on Qt's tables alone.
inline bool isHiddenCharacter(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    if (c == 0x00AD || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
        (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
        (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
        (c >= 0xE0000 && c <= 0xE007F))
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
        return true;
    default:
        return false;
    }
}

} // namespace quavrel
