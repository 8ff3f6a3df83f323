// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// For the parts built on Qt: the program's texts and its window templates are UTF-8 bytes.

#include <QString>

#include <string_view>

namespace quavrel {

inline QString utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace quavrel
