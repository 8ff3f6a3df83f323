// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

namespace quavrel {

// The most lyrics kept for one song, in UTF-8 bytes: the page's text, what is embedded and the
// .lrc file each stay within it. A song's lyrics are a few kilobytes; a page may send megabytes.
inline constexpr qsizetype LyricsByteLimit = 256 * 1024;

// Lyrics as they are kept: lines ended by "\n" (from "\r\n", "\r", U+2028 and U+2029 too), each
// without hidden characters (isHiddenCharacter: controls, the bidi controls, zero-width ones,
// lone surrogates) and with tabs and other spaces made plain spaces; no white space at either
// end of a line, no more than one blank line in a row and none at either end. Cut after the
// last whole line that fits in LyricsByteLimit (a first line longer than that is cut at a
// character). Cleaning clean lyrics changes nothing.
QString cleanLyricsText(QStringView text);

// `text` (whole lines) cut after the last line that fits in LyricsByteLimit bytes of UTF-8.
QString lyricsWithinLimit(const QString &text);

} // namespace quavrel
