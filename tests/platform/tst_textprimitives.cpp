// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/textprimitives/textprimitives.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace quavrel;

namespace {

// Wraps each std::string result in a QByteArray, so QCOMPARE can check it against an expected
// column that is itself a QByteArray.
QByteArray q(const std::string &text) {
    return QByteArray::fromStdString(text);
}

// Views the QByteArray's bytes without copying and takes the length from size(), not from a
// terminating zero. The view lasts only as long as the QByteArray, and each test keeps the fetched
// value alive for the whole call.
std::string_view view(const QByteArray &bytes) {
    return std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()));
}

} // namespace

// Each X_data slot declares columns and adds named rows. QtTest then runs the matching X slot once
// per row, and there QFETCH pulls that row's values by column name.
class TstTextPrimitives : public QObject {
    Q_OBJECT

private slots:
    void findText_data();
    void findText();
    void replaceSubtext_data();
    void replaceSubtext();
    void replaceAt_data();
    void replaceAt();
    void leftAndRight_data();
    void leftAndRight();
    void textMid_data();
    void textMid();
    void caseMapping_data();
    void caseMapping();
    void removeAllSpaces_data();
    void removeAllSpaces();
    void toNumber_data();
    void toNumber();
    void compareText_data();
    void compareText();
    void smallConstructors();
    void bytes();
};

