#include "platform/textprimitives.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <locale.h> // newlocale
#include <string.h> // memmem

namespace quavrel {

namespace {

constexpr size_t npos = std::string_view::npos;

bool isHigh(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

char upperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

// Answers "does a character begin here?" for rising positions. A byte below 0x80 is never a
// lead byte, so the byte after it always begins a character, and from there a run of high
// bytes pairs up. Scanning back no further than the last known start keeps the total linear.
class CharStarts {
public:
    CharStarts(std::string_view text, size_t known)
        : m_text(text)
        , m_known(known) {}

    bool isStart(size_t pos) {
        size_t j = pos;
        while (j > m_known && isHigh(m_text[j - 1]))
            --j;
        const bool start = (pos - j) % 2 == 0;
        m_known = start ? pos : pos - 1;
        return start;
    }

private:
    std::string_view m_text;
    size_t m_known;
};

// Finds the first match that begins on a character start within windows of the text. memmem
// does the work; a hit on a trailing byte resumes it just past the hit while such hits stay
// cheap next to the bytes they skip, then Knuth-Morris-Pratt takes over, so no input can make
// the search quadratic.
class Searcher {
public:
    Searcher(std::string_view sought, CharStarts &starts)
        : m_sought(sought)
        , m_starts(starts) {}

    // `window` starts at byte `base` of the text; returns an offset into `window`.
    size_t find(std::string_view window, size_t base) {
        const size_t m = m_sought.size();
        size_t from = 0;
        while (!m_linear) {
            if (window.size() - from < m)
                return npos;
            const void *hit =
                memmem(window.data() + from, window.size() - from, m_sought.data(), m);
            if (hit == nullptr)
                return npos;
            const size_t pos = static_cast<size_t>(static_cast<const char *>(hit) - window.data());
            if (m_starts.isStart(base + pos))
                return pos;
            m_credit += static_cast<long long>(pos + 1 - from) - static_cast<long long>(m + 256);
            m_linear = m_credit < 0;
            from = pos + 1;
        }
        return kmpFind(window, from, base);
    }

private:
    size_t kmpFind(std::string_view window, size_t from, size_t base) {
        const size_t m = m_sought.size();
        if (m_failure.empty()) {
            m_failure.assign(m, 0);
            for (size_t i = 1, k = 0; i < m; ++i) {
                while (k > 0 && m_sought[i] != m_sought[k])
                    k = m_failure[k - 1];
                if (m_sought[i] == m_sought[k])
                    ++k;
                m_failure[i] = k;
            }
        }
        for (size_t i = from, k = 0; i < window.size(); ++i) {
            while (k > 0 && window[i] != m_sought[k])
                k = m_failure[k - 1];
            if (window[i] == m_sought[k])
                ++k;
            if (k == m) {
                const size_t begin = i + 1 - m;
                if (m_starts.isStart(base + begin))
                    return begin;
                k = m_failure[k - 1];
            }
        }
        return npos;
    }

    std::string_view m_sought;
    CharStarts &m_starts;
    std::vector<size_t> m_failure;
    long long m_credit = 4096;
    bool m_linear = false;
};

// Lower-cases the ASCII letters that stand as characters of their own, never a trailing byte.
// `trail` says whether the first byte is the second of a character and carries the state on.
void foldInto(char *out, const char *in, size_t n, bool &trail) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    size_t i = 0;
    while (i < n) {
        std::uint64_t w;
        if (!trail && n - i >= 8 && (std::memcpy(&w, in + i, 8), (w & highs) == 0)) {
            // Eight single-byte characters: set 0x20 on every byte in A..Z.
            const std::uint64_t upper = (w + (0x80 - 'A') * ones) & ~(w + (0x80 - 'Z' - 1) * ones);
            w |= (upper & highs) >> 2;
            std::memcpy(out + i, &w, 8);
            i += 8;
            continue;
        }
        const char c = in[i];
        out[i] = trail ? c : lowerAscii(c);
        trail = !trail && isHigh(c);
        ++i;
    }
}

bool hasAsciiLetter(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (isHigh(text[i]))
            ++i;
        else if (lowerAscii(text[i]) != upperAscii(text[i]))
            return true;
    }
    return false;
}

// Case-folded search: the text is folded in growing windows, each overlapping the last by
// the sought length less one, so memory stays small and a near match costs little.
size_t findFolded(std::string_view text, std::string_view sought, size_t from, CharStarts &starts) {
    const Text folded = toLower(sought);
    Searcher searcher(folded, starts);
    const size_t m = folded.size();
    bool trail = !starts.isStart(from);
    size_t step = std::max<size_t>(4096, m);
    std::string window;
    size_t base = from; // text position of window[0]
    size_t next = from; // next text byte to fold
    while (true) {
        const size_t end = std::min(text.size(), next + step);
        const size_t kept = window.size();
        window.resize(kept + (end - next));
        foldInto(window.data() + kept, text.data() + next, end - next, trail);
        next = end;
        const size_t hit = searcher.find(window, base);
        if (hit != npos)
            return base + hit;
        if (next == text.size())
            return npos;
        const size_t overlap = std::min(m - 1, window.size());
        window.erase(0, window.size() - overlap);
        base = next - overlap;
        step = std::max(std::min<size_t>(step * 2, size_t{1} << 16), m);
    }
}

// The 0-based position of the first match at or after `from`; `known` is a character start
// at or before `from`.
size_t findFrom(std::string_view text, std::string_view sought, size_t from, bool ignoreCase,
                size_t known) {
    if (from >= text.size())
        return npos;
    if (sought.empty())
        return 0;
    if (sought.size() > text.size() - from)
        return npos;
    CharStarts starts(text, known);
    if (ignoreCase && hasAsciiLetter(sought))
        return findFolded(text, sought, from, starts);
    Searcher searcher(sought, starts);
    const size_t hit = searcher.find(text.substr(from), from);
    return hit == npos ? npos : from + hit;
}

size_t startIndex(int start) {
    return start <= 1 ? 0 : static_cast<size_t>(start) - 1;
}

template <typename Convert> Text mapAsciiLetters(std::string_view text, Convert convert) {
    Text out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        if (isHigh(out[i]))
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
        if (c < 0x80) {
            out.push_back(text[i]);
            continue;
        }
        const auto t = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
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
    const auto at = [s](size_t k) { return k < s.size() ? s[k] : '\0'; };
    size_t i = 0;
    if (at(i) == '+' || at(i) == '-')
        ++i;
    size_t digits = 0;
    for (; isDigit(at(i)); ++i)
        ++digits;
    if (at(i) == '.')
        for (++i; isDigit(at(i)); ++i)
            ++digits;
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
    return i;
}

} // namespace

