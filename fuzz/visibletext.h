// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "fuzz/fuzzinput.h"
#include "fuzz/knowninvisible.h"

#include <QChar>
#include <QStringView>

namespace quavrel::fuzz {

// Every character of a text kept from outside is one a reader sees: surrogates only in pairs,
// no control (but "\n" where `lineBreaks`), no white space but the plain space, nothing
// invisible or unknown to Qt's tables.
inline void checkVisibleText(QStringView text, bool lineBreaks) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (text.at(i).isHighSurrogate()) {
            FUZZ_CHECK(i + 1 < text.size() && text.at(i + 1).isLowSurrogate());
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (lineBreaks && c == u'\n')
            continue;
        FUZZ_CHECK(c >= 0x20 && !(c >= 0x7F && c <= 0x9F));
        FUZZ_CHECK(c == u' ' || !QChar::isSpace(c));
        FUZZ_CHECK(!knownInvisible(c));
        const auto category = QChar::category(c);
        FUZZ_CHECK(category != QChar::Other_Control && category != QChar::Other_Format &&
                   category != QChar::Other_Surrogate && category != QChar::Other_NotAssigned);
    }
}

} // namespace quavrel::fuzz
