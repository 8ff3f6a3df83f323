// SPDX-License-Identifier: GPL-3.0-or-later
#include "page/pagelyrics.h"

#include "lyrics/lrc.h"
#include "lyrics/lyricstext.h"

#include <QJsonArray>
#include <QJsonValue>

namespace quavrel {

namespace {

// Language tags are short ("zh-Hant-TW"); anything else is no language we can compare.
constexpr qsizetype LanguageLimit = 35;

// A language tag of letters, digits and hyphens; empty for anything else.
QString languageCode(const QJsonValue &value) {
    // A code is read from a string, from an object's alternateName (else its name), or from an
    // array's first entry.
    QString code;
    if (value.isString()) {
        code = value.toString();
    } else if (value.isObject()) {
        const QJsonObject language = value.toObject();
        code = language.value(u"alternateName").toString();
        if (code.isEmpty())
            code = language.value(u"name").toString();
    } else if (value.isArray() && !value.toArray().isEmpty()) {
        const QJsonValue first = value.toArray().first();
        // An array inside an array gives nothing, so the recursion goes at most one level deep.
        return first.isArray() ? QString() : languageCode(first);
    }
    code = code.trimmed();
    if (code.isEmpty() || code.size() > LanguageLimit)
        return {};
    // Underscores also pass, so "zh_Hans" is kept. Any other character, even a space inside,
    // rejects the whole code.
    for (const QChar c : code) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                             (u >= u'0' && u <= u'9') || u == u'-' || u == u'_';
        if (!allowed)
            return {};
    }
    return code;
}

// "zh" of "zh-CN", "zh_Hans" and "ZH".
QString primaryCode(const QString &language) {
    // The primary code is everything before the first '-' or '_', lowercased; "ZH_Hant" gives
    // "zh", and an empty language gives empty.
    qsizetype end = 0;
    while (end < language.size() && language[end] != u'-' && language[end] != u'_')
        ++end;
    return language.left(end).toLower();
}

// One cleaned lyrics text, and whether the page marked it a translationOfWork.
struct Found {
    LyricsText lyrics;
    bool translation = false;
};

// A lyrics value: an object, a text, or an array of them.
void collect(const QJsonValue &value, QList<Found> &found) {
    if (value.isArray()) {
        const QJsonArray values = value.toArray();
        // Arrays inside an array are skipped. The walk stops at PageLyricsLimit entries, counted
        // across both calls from readPageLyrics because `found` is shared.
        for (qsizetype i = 0; i < values.size() && found.size() < PageLyricsLimit; ++i) {
            if (!values.at(i).isArray())
                collect(values.at(i), found);
        }
        return;
    }
    if (found.size() >= PageLyricsLimit)
        return;
    QString raw;
    Found entry;
    if (value.isString()) {
        raw = value.toString();
    } else if (value.isObject()) {
        const QJsonObject work = value.toObject();
        const QJsonValue text = work.value(u"text");
        // "text" may be a JSON-LD value object. Anything that is not a string leaves `raw` empty,
        // and the entry is skipped below. A bare string has no language and is never marked a
        // translation.
        raw = text.isObject() ? text.toObject().value(u"@value").toString() : text.toString();
        entry.lyrics.language = languageCode(work.value(u"inLanguage"));
        entry.translation = work.contains(u"translationOfWork");
    }
    entry.lyrics.text = cleanLyricsText(raw);
    // A text empty after cleaning (only white space or hidden characters) is not kept and does not
    // count towards the limit.
    if (entry.lyrics.text.isEmpty())
        return;
    entry.lyrics.timed = isTimeSynced(entry.lyrics.text);
    found.append(entry);
}

} // namespace

SongLyrics readPageLyrics(const QJsonObject &recording) {
    QList<Found> found;
    // The recording's lyrics are collected before the composition's, so the original is looked for
    // among them first.
    collect(recording.value(u"lyrics"), found);
    QJsonValue composition = recording.value(u"recordingOf");
    // Only the first composition in an array is read; an empty array counts as none.
    if (composition.isArray())
        composition =
            composition.toArray().isEmpty() ? QJsonValue() : composition.toArray().first();
    // The recording's language wins; the composition's is used only when the recording gives none
    // that passes languageCode.
    QString workLanguage = languageCode(recording.value(u"inLanguage"));
    if (composition.isObject()) {
        const QJsonObject work = composition.toObject();
        collect(work.value(u"lyrics"), found);
        if (workLanguage.isEmpty())
            workLanguage = languageCode(work.value(u"inLanguage"));
    }
    const QString work = primaryCode(workLanguage);
    SongLyrics lyrics;
    bool haveOriginal = false;
    for (const Found &entry : std::as_const(found)) {
        const QString language = primaryCode(entry.lyrics.language);
        // Example: with work language "zh-CN" (primary "zh"), an entry in "en" is a translation,
        // one in "ZH_Hant" is not, and one without a language is a translation only if it was
        // flagged.
        const bool translation =
            entry.translation || (!work.isEmpty() && !language.isEmpty() && language != work);
        // Only the first entry that is no translation becomes the original. Later ones go to the
        // translations, and so do translations found before it, all in the order found.
        if (!haveOriginal && !translation) {
            lyrics.original = entry.lyrics;
            haveOriginal = true;
        } else {
            lyrics.translations.append(entry.lyrics);
        }
    }
    // Translations without an original are dropped too, so the result compares equal to an empty
    // SongLyrics.
    if (!haveOriginal)
        return {};
    return lyrics;
}

} // namespace quavrel
