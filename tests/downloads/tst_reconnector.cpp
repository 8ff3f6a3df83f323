// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/reconnector.h"

#include <QTest>

using namespace quavrel;
using std::chrono::milliseconds;

class TestReconnector : public QObject {
    Q_OBJECT

private slots:
    void delayAfter_data();
    void delayAfter();
};

// Rows trace the delay as firstMs doubled once per break after the first. Breaks 3 with 1000 ms
// gives 1000·2·2 = 4000, and 10 ms gives 40. Zero breaks means progress was made, so there is no
// wait. A fifth break gives up, and a zero first wait stays zero however often it doubles.
void TestReconnector::delayAfter_data() {
    QTest::addColumn<int>("breaks");
    QTest::addColumn<int>("firstMs");
    // -1: given up.
    QTest::addColumn<int>("delayMs");
    QTest::newRow("progress made: at once") << 0 << 1000 << 0;
    QTest::newRow("first without progress") << 1 << 1000 << 1000;
    QTest::newRow("second doubles") << 2 << 1000 << 2000;
    QTest::newRow("third doubles again") << 3 << 1000 << 4000;
    QTest::newRow("last one tried") << 4 << 1000 << 8000;
    QTest::newRow("one too many") << 5 << 1000 << -1;
    QTest::newRow("short first wait") << 3 << 10 << 40;
    QTest::newRow("no first wait") << 4 << 0 << 0;
}

void TestReconnector::delayAfter() {
    QFETCH(int, breaks);
    QFETCH(int, firstMs);
    QFETCH(int, delayMs);
    const auto delay = Reconnector::delayAfter(breaks, milliseconds(firstMs));
    // An empty optional is the expected give-up, written as -1 in the table.
    QCOMPARE(delay.has_value(), delayMs >= 0);
    if (delay)
        QCOMPARE(delay->count(), delayMs);
}

QTEST_GUILESS_MAIN(TestReconnector)
#include "tst_reconnector.moc"
