// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/batchqueue.h"
#include "downloads/download.h"

#include <QTest>

#include <memory>
#include <vector>

using namespace quavrel;

// Drives a BatchQueue on its own, with plain Download objects: the launcher given in init only
// logs which download was launched, so each test reads the order of launches from m_launched.
class TestBatchQueue : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void limitKeptWithinBounds_data();
    void limitKeptWithinBounds();
    void firstInLimitStartAtOnce_data();
    void firstInLimitStartAtOnce();
    void nextTakesTurnOfOneEnded_data();
    void nextTakesTurnOfOneEnded();
    void raisedLimitStartsWaiting();
    void loweredLimitHoldsBackNext();
    void retriedWaitsBehindOthers();

private:
    // Adds `count` downloads; each launched one is logged by its index.
    void add(int count);
    // Borrowed pointer; the download stays owned by m_downloads.
    Download *at(int index) const { return m_downloads.at(index).get(); }

    // Made again in each init, so every test starts from a fresh queue with the default limit.
    std::unique_ptr<BatchQueue> m_queue;
    std::vector<std::unique_ptr<Download>> m_downloads;
    // Indices into m_downloads, in the order the queue launched them.
    QList<int> m_launched;
};

// The launcher maps the pointer it is handed back to its index by a linear search, so a pointer
// not in m_downloads is launched without being logged.
void TestBatchQueue::init() {
    m_launched.clear();
    m_downloads.clear();
    m_queue = std::make_unique<BatchQueue>([this](Download *download) {
        for (int i = 0; i < int(m_downloads.size()); ++i) {
            if (m_downloads[i].get() == download)
                m_launched << i;
        }
    });
}

// The queue goes before the downloads it holds pointers to.
void TestBatchQueue::cleanup() {
    m_queue.reset();
    m_downloads.clear();
}

// All downloads share one address and part name; the queue only tells them apart by pointer.
void TestBatchQueue::add(int count) {
    for (int i = 0; i < count; ++i) {
        m_downloads.push_back(std::make_unique<Download>(QUrl("http://h/s"), "/tmp", "s", "s.part"));
        m_queue->add(m_downloads.back().get());
    }
}

// Asked limits below FewestBatchTransfers are raised to it and those above MostBatchTransfers
// lowered to it; for example 0 and -1 both give the fewest.
void TestBatchQueue::limitKeptWithinBounds_data() {
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("kept");
    QTest::newRow("none") << 0 << FewestBatchTransfers;
    QTest::newRow("negative") << -1 << FewestBatchTransfers;
    QTest::newRow("fewest") << FewestBatchTransfers << FewestBatchTransfers;
    QTest::newRow("most") << MostBatchTransfers << MostBatchTransfers;
    QTest::newRow("one too many") << MostBatchTransfers + 1 << MostBatchTransfers;
}

void TestBatchQueue::limitKeptWithinBounds() {
    QFETCH(int, asked);
    QFETCH(int, kept);
    // Checked before setLimit, so every row also checks that a new queue starts at
    // DefaultBatchTransfers.
    QCOMPARE(m_queue->limit(), DefaultBatchTransfers);
    m_queue->setLimit(asked);
    QCOMPARE(m_queue->limit(), kept);
}

// With limit 2 and four added, only 0 and 1 launch and 2 and 3 wait.
void TestBatchQueue::firstInLimitStartAtOnce_data() {
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("added");
    QTest::addColumn<QList<int>>("launched");
    QTest::newRow("fewer than the limit") << 3 << 2 << QList<int>{0, 1};
    QTest::newRow("as many as the limit") << 3 << 3 << QList<int>{0, 1, 2};
    QTest::newRow("more than the limit") << 2 << 4 << QList<int>{0, 1};
    QTest::newRow("one at a time") << 1 << 3 << QList<int>{0};
}

