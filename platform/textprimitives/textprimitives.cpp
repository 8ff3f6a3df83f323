// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/textprimitives/textprimitives.h"

#include "platform/textprimitives/textsearch.h"

#include <algorithm>
#include <cstdlib>
#include <locale.h> // newlocale, strtod_l

namespace quavrel {

namespace {

// Turns a 1-based position into a 0-based byte index. Any start of 1 or less, including 0 and
// negatives, maps to index 0, so start 5 gives index 4.
size_t startIndex(int start) {
    return start <= 1 ? 0 : static_cast<size_t>(start) - 1;
}

// Works on a copy and converts only bytes that stand as single-byte characters. A byte of 0x80 or
// more is skipped together with the byte after it, even when that second byte falls in the ASCII
// letter range.
template <typename Convert> Text mapAsciiLetters(std::string_view text, Convert convert) {
    Text out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        if (isLeadByte(out[i]))
            ++i; // the trailing byte of a two-byte character never changes
        else
            out[i] = convert(out[i]);
    }
    return out;
}

bool isSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Full-width forms (A3 A1 to A3 FE) and the full-width space as their ASCII counterparts.
std::string narrowFullWidth(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Single-byte characters are copied unchanged. Every other byte is treated as the lead of
        // a pair, and the ++i below steps over its second byte.
        if (c < 0x80) {
            out.push_back(text[i]);
            continue;
        }
        // A lone lead byte at the very end is paired with 0, which matches neither rule. It is
        // then copied alone, because substr clamps to the one byte left.
        const auto t = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        // The ASCII counterpart is the trailing byte less 0x80: A3 C1 becomes 0x41, 'A'.
        if (c == 0xA3 && t >= 0xA1 && t <= 0xFE)
            out.push_back(static_cast<char>(t - 0x80));
        else if (c == 0xA1 && t == 0xA1)
            out.push_back(' ');
        else
            out.append(text.substr(i, 2));
        ++i;
    }
    return out;
}

// The length of the decimal number at the start of `s`: sign, digits, fraction, exponent.
size_t numberLength(std::string_view s) {
    // at() yields '\0' past the end, so the scanner can look ahead without bounds checks. '\0' is
    // no sign, digit, point or exponent letter.
    const auto at = [s](size_t k) { return k < s.size() ? s[k] : '\0'; };
    size_t i = 0;
    if (at(i) == '+' || at(i) == '-')
        ++i;
    // Digits are counted on both sides of the point, so ".5" and "5." are numbers while a lone
    // sign or "." measures 0.
    size_t digits = 0;
    for (; isDigit(at(i)); ++i)
        ++digits;
    if (at(i) == '.')
        for (++i; isDigit(at(i)); ++i)
            ++digits;
    if (digits == 0)
        return 0;
    // An exponent counts only when a digit follows its optional sign. Otherwise i stays before the
    // 'e', so "12e" and "12e+" both measure 2.
    if (at(i) == 'e' || at(i) == 'E') {
        size_t e = i + 1;
        if (at(e) == '+' || at(e) == '-')
            ++e;
        if (isDigit(at(e))) {
            while (isDigit(at(e)))
                ++e;
            i = e;
        }
    }
    // Example: "-3.5e2x" measures 6. The sign gives 1, "3.5" brings i to 4, "e2" brings it to 6,
    // and the scan stops at 'x'.
    return i;
}

} // namespace

int findText(std::string_view text, std::string_view sought, int start, bool ignoreCase) {
    // Known start 0 is used because the text's first byte always begins a character. A match at
    // index 4 comes back as position 5.
    const size_t pos = searchText(text, sought, startIndex(start), ignoreCase, 0);
    return pos == SearchMiss ? NotFound : static_cast<int>(pos) + 1;
}

Text replaceSubtext(std::string_view text, std::string_view sought, std::string_view replacement,
                    int start, int count, bool caseSensitive) {
    // An empty sought or count 0 gives the text unchanged. A negative count never equals done,
    // which is at least 1 when compared, so every match is replaced.
    if (sought.empty() || count == 0)
        return Text(text);
    Text out;
    out.reserve(text.size());
    size_t copied = 0;
    // Each match position is a character start. It is handed back as `known` so the next search
    // scans back no further than it, keeping a replace-all linear.
    size_t known = 0;
    size_t pos = searchText(text, sought, startIndex(start), !caseSensitive, known);
    for (int done = 0; pos != SearchMiss;) {
        out.append(text.substr(copied, pos - copied)).append(replacement);
        // Searching resumes past the match, so matches never overlap: "aa" in "aaaa" matches at 0
        // and 2. Inserted replacement text is never searched.
        copied = pos + sought.size();
        known = pos;
        if (++done == count)
            break;
        pos = searchText(text, sought, copied, !caseSensitive, known);
    }
    out.append(text.substr(copied));
    return out;
}

