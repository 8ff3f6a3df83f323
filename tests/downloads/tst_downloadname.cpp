// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/downloadname.h"

#include <QSet>
#include <QTest>

using namespace quavrel;

// Data-driven QtTest cases for cleanDownloadName, freeDownloadName and withExtension. Each _data
// slot fills a table, and the slot of the same name fetches its columns by name, once per row.
class TestDownloadName : public QObject {
    Q_OBJECT

private slots:
    void cleanName_data();
    void cleanName();
    void cleanNameKeepsWithinLimit();
    void freeName_data();
    void freeName();
    void withExtension_data();
    void withExtension();
};

// Each row pairs a suggested name with the exact cleaned result. Separators and refused characters
// become "_", dot runs collapse to one dot, leading dots and trailing dots or spaces drop, and a
// name left with nothing becomes "download".
void TestDownloadName::cleanName_data() {
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "12345-flac.wav"
                           << "12345-flac.wav";
    QTest::newRow("chinese") << QStringLiteral("月亮代表我的心.mp3")
                             << QStringLiteral("月亮代表我的心.mp3");
    // The leading ".." is dropped like a hidden file's dot, the inner ".." collapses to one dot,
    // and each slash becomes "_", so no part of the result names a parent folder.
    QTest::newRow("slash") << "../../etc/passwd"
                           << "_._etc_passwd";
    QTest::newRow("backslash") << "..\\..\\boot.ini"
                               << "_._boot.ini";
    QTest::newRow("dot dot alone") << ".."
                                   << "download";
    QTest::newRow("dot alone") << "."
                               << "download";
    QTest::newRow("dots inside collapse") << "a..b...mp3"
                                          << "a.b.mp3";
    QTest::newRow("hidden file") << ".bashrc"
                                 << "bashrc";
    QTest::newRow("trailing dot and spaces") << "  song.mp3. "
                                             << "song.mp3";
    QTest::newRow("refused characters") << "a<b>c:d\"e|f?g*h.mp3"
                                        << "a_b_c_d_e_f_g_h.mp3";
    // The newline, the tab and DEL each become one "_".
    QTest::newRow("control characters") << QString("a\nb\tc\x7f.mp3") << "a_b_c_.mp3";
    // The length of 7 keeps the embedded NUL; without it the literal would end at the NUL.
    QTest::newRow("nul") << QString::fromUtf16(u"a\0b.mp3", 7) << "a_b.mp3";
    QTest::newRow("C1 control") << QStringLiteral("a\u0085b.mp3") << "a_b.mp3";
    // The override would reverse how the rest of the name is displayed, so it is replaced like any
    // control character.
    QTest::newRow("right-to-left override")
        << QStringLiteral("song\u202Egpj.exe") << "song_gpj.exe";
    QTest::newRow("bidi marks and isolates")
        << QStringLiteral("\u200Fa\u200Eb\u202Ac\u202Dd\u2066e\u2069.mp3") << "_a_b_c_d_e_.mp3";
    QTest::newRow("other format characters")
        << QStringLiteral("a\u00ADb\u200Bc\u2060d\uFEFFe.mp3") << "a_b_c_d_e.mp3";
    // Outside the BMP the character is a surrogate pair in QString, and the whole pair becomes a
    // single "_", not two.
    QTest::newRow("format character beyond the BMP")
        << QString::fromUcs4(U"a\U000E0041b.mp3") << "a_b.mp3";
    QTest::newRow("format character of a newer Unicode")
        << QString::fromUcs4(U"a\U00013439b.mp3") << "a_b.mp3";
    // The unassigned point and both noncharacters are each replaced by one "_".
    QTest::newRow("unassigned and noncharacters")
        << QString::fromUcs4(U"a\u0378b\uFFFFc\U0010FFFE.mp3") << "a_b_c_.mp3";
    // A high surrogate with no low one after it; the 7 counts UTF-16 units.
    QTest::newRow("lone surrogate") << QString::fromUtf16(u"a\xD800"
                                                          "b.mp3",
                                                          7)
                                    << "a_b.mp3";
    // A symbol outside the BMP stays whole, so replacement works on code points, not on single
    // UTF-16 units.
    QTest::newRow("letters beyond the BMP kept")
        << QString::fromUcs4(U"\U0001F3B5.mp3") << QString::fromUcs4(U"\U0001F3B5.mp3");
    // 195 "x" plus ".yyyy.mp3" is 204 characters. With ".mp3" kept, the stem is cut to 196 and
    // ends in a dot, which is dropped: 195 "x" plus ".mp3", 199 bytes.
    QTest::newRow("cut next to a dot")
        << QString(195, u'x') + ".yyyy.mp3" << QString(195, u'x') + ".mp3";
    // As above, but the cut leaves a trailing space, which is dropped the same way.
    QTest::newRow("cut next to a space")
        << QString(195, u'x') + " yyyy.mp3" << QString(195, u'x') + ".mp3";
    // The cut falls between "e" and its accent: the cut-off letter goes whole, as in a name
    // from tags.
    QTest::newRow("cut before a cluster")
        << QString(192, u'x') + QStringLiteral("e\u0301e\u0301.mp3")
        << QString(192, u'x') + QStringLiteral("e\u0301.mp3");
    // Empty and blank names both fall back to "download".
    QTest::newRow("empty") << ""
                           << "download";
    QTest::newRow("only spaces") << "   "
                                 << "download";
}

