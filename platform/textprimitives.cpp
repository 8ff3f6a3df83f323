#include "platform/textprimitives.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string.h> // memmem

namespace quavrel {

namespace {

bool isLeadByte(unsigned char c) {
    return c >= 0x80;
}

unsigned char foldAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// Walks character starts from byte 0, so a match can be checked to begin on one.
// Positions only ever grow, which keeps every search linear.
class CharStarts {
public:
    explicit CharStarts(std::string_view text)
        : m_text(text) {}
    bool isStart(size_t pos) {
        while (m_next < pos)
            m_next += isLeadByte(static_cast<unsigned char>(m_text[m_next])) ? 2 : 1;
        return m_next == pos;
    }

private:
    std::string_view m_text;
    size_t m_next = 0;
};

// Knuth-Morris-Pratt over folded or plain bytes, reporting only matches that begin on a
// character start. Linear in text and pattern whatever they hold.
size_t kmpFind(std::string_view text, std::string_view sought, size_t from, bool fold,
               CharStarts &starts) {
    const size_t m = sought.size();
    auto at = [fold](std::string_view s, size_t i) {
        const auto c = static_cast<unsigned char>(s[i]);
        return fold ? foldAscii(c) : c;
    };
    std::vector<size_t> failure(m, 0);
    for (size_t i = 1, k = 0; i < m; ++i) {
        while (k > 0 && at(sought, i) != at(sought, k))
            k = failure[k - 1];
        if (at(sought, i) == at(sought, k))
            ++k;
        failure[i] = k;
    }
    for (size_t i = from, k = 0; i < text.size(); ++i) {
        while (k > 0 && at(text, i) != at(sought, k))
            k = failure[k - 1];
        if (at(text, i) == at(sought, k))
            ++k;
        if (k == m) {
            const size_t begin = i + 1 - m;
            if (starts.isStart(begin))
                return begin;
            k = failure[k - 1];
        }
    }
    return std::string_view::npos;
}

size_t findFrom(std::string_view text, std::string_view sought, size_t from, bool ignoreCase) {
    CharStarts starts(text);
    if (!ignoreCase) {
        // memmem is the fast path; one hit on a trailing byte hands over to KMP, so text
        // built to make such hits repeat cannot make the search quadratic.
        const void *hit =
            memmem(text.data() + from, text.size() - from, sought.data(), sought.size());
        if (hit == nullptr)
            return std::string_view::npos;
        const size_t pos = static_cast<const char *>(hit) - text.data();
        if (starts.isStart(pos))
            return pos;
        from = pos + 1;
    }
    return kmpFind(text, sought, from, ignoreCase, starts);
}

template <typename Convert> Text mapAsciiLetters(std::string_view text, Convert convert) {
    Text out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (isLeadByte(c))
            ++i; // the trailing byte of a two-byte character never changes
        else
            out[i] = static_cast<char>(convert(c));
    }
    return out;
}

bool isSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

} // namespace

int findText(std::string_view text, std::string_view sought, int start, bool ignoreCase) {
    const size_t from = start <= 1 ? 0 : static_cast<size_t>(start) - 1;
    if (from >= text.size())
        return NotFound;
    if (sought.empty())
        return 1;
    if (sought.size() > text.size() - from)
        return NotFound;
    const size_t pos = findFrom(text, sought, from, ignoreCase);
    return pos == std::string_view::npos ? NotFound : static_cast<int>(pos) + 1;
}

Text replaceSubtext(std::string_view text, std::string_view sought, std::string_view replacement,
                    int start, int count, bool caseSensitive) {
    if (sought.empty() || count == 0)
        return Text(text);
    Text out;
    out.reserve(text.size());
    size_t copied = 0;
    int pos = findText(text, sought, start, !caseSensitive);
    int done = 0;
    while (pos != NotFound) {
        const size_t at = static_cast<size_t>(pos) - 1;
        out.append(text.substr(copied, at - copied)).append(replacement);
        copied = at + sought.size();
        if (++done == count || copied >= text.size())
            break;
        pos = findText(text, sought, static_cast<int>(copied) + 1, !caseSensitive);
    }
    out.append(text.substr(copied));
    return out;
}

Text replaceAt(std::string_view text, int start, int length, std::string_view replacement) {
    const size_t at = std::clamp<long long>(start, 1, static_cast<long long>(text.size()) + 1) - 1;
    const size_t removed = std::min<size_t>(std::max(length, 0), text.size() - at);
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
    const size_t keep = std::min(static_cast<size_t>(n), text.size());
    return Text(text.substr(text.size() - keep));
}

int textLength(std::string_view text) {
    return static_cast<int>(text.size());
}

Text textMid(std::string_view text, int start, int n) {
    if (start < 1 || static_cast<size_t>(start) > text.size() || n <= 0)
        return Text();
    return Text(text.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(n)));
}

Text toUpper(std::string_view text) {
    return mapAsciiLetters(
        text, [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; });
}

Text toLower(std::string_view text) {
    return mapAsciiLetters(text, foldAscii);
}

Text removeAllSpaces(std::string_view text) {
    Text out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (isLeadByte(c)) {
            const bool fullWidthSpace =
                c == 0xA1 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA1;
            if (!fullWidthSpace)
                out.append(text.substr(i, 2));
            ++i;
        } else if (c != ' ') {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

double toNumber(std::string_view text) {
    // Full-width forms (A3 A1..A3 FE) and the full-width space become ASCII first.
    std::string ascii;
    ascii.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!isLeadByte(c)) {
            ascii.push_back(static_cast<char>(c));
            continue;
        }
        const auto t = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c == 0xA3 && t >= 0xA1 && t <= 0xFE)
            ascii.push_back(static_cast<char>(t - 0x80));
        else if (c == 0xA1 && t == 0xA1)
            ascii.push_back(' ');
        else
            ascii.append(text.substr(i, 2));
        ++i;
    }

    // The leading decimal number: white space, sign, digits, fraction, exponent.
    size_t i = 0;
    const auto at = [&ascii](size_t k) {
        return k < ascii.size() ? static_cast<unsigned char>(ascii[k]) : 0;
    };
    while (isSpace(at(i)))
        ++i;
    bool negative = false;
    if (at(i) == '+' || at(i) == '-')
        negative = at(i++) == '-';
    const size_t begin = i;
    size_t digits = 0;
    for (; isDigit(at(i)); ++i)
        ++digits;
    if (at(i) == '.') {
        ++i;
        for (; isDigit(at(i)); ++i)
            ++digits;
    }
    if (digits == 0)
        return 0;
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
    double value = 0;
    std::from_chars(ascii.data() + begin, ascii.data() + i, value);
    return negative ? -value : value;
}

Text charFromCode(std::uint8_t code) {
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
    return Text(bytes.begin(), end);
}

Text concatText(std::initializer_list<std::string_view> parts) {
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
    return Bytes(bytes.begin(), bytes.begin() + std::min(static_cast<size_t>(n), bytes.size()));
}

} // namespace quavrel
