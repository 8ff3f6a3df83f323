// SPDX-License-Identifier: GPL-3.0-or-later
#include "song/songrates.h"

#include <QTest>

using namespace quavrel;

class TestSongRates : public QObject {
    Q_OBJECT

private slots:
    void rankOrder_data();
    void rankOrder();
    void offeredInRankOrder();
    void below_data();
    void below();
};

// In each row, songRateRank of the first code must be strictly greater than that of the second.
void TestSongRates::rankOrder_data() {
    QTest::addColumn<QString>("better");
    QTest::addColumn<QString>("worse");

    QTest::newRow("flac over 320") << "flac" << "320";
    QTest::newRow("FLAC in any case") << "FLAC" << "320";
    QTest::newRow("320 over 236") << "320" << "236";
    QTest::newRow("236 over 128") << "236" << "128";
    // The comparison is by number: as text, "999" would sort above "1000" because '9' follows '1'.
    QTest::newRow("1000 over 999 (not by text)") << "1000" << "999";
    // Only the leading digits are read, so "192k" ranks as 192 and beats 128.
    QTest::newRow("leading digits count") << "192k" << "128";
    // An empty code, or a word with no digits, ranks below any number.
    QTest::newRow("128 over no rate") << "128" << "";
    QTest::newRow("128 over words") << "128" << "best";
    // flac stays on top even against a number far too big for any integer type.
    QTest::newRow("flac over a huge number") << "flac" << "99999999999999999999999999";
    // A code that only starts with flac is not flac; it ranks below even "1".
    QTest::newRow("flacx is no flac") << "1" << "flacx";
}

void TestSongRates::rankOrder() {
    QFETCH(QString, better);
    QFETCH(QString, worse);
    QVERIFY(songRateRank(better) > songRateRank(worse));
}

// The loop starts at 1 so each entry is compared with the one before it. It checks that ranks
// strictly fall along SongRates and that songRateIndex finds each code at its own position.
void TestSongRates::offeredInRankOrder() {
    for (std::size_t i = 1; i < SongRates.size(); ++i) {
        const auto code = [](std::size_t at) {
            return QString::fromLatin1(SongRates[at].code.data(), qsizetype(SongRates[at].code.size()));
        };
        QVERIFY2(songRateRank(code(i - 1)) > songRateRank(code(i)), qPrintable(code(i)));
        QCOMPARE(songRateIndex(code(i)), int(i));
    }
}

void TestSongRates::below_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("than");
    QTest::addColumn<bool>("below");

    QTest::newRow("same") << 1 << 1 << false;
    // Index 0 is the best, so a smaller index is never below a larger one. Both -1 and an index
    // one past the end count as below.
    QTest::newRow("better") << 0 << 3 << false;
    QTest::newRow("worse") << 3 << 0 << true;
    QTest::newRow("unknown (-1)") << -1 << 3 << true;
    QTest::newRow("past the last") << int(SongRates.size()) << 3 << true;
}

void TestSongRates::below() {
    QFETCH(int, rate);
    QFETCH(int, than);
    QFETCH(bool, below);
    QCOMPARE(songRateBelow(rate, than), below);
}

QTEST_APPLESS_MAIN(TestSongRates)
#include "tst_songrates.moc"
