// SPDX-License-Identifier: GPL-3.0-or-later
#include "lyrics/lrc.h"
#include "lyrics/lyricschoice.h"
#include "lyrics/lyricstext.h"

#include <QTest>

using namespace quavrel;
using namespace Qt::StringLiterals;

using Lines = QList<LrcLine>;
// Registering these types lets them be columns of the QTest data tables below, which hold values
// only of types known to the meta-type system.
Q_DECLARE_METATYPE(quavrel::SongLyrics)
Q_DECLARE_METATYPE(quavrel::ChosenLyrics)

namespace QTest {
// QCOMPARE on two line lists prints any mismatched entries through this, as "[ms] text"; QTest
// frees the returned buffer with delete[], which is why it is copied with qstrdup.
template <> char *toString(const LrcLine &line) {
    return qstrdup(QStringLiteral("[%1] %2").arg(line.timeMs).arg(line.text).toUtf8());
}
} // namespace QTest

// Each slot ending in _data fills a table, and QTest then runs the slot of the same name once per
// row, reading the row back with QFETCH.
class TestLrc : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void timeSynced_data();
    void timeSynced();
    void cleaning_data();
    void cleaning();
    void megabytesAreCut();
    void manyTagsAreBounded();
    void formatReadsBack();
    void translation_data();
    void translation();
    void choice_data();
    void choice();
    void lengthCutsTimedOnly();
};

void TestLrc::parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("lengthMs");
    QTest::addColumn<Lines>("lines");

    // Minutes, seconds and hundredths add up: [01:02.50] is 60000 + 2000 + 50 × 10 = 62500 ms.
    QTest::newRow("hundredths") << u"[00:12.34]one\n[01:02.50]two"_s << 0LL
                                << Lines{{12340, u"one"_s}, {62500, u"two"_s}};
    // The fraction's width sets its scale: one digit is tenths (.5 is 500 ms), three are
    // milliseconds (.123 is 123 ms), and two after a colon are hundredths, so [00:04:56] is 4000 +
    // 560 = 4560 ms.
    QTest::newRow("fractions of every width, and a colon before them")
        << u"[00:01]a\n[00:02.5]b\n[00:03.123]c\n[00:04:56]d"_s << 0LL
        << Lines{{1000, u"a"_s}, {2500, u"b"_s}, {3123, u"c"_s}, {4560, u"d"_s}};
    // Lines come out sorted by time, and the sort is stable: the two lines at 10000 keep the order
    // they were written in.
    QTest::newRow("out of order is sorted, one time keeps its order")
        << u"[00:30.00]late\n[00:10.00]early\n[00:10.00]early too"_s << 0LL
        << Lines{{10000, u"early"_s}, {10000, u"early too"_s}, {30000, u"late"_s}};
    // Each tag of a run gives its own copy of the text, and the copies are sorted with the rest,
    // so the chorus lands both before and after the verse.
    QTest::newRow("several tags repeat a line")
        << u"[00:40.00][00:10.00]chorus\n[00:20.00]verse"_s << 0LL
        << Lines{{10000, u"chorus"_s}, {20000, u"verse"_s}, {40000, u"chorus"_s}};
    // With a length of 245000 (4:05), a line exactly at the end stays and one 10 ms later (245010)
    // goes; a length of 0, as in the other rows, cuts nothing.
    QTest::newRow("past the song's end is dropped")
        << u"[00:10.00]in\n[04:05.00]at the end\n[04:05.01]after\n[59:00.00]far"_s << 245000LL
        << Lines{{10000, u"in"_s}, {245000, u"at the end"_s}};
    // A positive offset is taken from each time: 10000 − 500 = 9500, while 200 − 500 is held at 0.
    QTest::newRow("offset shows lines sooner, never before 0")
        << u"[offset:+500]\n[00:00.20]a\n[00:10.00]b"_s << 0LL
        << Lines{{0, u"a"_s}, {9500, u"b"_s}};
    // The offset counts wherever it is written, even after the lines it moves; a negative one
    // adds: 10000 + 250 = 10250.
    QTest::newRow("negative offset, written after the lines")
        << u"[00:10.00]b\n[offset:-250]"_s << 0LL << Lines{{10250, u"b"_s}};
    QTest::newRow("malformed offset is ignored")
        << u"[offset:soon]\n[00:10.00]b"_s << 0LL << Lines{{10000, u"b"_s}};
    QTest::newRow("id tags and untimed lines are left out")
        << u"[ti:Song]\n[ar:Someone]\nplain words\n[00:01.00]timed"_s << 0LL
        << Lines{{1000, u"timed"_s}};
    // A tag is dropped, line and all, when its seconds have one digit or exceed 59, the minutes
    // are letters or absent, the bracket never closes, or a dot has no digits after it.
    QTest::newRow("malformed tags")
        << u"[00:1.00]one digit\n[00:61.00]sixty-one\n[aa:bb]letters\n[00:10.00 open\n"
           u"[:10.00]no minutes\n[00:10.]no fraction\n[00:02.00]good"_s
        << 0LL << Lines{{2000, u"good"_s}};
    // A tag with no text is kept as a line with empty text rather than dropped.
    QTest::newRow("a pause is an empty line")
        << u"[00:01.00]\n[00:02.00]x"_s << 0LL << Lines{{1000, QString()}, {2000, u"x"_s}};
    // A blank between tags still leaves one run of tags; once the word time <00:01.50> is removed,
    // [00:02.00] follows [00:01.00] directly and is read as a second tag of that line.
    QTest::newRow("blanks between tags, and a tag bared by removing a word's time")
        << u"[00:12.00] [00:40.00]x\n[00:01.00]<00:01.50>[00:02.00]y"_s << 0LL
        << Lines{{1000, u"y"_s}, {2000, u"y"_s}, {12000, u"x"_s}, {40000, u"x"_s}};
    // Only times in angle brackets are removed; other angle-bracket text such as <b> is left as it
    // is.
    QTest::newRow("word times are removed") << u"[00:01.00]<00:01.00>Hel <00:01.50>lo <b>bold</b>"_s
                                            << 0LL << Lines{{1000, u"Hel lo <b>bold</b>"_s}};
    // The right-to-left override, the bell and the zero-width space vanish, while the tab turns
    // into a plain space.
    QTest::newRow("controls and bidi characters removed")
        << u"[00:01.00]a\u202Eb\u0007c\u200Bd\tend"_s << 0LL << Lines{{1000, u"abcd end"_s}};
    // CR LF, a lone CR and the line separator U+2028 each end a line.
    QTest::newRow("line breaks of every kind")
        << u"[00:01.00]a\r\n[00:02.00]b\r[00:03.00]c\u2028[00:04.00]d"_s << 0LL
        << Lines{{1000, u"a"_s}, {2000, u"b"_s}, {3000, u"c"_s}, {4000, u"d"_s}};
    // Minutes far too large are not dropped but held at LrcTimeLimitMs, and with a length of 0
    // nothing cuts the line.
    QTest::newRow("huge minutes are held to the limit")
        << u"[99999:00.00]never"_s << 0LL << Lines{{LrcTimeLimitMs, u"never"_s}};
    QTest::newRow("empty") << QString() << 0LL << Lines{};
}

