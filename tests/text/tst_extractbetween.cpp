// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/extractbetween.h"

#include <QTest>

using namespace quavrel;

namespace {

// The left marker for most rows, a song address up to the start of its id.
const QByteArray Prefix("http://music.test/song/");
// Spelled out byte by byte, independently of QuotePlaceholder, so placeholderBytes() can check the
// library's constant against it.
const QByteArray Placeholder("#\xD2\xFD\xBA\xC5");

} // namespace

class TstExtractBetween : public QObject {
    Q_OBJECT

private slots:
    void placeholderBytes();
    void omittedArgumentsFoldCase();
    void extract_data();
    void extract();
};

void TstExtractBetween::placeholderBytes() {
    QCOMPARE(QByteArray(QuotePlaceholder.data(), QuotePlaceholder.size()), Placeholder);
}

// Uses the defaults startPos 0 and caseSensitive false: the capitalised address still matches the
// lower-case Prefix, giving "42".
void TstExtractBetween::omittedArgumentsFoldCase() {
    const Text full = "HTTP://Music.Test/Song/42/";
    Text left = Prefix.toStdString();
    Text right = "/";
    QCOMPARE(QByteArray::fromStdString(extractBetween(full, left, right)), QByteArray("42"));
}

void TstExtractBetween::extract_data() {
    QTest::addColumn<QByteArray>("full");
    QTest::addColumn<QByteArray>("left");
    QTest::addColumn<QByteArray>("right");
    QTest::addColumn<int>("startPos");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<QByteArray>("expected");
    // The markers as the caller's variables hold them afterwards.
    QTest::addColumn<QByteArray>("leftAfter");
    QTest::addColumn<QByteArray>("rightAfter");

    // Rows without a placeholder expect both markers back unchanged, so `left` and `right` are
    // repeated as leftAfter and rightAfter.
    const auto row = [](const char *name, const QByteArray &full, const QByteArray &left,
                        const QByteArray &right, int startPos, bool caseSensitive,
                        const QByteArray &expected) {
        QTest::newRow(name) << full << left << right << startPos << caseSensitive << expected
                            << left << right;
    };
    row("song id", Prefix + "12345/", Prefix, "/", 0, false, "12345");
    row("prefix in capitals, folded", "HTTP://MUSIC.TEST/SONG/12345/", Prefix, "/", 0, false,
        "12345");
    // With case kept, the capitalised text holds no match for Prefix, so the result is empty.
    row("prefix in capitals, case kept", "HTTP://MUSIC.TEST/SONG/12345/", Prefix, "/", 0, true, "");
    row("query part kept", Prefix + "12345?from=home#top/", Prefix, "/", 0, false,
        "12345?from=home#top");
    row("prefix alone", Prefix + "/", Prefix, "/", 0, false, "");
    row("prefix inside another address", "http://other.test/go?u=" + Prefix + "777/", Prefix, "/",
        0, false, "777");
    row("first occurrence wins", Prefix + "1/" + Prefix + "2/", Prefix, "/", 0, false, "1");
    // The left "|" matches at 2, leaving "b|c|"; the next "|" ends "b".
    row("same marker on both sides", "a|b|c|", "|", "|", 0, false, "b");
    // The "/" at position 2 comes before "a=" and is ignored, since the right marker is sought
    // only after the left one.
    row("right marker before the left one", "b/a=1/", "a=", "/", 0, false, "1");
    row("right marker folded", "k=vENDx", "k=", "end", 0, false, "v");
    row("right marker case kept", "k=vENDx", "k=", "end", 0, true, "");
    // The expected "def" shows that the "|" right after byte 0xB0 is not matched, so the left
    // marker is the "|" after "abc".
    row("left marker on a trailing byte", "\xB0|abc|def|", "|", "|", 0, false, "def");
    // The ">" right after 0xB0 is likewise passed over, so the text runs to the next ">":
    // "\xB0>x".
    row("right marker on a trailing byte", "<\xB0>x>", "<", ">", 0, false, "\xB0>x");
    // An empty left marker matches at the first byte, so the text is read from the start up to the
    // first "/".
    row("empty left marker", "ab/cd/", "", "/", 0, false, "ab");
    row("empty left marker, empty text", "", "", "/", 0, false, "");
    row("empty left marker, no right marker", "abcd", "", "/", 0, false, "");
    row("empty right marker", "a=1;", "a=", "", 0, false, "");
    row("left marker ends the text", "abc=", "=", ";", 0, false, "");
    row("right marker right after the left", "a=;", "=", ";", 0, false, "");
    row("no left marker", "abc", "x", "c", 0, false, "");
    row("no right marker", "a=1", "a=", ";", 0, false, "");
    row("empty text", "", "a", "b", 0, false, "");
    // startPos 1 and startPos 0 both begin the search at the first byte.
    row("startPos 1 is the first byte", "x=1;x=2;", "x=", ";", 1, false, "1");
    // startPos 2 skips the "x=" at 1; the next one is at 5, giving "2".
    row("startPos skips an earlier left marker", "x=1;x=2;", "x=", ";", 2, false, "2");
    row("startPos past the end", "x=1;", "x=", ";", 5, false, "");

    // With placeholders, the markers come back rewritten, each placeholder replaced by a double
    // quote, so leftAfter and rightAfter differ from the markers passed in.
    QTest::newRow("quote placeholders")
        << QByteArray("<a href=\"abc\">") << "href=" + Placeholder << Placeholder << 0 << false
        << QByteArray("abc") << QByteArray("href=\"") << QByteArray("\"");
    QTest::newRow("two placeholders in one marker")
        << QByteArray("x=\"\"v;") << "x=" + Placeholder + Placeholder << QByteArray(";") << 0
        << false << QByteArray("v") << QByteArray("x=\"\"") << QByteArray(";");
    // The text holds the placeholder bytes themselves, but the marker becomes x" and that does not
    // occur in the text, so nothing is found.
    QTest::newRow("placeholder matches only real quotes")
        << "x" + Placeholder + "abc"
        << "x" + Placeholder << QByteArray("c") << 0 << false << QByteArray() << QByteArray("x\"")
        << QByteArray("c");
}

// The markers are passed as non-const variables and checked after the call, which tests the
// in-place rewriting as well as the result.
void TstExtractBetween::extract() {
    QFETCH(QByteArray, full);
    QFETCH(QByteArray, left);
    QFETCH(QByteArray, right);
    QFETCH(int, startPos);
    QFETCH(bool, caseSensitive);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, leftAfter);
    QFETCH(QByteArray, rightAfter);

    const Text fullText = full.toStdString();
    Text leftMarker = left.toStdString();
    Text rightMarker = right.toStdString();
    const Text result = extractBetween(fullText, leftMarker, rightMarker, startPos, caseSensitive);
    QCOMPARE(QByteArray::fromStdString(result), expected);
    QCOMPARE(QByteArray::fromStdString(leftMarker), leftAfter);
    QCOMPARE(QByteArray::fromStdString(rightMarker), rightAfter);
}

// No application object is made, since these tests need no event loop.
QTEST_APPLESS_MAIN(TstExtractBetween)
#include "tst_extractbetween.moc"
