// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/clockrange.h"
#include "http/cookieparse.h"
#include "http/cookiestore.h"

#include <QtTest>

#include <limits>

using namespace quavrel;

class TestCookieStore : public QObject {
    Q_OBJECT

private slots:
    void setCookie_data() {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("requestUrl");
        QTest::addColumn<QByteArray>("header");

        // Each row sets one cookie from `url`, then compares the Cookie header the store builds
        // for `requestUrl`; an empty header means nothing was stored or nothing matched.
        auto row = [](const char *name, QByteArray url, QByteArray cookieName, QByteArray data,
                      QByteArray requestUrl, QByteArray header) {
            QTest::newRow(name) << url << cookieName << data << requestUrl << header;
        };
        const QByteArray h = "http://h.test";
        row("name and value", h, "a", "1", "http://h.test/x", "a=1");
        row("name taken from the data", h, "", " a = 1 ; path=/", "http://h.test/x", "a=1");
        row("no name anywhere", h, "", "x", "http://h.test/", "x");
        row("attributes are not part of the value", h, "sid", "ab=c; Path=/; HttpOnly",
            "http://h.test/", "sid=ab=c");
        // Hosts compare without regard to port or letter case: the cookie is set for h.test and
        // sent to H.Test:8080.
        row("port does not matter", h, "a", "1", "http://H.Test:8080/", "a=1");
        row("path attribute matches below it", h, "a", "1; path=/p", "http://h.test/p/x", "a=1");
        row("path attribute excludes others", h, "a", "1; path=/p", "http://h.test/px", "");
        // The default path is the URL's path up to its last slash, /dir here; the slash inside the
        // query does not count, so /other gets nothing.
        row("default path from the URL", "http://h.test/dir/page?x=/y", "a", "1",
            "http://h.test/other", "");
        // Without a domain attribute the cookie is kept for its exact host only.
        row("host only is not sent to a subdomain", h, "a", "1", "http://www.h.test/", "");
        // The leading dot and the letter case of the domain attribute make no difference.
        row("domain reaches subdomains", h, "a", "1; domain=.H.test", "http://www.h.test/", "a=1");
        row("foreign domain refused", h, "a", "1; domain=other.test", "http://other.test/", "");
        // A domain attribute on a cookie from an IP-address host is refused, even one that ends
        // the address.
        row("domain on an address refused", "http://127.0.0.1", "a", "1; domain=0.0.1",
            "http://127.0.0.1/", "");
        row("secure not sent over http", h, "a", "1; secure", "http://h.test/", "");
        row("secure sent over https", h, "a", "1; secure", "https://h.test/", "a=1");
        row("expired on arrival", h, "a", "1; expires=Thu, 01 Jan 1970 00:00:00 GMT",
            "http://h.test/", "");
        row("expiry in the future", h, "a", "1; expires=Fri, 31-Dec-2100 23:59:59 GMT",
            "http://h.test/", "a=1");
        // 1601 lies before the clock's first instant, so the expiry stands at that instant, which
        // is past: the cookie is dropped.
        row("expiry before the clock's range", h, "a", "1; Expires=Wed, 21 Oct 1601 07:28:00 GMT",
            "http://h.test/", "");
        // Year 9999 stands at the clock's last instant, still in the future, so the cookie is
        // kept.
        row("expiry after the clock's range", h, "a", "1; expires=Fri, 31 Dec 9999 23:59:59 GMT",
            "http://h.test/", "a=1");
        // A max-age of twenty digits overflows any integer, yet the cookie is kept rather than
        // refused.
        row("longest max-age", h, "a", "1; max-age=99999999999999999999", "http://h.test/", "a=1");
        // Max-age wins over expires even when expires comes first and has already passed.
        row("max-age before expires", h, "a",
            "1; expires=Thu, 01 Jan 1970 00:00:00 GMT; max-age=60", "http://h.test/", "a=1");
        row("not an http URL", "ftp://h.test", "a", "1", "http://h.test/", "");
        // A lead byte takes a line feed into the line, and so into the cookie.
        row("line feed in the name refused", h, "\xB0\n", "1", "http://h.test/", "");
        // A carriage return anywhere refuses the whole cookie, while a tab (next row) is kept as
        // part of the value.
        row("carriage return in the value refused", h, "a", "1\r2", "http://h.test/", "");
        row("tab in the value kept", h, "a", "1\t2", "http://h.test/", "a=1\t2");
    }

