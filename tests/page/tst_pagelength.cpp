// SPDX-License-Identifier: GPL-3.0-or-later
#include "page/pagelength.h"

#include <QTest>

using namespace quavrel;
using namespace Qt::StringLiterals;

class TestPageLength : public QObject {
    Q_OBJECT

private slots:
    void isoDuration_data();
    void isoDuration();
    void seconds_data();
    void seconds();
};

void TestPageLength::isoDuration_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("ms");

    // 4 × 60000 + 5 × 1000 = 245000 ms.
    QTest::newRow("minutes and seconds") << u"PT4M5S"_s << 245'000;
    QTest::newRow("seconds alone, over a minute") << u"PT245S"_s << 245'000;
    // 3600000 + 2 × 60000 + 3000 = 3723000 ms.
    QTest::newRow("hours") << u"PT1H2M3S"_s << 3'723'000;
    QTest::newRow("fraction of a second") << u"PT3M0.5S"_s << 180'500;
    // A comma serves as the decimal mark, and digits past the thousandth do not raise the result:
    // 1.2345 s gives 1234.
    QTest::newRow("fraction with a comma, beyond milliseconds") << u"PT1,2345S"_s << 1'234;
    // A fraction may stand on a unit other than seconds: 4.5 × 60000 = 270000.
    QTest::newRow("fraction of a minute") << u"PT4.5M"_s << 270'000;
    QTest::newRow("zero date parts") << u"P0Y0M0DT0H4M5S"_s << 245'000;
    // One day is the largest length accepted, and just 1 ms more is rejected.
    QTest::newRow("a day, the longest") << u"P1D"_s << PageLengthMaxMs;
    QTest::newRow("blanks around") << u"  PT4M5S\n"_s << 245'000;
    QTest::newRow("leading zeros") << u"PT0004M05S"_s << 245'000;

    // 0 is both a zero length and the answer for every rejected text below.
    QTest::newRow("zero") << u"PT0S"_s << 0;
    QTest::newRow("negative") << u"-PT4M5S"_s << 0;
    QTest::newRow("negative part") << u"PT-4M5S"_s << 0;
    QTest::newRow("past a day") << u"PT24H0.001S"_s << 0;
    QTest::newRow("absurd") << u"PT99999999H"_s << 0;
    // Ten digits are too many, while leading zeros above are fine.
    QTest::newRow("ten digits") << u"PT1000000000S"_s << 0;
    // Before T, M means months, which, like years and weeks, are not accepted unless zero.
    QTest::newRow("a month") << u"P1M"_s << 0;
    QTest::newRow("a year of minutes") << u"P1YT4M"_s << 0;
    QTest::newRow("a week") << u"P1W"_s << 0;
    QTest::newRow("clock time") << u"4:05"_s << 0;
    QTest::newRow("bare number") << u"245"_s << 0;
    QTest::newRow("lower case") << u"pt4m5s"_s << 0;
    QTest::newRow("units out of order") << u"PT5S4M"_s << 0;
    QTest::newRow("a unit twice") << u"PT4M4M"_s << 0;
    QTest::newRow("time part before T") << u"P4M5S"_s << 0;
    QTest::newRow("T with nothing after") << u"P1DT"_s << 0;
    QTest::newRow("P alone") << u"P"_s << 0;
    QTest::newRow("PT alone") << u"PT"_s << 0;
    QTest::newRow("T twice") << u"PT4MT5S"_s << 0;
    QTest::newRow("fraction not last") << u"PT4.5M5S"_s << 0;
    QTest::newRow("dot without digits") << u"PT4.S"_s << 0;
    QTest::newRow("number without unit") << u"PT4M5"_s << 0;
    QTest::newRow("full-width digits") << u"PT４M"_s << 0;
    // 66 characters, though its value is only 5 s, is rejected on length alone.
    QTest::newRow("too long a text") << (u"PT"_s + u"0"_s.repeated(62) + u"5S"_s) << 0;
    QTest::newRow("empty") << QString() << 0;
}

void TestPageLength::isoDuration() {
    QFETCH(QString, text);
    QFETCH(int, ms);

    QCOMPARE(isoDurationMs(text), ms);
}

void TestPageLength::seconds_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("ms");

    QTest::newRow("whole") << u"245"_s << 245'000;
    QTest::newRow("fraction") << u"245.5"_s << 245'500;
    QTest::newRow("blanks") << u" 30 "_s << 30'000;
    QTest::newRow("zero") << u"0"_s << 0;
    QTest::newRow("negative") << u"-245"_s << 0;
    // 86401 seconds is one past a day.
    QTest::newRow("past a day") << u"86401"_s << 0;
    // Only plain decimals with a dot are read: exponent, comma, hex and ISO forms all give 0.
    QTest::newRow("exponent") << u"2.45e2"_s << 0;
    QTest::newRow("comma") << u"245,5"_s << 0;
    QTest::newRow("ISO") << u"PT4M5S"_s << 0;
    QTest::newRow("clock time") << u"4:05"_s << 0;
    QTest::newRow("hex") << u"0xF5"_s << 0;
    QTest::newRow("empty") << QString() << 0;
}

void TestPageLength::seconds() {
    QFETCH(QString, text);
    QFETCH(int, ms);

    QCOMPARE(secondsTextMs(text), ms);
}

QTEST_GUILESS_MAIN(TestPageLength)
#include "tst_pagelength.moc"