// Positions in these rows are 1-based byte positions, and a miss is -1. In "abcabc", searching
// "bc" from 1 gives 2, and from 3 it skips to the second copy at 5. A start of 0 or -1 acts as 1.
// A start one past the last byte finds nothing, even for the last byte's own letter.
void TstTextPrimitives::findText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("sought");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<int>("expected");

    QTest::newRow("first occurrence")
        << QByteArray("abcabc") << QByteArray("bc") << 1 << false << 2;
    QTest::newRow("start skips earlier")
        << QByteArray("abcabc") << QByteArray("bc") << 3 << false << 5;
    QTest::newRow("start on the match")
        << QByteArray("abcabc") << QByteArray("bc") << 5 << false << 5;
    QTest::newRow("start zero is byte 1")
        << QByteArray("abc") << QByteArray("a") << 0 << false << 1;
    QTest::newRow("start -1 is byte 1") << QByteArray("abc") << QByteArray("a") << -1 << false << 1;
    QTest::newRow("start on last byte") << QByteArray("abc") << QByteArray("c") << 3 << false << 3;
    QTest::newRow("start past the end") << QByteArray("abc") << QByteArray("c") << 4 << false << -1;
    QTest::newRow("missing") << QByteArray("abc") << QByteArray("d") << 1 << false << -1;
    QTest::newRow("sought runs past the end")
        << QByteArray("abc") << QByteArray("bcd") << 1 << false << -1;
    QTest::newRow("empty text") << QByteArray() << QByteArray("a") << 1 << false << -1;
    // An empty sought string matches at 1 for any start inside the text, even start 3. It gives -1
    // once start passes the end or the text is empty.
    QTest::newRow("empty sought") << QByteArray("abc") << QByteArray() << 1 << false << 1;
    QTest::newRow("empty sought from byte 3")
        << QByteArray("abc") << QByteArray() << 3 << false << 1;
    QTest::newRow("empty sought past the end")
        << QByteArray("abc") << QByteArray() << 4 << false << -1;
    QTest::newRow("empty sought in empty text") << QByteArray() << QByteArray() << 1 << false << -1;

    // With ignoreCase, ASCII letters match either case, so "bc" finds "BC" in "xABC" at 3. The
    // bracket and accent pairs that sit one case-offset apart in ASCII must still not match each
    // other.
    QTest::newRow("capital found by small letter folded")
        << QByteArray("xABC") << QByteArray("bc") << 1 << true << 3;
    QTest::newRow("capital not found by small letter")
        << QByteArray("xABC") << QByteArray("bc") << 1 << false << -1;
    QTest::newRow("small letter found by capital folded")
        << QByteArray("xabc") << QByteArray("BC") << 1 << true << 3;
    QTest::newRow("folding leaves [ and { apart")
        << QByteArray("{") << QByteArray("[") << 1 << true << -1;
    QTest::newRow("folding leaves @ and ` apart")
        << QByteArray("`") << QByteArray("@") << 1 << true << -1;

    // Ten digits and four punctuation bytes come before the capitals. The folded lowercase
    // alphabet therefore matches at 10 + 4 + 1 = 15, and only if the punctuation in front is not
    // folded into letters.
    QTest::newRow("folded alphabet in a long text")
        << QByteArray("0123456789@[`{ABCDEFGHIJKLMNOPQRSTUVWXYZ")
        << QByteArray("abcdefghijklmnopqrstuvwxyz") << 1 << true << 15;
    QTest::newRow("folding keeps neighbours apart in a long text")
        << QByteArray("@@@@@@@@[[[[[[[[") << QByteArray("``{{") << 1 << true << -1;

    // B0 A1 and B0 41 are two-byte characters; 41 ('A') as a trailing byte is no letter.
    QTest::newRow("trailing byte is no match start")
        << QByteArray("\xB0\xA1") << QByteArray("\xA1") << 1 << false << -1;
    // The bytes A1 B0 do occur at position 2, but they straddle two two-byte characters. No match
    // may begin on a trailing byte, so the row expects -1.
    QTest::newRow("pair across two characters")
        << QByteArray("\xB0\xA1\xB0\xA1") << QByteArray("\xA1\xB0") << 1 << false << -1;
    // The first 41 belongs to the character B0 41, so the first standalone 'A' is at 3. A start of
    // 2, pointing at that trailing byte, still yields 3 and not 2.
    QTest::newRow("letter after a trailing letter")
        << QByteArray("\xB0\x41\x41") << QByteArray("A") << 1 << false << 3;
    QTest::newRow("start on a trailing byte")
        << QByteArray("\xB0\x41\x41") << QByteArray("A") << 2 << false << 3;
    // Folding touches only standalone bytes. A 61 that follows a lead byte is part of that
    // character, so B0 61 and B0 41 stay different even with ignoreCase.
    QTest::newRow("trailing letter is not folded")
        << QByteArray("\xB0\x61") << QByteArray("\xB0\x41") << 1 << true << -1;
    QTest::newRow("folded, start on a trailing byte")
        << QByteArray("\xB0\xA1Z") << QByteArray("z") << 2 << true << 3;
    QTest::newRow("trailing capital is not folded")
        << QByteArray("x\xB0\x41") << QByteArray("X\xB0\x61") << 1 << true << -1;
    QTest::newRow("trailing bytes after a trailing hit")
        << QByteArray("\xB0\xA1\xB0\xA1") << QByteArray("\xA1") << 1 << false << -1;
    // Here the sought B0 41 is byte-identical to the text's character, so folding changes nothing
    // and it is found at 2.
    QTest::newRow("same character folded")
        << QByteArray("x\xB0\x41") << QByteArray("\xB0\x41") << 1 << true << 2;
    // Whether a high byte leads or trails depends on the run before it. After 'a', the pairs are
    // B0 B1 and B2 B3, starting at 2 and 4. So B2 B3 is found at 4, while B1 B2 crosses a
    // character boundary and gives -1.
    QTest::newRow("even run of high bytes")
        << QByteArray("a\xB0\xB1\xB2\xB3") << QByteArray("\xB2\xB3") << 1 << false << 4;
    QTest::newRow("odd run of high bytes")
        << QByteArray("a\xB0\xB1\xB2\xB3") << QByteArray("\xB1\xB2") << 1 << false << -1;
    // A lead byte with nothing after it still stands as a character of its own, so it is found at
    // 3.
    QTest::newRow("lone lead byte at the end")
        << QByteArray("ab\xB0") << QByteArray("\xB0") << 1 << false << 3;

    // Enough hits on trailing bytes to hand the search to its linear fallback.
    const QByteArray pairs = QByteArray("\xB0\xA1").repeated(20000);
    // The 20000 copies of B0 A1 fill bytes 1 to 40000, which puts 'x' at 40001 and the genuine A1
    // B0 at 40002. Every earlier A1 B0 straddles a boundary and must be passed over.
    QTest::newRow("past many trailing-byte hits")
        << pairs + "x\xA1\xB0" << QByteArray("\xA1\xB0") << 1 << false << 40002;
    // In each B0 61 61 block, the first 61 trails the lead and the second stands alone, so "aa"
    // can never begin inside the 60000 repeated bytes. In the tail starting at 60001, byte 60002
    // trails, and "aa" first starts at 60003.
    QTest::newRow("match overlapping a trailing-byte hit")
        << QByteArray("\xB0\x61\x61").repeated(20000) + "\xB0\x61\x61\x61" << QByteArray("aa") << 1
        << false << 60003;
    const QByteArray letterPairs = QByteArray("\xB0\x61").repeated(20000);
    // Repeated B0 61 fills 40000 bytes, then 'x' is at 40001, 'A' at 40002 and B0 at 40003. Folded
    // "a" plus B0 matches at 40002. Every earlier 61 B0 is rejected because its 61 is a trailing
    // byte.
    QTest::newRow("folded, past many trailing-byte hits")
        << letterPairs + "xA\xB0\xA1" << QByteArray("a\xB0") << 1 << true << 40002;
    // The 4094 'x' bytes put the mixed-case "HeLLo" at 4095, so its five bytes run across byte
    // 4096.
    QTest::newRow("folded match across the first window")
        << QByteArray(4094, 'x') + "HeLLo" << QByteArray("hello") << 1 << true << 4095;
    // Copies of "Key" start at 3k+1, so one starts at 70000. Start 70001 lands on its 'e', and the
    // next folded "KEY" is at 70003.
    QTest::newRow("folded, start deep in the text")
        << QByteArray("Key").repeated(30000) << QByteArray("KEY") << 70001 << true << 70003;
}