void TestLrc::parse() {
    QFETCH(QString, text);
    QFETCH(qint64, lengthMs);
    QFETCH(Lines, lines);
    QCOMPARE(parseLrc(text, lengthMs), lines);
}

void TestLrc::timeSynced_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("timed");
    QTest::newRow("lrc") << u"[ti:x]\n[00:01.00]a\n[00:02.00]b"_s << true;
    QTest::newRow("lrc with a heading") << u"Song\n[00:01.00]a\n[00:02.00]b"_s << true;
    QTest::newRow("plain") << u"Hello\nworld"_s << false;
    QTest::newRow("plain with a section mark") << u"[Chorus]\nla la\nla"_s << false;
    // One time among three lines is not enough, while the heading row above, with two of three
    // lines timed, is.
    QTest::newRow("plain with one time in it") << u"[00:01.00] at one\nsecond\nthird"_s << false;
    QTest::newRow("id tags alone") << u"[ar:x]\n[ti:y]"_s << false;
    // Neither tag has the two-digit seconds and fraction of a time, so nothing here counts as
    // timed.
    QTest::newRow("malformed times") << u"[0:1]a\n[00:1]b"_s << false;
}

void TestLrc::timeSynced() {
    QFETCH(QString, text);
    QFETCH(bool, timed);
    QCOMPARE(isTimeSynced(text), timed);
}

void TestLrc::cleaning_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clean");
    // Tab, ideographic space and no-break space all count as blanks: the tab becomes a space, and
    // the others are trimmed from line ends.
    QTest::newRow("lines trimmed, spaces plain") << u"  a\tb \r\n\u3000c\u00A0"_s << u"a b\nc"_s;
    // A line of only blanks counts as empty; any run of empty lines becomes one, and none is kept
    // at either end.
    QTest::newRow("blank runs become one, none at the ends")
        << u"\n\n a\n\n\n\nb\n \n"_s << u"a\n\nb"_s;
    // NUL, the bidi control U+202D, the byte-order mark, the soft hyphen and the tag character
    // U+E0041 are all removed.
    QTest::newRow("hidden characters") << u"a\u0000b\u202Dc\uFEFF\u00ADd\U000E0041"_s << u"abcd"_s;
    // The lone high surrogate 0xD800 is dropped, while the surrogate pair of U+1F3B5 passes whole.
    QTest::newRow("lone surrogates go, pairs stay")
        << u"x"_s + QChar(0xD800) + u"y\U0001F3B5"_s << u"xy\U0001F3B5"_s;
    QTest::newRow("clean stays") << u"一\n\n二 三"_s << u"一\n\n二 三"_s;
}

