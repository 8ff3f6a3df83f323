// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/fuzzinput.h"
#include "fuzz/visibletext.h"
#include "lyrics/lrc.h"
#include "lyrics/lyricschoice.h"
#include "lyrics/lyricstext.h"

#include <QString>

using namespace quavrel;
using quavrel::fuzz::checkVisibleText;

namespace {

// Clean lyrics: within the bound, no hidden character, no white space but spaces and line
// breaks, no line with white space at an end, and clean when cleaned again.
void checkClean(const QString &text) {
    FUZZ_CHECK(text.toUtf8().size() <= LyricsByteLimit);
    checkVisibleText(text, true);
    FUZZ_CHECK(!text.contains(u"\n\n\n") && !text.startsWith(u'\n') && !text.endsWith(u'\n'));
    FUZZ_CHECK(!text.contains(u" \n") && !text.contains(u"\n ") && !text.startsWith(u' ') &&
               !text.endsWith(u' '));
    FUZZ_CHECK(cleanLyricsText(text) == text);
}

void checkLines(const QList<LrcLine> &lines, qint64 lengthMs) {
    FUZZ_CHECK(lines.size() <= LrcLineLimit);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const LrcLine &line = lines.at(i);
        FUZZ_CHECK(line.timeMs >= 0 && line.timeMs <= LrcTimeLimitMs);
        FUZZ_CHECK(lengthMs <= 0 || line.timeMs <= lengthMs);
        FUZZ_CHECK(i == 0 || lines.at(i - 1).timeMs <= line.timeMs);
        FUZZ_CHECK(!line.text.contains(u'\n'));
        checkClean(line.text);
    }
}

} // namespace

// Byte 0 and 1: the song's length in seconds (0: unknown); byte 2 bit 0: UTF-16 rather than
// UTF-8; the rest the lyrics. The lines parsed must be ordered, bounded and clean, and read
// back the same from the LRC they are written as; the choice with a translation (the same
// text) stays within the bound.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 3)
        return 0;
    const qint64 lengthMs = qint64(data[0] | data[1] << 8) * 1000;
    QString text;
    if (data[2] & 1) {
        text.resize(qsizetype((size - 3) / 2));
        for (std::size_t i = 3; i + 1 < size; i += 2)
            text[qsizetype((i - 3) / 2)] = QChar(char16_t(data[i] | data[i + 1] << 8));
    } else {
        text = QString::fromUtf8(reinterpret_cast<const char *>(data + 3), qsizetype(size - 3));
    }

    checkClean(cleanLyricsText(text));
    const QList<LrcLine> lines = parseLrc(text, lengthMs);
    checkLines(lines, lengthMs);
    const QString lrc = formatLrc(lines);
    FUZZ_CHECK(lrc.toUtf8().size() <= LyricsByteLimit);
    const QList<LrcLine> again = parseLrc(lrc);
    checkLines(again, 0);
    FUZZ_CHECK(again.size() <= lines.size());
    for (qsizetype i = 0; i < again.size(); ++i) {
        FUZZ_CHECK(again.at(i).text == lines.at(i).text);
        FUZZ_CHECK(qAbs(again.at(i).timeMs - lines.at(i).timeMs) <= 5);
    }

    const bool timed = isTimeSynced(text);
    const LyricsText lyrics{cleanLyricsText(text), {}, timed};
    const ChosenLyrics chosen = chooseLyrics({lyrics, {lyrics}}, true);
    FUZZ_CHECK(chosen.text.toUtf8().size() <= LyricsByteLimit);
    FUZZ_CHECK(chosen.timed == (timed && !chosen.text.isEmpty()));
    FUZZ_CHECK(lyricsForLength(chosen, lengthMs).toUtf8().size() <= LyricsByteLimit);
    return 0;
}