// The views go straight to findText, so each row's expected value is exactly findText's return
// value.
void TstTextPrimitives::findText() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, sought);
    QFETCH(int, start);
    QFETCH(bool, ignoreCase);
    QFETCH(int, expected);
    QCOMPARE(quavrel::findText(view(text), view(sought), start, ignoreCase), expected);
}

// A count of -1 means no limit, and 0 leaves the text unchanged. Scanning resumes after each
// replacement, so inserted text is never searched again: "aaa" with "aa" replaced by "b" gives
// "ba". A start of 2 on "abab" skips the first "ab" but keeps it in the result.
void TstTextPrimitives::replaceSubtext_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("sought");
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<QByteArray>("expected");

    // The placeholder carries high bytes, so where it can match follows the same
    // character-boundary rules as findText.
    const QByteArray placeholder("#\xD2\xFD\xBA\xC5");
    QTest::newRow("every occurrence") << QByteArray("a-b-c") << QByteArray("-") << QByteArray("+")
                                      << 1 << -1 << true << QByteArray("a+b+c");
    QTest::newRow("non-overlapping") << QByteArray("aaa") << QByteArray("aa") << QByteArray("b")
                                     << 1 << -1 << true << QByteArray("ba");
    QTest::newRow("replacement is not rescanned")
        << QByteArray("aa") << QByteArray("a") << QByteArray("aa") << 1 << -1 << true
        << QByteArray("aaaa");
    QTest::newRow("from start keeps what lies before")
        << QByteArray("abab") << QByteArray("ab") << QByteArray("x") << 2 << -1 << true
        << QByteArray("abx");
    QTest::newRow("at most count") << QByteArray("a-b-c") << QByteArray("-") << QByteArray("+") << 1
                                   << 1 << true << QByteArray("a+b-c");
    QTest::newRow("count zero") << QByteArray("a-b") << QByteArray("-") << QByteArray("+") << 1 << 0
                                << true << QByteArray("a-b");
    QTest::newRow("empty replacement removes")
        << QByteArray("a-b-c") << QByteArray("-") << QByteArray() << 1 << -1 << true
        << QByteArray("abc");
    QTest::newRow("empty sought") << QByteArray("abc") << QByteArray() << QByteArray("x") << 1 << -1
                                  << true << QByteArray("abc");
    QTest::newRow("start past the end") << QByteArray("abc") << QByteArray("c") << QByteArray("x")
                                        << 4 << -1 << true << QByteArray("abc");
    // This flag is caseSensitive, the opposite sense of findText's ignoreCase. Passing false lets
    // "ab" replace "AB" too.
    QTest::newRow("case folded") << QByteArray("ABab") << QByteArray("ab") << QByteArray("x") << 1
                                 << -1 << false << QByteArray("xx");
    QTest::newRow("case kept") << QByteArray("ABab") << QByteArray("ab") << QByteArray("x") << 1
                               << -1 << true << QByteArray("ABx");
    QTest::newRow("placeholder to quote")
        << QByteArray("href=") + placeholder + "x" + placeholder << placeholder << QByteArray("\"")
        << 1 << -1 << true << QByteArray("href=\"x\"");
    // The byte right after the lead byte B0 belongs to its character, so no placeholder match can
    // begin there, and the text comes back unchanged.
    QTest::newRow("placeholder behind a lead byte stays")
        << QByteArray("\xB0") + placeholder << placeholder << QByteArray("\"") << 1 << -1 << true
        << QByteArray("\xB0") + placeholder;
}

