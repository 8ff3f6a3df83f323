// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The character-aware search behind findText and replaceSubtext.

#include <cstddef>
#include <string_view>

namespace quavrel {

inline constexpr std::size_t SearchMiss = std::string_view::npos;

inline bool isLeadByte(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}

inline char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

inline char upperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

// The 0-based position of the first occurrence of `sought` at or after byte `from` that begins
// on a character start, else SearchMiss. ignoreCase folds ASCII letters that stand as characters
// of their own. `known` is a character start at or before `from`: handing in the previous match
// keeps a run of searches over one text linear. An empty `sought` gives 0 whenever `from` lies
// within the text.
std::size_t searchText(std::string_view text, std::string_view sought, std::size_t from,
                       bool ignoreCase, std::size_t known = 0);

} // namespace quavrel
