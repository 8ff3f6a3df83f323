// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lyrics/songlyrics.h"

#include <QJsonObject>

namespace quavrel {

// Lyrics objects read on one recording and on its composition together; the rest are ignored.
inline constexpr int PageLyricsLimit = 8;

// The lyrics a schema.org MusicRecording gives: its "lyrics", then those of its "recordingOf"
// (a MusicComposition), each a CreativeWork whose "text" is the lyrics (a bare text is taken
// too), in "inLanguage" (a code, or a Language object's alternateName or name).
//
// Which is the original: the work's language is the recording's inLanguage, else its
// composition's. A lyrics object that is a "translationOfWork", or whose language is known and
// differs from a known work language (by the primary code: "zh-CN" is "zh"), is a translation;
// the first lyrics object that is none is the original, and every other one counts as a
// translation of it. When all are translations there is no original, and no lyrics at all:
// a translation alone is never taken for the song's own words.
//
// Texts are cleaned (cleanLyricsText, which bounds them) and told plain or time-synced
// (isTimeSynced); empty ones are skipped. Never throws.
SongLyrics readPageLyrics(const QJsonObject &recording);

} // namespace quavrel
