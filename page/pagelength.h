// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

namespace quavrel {

// A page's word for how long a song is, in milliseconds. Lengths of zero, longer than this or
// written in more than PageLengthTextLimit characters are no song's and read as unknown (0).
inline constexpr int PageLengthMaxMs = 24 * 60 * 60 * 1000;
inline constexpr qsizetype PageLengthTextLimit = 64;

// An ISO 8601 duration as schema.org writes one: "PT4M5S", "PT1H2M3.5S", "P0DT4M5S",
// "P0Y0M0DT0H4M5S"; a fraction (by "." or ",") on the last number only. Years, months and
// weeks must be zero: no song lasts one. Anything else (a sign, "4:05", a bare number,
// a "T" with nothing after it) reads 0.
int isoDurationMs(QStringView text);

// Seconds as Open Graph's music:duration gives them: "245", "245.5"; else 0.
int secondsTextMs(QStringView text);

} // namespace quavrel
