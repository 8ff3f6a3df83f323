// SPDX-License-Identifier: GPL-3.0-or-later
#include "lyrics/lyricstext.h"

#include "strings/characters.h"
#include "strings/hiddencharacters.h"

#include <QStringList>

namespace quavrel {

namespace {

// LF, CR, vertical tab, form feed, NEL and the Unicode line and paragraph separators each end a
// line.
bool isLineBreak(char32_t c) {
    return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

// UTF-8 size of one code point: for example, 'é' (0xE9) takes 2 bytes, a character at 0x4E2D takes
// 3, and one above 0xFFFF takes 4.
qsizetype utf8Size(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

} // namespace

QString cleanLyricsText(QStringView text) {
    // Read no further than the limit could hold: even a text of hidden characters alone is
    // walked only this far.
    constexpr qsizetype ReadLimit = 4 * LyricsByteLimit;
    if (text.size() > ReadLimit)
        text = text.first(ReadLimit);
    QString clean;
    clean.reserve(std::min<qsizetype>(text.size(), LyricsByteLimit));
    QString line;
    qsizetype bytes = 0;
    bool pendingBlank = false;
    bool full = false;
    bool crBefore = false;
    // A blank line sets pendingBlank only when something is already kept. Leading blanks are
    // therefore dropped, a run of blanks becomes one "\n" written before the next kept line, and
    // trailing blanks never appear.
    const auto endLine = [&] {
        const QString trimmed = line.trimmed();
        line.clear();
        if (trimmed.isEmpty()) {
            pendingBlank = !clean.isEmpty();
            return;
        }
        QString add = (pendingBlank ? QStringLiteral("\n") : QString()) + trimmed + u'\n';
        // The count includes the pending blank's "\n" and the line's own "\n", so it is exactly
        // what this line adds to `clean`.
        qsizetype addBytes = add.toUtf8().size();
        if (bytes + addBytes > LyricsByteLimit) {
            full = true;
            // A first line alone too long is kept in part, cut at a character.
            if (!clean.isEmpty())
                return;
            add.clear();
            addBytes = 0;
            forEachCharacter(trimmed, [&](char32_t c, QStringView units) {
                // The +1 keeps room for the "\n" added after the cut.
                if (addBytes + utf8Size(c) + 1 > LyricsByteLimit)
                    return false;
                add += units;
                addBytes += utf8Size(c);
                return true;
            });
            add += u'\n';
        }
        clean += add;
        bytes += addBytes;
        pendingBlank = false;
    };
    forEachCharacter(text, [&](char32_t c, QStringView units) {
        if (full)
            return false;
        if (isLineBreak(c)) {
            // "\r\n" is one break.
            if (!(c == u'\n' && crBefore))
                endLine();
            crBefore = c == u'\r';
            return true;
        }
        crBefore = false;
        // Each other white space character becomes one space. Runs are not merged here; endLine
        // trims only the ends.
        if (c == u'\t' || (c != u' ' && QChar::isSpace(c)))
            line += u' ';
        else if (!isHiddenCharacter(c))
            line += units;
        return true;
    });
    // The last line has no break after it, so it is ended here. After a cut, the partly read line
    // is discarded.
    if (!full)
        endLine();
    if (clean.endsWith(u'\n'))
        clean.chop(1);
    return clean;
}

QString lyricsWithinLimit(const QString &text) {
    // Shortcut: each UTF-16 unit takes at most 3 UTF-8 bytes (a surrogate pair takes 4 for two
    // units). A text whose size×3 is within the limit therefore fits without being encoded.
    if (text.size() * 3 <= LyricsByteLimit || text.toUtf8().size() <= LyricsByteLimit)
        return text;
    qsizetype bytes = 0;
    qsizetype end = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        // Each line is measured with its "\n", so `end` always falls after a break or at the
        // text's end. A first line over the limit gives an empty result.
        qsizetype next = text.indexOf(u'\n', at);
        next = next < 0 ? text.size() : next + 1;
        bytes += QStringView(text).sliced(at, next - at).toUtf8().size();
        if (bytes > LyricsByteLimit)
            break;
        end = next;
        at = next;
    }
    return text.left(end);
}

} // namespace quavrel