int findText(std::string_view text, std::string_view sought, int start, bool ignoreCase) {
    const size_t pos = findFrom(text, sought, startIndex(start), ignoreCase, 0);
    return pos == npos ? NotFound : static_cast<int>(pos) + 1;
}

Text replaceSubtext(std::string_view text, std::string_view sought, std::string_view replacement,
                    int start, int count, bool caseSensitive) {
    if (sought.empty() || count == 0)
        return Text(text);
    Text out;
    out.reserve(text.size());
    size_t copied = 0;
    size_t known = 0;
    size_t pos = findFrom(text, sought, startIndex(start), !caseSensitive, known);
    for (int done = 0; pos != npos;) {
        out.append(text.substr(copied, pos - copied)).append(replacement);
        copied = pos + sought.size();
        known = pos;
        if (++done == count)
            break;
        pos = findFrom(text, sought, copied, !caseSensitive, known);
    }
    out.append(text.substr(copied));
    return out;
}

Text replaceAt(std::string_view text, int start, int length, std::string_view replacement) {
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
    return mapAsciiLetters(text, upperAscii);
}

Text toLower(std::string_view text) {
    return mapAsciiLetters(text, lowerAscii);
}

Text removeAllSpaces(std::string_view text) {
    Text out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (isHigh(text[i])) {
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
    const std::string ascii = narrowFullWidth(text);
    size_t begin = 0;
    while (begin < ascii.size() && isSpace(ascii[begin]))
        ++begin;
    const size_t length = numberLength(std::string_view(ascii).substr(begin));
    if (length == 0)
        return 0;
    // strtod in the C locale, whatever the process locale: the decimal point stays '.', and
    // out-of-range values come back as infinity or zero.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    const std::string number = ascii.substr(begin, length);
    return strtod_l(number.c_str(), nullptr, cLocale);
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