    void setCookie() {
        QFETCH(QByteArray, url);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, requestUrl);
        QFETCH(QByteArray, header);
        CookieStore store;
        store.setCookie(url.toStdString(), name.toStdString(), data.toStdString());
        QCOMPARE(QByteArray::fromStdString(store.cookieHeader(requestUrl.toStdString())), header);
    }

    // b's path /p is longer than "/" and so comes first; a and c share "/" (c's from the bare URL)
    // and come in the order they were set.
    void longerPathsFirst() {
        CookieStore store;
        store.setCookie("http://h.test", "a", "1; path=/");
        store.setCookie("http://h.test", "b", "2; path=/p");
        store.setCookie("http://h.test", "c", "3");
        QCOMPARE(store.cookieHeader("http://h.test/p/x"), std::string("b=2; a=1; c=3"));
    }

    // Replacing a=1 by a=2 reports only the new cookie; max-age=0 reports its removal; a=3 with
    // path /p is a separate cookie; removing it reports it once, a second removal with the same
    // name, domain and path finds nothing and returns false, and after unsubscribe b=1 is not
    // reported.
    void observers() {
        CookieStore store;
        QStringList events;
        const auto id = store.subscribe([&](const Cookie &cookie, CookieChange change) {
            events << QString::fromStdString((change == CookieChange::Added ? "+" : "-") +
                                             cookie.name + "=" + cookie.value);
        });
        store.setCookie("http://h.test", "a", "1");
        store.setCookie("http://h.test", "a", "1"); // identical: no change
        store.setCookie("http://h.test", "a", "2");
        store.setCookie("http://h.test", "a", "2; max-age=0");
        store.setCookie("http://h.test", "a", "3; path=/p");
        QVERIFY(store.remove(store.cookies().front()));
        Cookie gone;
        gone.name = "a";
        gone.domain = "h.test";
        gone.path = "/p";
        QVERIFY(!store.remove(gone));
        store.unsubscribe(id);
        store.setCookie("http://h.test", "b", "1");
        QCOMPARE(events, QStringList({"+a=1", "+a=2", "-a=2", "+a=3", "-a=3"}));
    }

    // A mirror that writes every change back, as a bridge to a browser does, must settle.
    void echoedChangesSettle() {
        CookieStore store;
        int calls = 0;
        // The subscriber re-inserts each added cookie and removes each removed one from inside the
        // notification; exactly two calls show that re-inserting an identical cookie and removing
        // an absent one notify no one, so the echo stops.
        store.subscribe([&](const Cookie &cookie, CookieChange change) {
            ++calls;
            if (change == CookieChange::Added)
                store.insert(cookie);
            else
                store.remove(cookie);
        });
        store.setCookie("http://h.test", "a", "1");
        store.setCookie("http://h.test", "a", "1; max-age=0");
        QCOMPARE(calls, 2);
        QVERIFY(store.cookies().empty());
    }

    void insertedRecord() {
        CookieStore store;
        // As the two header checks show, this record is sent only over https and reaches
        // subdomains of h.test; it has no expiry.
        Cookie cookie{"k", "v", "h.test", "/", false, true, true, std::nullopt};
        store.insert(cookie);
        QCOMPARE(store.cookieHeader("https://sub.h.test/"), std::string("k=v"));
        QCOMPARE(store.cookieHeader("http://sub.h.test/"), std::string());
        cookie.expiry = std::chrono::system_clock::now() - std::chrono::seconds(1);
        // Inserting the same cookie with an expiry already past removes the stored one instead of
        // keeping it.
        store.insert(cookie);
        QVERIFY(store.cookies().empty());
    }

    void cookieDate_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("seconds"); // since 1970; -1: not a date
        using Clock = std::chrono::system_clock;
        // The clock's earliest and latest instants in whole seconds, where dates outside its range
        // are expected to land.
        const qint64 first = std::chrono::duration_cast<std::chrono::seconds>(
                                 Clock::time_point::min().time_since_epoch())
                                 .count();
        const qint64 last = std::chrono::duration_cast<std::chrono::seconds>(
                                Clock::time_point::max().time_since_epoch())
                                .count();
        // 784111777 s is 1994-11-06 08:49:37 UTC; the same instant is written in the three date
        // formats.
        QTest::newRow("RFC 1123") << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT") << 784111777ll;
        QTest::newRow("RFC 850") << QByteArray("Sunday, 06-Nov-94 08:49:37 GMT") << 784111777ll;
        QTest::newRow("asctime") << QByteArray("Sun Nov  6 08:49:37 1994") << 784111777ll;
        // A two-digit year of 30 is read as 2030: 1893456000 s is 2030-01-01 00:00:00 UTC.
        QTest::newRow("two-digit year after 2000")
            << QByteArray("Wed, 01-Jan-30 00:00:00 GMT") << 1893456000ll;
        // Dates past either end of the clock stand at that end.
        QTest::newRow("before the clock's range")
            << QByteArray("Wed, 21 Oct 1601 07:28:00 GMT") << first;
        // The clock counts 64-bit nanoseconds, about 292 years either side of 1970, from late 1677
        // to early 2262, so 1678 and 2262 are the first and last years whose start it holds.
        QTest::newRow("first year the clock holds")
            << QByteArray("01 Jan 1678 00:00:00") << -9214560000ll;
        QTest::newRow("last year the clock holds")
            << QByteArray("01 Jan 2262 00:00:00") << 9214646400ll;
        QTest::newRow("after the clock's range") << QByteArray("31 Dec 9999 23:59:59") << last;
        // 2400 is a leap year, so 29 Feb 2400 is a real date and is clamped like any other rather
        // than refused.
        QTest::newRow("leap day after the clock's range")
            << QByteArray("29 Feb 2400 00:00:00") << last;
        QTest::newRow("no time") << QByteArray("Sun, 06 Nov 1994") << -1ll;
        // February 2000 has 29 days, so the 31st is refused, as is hour 24 in the next row.
        QTest::newRow("no such day") << QByteArray("31 Feb 2000 00:00:00") << -1ll;
        QTest::newRow("hour out of range") << QByteArray("06 Nov 1994 24:00:00") << -1ll;
        QTest::newRow("empty") << QByteArray() << -1ll;
        // A seconds field of many digits is refused rather than overflowing into some time.
        QTest::newRow("endless seconds")
            << QByteArray("Wed, 06 Nov 1994 08:49:3755555555555555555555555 GMT") << -1ll;
    }

    // Milliseconds as the engine gives an expiry; the ends of the clock held in them.
    void clockEnds_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<qint64>("ns"); // since 1970, as the clock holds it
        using Clock = std::chrono::system_clock;
        // The clock's first and last whole milliseconds.
        constexpr qint64 first = -9223372036854;
        constexpr qint64 last = 9223372036854;
        // The raw counts at the clock's ends; milliseconds beyond the first and last whole ones
        // clamp to these.
        const qint64 min = Clock::time_point::min().time_since_epoch().count();
        const qint64 max = Clock::time_point::max().time_since_epoch().count();
        QTest::newRow("before the first") << first - 1 << min;
        // -9223372036854775808 ns is -9223372036854.775808 ms, so -9223372036854 ms is the
        // earliest whole millisecond the clock holds, and it converts exactly.
        QTest::newRow("the first") << first << first * 1000000;
        QTest::newRow("the epoch") << 0ll << 0ll;
        QTest::newRow("the last") << last << last * 1000000;
        QTest::newRow("after the last") << last + 1 << max;
        // 253402300799000 ms is 9999-12-31 23:59:59 UTC, far past the clock's end.
        QTest::newRow("year 9999") << 253402300799000ll << max;
        // The extremes of a 64-bit millisecond count, which times 1000000 would not fit, still
        // land on the clock's ends.
        QTest::newRow("lowest count") << std::numeric_limits<qint64>::min() << min;
        QTest::newRow("highest count") << std::numeric_limits<qint64>::max() << max;
    }

    void clockEnds() {
        QFETCH(qint64, ms);
        QFETCH(qint64, ns);
        const auto time = onTheClock(
            std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(ms)));
        QCOMPARE(qint64(time.time_since_epoch().count()), ns);
    }

    void cookieDate() {
        QFETCH(QByteArray, text);
        QFETCH(qint64, seconds);
        const auto date = parseCookieDate(text.toStdString());
        const qint64 parsed =
            date
                ? std::chrono::duration_cast<std::chrono::seconds>(date->time_since_epoch()).count()
                : -1;
        QCOMPARE(parsed, seconds);
    }
};

QTEST_GUILESS_MAIN(TestCookieStore)
#include "tst_cookiestore.moc"