void TestLrc::cleaning() {
    QFETCH(QString, text);
    QFETCH(QString, clean);
    QCOMPARE(cleanLyricsText(text), clean);
    // Cleaning must be idempotent: text already clean comes back unchanged.
    QCOMPARE(cleanLyricsText(clean), clean);
}

// Megabytes of lyrics, of short lines or of one line, come out within the limit, whole lines
// where there are lines.
void TestLrc::megabytesAreCut() {
    QString lines;
    // Stops once the text passes 3 Mi QChars, far above the byte limit; line i is numbered i, so
    // the numbers tell which line a cut ends on.
    for (int i = 0; lines.size() < 3 * 1024 * 1024; ++i)
        lines += u"[00:01.00]一行歌词 %1\n"_s.arg(i);
    const QString clean = cleanLyricsText(lines);
    QVERIFY(clean.toUtf8().size() <= LyricsByteLimit);
    // The cut keeps nearly all it may: no more than 64 bytes are left unused.
    QVERIFY(clean.toUtf8().size() > LyricsByteLimit - 64);
    // Line i is preceded by exactly i newlines, so ending with the number that equals the count of
    // newlines proves the last line kept is whole.
    QVERIFY(clean.endsWith(u"歌词 "_s + QString::number(clean.count(u'\n'))));

    const QString oneLine(3 * 1024 * 1024, u'字');
    const QString cut = cleanLyricsText(oneLine);
    QVERIFY(cut.toUtf8().size() <= LyricsByteLimit);
    // Each 字 is 3 bytes in UTF-8, so keeping more than a third of the limit less 2 characters
    // means the cut falls within a few bytes of it.
    QVERIFY(cut.size() > LyricsByteLimit / 3 - 2);

    const Lines parsed = parseLrc(lines);
    // Parsing the same text with no song length still stops at LrcLineLimit lines.
    QVERIFY(!parsed.isEmpty() && parsed.size() <= LrcLineLimit);
    QVERIFY(formatLrc(parsed).toUtf8().size() <= LyricsByteLimit);
    // An original and its translation, each over the limit, are merged with the translation added,
    // and the result is still timed and within the limit.
    const ChosenLyrics chosen = chooseLyrics({{lines, {}, true}, {{lines, {}, true}}}, true);
    QVERIFY(chosen.timed && chosen.text.toUtf8().size() <= LyricsByteLimit);
}

// One line of thousands of time tags is held to the tags a line may have.
void TestLrc::manyTagsAreBounded() {
    QString line;
    for (int i = 0; i < 5000; ++i)
        line += u"[%1:00.00]"_s.arg(i);
    const Lines parsed = parseLrc(line + u"words"_s);
    // Minutes run from 0 to 4999, every tag valid, yet only LrcTagsPerLineLimit lines are made,
    // each with the line's text.
    QCOMPARE(parsed.size(), qsizetype(LrcTagsPerLineLimit));
    QCOMPARE(parsed.last().text, u"words"_s);
}

void TestLrc::formatReadsBack() {
    // Covers time 0, a repeated time, empty text and a time past 99 minutes, which together test
    // the round trip.
    const Lines lines{{0, u"start"_s},
                      {65430, u"一分钟"_s},
                      {65430, QString()},
                      {125 * 60 * 1000 + 990, u"long song"_s}};
    const QString lrc = formatLrc(lines);
    // 65430 ms is written [01:05.43]: 1 minute, 5 seconds and 43 hundredths.
    QCOMPARE(lrc.section(u'\n', 0, 1), u"[00:00.00]start\n[01:05.43]一分钟"_s);
    // 125 × 60000 + 990 is written [125:00.99]: minutes take as many digits as they need, and each
    // line ends with a newline.
    QVERIFY(lrc.contains(u"[125:00.99]long song\n"));
    QCOMPARE(parseLrc(lrc), lines);
}