void TstTextPrimitives::replaceSubtext() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, sought);
    QFETCH(QByteArray, replacement);
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(bool, caseSensitive);
    QFETCH(QByteArray, expected);
    QCOMPARE(q(quavrel::replaceSubtext(view(text), view(sought), view(replacement), start, count,
                                       caseSensitive)),
             expected);
}

// Start is 1-based and clamps up to 1, and length is cut at the end of the text. A start past the
// end appends. A negative length removes nothing, so the replacement goes in before start: "abc"
// with start 2 gives "aXbc".
void TstTextPrimitives::replaceAt_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<QByteArray>("expected");

    // Replacing bytes 1 to 12 of the 16-byte text with nothing leaves only its last four bytes.
    QTest::newRow("first twelve bytes")
        << QByteArray("0123456789abcdef") << 1 << 12 << QByteArray() << QByteArray("cdef");
    QTest::newRow("length past the end")
        << QByteArray("abcdef") << 4 << 10 << QByteArray("X") << QByteArray("abcX");
    QTest::newRow("start zero clamps to 1")
        << QByteArray("abc") << 0 << 1 << QByteArray("X") << QByteArray("Xbc");
    QTest::newRow("negative start clamps to 1")
        << QByteArray("abc") << -5 << 1 << QByteArray() << QByteArray("bc");
    QTest::newRow("start on last byte")
        << QByteArray("abc") << 3 << 1 << QByteArray("X") << QByteArray("abX");
    QTest::newRow("start past the end appends")
        << QByteArray("abc") << 10 << 2 << QByteArray("X") << QByteArray("abcX");
    QTest::newRow("negative length inserts")
        << QByteArray("abc") << 2 << -1 << QByteArray("X") << QByteArray("aXbc");
    QTest::newRow("empty text") << QByteArray() << 1 << 12 << QByteArray("X") << QByteArray("X");
}

void TstTextPrimitives::replaceAt() {
    QFETCH(QByteArray, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QByteArray, replacement);
    QFETCH(QByteArray, expected);
    QCOMPARE(q(quavrel::replaceAt(view(text), start, length, view(replacement))), expected);
}

// textLeft and textRight take n bytes from each end, with n clamped to 0 and to the length. They
// count bytes, so a lead byte can be split from its trailing byte, as the last row shows.
void TstTextPrimitives::leftAndRight_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QByteArray>("left");
    QTest::addColumn<QByteArray>("right");

    QTest::newRow("within") << QByteArray("abcde") << 2 << QByteArray("ab") << QByteArray("de");
    QTest::newRow("whole length") << QByteArray("abc") << 3 << QByteArray("abc")
                                  << QByteArray("abc");
    QTest::newRow("beyond the length")
        << QByteArray("abc") << 9 << QByteArray("abc") << QByteArray("abc");
    QTest::newRow("zero") << QByteArray("abc") << 0 << QByteArray() << QByteArray();
    QTest::newRow("negative") << QByteArray("abc") << -1 << QByteArray() << QByteArray();
    QTest::newRow("empty text") << QByteArray() << 2 << QByteArray() << QByteArray();
    QTest::newRow("counts bytes, not characters")
        << QByteArray("\xB0\xA1z") << 1 << QByteArray("\xB0") << QByteArray("z");
}

void TstTextPrimitives::leftAndRight() {
    QFETCH(QByteArray, text);
    QFETCH(int, n);
    QFETCH(QByteArray, left);
    QFETCH(QByteArray, right);
    QCOMPARE(q(textLeft(view(text), n)), left);
    QCOMPARE(q(textRight(view(text), n)), right);
    // textLength is compared with QByteArray::size, so it must count bytes and not characters.
    QCOMPARE(textLength(view(text)), text.size());
}

// textMid takes n bytes from the 1-based start, and n is cut at the end: from 4 with n 9, "abcde"
// gives "de". Unlike replaceAt, a start of 0 gives empty text instead of clamping to 1.
void TstTextPrimitives::textMid_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("n");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("within") << QByteArray("abcde") << 2 << 3 << QByteArray("bcd");
    QTest::newRow("cut at the end") << QByteArray("abcde") << 4 << 9 << QByteArray("de");
    QTest::newRow("last byte") << QByteArray("abcde") << 5 << 1 << QByteArray("e");
    QTest::newRow("start past the end") << QByteArray("abcde") << 6 << 1 << QByteArray();
    QTest::newRow("start zero") << QByteArray("abcde") << 0 << 2 << QByteArray();
    QTest::newRow("n zero") << QByteArray("abcde") << 2 << 0 << QByteArray();
    QTest::newRow("n negative") << QByteArray("abcde") << 2 << -3 << QByteArray();
}

