// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Shared by the fuzz targets: how an input becomes arguments, and plain references: a search
// and a browser's trimming of an address.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace quavrel::fuzz {

// Byte 0 holds flags, bytes 1 and 2 a little-endian 16-bit start position, the rest the texts,
// separated by zero bytes (which no text holds). Flag 0x80 swaps the start for INT_MIN or
// INT_MAX, so the clamping of extreme values is reached too.
struct FuzzInput {
    std::uint8_t flags = 0;
    int start = 0;
    std::vector<std::string_view> texts;
};

inline FuzzInput splitInput(const std::uint8_t *data, std::size_t size, std::size_t textCount) {
    FuzzInput in;
    const std::size_t head = size < 3 ? size : 3;
    if (size >= 1)
        in.flags = data[0];
    if (size >= 3)
        in.start = static_cast<std::int16_t>(data[1] | data[2] << 8);
    if (in.flags & 0x80)
        in.start = in.start < 0 ? INT_MIN : INT_MAX;
    std::string_view rest(reinterpret_cast<const char *>(data) + head, size - head);
    for (std::size_t i = 0; i < textCount; ++i) {
        const std::size_t cut = i + 1 == textCount ? rest.npos : rest.find('\0');
        in.texts.push_back(rest.substr(0, cut));
        rest.remove_prefix(cut == rest.npos ? rest.size() : cut + 1);
    }
    return in;
}

inline bool isHighByte(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}

// Which bytes begin a character (1) and which do not (0), walked from the first byte. Bytes,
// not bits: the references read it at every position.
inline std::vector<std::uint8_t> charStarts(std::string_view text) {
    std::vector<std::uint8_t> starts(text.size() + 1, 0);
    for (std::size_t i = 0; i < text.size(); i += isHighByte(text[i]) ? 2 : 1)
        starts[i] = 1;
    return starts;
}

inline char foldIf(char c, bool fold) {
    return fold && c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Does `sought` stand at byte `at`, letters folded only where a character begins?
inline bool matchesAt(std::string_view text, std::size_t at, std::string_view sought,
                      bool ignoreCase) {
    if (at + sought.size() > text.size())
        return false;
    bool charStart = true;
    for (std::size_t j = 0; j < sought.size(); ++j) {
        const bool fold = ignoreCase && charStart;
        if (foldIf(text[at + j], fold) != foldIf(sought[j], fold))
            return false;
        charStart = !charStart || !isHighByte(sought[j]);
    }
    return true;
}

// findText by its rules, the slow way; `starts` is charStarts(text).
inline int referenceFind(std::string_view text, const std::vector<std::uint8_t> &starts,
                         std::string_view sought, int start, bool ignoreCase) {
    const std::size_t from = start <= 1 ? 0 : static_cast<std::size_t>(start) - 1;
    if (from >= text.size())
        return -1;
    if (sought.empty())
        return 1;
    for (std::size_t p = from; p + sought.size() <= text.size(); ++p)
        if (starts[p] && matchesAt(text, p, sought, ignoreCase))
            return static_cast<int>(p) + 1;
    return -1;
}

inline int referenceFind(std::string_view text, std::string_view sought, int start,
                         bool ignoreCase) {
    return referenceFind(text, charStarts(text), sought, start, ignoreCase);
}

// A browser's trimming, written out again: C0 controls and spaces off both ends, tab, CR and
// LF out of the middle.
inline std::string trimmedAsBrowser(std::string_view text) {
    std::size_t from = 0;
    std::size_t to = text.size();
    while (from < to && static_cast<unsigned char>(text[from]) <= 0x20)
        ++from;
    while (to > from && static_cast<unsigned char>(text[to - 1]) <= 0x20)
        --to;
    std::string out;
    for (const char c : text.substr(from, to - from)) {
        if (c != '\t' && c != '\r' && c != '\n')
            out += c;
    }
    return out;
}

} // namespace quavrel::fuzz
