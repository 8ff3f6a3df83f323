// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/fuzzinput.h"
#include "platform/textprimitives/textprimitives.h"

#include <algorithm>
#include <cmath>

using namespace quavrel;
using namespace quavrel::fuzz;

namespace {

// The reference search costs up to the text's length times the sought length; past this many
// steps the search is compared on a prefix of the text instead.
constexpr std::size_t ReferenceSteps = std::size_t{1} << 15;
constexpr std::size_t GrownSize = 1100;

// `starts` is charStarts(text), or that of a longer text `text` begins: a prefix has the same
// character starts.
void checkFind(std::string_view text, const std::vector<std::uint8_t> &starts,
               std::string_view sought, int start, bool ignoreCase, bool compare) {
    const int found = findText(text, sought, start, ignoreCase);
    if (compare)
        FUZZ_CHECK(found == referenceFind(text, starts, sought, start, ignoreCase));
    if (found == -1 || sought.empty())
        return;
    const auto at = static_cast<std::size_t>(found) - 1;
    FUZZ_CHECK(found >= 1 && found >= start);
    FUZZ_CHECK(starts[at]);
    FUZZ_CHECK(matchesAt(text, at, sought, ignoreCase));
}

// replaceSubtext by its rules, on top of the reference search; `starts` as for checkFind.
Text referenceReplace(std::string_view text, const std::vector<std::uint8_t> &starts,
                      std::string_view sought, std::string_view by, int start, int count,
                      bool caseSensitive) {
    if (sought.empty())
        return Text(text);
    Text out;
    std::size_t copied = 0;
    int pos = referenceFind(text, starts, sought, start, !caseSensitive);
    for (int done = 0; pos != -1 && done != count; ++done) {
        out.append(text.substr(copied, static_cast<std::size_t>(pos) - 1 - copied)).append(by);
        copied = static_cast<std::size_t>(pos) - 1 + sought.size();
        pos = referenceFind(text, starts, sought, static_cast<int>(copied) + 1, !caseSensitive);
    }
    return out.append(text.substr(copied));
}

void checkCuts(std::string_view text, int k) {
    const int n = textLength(text);
    const int cut = k < 0 ? 0 : (k > n ? n : k);
    FUZZ_CHECK(textLeft(text, cut) + textRight(text, n - cut) == text);
    FUZZ_CHECK(textLeft(text, k).size() == static_cast<std::size_t>(cut));
    FUZZ_CHECK(textRight(text, k).size() == static_cast<std::size_t>(cut));
    const Text mid = textMid(text, k, n / 2 + 1);
    if (k >= 1 && k <= n)
        FUZZ_CHECK(mid == text.substr(static_cast<std::size_t>(k) - 1, n / 2 + 1));
    else
        FUZZ_CHECK(mid.empty());
    const Text edited = replaceAt(text, k, n / 3, "<>");
    const int at = k <= 1 ? 0 : std::min(k - 1, n);
    const auto prefix = static_cast<std::size_t>(at);
    FUZZ_CHECK(static_cast<int>(edited.size()) == n + 2 - std::min(n / 3, n - at));
    FUZZ_CHECK(edited.compare(0, prefix, text.substr(0, prefix)) == 0);
    FUZZ_CHECK(edited.compare(prefix, 2, "<>") == 0);
}

void checkCase(std::string_view text) {
    const Text upper = toUpper(text);
    const Text lower = toLower(text);
    FUZZ_CHECK(upper.size() == text.size() && lower.size() == text.size());
    FUZZ_CHECK(toLower(upper) == lower && toUpper(lower) == upper);
    const auto starts = charStarts(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!starts[i] || isHighByte(text[i]))
            FUZZ_CHECK(upper[i] == text[i] && lower[i] == text[i]);
    }
    if (!text.empty()) {
        FUZZ_CHECK(findText(upper, lower, 1, true) == 1);
        FUZZ_CHECK(findText(upper, lower, 1, false) == (upper == lower ? 1 : -1));
    }

    const Text squeezed = removeAllSpaces(text);
    const auto squeezedStarts = charStarts(squeezed);
    for (std::size_t i = 0; i < squeezed.size(); ++i)
        if (squeezedStarts[i])
            FUZZ_CHECK(squeezed[i] != ' ' && squeezed.compare(i, 2, "\xA1\xA1") != 0);
    FUZZ_CHECK(removeAllSpaces(squeezed) == squeezed);
}

void checkNumber(std::string_view text) {
    const double value = toNumber(text);
    FUZZ_CHECK(!std::isnan(value));
    FUZZ_CHECK(toNumber(concatText({" \xA1\xA1", text})) == value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const FuzzInput in = splitInput(data, size, 3);
    const std::string_view text = in.texts[0];
    const std::string_view sought = in.texts[1];
    const std::string_view replacement = in.texts[2];
    const bool ignoreCase = in.flags & 1;
    const int count = ((in.flags >> 2) & 3) - 1;

    checkCuts(text, in.start);
    checkCase(text);
    checkNumber(text);

    // Flag 0x02 repeats the text across several of the folded search's windows and, for close
    // hits on trailing bytes, past the point where the search falls back to its linear scan.
    // Kept near a kilobyte: every byte here is searched more than once by instrumented code.
    std::string_view haystack = text;
    Text grown;
    if ((in.flags & 2) && !text.empty()) {
        while (grown.size() < GrownSize)
            grown.append(text);
        haystack = grown;
    }
    const auto starts = charStarts(haystack);
    const std::string_view compared = haystack.substr(0, ReferenceSteps / (sought.size() + 1));
    const bool whole = compared.size() == haystack.size();
    // A start at or before byte 1 is the search from the beginning.
    const bool fromStart = in.start <= 1;
    if (!whole) {
        checkFind(haystack, starts, sought, in.start, ignoreCase, false);
        if (!fromStart)
            checkFind(haystack, starts, sought, 1, ignoreCase, false);
    }
    checkFind(compared, starts, sought, in.start, ignoreCase, true);
    if (!fromStart)
        checkFind(compared, starts, sought, 1, ignoreCase, true);
    FUZZ_CHECK(
        replaceSubtext(compared, sought, replacement, in.start, count, !ignoreCase) ==
        referenceReplace(compared, starts, sought, replacement, in.start, count, !ignoreCase));

    const int order = compareText(text, sought);
    FUZZ_CHECK(order == -compareText(sought, text));
    FUZZ_CHECK((order == 0) == (text == sought));
    FUZZ_CHECK(toText(Bytes(text.begin(), text.end())) == text.substr(0, text.find('\0')));
    return 0;
}