void TestLrc::translation_data() {
    QTest::addColumn<Lines>("original");
    QTest::addColumn<Lines>("translation");
    QTest::addColumn<Lines>("both");
    // Translations are matched to originals by time, whatever their own order, and each follows
    // its original.
    QTest::newRow("each line followed by its translation")
        << Lines{{1000, u"Hello"_s}, {2000, u"World"_s}}
        << Lines{{2000, u"世界"_s}, {1000, u"你好"_s}}
        << Lines{{1000, u"Hello"_s}, {1000, u"你好"_s}, {2000, u"World"_s}, {2000, u"世界"_s}};
    // An empty translation and one at 1500, where no original is, are both dropped; the
    // untranslated line at 2000 stays.
    QTest::newRow("untranslated kept, stray and empty translations dropped")
        << Lines{{1000, u"a"_s}, {2000, u"b"_s}} << Lines{{1000, QString()}, {1500, u"stray"_s}}
        << Lines{{1000, u"a"_s}, {2000, u"b"_s}};
    // When two originals share a time, the translation comes once, after the last of them.
    QTest::newRow("two originals of one time, translated once")
        << Lines{{1000, u"a"_s}, {1000, u"b"_s}} << Lines{{1000, u"甲"_s}}
        << Lines{{1000, u"a"_s}, {1000, u"b"_s}, {1000, u"甲"_s}};
}

void TestLrc::translation() {
    QFETCH(Lines, original);
    QFETCH(Lines, translation);
    QFETCH(Lines, both);
    QCOMPARE(withTranslation(original, translation), both);
}

void TestLrc::choice_data() {
    QTest::addColumn<SongLyrics>("lyrics");
    QTest::addColumn<bool>("addTranslation");
    QTest::addColumn<ChosenLyrics>("chosen");
    // Each LyricsText is built as text, language, then whether it is timed.
    const LyricsText plain{u"Hello\nWorld"_s, u"en"_s, false};
    const LyricsText plainZh{u"你好\n世界"_s, u"zh"_s, false};
    const LyricsText timed{u"[00:02.00]World\n[00:01.00]Hello"_s, u"en"_s, true};
    const LyricsText timedZh{u"[00:01.00]你好\n[00:02.00]世界"_s, u"zh"_s, true};
    QTest::newRow("plain alone") << SongLyrics{plain, {plainZh}} << false
                                 << ChosenLyrics{plain.text, false};
    // A plain translation is added after one empty line.
    QTest::newRow("plain with translation") << SongLyrics{plain, {plainZh}} << true
                                            << ChosenLyrics{u"Hello\nWorld\n\n你好\n世界"_s, false};
    // Timed text is parsed and written again, so lines come out sorted, each ending with a
    // newline.
    QTest::newRow("timed alone, sorted")
        << SongLyrics{timed, {timedZh}} << false
        << ChosenLyrics{u"[00:01.00]Hello\n[00:02.00]World\n"_s, true};
    QTest::newRow("timed with translation")
        << SongLyrics{timed, {timedZh}} << true
        << ChosenLyrics{u"[00:01.00]Hello\n[00:01.00]你好\n[00:02.00]World\n[00:02.00]世界\n"_s,
                        true};
    // Plain text has no times to match, so it is not mixed into timed lyrics.
    QTest::newRow("a plain translation of timed lyrics is left out")
        << SongLyrics{timed, {plainZh}} << true
        << ChosenLyrics{u"[00:01.00]Hello\n[00:02.00]World\n"_s, true};
    QTest::newRow("a translation with no original is no lyrics")
        << SongLyrics{{}, {timedZh}} << true << ChosenLyrics{};
    // Text marked timed whose only tag is malformed yields no line, and so no lyrics at all.
    QTest::newRow("timed without a line left")
        << SongLyrics{{u"[00:0x]"_s, {}, true}, {}} << false << ChosenLyrics{};
}

void TestLrc::choice() {
    QFETCH(SongLyrics, lyrics);
    QFETCH(bool, addTranslation);
    QFETCH(ChosenLyrics, chosen);
    QCOMPARE(chooseLyrics(lyrics, addTranslation), chosen);
}

void TestLrc::lengthCutsTimedOnly() {
    const ChosenLyrics timed{u"[00:01.00]a\n[03:00.00]b\n"_s, true};
    // The line at 3:00 lies past a 60000 ms length and is cut; 0 cuts nothing.
    QCOMPARE(lyricsForLength(timed, 60'000), u"[00:01.00]a\n"_s);
    QCOMPARE(lyricsForLength(timed, 0), timed.text);
    // Every line lies past 500 ms, so nothing is left.
    QCOMPARE(lyricsForLength(timed, 500), QString());
    const ChosenLyrics plain{u"[03:00.00] is a time\nin plain words"_s, false};
    // Plain lyrics are never cut, even when a line starts like a time.
    QCOMPARE(lyricsForLength(plain, 1000), plain.text);
}

QTEST_GUILESS_MAIN(TestLrc)
#include "tst_lrc.moc"
