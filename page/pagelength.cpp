// SPDX-License-Identifier: GPL-3.0-or-later
#include "page/pagelength.h"

#include <iterator>

namespace quavrel {

namespace {

// More digits than this in one number is no length we keep; it also keeps the sums exact.
constexpr qsizetype NumberDigitLimit = 9;

// A number of digits with an optional fraction, read from `text` at `at`, in thousandths;
// `at` moves past it. -1 when there is none or it is too long.
qint64 thousandthsAt(QStringView text, qsizetype &at, bool &hasFraction) {
    const auto digit = [&text](qsizetype i) {
        return i < text.size() && text[i] >= u'0' && text[i] <= u'9';
    };
    const qsizetype start = at;
    qint64 whole = 0;
    while (digit(at)) {
        if (at - start >= NumberDigitLimit)
            return -1;
        whole = whole * 10 + (text[at++].unicode() - u'0');
    }
    if (at == start)
        return -1;
    hasFraction = at < text.size() && (text[at] == u'.' || text[at] == u',');
    if (!hasFraction)
        return whole * 1000;
    const qsizetype fractionStart = ++at;
    qint64 thousandths = 0;
    qint64 scale = 100;
    while (digit(at)) {
        if (at - fractionStart >= NumberDigitLimit)
            return -1;
        thousandths += (text[at++].unicode() - u'0') * scale;
        scale /= 10;
    }
    if (at == fractionStart)
        return -1;
    return whole * 1000 + thousandths;
}

int boundedMs(qint64 ms) {
    return ms > 0 && ms <= PageLengthMaxMs ? int(ms) : 0;
}

} // namespace

int isoDurationMs(QStringView text) {
    text = text.trimmed();
    if (text.size() > PageLengthTextLimit || text.size() < 3 || text[0] != u'P')
        return 0;
    // Each designator in order, each at most once; a fraction ends the duration.
    static constexpr struct {
        char16_t designator;
        bool afterT;
        qint64 ms; // 0: only zero is a song's length
    } Units[] = {{u'Y', false, 0},          {u'M', false, 0},        {u'W', false, 0},
                 {u'D', false, 86'400'000}, {u'H', true, 3'600'000}, {u'M', true, 60'000},
                 {u'S', true, 1'000}};
    qsizetype at = 1;
    size_t unit = 0;
    bool inTime = false;
    bool timeHasNumber = false;
    bool any = false;
    qint64 ms = 0;
    while (at < text.size()) {
        if (text[at] == u'T') {
            if (inTime)
                return 0;
            inTime = true;
            ++at;
            continue;
        }
        bool fraction = false;
        const qint64 thousandths = thousandthsAt(text, at, fraction);
        if (thousandths < 0 || at >= text.size())
            return 0;
        const char16_t designator = text[at++].unicode();
        while (unit < std::size(Units) &&
               (Units[unit].afterT != inTime || Units[unit].designator != designator))
            ++unit;
        if (unit == std::size(Units))
            return 0;
        // Bounded first, so that the product below stays well inside 64 bits.
        if (thousandths > qint64(PageLengthMaxMs) * 1000)
            return 0;
        if (Units[unit].ms == 0) {
            if (thousandths != 0)
                return 0;
        } else {
            ms += thousandths * Units[unit].ms / 1000;
            if (ms > PageLengthMaxMs)
                return 0;
        }
        ++unit;
        any = true;
        timeHasNumber = timeHasNumber || inTime;
        if (fraction && at != text.size())
            return 0;
    }
    if (!any || (inTime && !timeHasNumber))
        return 0;
    return boundedMs(ms);
}

int secondsTextMs(QStringView text) {
    text = text.trimmed();
    if (text.isEmpty() || text.size() > PageLengthTextLimit)
        return 0;
    qsizetype at = 0;
    bool fraction = false;
    const qint64 thousandths = thousandthsAt(text, at, fraction);
    if (thousandths < 0 || at != text.size() || (fraction && text.contains(u',')))
        return 0;
    return boundedMs(thousandths);
}

} // namespace quavrel