void TestDownloadName::cleanName() {
    QFETCH(QString, suggested);
    QFETCH(QString, expected);
    QCOMPARE(cleanDownloadName(suggested), expected);
}

// The checks are the 200-byte limit, the kept extension, and a UTF-8 round trip that would differ
// if a cut split a multi-byte character.
void TestDownloadName::cleanNameKeepsWithinLimit() {
    // 300 three-byte characters: cut on a character boundary, the extension kept.
    const QString name = cleanDownloadName(QString(300, QChar(0x6B4C)) + ".flac");
    QVERIFY(name.toUtf8().size() <= 200);
    QVERIFY(name.endsWith(".flac"));
    QCOMPARE(QString::fromUtf8(name.toUtf8()), name);

    // Here the part after the last dot alone exceeds the limit, yet the result must be neither
    // empty nor over 200 bytes.
    const QString noStem = cleanDownloadName("a." + QString(300, u'x'));
    QVERIFY(noStem.toUtf8().size() <= 200);
    QVERIFY(!noStem.isEmpty());
}

// Rows hold a wanted name, the names already taken and the expected free one. The number goes in
// as " (n)" before the last dot, counting from 1.
void TestDownloadName::freeName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("expected");

    QTest::newRow("free") << "a.mp3" << QStringList{"b.mp3"} << "a.mp3";
    QTest::newRow("taken once") << "a.mp3" << QStringList{"a.mp3"} << "a (1).mp3";
    QTest::newRow("taken twice") << "a.mp3" << QStringList{"a.mp3", "a (1).mp3"} << "a (2).mp3";
    // The lowest free number wins, so 1 is used although 2 is already taken.
    QTest::newRow("gap is reused") << "a.mp3" << QStringList{"a.mp3", "a (2).mp3"} << "a (1).mp3";
    QTest::newRow("no extension") << "song" << QStringList{"song"} << "song (1)";
    QTest::newRow("last dot only") << "a.b.wav" << QStringList{"a.b.wav"} << "a.b (1).wav";
    // Only ".part" counts as the extension, so the number goes before it.
    QTest::newRow("part file") << "a.wav.part" << QStringList{"a.wav.part"} << "a.wav (1).part";
    // The "%" markers must come back as typed, so the name is never used as a format pattern for
    // the number.
    QTest::newRow("percent signs stay text")
        << "a%1 %2%3.mp3" << QStringList{"a%1 %2%3.mp3"} << "a%1 %2%3 (1).mp3";
}

// freeDownloadName learns which names exist only through the callback, which answers from a set
// built from the row's list.
void TestDownloadName::freeName() {
    QFETCH(QString, name);
    QFETCH(QStringList, taken);
    QFETCH(QString, expected);
    const QSet<QString> names(taken.begin(), taken.end());
    QCOMPARE(freeDownloadName(name, [&](const QString &n) { return names.contains(n); }), expected);
}

// Rows cover replacing the last extension, matching it regardless of case, adding one where none
// exists, and keeping a long result within the name limit.
void TestDownloadName::withExtension_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("expected");

    QTest::newRow("another extension") << "x.html" << ".mp3" << "x.mp3";
    QTest::newRow("the same") << "Self - Own.flac" << ".flac" << "Self - Own.flac";
    QTest::newRow("in capitals") << "x.MP3" << ".mp3" << "x.mp3";
    QTest::newRow("none") << "song" << ".mp3" << "song.mp3";
    QTest::newRow("the last one only") << "a.tar.gz" << ".ogg" << "a.tar.ogg";
    QTest::newRow("a cleaned override") << "song_gpj.exe" << ".mp3" << "song_gpj.mp3";
    QTest::newRow("a free name's number stays") << "x (1).html" << ".mp3" << "x (1).mp3";
    // Still within the limit of a name, the new extension whole.
    QTest::newRow("a long name") << QString(199, u'a') + ".h" << ".flac"
                                 << QString(195, u'a') + ".flac";
}

void TestDownloadName::withExtension() {
    QFETCH(QString, name);
    QFETCH(QString, extension);
    QFETCH(QString, expected);
    // The namespace is needed because this slot's own name would hide the free function.
    QCOMPARE(quavrel::withExtension(name, extension), expected);
}

// No application object is made; the name helpers need none.
QTEST_APPLESS_MAIN(TestDownloadName)
#include "tst_downloadname.moc"