void TstTextPrimitives::textMid() {
    QFETCH(QByteArray, text);
    QFETCH(int, start);
    QFETCH(int, n);
    QFETCH(QByteArray, expected);
    QCOMPARE(q(quavrel::textMid(view(text), start, n)), expected);
}

// toUpper and toLower map only standalone ASCII letters. A letter after a lead byte stays as it
// is. A letter after a complete two-byte character is mapped, and so is a letter before a lone
// lead byte at the end.
void TstTextPrimitives::caseMapping_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("upper");
    QTest::addColumn<QByteArray>("lower");

    QTest::newRow("letters") << QByteArray("aZ09") << QByteArray("AZ09") << QByteArray("az09");
    QTest::newRow("neighbours of the letters")
        << QByteArray("@[`{") << QByteArray("@[`{") << QByteArray("@[`{");
    QTest::newRow("trailing bytes stay")
        << QByteArray("\xB0\x61\xB0\x41") << QByteArray("\xB0\x61\xB0\x41")
        << QByteArray("\xB0\x61\xB0\x41");
    QTest::newRow("letter after a two-byte character")
        << QByteArray("\xB0\xA1q") << QByteArray("\xB0\xA1Q") << QByteArray("\xB0\xA1q");
    QTest::newRow("lone lead byte at the end")
        << QByteArray("q\xB0") << QByteArray("Q\xB0") << QByteArray("q\xB0");
}

void TstTextPrimitives::caseMapping() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, upper);
    QFETCH(QByteArray, lower);
    QCOMPARE(q(toUpper(view(text))), upper);
    QCOMPARE(q(toLower(view(text))), lower);
}

// Ordinary spaces and the two-byte A1 A1 full-width space are removed, but tabs and line breaks
// stay. An A1 A1 that spans two characters, or a 20 byte that trails a lead byte, belongs to
// another character and is kept.
void TstTextPrimitives::removeAllSpaces_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("spaces") << QByteArray(" a b ") << QByteArray("ab");
    QTest::newRow("full-width space") << QByteArray("a\xA1\xA1\x62") << QByteArray("ab");
    QTest::newRow("tabs and line breaks stay") << QByteArray("a\tb\n") << QByteArray("a\tb\n");
    QTest::newRow("A1 A1 across two characters stays")
        << QByteArray("\xB0\xA1\xA1\x41") << QByteArray("\xB0\xA1\xA1\x41");
    QTest::newRow("trailing 20 byte stays") << QByteArray("\xB0 x") << QByteArray("\xB0 x");
}

void TstTextPrimitives::removeAllSpaces() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(q(quavrel::removeAllSpaces(view(text))), expected);
}

// toNumber reads a leading decimal number and ignores whatever follows. White space may come
// first, and sign and point are optional. An exponent counts only when it has digits, so "2e"
// gives 2. Text without a number gives 0, and so do hex and "inf". Full-width digits, sign, point
// and space are read like their ASCII forms. Exponents out of range give infinity or 0.
void TstTextPrimitives::toNumber_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("expected");

    QTest::newRow("empty") << QByteArray() << 0.0;
    QTest::newRow("integer") << QByteArray("8080") << 8080.0;
    QTest::newRow("followed by letters") << QByteArray("12abc") << 12.0;
    QTest::newRow("leading white space") << QByteArray(" \t\n42") << 42.0;
    QTest::newRow("negative fraction") << QByteArray("-3.5") << -3.5;
    QTest::newRow("plus sign") << QByteArray("+7") << 7.0;
    QTest::newRow("fraction only") << QByteArray(".25") << 0.25;
    QTest::newRow("point without fraction") << QByteArray("5.x") << 5.0;
    QTest::newRow("exponent") << QByteArray("1.5e3") << 1500.0;
    QTest::newRow("negative exponent") << QByteArray("25E-1") << 2.5;
    QTest::newRow("e without digits") << QByteArray("2e") << 2.0;
    QTest::newRow("e and sign without digits") << QByteArray("2e+x") << 2.0;
    QTest::newRow("no number") << QByteArray("abc") << 0.0;
    QTest::newRow("sign alone") << QByteArray("-") << 0.0;
    QTest::newRow("point alone") << QByteArray(".") << 0.0;
    // A space between the sign and the digits ends the parse before any digit, so the result is 0
    // rather than -5.
    QTest::newRow("space after the sign") << QByteArray("- 5") << 0.0;
    QTest::newRow("hex is not read") << QByteArray("0x1A") << 0.0;
    QTest::newRow("inf is not read") << QByteArray("inf") << 0.0;
    QTest::newRow("full-width digits") << QByteArray("\xA3\xB1\xA3\xB2") << 12.0;
    QTest::newRow("full-width sign and point")
        << QByteArray("\xA3\xAD\xA3\xB1\xA3\xAE\xA3\xB5") << -1.5;
    QTest::newRow("full-width space before") << QByteArray("\xA1\xA1\x37") << 7.0;
    QTest::newRow("full-width letter ends the number") << QByteArray("3\xA3\xE1") << 3.0;
    QTest::newRow("overflow") << QByteArray("1e999") << std::numeric_limits<double>::infinity();
    QTest::newRow("underflow") << QByteArray("1e-999") << 0.0;
}

