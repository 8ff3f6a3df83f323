// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/textprimitives/textsearch.h"

#include "platform/textprimitives/textprimitives.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string.h> // memmem
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quavrel {

namespace {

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
        while (j > m_known && isLeadByte(m_text[j - 1]))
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
                return SearchMiss;
            const void *hit =
                memmem(window.data() + from, window.size() - from, m_sought.data(), m);
            if (hit == nullptr)
                return SearchMiss;
            const size_t pos = static_cast<size_t>(static_cast<const char *>(hit) - window.data());
            if (m_starts.isStart(base + pos))
                return pos;
            // A restart costs memmem its setup: about the sought length plus a 256-entry table.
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
        return SearchMiss;
    }

    std::string_view m_sought;
    CharStarts &m_starts;
    std::vector<size_t> m_failure;
    long long m_credit = 4096;
    bool m_linear = false;
};

#if defined(__SSE2__)
constexpr size_t AsciiBlock = 16;

// Lower-cases A..Z in a block that holds no byte of 0x80 or more; false if it holds one.
bool foldAsciiBlock(char *out, const char *in) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    if (_mm_movemask_epi8(v) != 0)
        return false;
    const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)),
                                        _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                     _mm_or_si128(v, _mm_and_si128(upper, _mm_set1_epi8(0x20))));
    return true;
}
#else
constexpr size_t AsciiBlock = 8;

bool foldAsciiBlock(char *out, const char *in) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    std::uint64_t w;
    std::memcpy(&w, in, 8);
    if ((w & highs) != 0)
        return false;
    const std::uint64_t upper = (w + (0x80 - 'A') * ones) & ~(w + (0x80 - 'Z' - 1) * ones);
    w |= (upper & highs) >> 2;
    std::memcpy(out, &w, 8);
    return true;
}
#endif

// Lower-cases the ASCII letters that stand as characters of their own, never a trailing byte.
// `trail` says whether the first byte is the second of a character and carries the state on.
void foldInto(char *out, const char *in, size_t n, bool &trail) {
    size_t i = 0;
    while (i < n) {
        if (!trail && n - i >= AsciiBlock && foldAsciiBlock(out + i, in + i)) {
            i += AsciiBlock;
            continue;
        }
        const char c = in[i];
        out[i] = trail ? c : lowerAscii(c);
        trail = !trail && isLeadByte(c);
        ++i;
    }
}

bool hasAsciiLetter(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (isLeadByte(text[i]))
            ++i;
        else if (lowerAscii(text[i]) != upperAscii(text[i]))
            return true;
    }
    return false;
}

// Case-folded search: the text is folded in growing windows, each overlapping the last by
// the sought length less one, so memory stays small and a near match costs little. The first
// window is small: replacing every match calls this once a match, and a large first window
// would fold the same bytes over and over.
size_t findFolded(std::string_view text, std::string_view sought, size_t from, CharStarts &starts) {
    const Text folded = toLower(sought);
    Searcher searcher(folded, starts);
    const size_t m = folded.size();
    bool trail = !starts.isStart(from);
    size_t step = std::max<size_t>(64, m);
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
        if (hit != SearchMiss)
            return base + hit;
        if (next == text.size())
            return SearchMiss;
        const size_t overlap = std::min(m - 1, window.size());
        window.erase(0, window.size() - overlap);
        base = next - overlap;
        step = std::max(std::min<size_t>(step * 2, size_t{1} << 16), m);
    }
}

} // namespace

size_t searchText(std::string_view text, std::string_view sought, size_t from, bool ignoreCase,
                  size_t known) {
    if (from >= text.size())
        return SearchMiss;
    if (sought.empty())
        return 0;
    if (sought.size() > text.size() - from)
        return SearchMiss;
    CharStarts starts(text, known);
    if (ignoreCase && hasAsciiLetter(sought))
        return findFolded(text, sought, from, starts);
    Searcher searcher(sought, starts);
    const size_t hit = searcher.find(text.substr(from), from);
    return hit == SearchMiss ? SearchMiss : from + hit;
}

} // namespace quavrel
