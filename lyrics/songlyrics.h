// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

namespace quavrel {

// One text of a song's lyrics as a page gives it: clean (cleanLyricsText), in `language` when
// the page says (its own code, "zh", "en-US"; empty when unknown), time-synced or plain.
struct LyricsText {
    QString text;
    QString language;
    bool timed = false;

    bool operator==(const LyricsText &) const = default;
};

// A song's lyrics: the original, and translations of it. A page that gives translations alone
// has no original here, and its lyrics are none: a translation is never taken for the song's
// own words.
struct SongLyrics {
    LyricsText original;
    QList<LyricsText> translations;

    bool isEmpty() const { return original.text.isEmpty(); }
    bool operator==(const SongLyrics &) const = default;
};

} // namespace quavrel
