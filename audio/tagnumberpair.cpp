// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/tagnumberpair.h"

namespace quavrel {

namespace {

// Nine digits always fit an int.
constexpr qsizetype MaxDigits = 9;

// -1 for anything but 1 to MaxDigits ASCII digits; 0 for an empty part.
int partNumber(QStringView part) {
    part = part.trimmed();
    if (part.isEmpty())
        return 0;
    if (part.size() > MaxDigits)
        return -1;
    int value = 0;
    for (const QChar c : part) {
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace

std::optional<TagNumberPair> parseTagNumberPair(QStringView text) {
    const qsizetype slash = text.indexOf(u'/');
    const QStringView numberPart = slash < 0 ? text : text.first(slash);
    const QStringView totalPart = slash < 0 ? QStringView() : text.sliced(slash + 1);
    const int number = partNumber(numberPart);
    const int total = partNumber(totalPart);
    if (number < 0 || total < 0 || totalPart.contains(u'/'))
        return std::nullopt;
    // "5/" says no more than "5"; "/" alone says nothing.
    return TagNumberPair{number, total};
}

QString tagNumberPairText(TagNumberPair pair) {
    if (pair.number <= 0)
        return {};
    QString text = QString::number(pair.number);
    if (pair.total > 0)
        text += u'/' + QString::number(pair.total);
    return text;
}

} // namespace quavrel