Text replaceAt(std::string_view text, int start, int length, std::string_view replacement) {
    // Start and length are both clamped. replaceAt("abcdef", 3, 2, "X") keeps "ab", drops "cd" and
    // gives "abXef". A start past the end appends, and a negative length removes nothing.
    const size_t at = std::min(startIndex(start), text.size());
    const size_t removed = std::min(static_cast<size_t>(std::max(length, 0)), text.size() - at);
    Text out;
    out.reserve(text.size() - removed + replacement.size());
    out.append(text.substr(0, at)).append(replacement).append(text.substr(at + removed));
    return out;
}

Text textLeft(std::string_view text, int n) {
    return n <= 0 ? Text() : Text(text.substr(0, static_cast<size_t>(n)));
}

Text textRight(std::string_view text, int n) {
    if (n <= 0)
        return Text();
    // Clamping keep to the size stops text.size() - keep from wrapping: textRight("abc", 5) gives
    // "abc".
    const size_t keep = std::min(static_cast<size_t>(n), text.size());
    return Text(text.substr(text.size() - keep));
}

int textLength(std::string_view text) {
    return static_cast<int>(text.size());
}

Text textMid(std::string_view text, int start, int n) {
    // A start outside 1..size or a non-positive n gives the empty text. Length overruns are
    // clamped by substr, so textMid("abcdef", 5, 10) gives "ef".
    if (start < 1 || static_cast<size_t>(start) > text.size() || n <= 0)
        return Text();
    return Text(text.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(n)));
}

Text toUpper(std::string_view text) {
    return mapAsciiLetters(text, upperAscii);
}

Text toLower(std::string_view text) {
    return mapAsciiLetters(text, lowerAscii);
}

Text removeAllSpaces(std::string_view text) {
    Text out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A two-byte character is kept whole unless it is the full-width space A1 A1. Among single
        // bytes only ' ' is dropped; tabs and newlines stay.
        if (isLeadByte(text[i])) {
            if (text.substr(i, 2) != "\xA1\xA1")
                out.append(text.substr(i, 2));
            ++i;
        } else if (text[i] != ' ') {
            out.push_back(text[i]);
        }
    }
    return out;
}

double toNumber(std::string_view text) {
    // Full-width digits, signs and points are narrowed first so they parse like ASCII, and the
    // full-width space has become ' ' before leading blanks are skipped.
    const std::string ascii = narrowFullWidth(text);
    size_t begin = 0;
    while (begin < ascii.size() && isSpace(ascii[begin]))
        ++begin;
    // Anything after the number is ignored, so " 12abc" gives 12. Text that does not begin with a
    // number gives 0.
    const size_t length = numberLength(std::string_view(ascii).substr(begin));
    if (length == 0)
        return 0;
    // strtod in the C locale, whatever the process locale: the decimal point stays '.', and
    // out-of-range values come back as infinity or zero.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    // Only the measured prefix reaches strtod_l, so forms numberLength rejects are not parsed.
    // "0x1A", for example, passes just "0" and gives 0.
    const std::string number = ascii.substr(begin, length);
    return strtod_l(number.c_str(), nullptr, cLocale);
}

Text charFromCode(std::uint8_t code) {
    // Code 0 gives the empty text rather than a one-byte string holding a zero byte.
    return code == 0 ? Text() : Text(1, static_cast<char>(code));
}

Text blankText(int n) {
    return n <= 0 ? Text() : Text(static_cast<size_t>(n), ' ');
}

Text toText(std::string_view text) {
    return Text(text);
}

Text toText(int value) {
    return std::to_string(value);
}

Text toText(const Bytes &bytes) {
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    // With no zero byte, find returns end and the whole buffer becomes the text.
    return Text(bytes.begin(), end);
}

Text concatText(std::initializer_list<std::string_view> parts) {
    // Summing first lets out allocate once for all parts.
    size_t total = 0;
    for (auto part : parts)
        total += part.size();
    Text out;
    out.reserve(total);
    for (auto part : parts)
        out.append(part);
    return out;
}

int compareText(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    // Narrows compare's sign to exactly -1, 0 or 1: "a" against "b" gives -1.
    return (c > 0) - (c < 0);
}

Bytes blankBytes(int n) {
    return n <= 0 ? Bytes() : Bytes(static_cast<size_t>(n), 0);
}

int bytesLength(const Bytes &bytes) {
    return static_cast<int>(bytes.size());
}

Bytes bytesLeft(const Bytes &bytes, int n) {
    if (n <= 0)
        return Bytes();
    // n is clamped to the buffer size, so asking for more than there is returns a copy of the
    // whole buffer.
    return Bytes(bytes.begin(), bytes.begin() + std::min(static_cast<size_t>(n), bytes.size()));
}

} // namespace quavrel
