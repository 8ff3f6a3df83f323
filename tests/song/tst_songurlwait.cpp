// SPDX-License-Identifier: GPL-3.0-or-later
// A single song's ask, and a retry's, keep to the same ServerWait as a batch: not before the
// time the service asked for, and within the cap; a 429 or 503 is told as "busy".
#include "http/cookiestore.h"
#include "http/serverwait.h"
#include "song/songaddresssource.h"
#include "song/songurlservice.h"
#include "strings/uistrings.h"
#include "tests/support/rawhttpserver.h"

#include <QTest>

#include <mutex>

using namespace quavrel;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace {

struct Service {
    void reply(const std::string &status, const std::string &headers, const std::string &body) {
        test::ScriptedReply scripted;
        scripted.pieces = {test::RawHttpServer::response(status, headers, body)};
        scripted.beforePiece = [this](std::size_t i) {
            if (i == 0) {
                const std::lock_guard lock(mutex);
                arrivals.push_back(Steady::now());
            }
        };
        server.addReply(std::move(scripted));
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
};

} // namespace

class TestSongUrlWait : public QObject {
    Q_OBJECT
private slots:
    void busyAnswer_data();
    void busyAnswer();
    void singleSongWaitsForTheService();
    void retryWaitsForTheService();
};

void TestSongUrlWait::busyAnswer_data() {
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<int>("retryAfterMs"); // -1: none
    QTest::newRow("429 in seconds") << QByteArray("429 Too Many Requests")
                                    << QByteArray("Retry-After: 2\r\n") << 2000;
    QTest::newRow("503 lower case name") << QByteArray("503 Service Unavailable")
                                         << QByteArray("retry-after: 7\r\n") << 7000;
    QTest::newRow("503 garbage") << QByteArray("503 Service Unavailable")
                                 << QByteArray("Retry-After: later\r\n") << -1;
    QTest::newRow("429 without") << QByteArray("429 Too Many Requests") << QByteArray() << -1;
}

// The body of a refusal is never taken for an address; the service's wait is put later.
void TestSongUrlWait::busyAnswer() {
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, headers);
    QFETCH(int, retryAfterMs);
    Service service;
    service.reply(status.toStdString(), headers.toStdString(), "http://127.0.0.1:9/a.mp3");
    const auto before = Steady::now();
    const SongUrlAnswer answer = askSongUrl(service.songUrlService(), "1", "flac");
    QCOMPARE(answer.kind, SongUrlAnswer::Kind::Busy);
    QCOMPARE(QString::fromUtf8(failureMessage(answer.kind)), QString::fromUtf8(ui::ServiceBusy));
    QCOMPARE(answer.retryAfter.has_value(), retryAfterMs >= 0);
    if (retryAfterMs >= 0) {
        QCOMPARE(*answer.retryAfter, std::chrono::milliseconds(retryAfterMs));
        QVERIFY(service.wait->resumesAt() >= before + std::chrono::milliseconds(retryAfterMs));
    } else {
        QVERIFY(service.wait->resumesAt() > before);
    }
}

// While the service's time runs, a single song is told "busy" and nothing is sent; past the
// cap, it is held (events still run) and then sent.
void TestSongUrlWait::singleSongWaitsForTheService() {
    Service service;
    service.wait = std::make_shared<ServerWait>(2, 1000ms);
    service.reply("429 Too Many Requests", "Retry-After: 1\r\n", "");
    service.reply("200 OK", "", "http://127.0.0.1:9/a.mp3");
    QCOMPARE(askSongUrl(service.songUrlService(), "1", "flac").kind, SongUrlAnswer::Kind::Busy);
    const SongUrlAnswer early = askSongUrl(service.songUrlService(), "1", "flac");
    QCOMPARE(early.kind, SongUrlAnswer::Kind::Busy);
    QVERIFY(early.retryAfter && *early.retryAfter <= 1000ms);
    QCOMPARE(service.arrivals.size(), std::size_t(1));

    QTest::qWait(1100);
    // The second is sent after this: the third may not be sent within a second of it.
    const auto beforeSecond = Steady::now();
    QCOMPARE(askSongUrl(service.songUrlService(), "1", "flac").kind,
             SongUrlAnswer::Kind::Address);
    QVERIFY(service.arrival(1) - service.arrival(0) >= 1000ms);
    // Two within the second already: the third waits for the second's second to end.
    bool eventsRan = false;
    QTimer::singleShot(100, [&] { eventsRan = true; });
    QCOMPARE(askSongUrl(service.songUrlService(), "2", "flac").kind,
             SongUrlAnswer::Kind::Address);
    QCOMPARE(askSongUrl(service.songUrlService(), "3", "flac").kind,
             SongUrlAnswer::Kind::Address);
    QVERIFY(eventsRan);
    // Measured from before the second was sent, not from its arrival: how long a request
    // takes to arrive differs (a first connection, a sanitized build).
    QVERIFY(service.arrival(3) >= beforeSecond + 1000ms);
}

// "重试" asks through the same wait.
void TestSongUrlWait::retryWaitsForTheService() {
    Service service;
    service.reply("200 OK", "", "http://127.0.0.1:9/a.mp3");
    service.wait->refused(1000ms, Steady::now());
    const auto held = service.wait->resumesAt();
    QObject context;
    QUrl address;
    bool answered = false;
    songAddressSource([&service] { return service.songUrlService(); }, "1", "flac")(
        &context, [&](const QUrl &url, const QString &) {
            address = url;
            answered = true;
        });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 5000);
    QCOMPARE(address, QUrl("http://127.0.0.1:9/a.mp3"));
    QVERIFY(service.arrival(0) >= held);
}

QTEST_GUILESS_MAIN(TestSongUrlWait)
#include "tst_songurlwait.moc"
