// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/propertyvalue.h"

namespace quavrel {

// A bool gives 1 or 0, an int itself, and a Text its toNumber value truncated toward zero ("12.7"
// gives 12); nothing gives 0.
int toInt(const PropertyValue &value) {
    if (const auto *b = std::get_if<bool>(&value))
        return *b ? 1 : 0;
    if (const auto *i = std::get_if<int>(&value))
        return *i;
    if (const auto *t = std::get_if<Text>(&value))
        return static_cast<int>(toNumber(*t));
    return 0;
}

bool toBool(const PropertyValue &value) {
    return toInt(value) != 0;
}

Text toText(const PropertyValue &value) {
    if (const auto *t = std::get_if<Text>(&value))
        return *t;
    if (std::holds_alternative<std::monostate>(value))
        return {};
    // Flags and numbers take their decimal form through toInt, so true gives "1".
    return toText(toInt(value));
}

} // namespace quavrel
