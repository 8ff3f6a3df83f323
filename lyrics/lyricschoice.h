// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lyrics/songlyrics.h"

#include <QString>

namespace quavrel {

// The lyrics a saved song gets, as one text.
struct ChosenLyrics {
    QString text; // empty for none
    bool timed = false;

    bool operator==(const ChosenLyrics &) const = default;
};

// The original alone, or, `addTranslation`, the original with the page's first translation
// of the same kind: time-synced ones as two lines with one time each (withTranslation() in
// lrc.h), plain ones as the translation after the original and a blank line. A translation of
// the other kind is left out. Timed lyrics come out as LRC (formatLrc), sorted; everything
// within LyricsByteLimit. None without an original.
ChosenLyrics chooseLyrics(const SongLyrics &lyrics, bool addTranslation);

// Chosen lyrics for a file `lengthMs` long (0 when unknown): timed ones without the lines
// after its end, empty when no line is left; plain ones as they are.
QString lyricsForLength(const ChosenLyrics &lyrics, qint64 lengthMs);

} // namespace quavrel
