// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/fuzzinput.h"
#include "text/extractbetween.h"

using namespace quavrel;
using namespace quavrel::fuzz;

namespace {

// Builds each marker as the check below expects extractBetween to leave it, with every
// QuotePlaceholder replaced by a double quote. referenceFind positions are 1-based, and each
// search starts just past the text copied so far.
Text expandPlaceholders(std::string_view marker) {
    const auto starts = charStarts(marker);
    Text out;
    std::size_t copied = 0;
    for (int pos = referenceFind(marker, starts, QuotePlaceholder, 1, false); pos != -1;
         pos =
             referenceFind(marker, starts, QuotePlaceholder, static_cast<int>(copied) + 1, false)) {
        // pos - 1 is the 0-based start of the placeholder, so this copies only the text between
        // the previous placeholder and this one.
        out.append(marker.substr(copied, static_cast<std::size_t>(pos) - 1 - copied)).append("\"");
        copied = static_cast<std::size_t>(pos) - 1 + QuotePlaceholder.size();
    }
    return out.append(marker.substr(copied));
}

// extractBetween by its steps, on top of the reference search.
Text referenceExtract(std::string_view full, std::string_view left, std::string_view right,
                      int startPos, bool ignoreCase) {
    const int p1 = referenceFind(full, left, startPos, ignoreCase);
    if (p1 == -1)
        return Text();
    // The right marker is looked for only after the whole left marker, so the two cannot overlap.
    const std::string_view remainder = full.substr(static_cast<std::size_t>(p1) - 1 + left.size());
    const int p2 = referenceFind(remainder, right, 1, ignoreCase);
    // A miss on either side gives an empty text, the same as an empty span between the markers.
    return p2 == -1 ? Text() : Text(remainder.substr(0, static_cast<std::size_t>(p2) - 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const FuzzInput in = splitInput(data, size, 3);
    const Text full(in.texts[0]);
    Text left(in.texts[1]);
    Text right(in.texts[2]);
    // Flag bit 1 asks for a case-sensitive search, so the reference gets its negation as
    // ignoreCase.
    const bool caseSensitive = in.flags & 1;

    const Text expectedLeft = expandPlaceholders(left);
    const Text expectedRight = expandPlaceholders(right);
    const Text result = extractBetween(full, left, right, in.start, caseSensitive);

    // The call above has rewritten left and right in place, so they now hold the expanded forms.
    FUZZ_CHECK(left == expectedLeft && right == expectedRight);
    FUZZ_CHECK(findText(left, QuotePlaceholder) == -1 && findText(right, QuotePlaceholder) == -1);
    FUZZ_CHECK(result == referenceExtract(full, left, right, in.start, !caseSensitive));
    // Any non-empty result is a piece of full.
    FUZZ_CHECK(result.empty() || full.find(result) != Text::npos);

    // Markers already in their quote form come back untouched.
    Text leftAgain = left;
    // Copies of markers with no placeholders left; a second call must give the same result and
    // leave them unchanged.
    Text rightAgain = right;
    FUZZ_CHECK(extractBetween(full, leftAgain, rightAgain, in.start, caseSensitive) == result);
    FUZZ_CHECK(leftAgain == left && rightAgain == right);
    return 0;
}