void TestBatchQueue::firstInLimitStartAtOnce() {
    QFETCH(int, limit);
    QFETCH(int, added);
    QFETCH(QList<int>, launched);
    m_queue->setLimit(limit);
    add(added);
    // A plain QCOMPARE with no wait: launches within the limit are expected to happen inside add
    // itself.
    QCOMPARE(m_launched, launched);
    for (int i = 0; i < added; ++i)
        QCOMPARE(at(i)->isQueued(), !launched.contains(i));
}

void TestBatchQueue::nextTakesTurnOfOneEnded_data() {
    QTest::addColumn<Download::State>("end");
    QTest::addColumn<int>("ended");
    QTest::addColumn<QList<int>>("launched");
    // Of 0 1 | 2 3 waiting: an ended transfer gives its turn to the first waiting; a waiting
    // one that ends gives none, and is passed over.
    QTest::newRow("completed") << Download::State::Completed << 0 << QList<int>{0, 1, 2};
    QTest::newRow("failed") << Download::State::Failed << 1 << QList<int>{0, 1, 2};
    QTest::newRow("waiting one cancelled") << Download::State::Cancelled << 2 << QList<int>{0, 1};
}

// With limit 2 and four added, 0 and 1 run and 2 and 3 wait; each row ends one of them and
// releases it.
void TestBatchQueue::nextTakesTurnOfOneEnded() {
    QFETCH(Download::State, end);
    QFETCH(int, ended);
    QFETCH(QList<int>, launched);
    m_queue->setLimit(2);
    add(4);
    at(ended)->finish(end);
    m_queue->release(at(ended));
    // Not from inside the end of a transfer.
    QCOMPARE(m_launched, (QList<int>{0, 1}));
    // The freed turn is handed on later, from the event loop, so QTRY waits for it.
    QTRY_COMPARE(m_launched, launched);
    // In the cancelled row the waiting download 2 gave no turn; ending transfer 0 must then launch
    // 3, showing 2 was passed over rather than launched late.
    if (at(ended)->state() == Download::State::Cancelled) {
        at(0)->finish(Download::State::Completed);
        m_queue->release(at(0));
        QTRY_COMPARE(m_launched, (QList<int>{0, 1, 3}));
    }
}

// Raising the limit from 1 to 3 launches the next two waiting at once, with no release, and before
// any event is processed.
void TestBatchQueue::raisedLimitStartsWaiting() {
    m_queue->setLimit(1);
    add(4);
    m_queue->setLimit(3);
    QCOMPARE(m_launched, (QList<int>{0, 1, 2}));
}

// Running 0, 1 and 2 with the limit lowered to 1: releasing 0 leaves two running and releasing 1
// leaves one, so neither frees a turn; only when 2 ends, with none left running, does 3 start.
void TestBatchQueue::loweredLimitHoldsBackNext() {
    m_queue->setLimit(3);
    add(4);
    m_queue->setLimit(1);
    at(0)->finish(Download::State::Completed);
    m_queue->release(at(0));
    at(1)->finish(Download::State::Completed);
    m_queue->release(at(1));
    // Gives any deferred launch its chance, so the QCOMPARE below would see a wrong start of 3.
    QCoreApplication::processEvents();
    QCOMPARE(m_launched, (QList<int>{0, 1, 2}));
    at(2)->finish(Download::State::Completed);
    m_queue->release(at(2));
    QTRY_COMPARE(m_launched, (QList<int>{0, 1, 2, 3}));
}

// Download 0 fails, is restarted, released and added again: it goes to the back, behind 1, so 1
// takes the only turn while 0 waits queued and still held by the queue.
void TestBatchQueue::retriedWaitsBehindOthers() {
    m_queue->setLimit(1);
    add(2);
    at(0)->fail(Download::State::Failed, "broke", true);
    at(0)->restart("s.part");
    m_queue->release(at(0));
    m_queue->add(at(0));
    QTRY_COMPARE(m_launched, (QList<int>{0, 1}));
    QVERIFY(at(0)->isQueued());
    QVERIFY(m_queue->holds(at(0)));
}

QTEST_GUILESS_MAIN(TestBatchQueue)
#include "tst_batchqueue.moc"
