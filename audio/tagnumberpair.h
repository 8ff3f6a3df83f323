// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace quavrel {

// A track or disc number and how many there are of it ("5 of 12"); 0 where unknown.
struct TagNumberPair {
    int number = 0;
    int total = 0;

    bool operator==(const TagNumberPair &) const = default;
};

// No album has more tracks or discs than this: a larger total is no total.
inline constexpr int TagTotalMax = 999;

// `pair` as a tag may be given it: no number below 1 (and then no total either), and a total
// only from the number up to TagTotalMax.
constexpr TagNumberPair boundedTagPair(TagNumberPair pair) {
    if (pair.number <= 0)
        return {};
    if (pair.total < pair.number || pair.total > TagTotalMax)
        pair.total = 0;
    return pair;
}

// A file's own pair completed from what a page says (bounded first), its own values never
// replaced: with neither number nor total it takes the page's pair; with a total alone, the
// page's number when that fits under it; with a number alone, the page's total only when the
// page gives the same number. A total beside a different number might be another edition's
// count, so none is added there.
constexpr TagNumberPair completedTagPair(TagNumberPair own, TagNumberPair wanted) {
    wanted = boundedTagPair(wanted);
    if (own.number <= 0 && own.total <= 0)
        return wanted;
    if (own.number <= 0) {
        if (wanted.number > 0 && wanted.number <= own.total)
            own.number = wanted.number;
    } else if (own.total <= 0 && wanted.number == own.number) {
        own.total = wanted.total;
    }
    return own;
}

// A pair as tags write it: "5", "05", "5/12", " 5 / 12 ", and "/12" for a total alone; digits
// only, at most 9 of them each. {} for blank text; nullopt for any other ("A1", "5 of 12",
// "-1", "5/12/1"), which is a tag's own text and no number.
std::optional<TagNumberPair> parseTagNumberPair(QStringView text);

// "5/12" or "5", the way ID3v2 TRCK/TPOS and APEv2 hold a pair; empty without a number.
QString tagNumberPairText(TagNumberPair pair);

} // namespace quavrel
