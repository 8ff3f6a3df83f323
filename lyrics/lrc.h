// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace quavrel {

// One line of time-synced lyrics: shown from `timeMs` after the song's start.
struct LrcLine {
    qint64 timeMs = 0;
    QString text;

    bool operator==(const LrcLine &) const = default;
};

// The most lines kept from one text, and time tags read at the start of one line.
inline constexpr qsizetype LrcLineLimit = 20'000;
inline constexpr int LrcTagsPerLineLimit = 64;
// Times beyond this (over 100 hours) are no song's.
inline constexpr qint64 LrcTimeLimitMs = 100LL * 3600 * 1000;

// Whether lyrics are time-synced (LRC): at least one line starts with a time tag
// ("[mm:ss]", "[mm:ss.x]" to "[mm:ss.xxx]", also with ":" before the fraction), and such lines
// are at least as many as the other lines that are not blank or ID tags ("[ar:…]"). Plain
// lyrics with a "[Chorus]" or a time in the text stay plain.
bool isTimeSynced(QStringView text);

// The timed lines of LRC lyrics, in time order (lines of one time in the order written).
// A line with several time tags ("[00:12.00][00:40.00]…") is that line at each time; the
// "[offset:±ms]" tag moves every time (a positive offset shows lines sooner; none goes below
// 0). Lines without a time tag, ID tags and tags that are malformed (minutes or seconds not
// digits, seconds over 59, no closing bracket) are left out; a word's own time
// ("<00:12.50>" in extended LRC) is removed from its text. Line texts are clean as
// cleanLyricsText makes them, on one line; a line's text may be empty (a pause).
// With `songLengthMs` above 0, lines timed after the song's end are dropped. Reads at most
// LyricsByteLimit's worth of text and keeps at most LrcLineLimit lines. Never throws.
QList<LrcLine> parseLrc(QStringView text, qint64 songLengthMs = 0);

// Lines as an LRC text, "[mm:ss.xx]text" each, ended by "\n"; minutes grow past two digits
// when needed. Lines beyond LyricsByteLimit's worth are left out. parseLrc(formatLrc(lines))
// gives `lines` again, to the hundredth of a second, for lines whose times are hundredths.
QString formatLrc(const QList<LrcLine> &lines);

// The original's lines, each followed by the translation's line of the same time, the LRC way
// of showing both: two lines with one time. A translated line whose time the original does not
// have is left out (it translates nothing), as is an empty translation; an original line
// keeps its place whether translated or not.
QList<LrcLine> withTranslation(const QList<LrcLine> &original, const QList<LrcLine> &translation);

} // namespace quavrel
