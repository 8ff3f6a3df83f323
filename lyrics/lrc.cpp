// SPDX-License-Identifier: GPL-3.0-or-later
#include "lyrics/lrc.h"

#include "lyrics/lyricstext.h"

#include <QHash>

#include <algorithm>
#include <optional>

namespace quavrel {

namespace {

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Digits at `at`, at most `most` of them; the count read is put in `count`.
qint64 digits(QStringView text, qsizetype at, int most, int *count) {
    qint64 value = 0;
    int n = 0;
    while (at + n < text.size() && n < most && isDigit(text[at + n])) {
        value = value * 10 + (text[at + n].unicode() - u'0');
        ++n;
    }
    *count = n;
    return value;
}

// "[mm:ss]", "[mm:ss.f]" … "[mm:ss.fff]", or with ":" before the fraction, at the start of
// `text`: the time in milliseconds and the tag's length.
std::optional<std::pair<qint64, qsizetype>> timeTag(QStringView text) {
    if (text.isEmpty() || text[0] != u'[')
        return std::nullopt;
    int count = 0;
    const qint64 minutes = digits(text, 1, 5, &count);
    qsizetype at = 1 + count;
    if (count == 0 || at >= text.size() || text[at] != u':')
        return std::nullopt;
    const qint64 seconds = digits(text, at + 1, 2, &count);
    if (count != 2 || seconds > 59)
        return std::nullopt;
    at += 1 + count;
    qint64 millis = 0;
    if (at < text.size() && (text[at] == u'.' || text[at] == u':')) {
        const qint64 fraction = digits(text, at + 1, 3, &count);
        if (count == 0)
            return std::nullopt;
        millis = count == 1 ? fraction * 100 : count == 2 ? fraction * 10 : fraction;
        at += 1 + count;
    }
    if (at >= text.size() || text[at] != u']')
        return std::nullopt;
    return std::pair{(minutes * 60 + seconds) * 1000 + millis, at + 1};
}

// "[key:value]" with a key of letters: "ar", "ti", "offset"…
bool idTag(QStringView line, QString *key, QStringView *value) {
    if (!line.startsWith(u'[') || !line.endsWith(u']'))
        return false;
    const qsizetype colon = line.indexOf(u':');
    if (colon < 2 || colon > 16)
        return false;
    for (qsizetype i = 1; i < colon; ++i) {
        const QChar c = line[i];
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    }
    *key = line.sliced(1, colon - 1).toString().toLower();
    *value = line.sliced(colon + 1, line.size() - colon - 2).trimmed();
    return true;
}

// A line's text without the times of its words ("<00:12.50>"), which players that know
// them read from their own tags, and which others would show. Checked as each ">" is added,
// so that no time is left that removing another one made.
QString withoutWordTimes(QStringView text) {
    constexpr qsizetype LongestWordTime = 16;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        out += c;
        if (c != u'>')
            continue;
        const qsizetype from = std::max<qsizetype>(0, out.size() - LongestWordTime);
        const qsizetype found = QStringView(out).sliced(from).lastIndexOf(u'<');
        if (found < 0)
            continue;
        const qsizetype open = from + found;
        const QString inner =
            u'[' + QStringView(out).sliced(open + 1, out.size() - open - 2).toString() + u']';
        const auto tag = timeTag(inner);
        if (tag && tag->second == inner.size())
            out.truncate(open);
    }
    return out.simplified();
}

std::optional<qint64> offsetOf(QStringView value) {
    bool ok = false;
    const qint64 offset = value.toLongLong(&ok);
    if (!ok || offset < -LrcTimeLimitMs || offset > LrcTimeLimitMs)
        return std::nullopt;
    return offset;
}

} // namespace

bool isTimeSynced(QStringView text) {
    const QString clean = cleanLyricsText(text);
    qsizetype timed = 0;
    qsizetype other = 0;
    for (const QStringView line : QStringView(clean).split(u'\n')) {
        QString key;
        QStringView value;
        if (line.isEmpty())
            continue;
        if (timeTag(line))
            ++timed;
        else if (!idTag(line, &key, &value))
            ++other;
    }
    return timed > 0 && timed >= other;
}

QList<LrcLine> parseLrc(QStringView text, qint64 songLengthMs) {
    const QString clean = cleanLyricsText(text);
    qint64 offset = 0;
    QList<LrcLine> lines;
    for (const QStringView line : QStringView(clean).split(u'\n')) {
        if (lines.size() >= LrcLineLimit)
            break;
        QString key;
        QStringView value;
        if (!timeTag(line)) {
            if (idTag(line, &key, &value) && key == u"offset")
                offset = offsetOf(value).value_or(offset);
            continue;
        }
        // The time tags at the start, blanks between them allowed; those past the limit are
        // no lyrics of the line either. Removing the words' times may bare another tag.
        QList<qint64> times;
        const auto takeTags = [&times](QStringView rest) {
            for (;;) {
                rest = rest.trimmed();
                const auto tag = timeTag(rest);
                if (!tag)
                    return rest;
                if (times.size() < LrcTagsPerLineLimit)
                    times.append(tag->first);
                rest = rest.sliced(tag->second);
            }
        };
        const QString spoken = withoutWordTimes(takeTags(line));
        const QString words = takeTags(spoken).toString();
        for (const qint64 time : times) {
            if (lines.size() >= LrcLineLimit)
                break;
            lines.append({time, words});
        }
    }
    // The offset is the file's, wherever it stands in it.
    for (LrcLine &line : lines)
        line.timeMs = std::clamp<qint64>(line.timeMs - offset, 0, LrcTimeLimitMs);
    std::stable_sort(lines.begin(), lines.end(),
                     [](const LrcLine &a, const LrcLine &b) { return a.timeMs < b.timeMs; });
    if (songLengthMs > 0) {
        const auto end = std::find_if(lines.begin(), lines.end(), [songLengthMs](const LrcLine &l) {
            return l.timeMs > songLengthMs;
        });
        lines.erase(end, lines.end());
    }
    return lines;
}

QString formatLrc(const QList<LrcLine> &lines) {
    QString out;
    qsizetype bytes = 0;
    for (const LrcLine &line : lines) {
        const qint64 hundredths = (line.timeMs + 5) / 10;
        const qint64 minutes = hundredths / 6000;
        const QString entry = QStringLiteral("[%1:%2.%3]%4\n")
                                  .arg(minutes, 2, 10, QLatin1Char('0'))
                                  .arg(hundredths / 100 % 60, 2, 10, QLatin1Char('0'))
                                  .arg(hundredths % 100, 2, 10, QLatin1Char('0'))
                                  .arg(line.text);
        bytes += entry.toUtf8().size();
        if (bytes > LyricsByteLimit)
            break;
        out += entry;
    }
    return out;
}

QList<LrcLine> withTranslation(const QList<LrcLine> &original, const QList<LrcLine> &translation) {
    QHash<qint64, QString> translated;
    for (const LrcLine &line : translation)
        if (!line.text.isEmpty() && !translated.contains(line.timeMs))
            translated.insert(line.timeMs, line.text);
    QList<LrcLine> both;
    both.reserve(original.size() * 2);
    for (qsizetype i = 0; i < original.size(); ++i) {
        const LrcLine &line = original.at(i);
        both.append(line);
        // Once per time: the last original line of a time is followed by its translation.
        const bool lastOfTime =
            i + 1 == original.size() || original.at(i + 1).timeMs != line.timeMs;
        if (lastOfTime && translated.contains(line.timeMs))
            both.append({line.timeMs, translated.value(line.timeMs)});
    }
    return both;
}

} // namespace quavrel
