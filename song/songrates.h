// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "strings/uistrings.h"

#include <QLatin1String>
#include <QStringView>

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

// The index into SongRates of the rate whose code is `code`, or -1 for none of them.
inline int songRateIndex(QStringView code) {
    for (std::size_t i = 0; i < SongRates.size(); ++i)
        if (code == QLatin1String(SongRates[i].code.data(), qsizetype(SongRates[i].code.size())))
            return int(i);
    return -1;
}

} // namespace quavrel
