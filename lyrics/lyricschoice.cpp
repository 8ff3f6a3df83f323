// SPDX-License-Identifier: GPL-3.0-or-later
#include "lyrics/lyricschoice.h"

#include "lyrics/lrc.h"
#include "lyrics/lyricstext.h"

namespace quavrel {

ChosenLyrics chooseLyrics(const SongLyrics &lyrics, bool addTranslation) {
    if (lyrics.isEmpty())
        return {};
    const LyricsText &original = lyrics.original;
    const LyricsText *translation = nullptr;
    // Only with `addTranslation` is any translation taken, and only the first non-empty one of the
    // original's kind: timed goes with timed, plain with plain. A translation of the other kind is
    // passed over, and `translation` stays null when none fits.
    for (const LyricsText &candidate : lyrics.translations) {
        if (addTranslation && candidate.timed == original.timed && !candidate.text.isEmpty()) {
            translation = &candidate;
            break;
        }
    }
    if (!original.timed) {
        if (!translation)
            return {lyricsWithinLimit(original.text), false};
        // lyricsWithinLimit keeps whole lines only, so an original and translation that are too
        // long together lose the translation's tail first.
        return {lyricsWithinLimit(original.text + QStringLiteral("\n\n") + translation->text),
                false};
    }
    QList<LrcLine> lines = parseLrc(original.text);
    if (translation)
        lines = withTranslation(lines, parseLrc(translation->text));
    // An original that is called timed but parses to no timed lines gives no lyrics at all.
    if (lines.isEmpty())
        return {};
    return {formatLrc(lines), true};
}

QString lyricsForLength(const ChosenLyrics &lyrics, qint64 lengthMs) {
    if (!lyrics.timed || lengthMs <= 0)
        return lyrics.text;
    // Parsing again with the length makes parseLrc drop the lines after the song's end.
    return formatLrc(parseLrc(lyrics.text, lengthMs));
}

} // namespace quavrel
