// SPDX-License-Identifier: GPL-3.0-or-later
// A batch against a song-URL service on 127.0.0.1 that says "slow down": no request goes
// before the time it asked for, the window counts down, the batch goes on after, and "停止"
// stops at once. Each request's arrival is timed by the server.
#include "album/batchwindow.h"
#include "http/cookiestore.h"
#include "http/serverwait.h"
#include "strings/uistrings.h"
#include "tests/support/rawhttpserver.h"

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <mutex>

using namespace quavrel;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace {

const std::string Address = "http://127.0.0.1:9/song.mp3";

struct Service {
    Service() { wait->setFirstBackoff(300ms); }

    // Answers the next request with `bytes`, noting when it arrived.
    void reply(const std::string &bytes) {
        test::ScriptedReply scripted;
        scripted.pieces = {bytes};
        scripted.beforePiece = [this](std::size_t i) {
            if (i > 0)
                return;
            const std::lock_guard lock(mutex);
            arrivals.push_back(Steady::now());
            clockArrivals.push_back(std::chrono::system_clock::now());
        };
        server.addReply(std::move(scripted));
    }
    void replyAddress() { reply(test::RawHttpServer::response("200 OK", "", Address)); }
    void replyStatus(const char *status, const std::string &headerLines) {
        reply(test::RawHttpServer::response(status, headerLines, "slow down"));
    }

    std::size_t requests() {
        const std::lock_guard lock(mutex);
        return arrivals.size();
    }
    Steady::duration gap(std::size_t from, std::size_t to) {
        const std::lock_guard lock(mutex);
        return arrivals.at(to) - arrivals.at(from);
    }
    Steady::time_point arrival(std::size_t i) {
        const std::lock_guard lock(mutex);
        return arrivals.at(i);
    }

    SongUrlService songUrlService() {
        return {"127.0.0.1:" + std::to_string(server.port()), cookies, 10s, 64 * 1024, {}, {}, {}, {},
                wait};
    }

    test::RawHttpServer server;
    CookieStore cookies;
    std::shared_ptr<ServerWait> wait = std::make_shared<ServerWait>(0);
    std::mutex mutex;
    std::vector<Steady::time_point> arrivals;
    std::vector<std::chrono::system_clock::time_point> clockArrivals;
};

// A batch window over `count` songs asking `service`; its saver only counts.
struct Batch {
    Batch(Service &service, int count) {
        QList<SongLink> songs;
        for (int i = 1; i <= count; ++i)
            songs.append({std::to_string(i), QStringLiteral("song %1").arg(i)});
        auto *runner = new BatchRunner([&service] { return service.songUrlService(); },
                                       [this](const QUrl &, const SongLink &,
                                              Download::AddressSource, const QString &) {
                                           ++saved;
                                           return nullptr;
                                       });
        window = std::make_unique<BatchWindow>(songs, runner);
        window->show();
    }
    BatchRunner *runner() const { return window->runner(); }
    QString label() const { return window->progressLabel()->text(); }
    bool waiting() const { return label().startsWith(QString::fromUtf8("服务器要求稍候，")); }

    std::unique_ptr<BatchWindow> window;
    int saved = 0;
};

// An HTTP date `ahead` from now, whole seconds, and the instant it names.
std::pair<std::string, std::chrono::system_clock::time_point> dateAhead(std::chrono::seconds ahead) {
    const QDateTime at = QDateTime::currentDateTimeUtc().addSecs(ahead.count());
    const QDateTime whole = QDateTime::fromSecsSinceEpoch(at.toSecsSinceEpoch(), Qt::UTC);
    const QString text = QLocale::c().toString(whole, "ddd, dd MMM yyyy hh:mm:ss 'GMT'");
    return {text.toStdString(),
            std::chrono::system_clock::time_point(std::chrono::seconds(whole.toSecsSinceEpoch()))};
}

} // namespace

class TestPoliteBatch : public QObject {
    Q_OBJECT
private slots:
    void retryAfterSeconds();
    void retryAfterDate();
    void serviceUnavailableBacksOff();
    void stopDuringWait();
    void capPerMinute();
    void countdownText_data();
    void countdownText();
};

