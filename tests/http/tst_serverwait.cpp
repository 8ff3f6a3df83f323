// SPDX-License-Identifier: GPL-3.0-or-later
// When the next request to a server may go: Retry-After read, capped and ignored when it is
// garbage; the backoff without one; the cap per minute. Times are handed in: nothing waits.
#include "http/serverwait.h"

#include <QTest>

using namespace quavrel;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

// Mon, 14 Dec 2026 06:00:00 GMT.
const auto Now = std::chrono::sys_days(std::chrono::year(2026) / 12 / 14) + 6h;
// A fixed point on ServerWait's own clock from which every object test counts, so expected times
// such as T0 + 2s compare exactly and nothing reads the real clock.
const ServerWait::Clock::time_point T0 = ServerWait::Clock::time_point() + 1000h;

} // namespace

// Registers std::optional<milliseconds> with Qt's type system so that QTest::addColumn can hold it
// as the expected wait below.
Q_DECLARE_METATYPE(std::optional<milliseconds>)

class TestServerWait : public QObject {
    Q_OBJECT
private slots:
    void retryAfter_data();
    void retryAfter();
    void retryAfterHoldsEverySend();
    void backoffGrowsWithJitter();
    void answeredStartsBackoffAgain();
    void capPerMinute();
};

// Each row pairs a Retry-After value with the wait expected when it arrives at Now: seconds or an
// HTTP date, turned into milliseconds and capped at 600,000 ms, as the capped rows show; a value
// that is not wholly one of these forms gives no wait at all.
void TestServerWait::retryAfter_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<std::optional<milliseconds>>("wait");
    // An empty optional: the value is ignored, as if no Retry-After had come, which differs from a
    // wait of zero.
    const std::optional<milliseconds> none;
    QTest::newRow("two seconds") << QByteArray("2") << std::optional(milliseconds(2000));
    QTest::newRow("blanks around") << QByteArray(" \t120 ") << std::optional(milliseconds(120000));
    QTest::newRow("zero") << QByteArray("0") << std::optional(milliseconds(0));
    // 3600 s is 3,600,000 ms, six times the cap, so the row expects 600,000 ms.
    QTest::newRow("an hour, capped") << QByteArray("3600") << std::optional(milliseconds(600000));
    // More digits than any integer type holds: the row expects the cap, so a long number must
    // neither wrap to a small wait nor be refused.
    QTest::newRow("more digits than any clock")
        << QByteArray("99999999999999999999999") << std::optional(milliseconds(600000));
    // The date is counted from Now: 06:01:30 less 06:00:00 is 90 s, so 90,000 ms.
    QTest::newRow("date 90 s ahead")
        << QByteArray("Mon, 14 Dec 2026 06:01:30 GMT") << std::optional(milliseconds(90000));
    // The two-digit year 26 is read as 2026 here: 06:00:05 less Now gives 5,000 ms.
    QTest::newRow("obsolete date form")
        << QByteArray("Monday, 14-Dec-26 06:00:05 GMT") << std::optional(milliseconds(5000));
    // The asctime form carries no zone and is read as GMT: 06:00:07 less Now gives 7,000 ms.
    QTest::newRow("asctime form")
        << QByteArray("Mon Dec 14 06:00:07 2026") << std::optional(milliseconds(7000));
    // A date already passed means a wait of zero, not no value.
    QTest::newRow("date past") << QByteArray("Sun, 13 Dec 2026 06:00:00 GMT")
                               << std::optional(milliseconds(0));
    QTest::newRow("date next year, capped")
        << QByteArray("Tue, 14 Dec 2027 06:00:00 GMT") << std::optional(milliseconds(600000));
    // The last second of year 9999 must still come out as the cap, with no overflow on the way.
    QTest::newRow("date year 9999, capped")
        << QByteArray("Fri, 31 Dec 9999 23:59:59 GMT") << std::optional(milliseconds(600000));
    QTest::newRow("empty") << QByteArray() << none;
    QTest::newRow("blanks") << QByteArray("   ") << none;
    QTest::newRow("negative") << QByteArray("-5") << none;
    QTest::newRow("fraction") << QByteArray("1.5") << none;
    QTest::newRow("with a unit") << QByteArray("2 s") << none;
    QTest::newRow("words") << QByteArray("soon") << none;
    QTest::newRow("date without a time") << QByteArray("Mon, 14 Dec 2026") << none;
    // A day that no calendar has is refused, not rolled over into March.
    QTest::newRow("date of 31 February") << QByteArray("Wed, 31 Feb 2027 06:00:00 GMT") << none;
    // A valid number followed by CR LF and more is refused whole; the leading "2" alone is not
    // taken.
    QTest::newRow("control bytes") << QByteArray("2\r\nX-Evil: 1") << none;
}

void TestServerWait::retryAfter() {
    QFETCH(QByteArray, value);
    QFETCH(std::optional<milliseconds>, wait);
    QCOMPARE(retryAfterWait(value.toStdString(), Now), wait);
}