void TstTextPrimitives::toNumber() {
    QFETCH(QByteArray, text);
    QFETCH(double, expected);
    QCOMPARE(quavrel::toNumber(view(text)), expected);
}

// The result is -1, 0 or 1. Case is kept and bytes compare as unsigned, so 'e' is above 'E', B0 is
// above 'z', and a prefix sorts first.
void TstTextPrimitives::compareText_data() {
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("expected");

    QTest::newRow("equal") << QByteArray("ERR1002") << QByteArray("ERR1002") << 0;
    QTest::newRow("case matters") << QByteArray("err1002") << QByteArray("ERR1002") << 1;
    QTest::newRow("prefix is smaller") << QByteArray("ERR") << QByteArray("ERR1002") << -1;
    QTest::newRow("high byte is greater") << QByteArray("\xB0") << QByteArray("z") << 1;
    QTest::newRow("both empty") << QByteArray() << QByteArray() << 0;
}

void TstTextPrimitives::compareText() {
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, expected);
    QCOMPARE(quavrel::compareText(view(a), view(b)), expected);
    // Swapping the arguments must negate the result, so each row checks the ordering in both
    // directions.
    QCOMPARE(quavrel::compareText(view(b), view(a)), -expected);
}

// charFromCode(0) gives empty text rather than a zero byte. blankText gives empty text for 0 or a
// negative count. concatText joins its pieces in order, and empty pieces add nothing.
void TstTextPrimitives::smallConstructors() {
    QCOMPARE(q(charFromCode(0)), QByteArray());
    QCOMPARE(q(charFromCode(0xB0)), QByteArray("\xB0"));
    QCOMPARE(q(blankText(3)), QByteArray("   "));
    QCOMPARE(q(blankText(0)), QByteArray());
    QCOMPARE(q(blankText(-2)), QByteArray());
    QCOMPARE(q(toText(-42)), QByteArray("-42"));
    QCOMPARE(q(toText(std::string_view("x"))), QByteArray("x"));
    QCOMPARE(q(concatText({"http://", "", "h", "/"})), QByteArray("http://h/"));
    QCOMPARE(q(concatText({})), QByteArray());
}

// toText on Bytes stops at the first zero byte, so {'a','b',0,'c'} gives "ab". blankBytes fills
// with zeros and gives empty for a negative count. bytesLeft clamps n to the length, as textLeft
// does.
void TstTextPrimitives::bytes() {
    QCOMPARE(q(toText(Bytes{'a', 'b', 0, 'c'})), QByteArray("ab"));
    QCOMPARE(q(toText(Bytes{'a', 'b'})), QByteArray("ab"));
    QCOMPARE(q(toText(Bytes{})), QByteArray());
    QCOMPARE(bytesLength(blankBytes(255)), 255);
    QCOMPARE(blankBytes(2), (Bytes{0, 0}));
    QVERIFY(blankBytes(-1).empty());
    QCOMPARE(bytesLeft(Bytes{1, 2, 3}, 2), (Bytes{1, 2}));
    QCOMPARE(bytesLeft(Bytes{1, 2, 3}, 9), (Bytes{1, 2, 3}));
    QVERIFY(bytesLeft(Bytes{1, 2, 3}, 0).empty());
}

// QTEST_APPLESS_MAIN builds a main without a QApplication, since these tests use no widgets.
QTEST_APPLESS_MAIN(TstTextPrimitives)
#include "tst_textprimitives.moc"
