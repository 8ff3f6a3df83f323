// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "strings/uistrings.h"

#include <array>
#include <string_view>

namespace quavrel {

// The qualities as the windows offer them, best first; a lower one is the next in order.
struct SongRate {
    const char *caption;
    std::string_view code;
};

inline constexpr std::array<SongRate, 4> SongRates = {{
    {ui::Lossless, "flac"},
    {ui::SuperHigh, "320"},
    {ui::High, "236"},
    {ui::Normal, "128"},
}};

} // namespace quavrel
