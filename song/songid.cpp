// SPDX-License-Identifier: GPL-3.0-or-later
#include "song/songid.h"

#include "text/extractbetween.h"

namespace quavrel {

namespace {

constexpr std::string_view PageEndMarker = "/";

} // namespace

std::optional<Text> songIdOf(const Text &address, const Text &songPagePrefix) {
    // The "/" appended lets an id that ends the address still meet a marker; with none of the
    // prefix in that text, the address is no song page's.
    const Text probe = concatText({address, PageEndMarker});
    if (findText(probe, songPagePrefix, 1, true) == NotFound)
        return std::nullopt;
    // The id is whatever stands between the prefix and the next "/".
    Text leftMarker = songPagePrefix;
    Text rightMarker(PageEndMarker);
    return extractBetween(probe, leftMarker, rightMarker);
}

} // namespace quavrel
