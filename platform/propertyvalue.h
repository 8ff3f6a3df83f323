// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/textprimitives/textprimitives.h"

#include <variant>

namespace quavrel {

// A component property's value: nothing, a flag, a number or a Text (GBK).
using PropertyValue = std::variant<std::monostate, bool, int, Text>;

// Numbers and flags convert into each other (true is 1); a Text reads as its number.
int toInt(const PropertyValue &value);
bool toBool(const PropertyValue &value);
// A number converts to its decimal form; nothing gives the empty text.
Text toText(const PropertyValue &value);

// The common properties of every window and component.
enum CommonProperty {
    PropLeft = 0,
    PropTop = 1,
    PropWidth = 2,
    PropHeight = 3,
    PropTag = 4,
    PropVisible = 5,
    PropDisable = 6,
    PropMousePointer = 7,
};

// A RadioBox's own property.
inline constexpr int RadioBoxSelected = 18;

// The HtmlViewer's own properties.
enum BrowserProperty {
    BrowserFontSize = 8,
    BrowserOffline = 9,
    BrowserSilent = 10,
    BrowserUrl = 11,
    BrowserStatusText = 12,
    BrowserCaption = 13,
};

} // namespace quavrel
