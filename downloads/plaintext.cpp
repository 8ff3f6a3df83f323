// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/plaintext.h"

#include "strings/boundedtext.h"
#include "strings/hiddencharacters.h"

#include <algorithm>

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

QString oneLinePart(const QString &text, Qt::TextElideMode mode, qsizetype room) {
    room = std::max<qsizetype>(room, 2);
    if (text.size() <= room)
        return oneLineText(text);
    if (mode != Qt::ElideMiddle)
        return oneLineText(boundedText(text, room)) + u'…';
    QString end = text.right(room / 2);
    if (end.front().isLowSurrogate())
        end.remove(0, 1);
    return oneLineText(boundedText(text, room / 2)) + u'…' + oneLineText(end);
}

} // namespace quavrel
