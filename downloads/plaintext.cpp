// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/plaintext.h"

#include "strings/hiddencharacters.h"

namespace quavrel {

QString oneLineText(const QString &text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        qsizetype width = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() &&
            text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        if (isHiddenCharacter(c))
            shown += u' ';
        else
            shown += QStringView(text).mid(i, width);
        i += width - 1;
    }
    return shown;
}

} // namespace quavrel
