// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/textprimitives/textprimitives.h"

namespace quavrel {

// Stands in a marker for one double-quote character: "#引号" in GBK.
inline constexpr std::string_view QuotePlaceholder = "#\xD2\xFD\xBA\xC5";

// The text between the first `leftMarker` at or after `startPos` and the next
// `rightMarker` after it; empty when either is missing. A marker holding
// QuotePlaceholder is rewritten in place to its double-quote form.
Text extractBetween(const Text &full, Text &leftMarker, Text &rightMarker, int startPos = 0,
                    bool caseSensitive = false);

} // namespace quavrel
