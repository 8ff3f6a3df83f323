// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/songname.h"

#include "strings/blanktext.h"
#include "strings/characters.h"
#include "strings/filenamecut.h"
#include "strings/filenamerules.h"
#include "strings/hiddencharacters.h"
#include "strings/uistrings.h"
#include "strings/utf8.h"

#include <QStringView>

#include <algorithm>
#include <array>
#include <string_view>

namespace quavrel {

namespace {

// The fields a template may name, in the order songFileName() lists their values.
constexpr std::array<QStringView, 9> FieldNames{{
    u"artist",
    u"title",
    u"album",
    u"albumartist",
    u"track",
    u"tracktotal",
    u"disc",
    u"quality",
    u"id",
}};

constexpr char16_t Blank = u' ';
constexpr char16_t Dot = u'.';
constexpr char16_t FullWidthDot = u'\uFF0E';

// The full-width form of a character file names may not hold, else 0: each is its ASCII form
// moved into the full-width block (U+FF01 on).
char16_t fullWidth(char32_t c) {
    return isRefusedInFileNames(c) ? char16_t(c + 0xFEE0) : 0;
}

// `text` with nothing a name may not hold: white space folded to single blanks, controls and
// invisible characters dropped, refused characters in full width. Dots are left to the name.
QString safeText(QStringView text) {
    QString safe;
    safe.reserve(text.size());
    forEachCharacter(text, [&](char32_t c, QStringView units) {
        if (QChar::isSpace(c)) {
            if (!safe.endsWith(Blank))
                safe += Blank;
        } else if (const char16_t wide = fullWidth(c)) {
            safe += QChar(wide);
        } else if (!isHiddenCharacter(c)) {
            safe += units;
        }
    });
    return safe;
}

QString foldBlanks(const QString &text) {
    QString folded;
    folded.reserve(text.size());
    for (const QChar ch : text) {
        if (ch != Blank || !folded.endsWith(Blank))
            folded += ch;
    }
    return folded;
}

// Safe text holds no white space but blanks.
QString trimDotsAndBlanks(const QString &text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && (text[from] == Dot || text[from] == Blank))
        ++from;
    while (to > from && (text[to - 1] == Dot || text[to - 1] == Blank))
        --to;
    return text.mid(from, to - from);
}

// No ".." may remain; "a...b" reads "a．．.b".
void spreadDots(QString &text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == Dot && text[i + 1] == Dot)
            text[i] = FullWidthDot;
    }
}

bool isDigitOfPort(QChar ch) {
    // Windows reserves COM¹, COM², COM³ and the same LPTs too.
    return (ch >= u'0' && ch <= u'9') || ch == u'\u00B9' || ch == u'\u00B2' || ch == u'\u00B3';
}

// Case-insensitive for ASCII letters only: no "ſ" stands in for an "s".
bool equalsIgnoringAsciiCase(QStringView text, QStringView lowerAscii) {
    if (text.size() != lowerAscii.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text[i].unicode();
        if (c >= u'A' && c <= u'Z')
            c += u'a' - u'A';
        if (c != lowerAscii[i].unicode())
            return false;
    }
    return true;
}

// The length of the Windows device name that `name` starts with (CON, PRN, AUX, NUL, COM0-9,
// COM¹-³, LPT0-9, LPT¹-³), or 0. Windows takes the part before the first dot without the
// blanks at its end, so "nul.mp3" and "CON .flac" are devices too.
qsizetype deviceNameLength(QStringView name) {
    QStringView first = name.left(name.indexOf(Dot));
    while (first.endsWith(Blank))
        first.chop(1);
    for (const QStringView device : {u"con", u"prn", u"aux", u"nul"}) {
        if (equalsIgnoringAsciiCase(first, device))
            return first.size();
    }
    if (first.size() == 4 && isDigitOfPort(first[3])) {
        for (const QStringView port : {u"com", u"lpt"}) {
            if (equalsIgnoringAsciiCase(first.left(3), port))
                return first.size();
        }
    }
    return 0;
}

