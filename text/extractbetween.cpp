// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/extractbetween.h"

namespace quavrel {

namespace {

void expandQuotePlaceholder(Text &marker) {
    if (findText(marker, QuotePlaceholder, 1, false) != NotFound)
        marker = replaceSubtext(marker, QuotePlaceholder, "\"", 1, -1, true);
}

} // namespace

Text extractBetween(const Text &full, Text &leftMarker, Text &rightMarker, int startPos,
                    bool caseSensitive) {
    expandQuotePlaceholder(leftMarker);
    expandQuotePlaceholder(rightMarker);
    const bool ignoreCase = !caseSensitive;

    const int p1 = findText(full, leftMarker, startPos, ignoreCase);
    if (p1 == NotFound)
        return Text();
    // Counted from the matched position, so a case-folded match still drops exactly its
    // own length.
    const std::string_view remainder =
        std::string_view(full).substr(static_cast<size_t>(p1 - 1) + leftMarker.size());

    // The right marker is always sought from the first byte after the left marker.
    const int p2 = findText(remainder, rightMarker, 1, ignoreCase);
    if (p2 == NotFound)
        return Text();
    return textLeft(remainder, p2 - 1);
}

} // namespace quavrel