// What the server asked holds every later send, whatever the cap allows, and a later
// refusal never brings it forward.
void TestServerWait::retryAfterHoldsEverySend() {
    // A cap of 0 means no cap per minute, as capPerMinute shows, so only the server's wait decides
    // here.
    ServerWait wait(0);
    QCOMPARE(wait.nextSend(T0), T0);
    wait.sent(T0);
    // A refusal at T0 asking 2 s holds sends until T0 + 2 s.
    wait.refused(milliseconds(2000), T0);
    QCOMPARE(wait.resumesAt(), T0 + 2s);
    QCOMPARE(wait.nextSend(T0 + 1s), T0 + 2s);
    QCOMPARE(wait.nextSend(T0 + 3s), T0 + 3s);
    // Resuming at T0 + 1 s would be earlier than the T0 + 2 s already set, so the hold stays.
    wait.refused(milliseconds(0), T0 + 1s);
    QCOMPARE(wait.nextSend(T0 + 1s), T0 + 2s);
    // Twenty-four hours from T0 + 1 s is cut to LongestServerWait, measured from that refusal, and
    // moves the hold later.
    wait.refused(std::chrono::hours(24), T0 + 1s);
    QCOMPARE(wait.nextSend(T0 + 1s), T0 + 1s + LongestServerWait);
}

// Without Retry-After: at least half the doubling backoff and at most all of it.
void TestServerWait::backoffGrowsWithJitter() {
    // The full backoff doubles from the first: first × 2^(n−1). Refusal 9 gives 2 s × 256 = 512 s;
    // refusal 10 would give 1,024 s, past the cap, so it is the cap.
    QCOMPARE(ServerWait::backoff(1, 2s), milliseconds(2000));
    QCOMPARE(ServerWait::backoff(2, 2s), milliseconds(4000));
    QCOMPARE(ServerWait::backoff(5, 2s), milliseconds(32000));
    QCOMPARE(ServerWait::backoff(9, 2s), milliseconds(512000));
    QCOMPARE(ServerWait::backoff(10, 2s), LongestServerWait);
    QCOMPARE(ServerWait::backoff(1000, 2s), LongestServerWait);

    // Set when refusal 3 waited differently in two runs; the same wait in all twenty would mean no
    // jitter.
    bool varied = false;
    std::optional<ServerWait::Clock::duration> first;
    for (int run = 0; run < 20; ++run) {
        // A fresh ServerWait per run restarts the count of refusals at 1; the bounds below take
        // its first backoff to be 2 s.
        ServerWait wait(0);
        auto now = T0;
        for (int refusal = 1; refusal <= 12; ++refusal) {
            wait.refused(std::nullopt, now);
            const auto waited = wait.resumesAt() - now;
            const milliseconds full = ServerWait::backoff(refusal, 2s);
            // E.g. refusal 3: full = 2 s × 4 = 8 s, so the wait must lie between 4 s and 8 s.
            QVERIFY2(waited >= full / 2 && waited <= full,
                     qPrintable(QString::number(refusal)));
            if (refusal == 3) {
                varied = varied || (first && *first != waited);
                first = waited;
            }
            // The next refusal comes at this resume time, so the last hold has run out and
            // resumesAt − now measures only the new wait.
            now = wait.resumesAt();
        }
    }
    QVERIFY(varied);
}

void TestServerWait::answeredStartsBackoffAgain() {
    ServerWait wait(0);
    // A first backoff of one second, so the bound after the reset is small.
    wait.setFirstBackoff(1000ms);
    for (int i = 0; i < 5; ++i)
        wait.refused(std::nullopt, T0);
    // An answer from the server resets the count of refusals that five refusals had raised.
    wait.answered();
    const auto later = T0 + 1h;
    // An hour on, the earlier holds have passed, so this wait is the first backoff alone: at most
    // 1,000 ms.
    wait.refused(std::nullopt, later);
    QVERIFY(wait.resumesAt() - later <= 1000ms);
}

// No more than the cap within any window: the send that would pass it waits until the
// oldest of the window has left it. A lowered cap holds at once; 0 lifts it.
void TestServerWait::capPerMinute() {
    ServerWait wait(3, 60s);
    wait.sent(T0);
    wait.sent(T0 + 10s);
    QCOMPARE(wait.nextSend(T0 + 20s), T0 + 20s);
    wait.sent(T0 + 20s);
    // Sends at 0, 10 and 20 s fill the window of 3; the fourth waits until the send at T0 leaves
    // it, at T0 + 60 s.
    QCOMPARE(wait.nextSend(T0 + 21s), T0 + 60s);
    wait.sent(T0 + 60s);
    // The window now holds 10, 20 and 60 s; the oldest, at 10 s, leaves it at 70 s.
    QCOMPARE(wait.nextSend(T0 + 60s), T0 + 70s);
    wait.setPerMinute(1);
    // With a cap of 1 the send at 60 s alone fills the window, so the next waits until 120 s.
    QCOMPARE(wait.nextSend(T0 + 61s), T0 + 120s);
    wait.setPerMinute(0);
    QCOMPARE(wait.nextSend(T0 + 61s), T0 + 61s);
}

// No application object is made: none of these tests needs an event loop.
QTEST_APPLESS_MAIN(TestServerWait)
#include "tst_serverwait.moc"
