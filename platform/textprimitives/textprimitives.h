// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The text operations the program is written against.
//
// A Text is a byte string in the GBK code page: a byte of 0x80 or more starts a
// two-byte character. Lengths and positions count bytes, positions are 1-based and a
// search that finds nothing gives -1. A missing text and the empty text are the same
// value. No operation fails: out-of-range arguments are clamped.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quavrel {

using Text = std::string;
// An owned byte buffer that may hold zero bytes.
using Bytes = std::vector<std::uint8_t>;

inline constexpr int NotFound = -1;

// First occurrence of `sought` at or after `start` (<= 1 means byte 1), else -1.
// A match begins only at a character start; ignoreCase folds ASCII letters only.
// An empty `sought` gives 1 when the range is not empty.
int findText(std::string_view text, std::string_view sought, int start = 1,
             bool ignoreCase = false);

// Replaces non-overlapping occurrences left to right from `start`, at most `count`
// of them (negative: all).
Text replaceSubtext(std::string_view text, std::string_view sought,
                    std::string_view replacement = {}, int start = 1, int count = -1,
                    bool caseSensitive = true);

// Removes min(length, bytes left) bytes at `start` (clamped to 1 and the end), then
// inserts `replacement` there.
Text replaceAt(std::string_view text, int start, int length, std::string_view replacement = {});

Text textLeft(std::string_view text, int n);
Text textRight(std::string_view text, int n);
int textLength(std::string_view text);
Text textMid(std::string_view text, int start, int n);

Text toUpper(std::string_view text);
Text toLower(std::string_view text);
Text removeAllSpaces(std::string_view text);
double toNumber(std::string_view text);

Text charFromCode(std::uint8_t code);
Text blankText(int n);
Text toText(std::string_view text);
Text toText(int value);
// The bytes before the first zero byte.
Text toText(const Bytes &bytes);
Text concatText(std::initializer_list<std::string_view> parts);
// Byte-wise unsigned comparison: -1, 0 or 1.
int compareText(std::string_view a, std::string_view b);

Bytes blankBytes(int n);
int bytesLength(const Bytes &bytes);
Bytes bytesLeft(const Bytes &bytes, int n);

} // namespace quavrel