// 429 with "Retry-After: 2": the song is asked again no sooner, the next song after it, and
// meanwhile the window says how long is left.
void TestPoliteBatch::retryAfterSeconds() {
    Service service;
    service.replyStatus("429 Too Many Requests", "Retry-After: 2\r\n");
    service.replyAddress();
    Batch batch(service, 2);
    batch.window->downloadButton()->click();

    QTRY_VERIFY_WITH_TIMEOUT(batch.waiting(), 5000);
    QCOMPARE(batch.label(), QString::fromUtf8("服务器要求稍候，0:02 后继续"));
    QCOMPARE(batch.window->stateText(0), QString::fromUtf8(ui::SongAsking));
    QTRY_VERIFY_WITH_TIMEOUT(!batch.runner()->isRunning(), 10000);
    QCOMPARE(service.requests(), std::size_t(3));
    QVERIFY(service.gap(0, 1) >= 2s);
    QCOMPARE(batch.saved, 2);
    QCOMPARE(batch.label(), QString::fromUtf8("已完成 2 / 2"));
}

// 429 with an HTTP date: nothing arrives before that instant.
void TestPoliteBatch::retryAfterDate() {
    Service service;
    const auto [date, at] = dateAhead(3s);
    service.replyStatus("429 Too Many Requests", "Retry-After: " + date + "\r\n");
    service.replyAddress();
    Batch batch(service, 1);
    batch.window->downloadButton()->click();

    QTRY_VERIFY_WITH_TIMEOUT(batch.waiting(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!batch.runner()->isRunning(), 10000);
    QCOMPARE(service.requests(), std::size_t(2));
    QVERIFY(service.clockArrivals.at(1) >= at);
    QCOMPARE(batch.saved, 1);
}

// 503 without Retry-After, twice: each wait at least half a doubling backoff.
void TestPoliteBatch::serviceUnavailableBacksOff() {
    Service service;
    service.replyStatus("503 Service Unavailable", "");
    service.replyStatus("503 Service Unavailable", "Retry-After: soon\r\n");
    service.replyAddress();
    Batch batch(service, 1);
    batch.window->downloadButton()->click();

    QTRY_VERIFY_WITH_TIMEOUT(!batch.runner()->isRunning(), 10000);
    QCOMPARE(service.requests(), std::size_t(3));
    QVERIFY(service.gap(0, 1) >= 150ms);
    QVERIFY(service.gap(1, 2) >= 300ms);
    QCOMPARE(batch.saved, 1);
}

// "停止" while waiting: the batch ends at once and nothing more is asked.
void TestPoliteBatch::stopDuringWait() {
    Service service;
    service.replyStatus("429 Too Many Requests", "Retry-After: 30\r\n");
    service.replyAddress();
    Batch batch(service, 2);
    batch.window->downloadButton()->click();

    QTRY_VERIFY_WITH_TIMEOUT(batch.waiting(), 5000);
    QCOMPARE(batch.label(), QString::fromUtf8("服务器要求稍候，0:30 后继续"));
    batch.window->stopButton()->click();
    QVERIFY(!batch.runner()->isRunning());
    QVERIFY(!batch.waiting());
    QCOMPARE(batch.window->stateText(0), QString::fromUtf8(ui::SongStopped));
    QCOMPARE(batch.window->stateText(1), QString::fromUtf8(ui::SongStopped));
    QTest::qWait(400);
    QCOMPARE(service.requests(), std::size_t(1));
    QCOMPARE(batch.saved, 0);
}

// Two requests in any second: the third song waits for the first request's second to end.
void TestPoliteBatch::capPerMinute() {
    Service service;
    service.wait = std::make_shared<ServerWait>(2, 1000ms);
    service.replyAddress();
    Batch batch(service, 3);
    // The first is sent after this: the third may not be sent within a second of it. Timed
    // from here, not from the first's arrival, whose delay differs from the third's.
    const auto beforeFirst = Steady::now();
    batch.window->downloadButton()->click();

    QTRY_VERIFY_WITH_TIMEOUT(!batch.runner()->isRunning(), 10000);
    QCOMPARE(service.requests(), std::size_t(3));
    QVERIFY(service.arrival(2) >= beforeFirst + 1000ms);
    // The cap is the program's own pace, not the server's request: no countdown.
    QCOMPARE(batch.saved, 3);
}

void TestPoliteBatch::countdownText_data() {
    QTest::addColumn<int>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("two minutes") << 120000 << "2:00";
    QTest::newRow("just under") << 119001 << "2:00";
    QTest::newRow("a part second up") << 1 << "0:01";
    QTest::newRow("none") << 0 << "0:00";
    QTest::newRow("past") << -5000 << "0:00";
    QTest::newRow("ten minutes") << 600000 << "10:00";
    QTest::newRow("seconds two digits") << 65000 << "1:05";
}

void TestPoliteBatch::countdownText() {
    QFETCH(int, ms);
    QFETCH(QString, text);
    QCOMPARE(BatchWindow::countdownText(std::chrono::milliseconds(ms)), text);
}

QTEST_MAIN(TestPoliteBatch)
#include "tst_politebatch.moc"