// `stem` and a made-safe `extension` as one name, or empty when nothing of the stem is left.
QString finishName(const QString &stem, const QString &extension) {
    QString name = trimDotsAndBlanks(foldBlanks(stem));
    spreadDots(name);
    const qsizetype room = MaxFileNameBytes - fileNameBytes(extension);
    name = trimDotsAndBlanks(cutToFileNameBytes(name, room));
    if (name.isEmpty())
        return {};
    // The stem holds the part before the first dot, since the extension starts with one.
    if (const qsizetype device = deviceNameLength(name)) {
        name.insert(device, u'_');
        // The "_" stays: the stem is far longer than a device name when it needs cutting.
        name = trimDotsAndBlanks(cutToFileNameBytes(name, room));
    }
    return name + extension;
}

} // namespace

QString defaultSongNameTemplate() {
    return QStringLiteral("{artist} - {title}");
}

QString albumSongNameTemplate() {
    return QStringLiteral("{track} {title}");
}

QString songFileName(const QString &templ, const SongNameFields &fields, const QString &extension) {
    QString safeExtension = trimDotsAndBlanks(safeText(extension));
    spreadDots(safeExtension);
    if (!safeExtension.isEmpty())
        safeExtension.prepend(Dot);
    if (fileNameBytes(safeExtension) > MaxExtensionBytes)
        return {};

    const auto number = [](int value) { return value > 0 ? QString::number(value) : QString(); };
    const QString trackTotal = number(fields.trackTotal);
    const QString track =
        fields.track > 0
            ? number(fields.track).rightJustified(std::max<qsizetype>(2, trackTotal.size()), u'0')
            : QString();
    const QString disc = number(fields.disc);
    const std::array<const QString *, FieldNames.size()> values{
        &fields.artist, &fields.title, &fields.album,   &fields.albumArtist, &track,
        &trackTotal,    &disc,         &fields.quality, &fields.id,
    };

    const QStringView text(templ);
    QString stem;
    qsizetype literalFrom = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'{')
            continue;
        const QStringView rest = text.mid(i + 1);
        for (size_t field = 0; field < FieldNames.size(); ++field) {
            const QStringView name = FieldNames[field];
            if (rest.size() <= name.size() || rest[name.size()] != u'}' ||
                !equalsIgnoringAsciiCase(rest.left(name.size()), name))
                continue;
            if (isBlankText(*values[field]))
                return {};
            // The value goes in made safe and is not read again: a "{title}" in it is text.
            stem += safeText(text.mid(literalFrom, i - literalFrom));
            stem += safeText(*values[field]).trimmed();
            i += name.size() + 1;
            literalFrom = i + 1;
            break;
        }
    }
    stem += safeText(text.mid(literalFrom));
    return finishName(stem, safeExtension);
}

QString songNameTemplateRefusal(const QString &nameTemplate) {
    if (nameTemplate.trimmed().isEmpty())
        return utf8(ui::TemplateEmpty);
    bool namesSong = false;
    for (qsizetype i = 0; i < nameTemplate.size(); ++i) {
        if (nameTemplate[i] == u'}')
            return utf8(ui::TemplateUnbalanced);
        if (nameTemplate[i] != u'{')
            continue;
        const qsizetype close = nameTemplate.indexOf(u'}', i + 1);
        const qsizetype nextOpen = nameTemplate.indexOf(u'{', i + 1);
        if (close < 0 || (nextOpen >= 0 && nextOpen < close))
            return utf8(ui::TemplateUnbalanced);
        const QStringView name = QStringView(nameTemplate).mid(i + 1, close - i - 1);
        const auto known =
            std::find_if(FieldNames.begin(), FieldNames.end(),
                         [&](QStringView field) { return equalsIgnoringAsciiCase(name, field); });
        if (known == FieldNames.end())
            return utf8(ui::TemplateUnknownField).arg(nameTemplate.mid(i, close - i + 1));
        namesSong = namesSong || *known == u"title" || *known == u"id";
        i = close;
    }
    return namesSong ? QString() : utf8(ui::TemplateNoTitle);
}

QString albumFolderName(const QString &albumArtist, const QString &album) {
    SongNameFields fields;
    fields.albumArtist = albumArtist;
    fields.album = album;
    const QString both = songFileName(QStringLiteral("{albumartist} - {album}"), fields, {});
    return both.isEmpty() ? songFileName(QStringLiteral("{album}"), fields, {}) : both;
}

} // namespace quavrel
