// SPDX-License-Identifier: GPL-3.0-or-later
#include "lyrics/lyricstext.h"
#include "page/pagelyrics.h"
#include "page/pagemetadata.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

Q_DECLARE_METATYPE(quavrel::SongLyrics)

using namespace quavrel;
using namespace Qt::StringLiterals;

namespace {

// Two timed lines, with a translation at the same two times.
const QString Timed = u"[00:01.00]Hello\n[00:02.00]World"_s;
const QString TimedZh = u"[00:01.00]你好\n[00:02.00]世界"_s;

// A song page's report whose JSON-LD is `jsonLd`.
QByteArray report(const QString &jsonLd) {
    // The text goes into the "jsonld" array as a string, beside the page's URL, in the form
    // readPageMetadata reads.
    const QJsonObject object{{u"jsonld"_s, QJsonArray{jsonLd}},
                             {u"url"_s, u"https://music.example/song/7"_s}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

SongLyrics lyricsOf(const QString &jsonLd) {
    // Runs the whole page reader and keeps only the lyrics.
    return readPageMetadata(report(jsonLd)).lyrics;
}

QString recording(const QJsonObject &fields) {
    QJsonObject object{{u"@context"_s, u"https://schema.org"_s},
                       {u"@type"_s, u"MusicRecording"_s},
                       {u"name"_s, u"Song"_s}};
    // Given fields are inserted after the defaults, so a given key replaces one of them.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        object.insert(it.key(), it.value());
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject work(const QString &text, const QString &language = {}) {
    QJsonObject object{{u"@type"_s, u"CreativeWork"_s}, {u"text"_s, text}};
    if (!language.isEmpty())
        object.insert(u"inLanguage"_s, language);
    return object;
}

} // namespace

class TestPageLyrics : public QObject {
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void hostile();
    void onlyTheSongsOwn();
};

void TestPageLyrics::read_data() {
    QTest::addColumn<QString>("jsonLd");
    QTest::addColumn<SongLyrics>("lyrics");

    // The lyrics given as a CreativeWork object with a text.
    QTest::newRow("plain on the recording") << recording({{u"lyrics"_s, work(u"Hello\nWorld"_s)}})
                                            << SongLyrics{{u"Hello\nWorld"_s, {}, false}, {}};
    QTest::newRow("a bare text") << recording({{u"lyrics"_s, u"Hello"_s}})
                                 << SongLyrics{{u"Hello"_s, {}, false}, {}};
    // A JSON-LD value object in place of the text string is read through its @value.
    QTest::newRow("text as a value object")
        << recording({{u"lyrics"_s, QJsonObject{{u"text"_s, QJsonObject{{u"@value"_s, u"Hi"_s}}}}}})
        << SongLyrics{{u"Hi"_s, {}, false}, {}};
    // Lyrics are also found under the composition the recording is of, with the work's own
    // language.
    QTest::newRow("synced on the composition")
        << recording({{u"recordingOf"_s, QJsonObject{{u"@type"_s, u"MusicComposition"_s},
                                                     {u"lyrics"_s, work(Timed, u"en"_s)}}}})
        << SongLyrics{{Timed, u"en"_s, true}, {}};
    // The song's language "en" picks out the work in "en-US" as the original even though it is
    // listed second.
    QTest::newRow("translations by language, original first whatever the order")
        << recording(
               {{u"inLanguage"_s, u"en"_s},
                {u"lyrics"_s, QJsonArray{work(TimedZh, u"zh-CN"_s), work(Timed, u"en-US"_s)}}})
        << SongLyrics{{Timed, u"en-US"_s, true}, {{TimedZh, u"zh-CN"_s, true}}};
    // The composition's inLanguage, as a Language object, names the original through its
    // alternateName.
    QTest::newRow("the composition's language names the original")
        << recording({{u"recordingOf"_s,
                       QJsonObject{{u"inLanguage"_s, QJsonObject{{u"@type"_s, u"Language"_s},
                                                                 {u"alternateName"_s, u"en"_s}}},
                                   {u"lyrics"_s,
                                    QJsonArray{work(TimedZh, u"zh"_s), work(Timed, u"en"_s)}}}}})
        << SongLyrics{{Timed, u"en"_s, true}, {{TimedZh, u"zh"_s, true}}};
    QTest::newRow("no language anywhere: the first is the original")
        << recording({{u"lyrics"_s, QJsonArray{work(Timed), work(TimedZh)}}})
        << SongLyrics{{Timed, {}, true}, {{TimedZh, {}, true}}};
    QJsonObject translated = work(TimedZh);
    // translationOfWork marks this work as a translation of another.
    translated.insert(u"translationOfWork"_s, QJsonObject{{u"@id"_s, u"#original"_s}});
    // A translation alone gives no lyrics, so it is never taken as the original.
    QTest::newRow("a translation with no original is no lyrics")
        << recording({{u"lyrics"_s, translated}}) << SongLyrics{};
    // A lone work in a language other than the song's is treated as a translation, leaving no
    // original.
    QTest::newRow("a translation in another language than the song's, alone")
        << recording({{u"inLanguage"_s, u"en"_s}, {u"lyrics"_s, work(TimedZh, u"zh"_s)}})
        << SongLyrics{};
    // The work marked as a translation is skipped as original, so the unmarked one after it is
    // chosen.
    QTest::newRow("a translation marked as one, before the original")
        << recording({{u"lyrics"_s, QJsonArray{translated, work(Timed)}}})
        << SongLyrics{{Timed, {}, true}, {{TimedZh, {}, true}}};
    // Page lyrics go through the same cleaning as other lyrics.
    QTest::newRow("cleaned: controls, bidi, white space")
        << recording({{u"lyrics"_s, work(u"  a\u202Eb\u0000\r\n\r\n\r\n\tc  "_s)}})
        << SongLyrics{{u"ab\n\nc"_s, {}, false}, {}};
    // A blank-only work, a nested array and a number are skipped; a language of "<script>" does
    // not stop the text from being read, but it comes out with no language.
    QTest::newRow("empty and odd ones skipped")
        << recording({{u"lyrics"_s, QJsonArray{work(u" \n "_s), QJsonArray{u"nested"_s}, 5,
                                               work(u"words"_s, u"<script>"_s)}}})
        << SongLyrics{{u"words"_s, {}, false}, {}};
    QTest::newRow("none") << recording({}) << SongLyrics{};
}

void TestPageLyrics::read() {
    QFETCH(QString, jsonLd);
    QFETCH(SongLyrics, lyrics);
    QCOMPARE(lyricsOf(jsonLd), lyrics);
}

// Lyrics of nearly a megabyte, and more lyrics objects than are read.
void TestPageLyrics::hostile() {
    const QString huge = u"[00:01.00]"_s + QString(900 * 1024, u'x');
    const SongLyrics big = lyricsOf(recording({{u"lyrics"_s, work(huge)}}));
    QVERIFY(!big.isEmpty());
    // Even close to a megabyte in one line, the original is cut to LyricsByteLimit.
    QVERIFY(big.original.text.toUtf8().size() <= LyricsByteLimit);

    QJsonArray many;
    for (int i = 0; i < 100; ++i)
        many.append(work(u"text %1"_s.arg(i), u"l%1"_s.arg(i)));
    // With no language on the song, the first work is the original; the other 99 are capped.
    const SongLyrics capped = lyricsOf(recording({{u"lyrics"_s, many}}));
    QCOMPARE(capped.original.text, u"text 0"_s);
    // PageLyricsLimit counts the original too, so one fewer translation is kept.
    QCOMPARE(capped.translations.size(), qsizetype(PageLyricsLimit - 1));
}

// An album's tracks' lyrics are not the page's song's.
void TestPageLyrics::onlyTheSongsOwn() {
    const QString album = QString::fromUtf8(
        QJsonDocument(
            QJsonObject{{u"@context"_s, u"https://schema.org"_s},
                        {u"@type"_s, u"MusicAlbum"_s},
                        {u"name"_s, u"Album"_s},
                        {u"track"_s, QJsonArray{QJsonObject{{u"@type"_s, u"MusicRecording"_s},
                                                            {u"name"_s, u"One"_s},
                                                            {u"lyrics"_s, work(u"one's"_s)}}}}})
            .toJson(QJsonDocument::Compact));
    // The track's lyrics belong to another recording, so the album page gives none.
    QVERIFY(lyricsOf(album).isEmpty());
}

QTEST_GUILESS_MAIN(TestPageLyrics)
#include "tst_pagelyrics.moc"
