// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChar>
#include <QStringView>

#include <type_traits>

namespace quavrel {

// Walks `text` a character at a time, the one way every cleaning of outside text reads it: a
// surrogate pair as the character it encodes, a lone surrogate as itself (which
// isHiddenCharacter() counts hidden). `visit(c, units)` is handed the character and the code
// units that hold it; a visit that returns bool stops the walk by returning false.
template <typename Visit>
void forEachCharacter(QStringView text, Visit &&visit) {
    for (qsizetype i = 0; i < text.size();) {
        char32_t c = text[i].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            width = 2;
        }
        const QStringView units = text.mid(i, width);
        if constexpr (std::is_same_v<std::invoke_result_t<Visit, char32_t, QStringView>, bool>) {
            if (!visit(c, units))
                return;
        } else {
            visit(c, units);
        }
        i += width;
    }
}

} // namespace quavrel
