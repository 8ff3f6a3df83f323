// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Header-only and Qt Core alone: the library of downloads and the audio check rank rates by
// the same rule as the windows offer them, without using the rest of song/.

#include "strings/uistrings.h"

#include <QLatin1String>
#include <QStringView>
#include <QtGlobal>

#include <array>
#include <limits>
#include <string_view>

namespace quavrel {

// The qualities as the windows offer them, best first; a lower one is the next in order.
struct SongRate {
    const char *caption;
    std::string_view code;
};

inline constexpr std::string_view LosslessRate = "flac";

inline constexpr std::array<SongRate, 4> SongRates = {{
    {ui::Lossless, LosslessRate},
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

// Whether the rate at `rate` (an index into SongRates) is below the one at `than`. An index
// outside SongRates (a rate the program does not know, read from the library, which is outside
// input) is below every rate: such a file is never taken as good enough on faith.
inline bool songRateBelow(int rate, int than) {
    return rate < 0 || rate >= int(SongRates.size()) || rate > than;
}

// Codes are read back from the library too, where any text may stand: the lossless one in
// any case, and a bitrate by the digits the code starts with.
inline bool isLosslessRate(QStringView code) {
    return code.compare(QLatin1String(LosslessRate.data(), qsizetype(LosslessRate.size())),
                        Qt::CaseInsensitive) == 0;
}

// The bitrate in kbps that `code` asks for, 0 when it starts with no digit.
inline qint64 songRateKbps(QStringView code) {
    qint64 number = 0;
    for (const QChar c : code) {
        if (c < u'0' || c > u'9' || number > std::numeric_limits<qint64>::max() / 10 - 9)
            break;
        number = number * 10 + (c.unicode() - u'0');
    }
    return number;
}

// How good the rate `code` is, the best being the greatest: lossless above every bitrate, then
// the higher bitrate; a code of neither ranks lowest. Known rates rank in SongRates' order.
inline qint64 songRateRank(QStringView code) {
    return isLosslessRate(code) ? std::numeric_limits<qint64>::max() : songRateKbps(code);
}

// A file saved at the lossless rate whose sound shows a lossy encoder's cut (a transcode) counts
// as the best lossy rate wherever files are ranked: below lossless, so that asking for lossless
// saves it again, and never above a true lossless file.
inline constexpr int TranscodeRateIndex = 1;

// The index into SongRates a saved file counts at: the rate it was asked at, unless it is a
// transcode.
inline int savedRateIndex(QStringView code, bool suspectedTranscode) {
    return suspectedTranscode && isLosslessRate(code) ? TranscodeRateIndex : songRateIndex(code);
}

// songRateRank of a saved file, a transcode counting as TranscodeRateIndex's rate.
inline qint64 savedRateRank(QStringView code, bool suspectedTranscode) {
    if (!suspectedTranscode || !isLosslessRate(code))
        return songRateRank(code);
    qint64 kbps = 0;
    for (const char c : SongRates[TranscodeRateIndex].code)
        kbps = kbps * 10 + (c - '0');
    return kbps;
}

} // namespace quavrel
