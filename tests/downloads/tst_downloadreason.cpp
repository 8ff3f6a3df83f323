// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/downloadreason.h"

#include <QMetaEnum>
#include <QTest>
#include <QWebEngineDownloadRequest>

using namespace quavrel;

// Checks that interruptReasonText gives a short Chinese text for every reason number, known or
// not.
class TestDownloadReason : public QObject {
    Q_OBJECT

private slots:
    void everyReasonChinese_data();
    void everyReasonChinese();
};

// One row per key of the engine's enum, read from its meta-data so new keys get rows
// automatically, then the program's extra reason constants and two numbers outside any range.
void TestDownloadReason::everyReasonChinese_data() {
    QTest::addColumn<int>("reason");

    const QMetaEnum reasons =
        QMetaEnum::fromType<QWebEngineDownloadRequest::DownloadInterruptReason>();
    for (int i = 0; i < reasons.keyCount(); ++i)
        QTest::newRow(reasons.key(i)) << reasons.value(i);
    // What the engine sends beyond the enum, and what it might send one day.
    QTest::newRow("server no range") << ServerNoRangeReason;
    QTest::newRow("server length mismatch") << ServerLengthMismatchReason;
    QTest::newRow("cross-origin redirect") << ServerCrossOriginRedirectReason;
    QTest::newRow("user shutdown") << UserShutdownReason;
    QTest::newRow("crash") << CrashReason;
    QTest::newRow("unknown") << 12345;
    QTest::newRow("negative") << -1;
}

// A short Chinese text for every number, with no English fallback.
void TestDownloadReason::everyReasonChinese() {
    QFETCH(int, reason);

    const QString text = interruptReasonText(reason);
    QVERIFY(!text.isEmpty());
    // At most 12 UTF-16 units, and every unit at or above 0x2000, which rules out ASCII letters,
    // digits and spaces.
    QVERIFY2(text.size() <= 12, qPrintable(text));
    for (const QChar c : text) {
        QVERIFY2(c.unicode() >= 0x2000, qPrintable(text));
    }
}

// Runs under a core application, without widgets.
QTEST_GUILESS_MAIN(TestDownloadReason)
#include "tst_downloadreason.moc"
