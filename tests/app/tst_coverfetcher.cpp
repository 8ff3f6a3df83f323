// SPDX-License-Identifier: GPL-3.0-or-later
// Covers fetched from two local hosts, the music site on 127.0.0.1 and another on 127.0.0.2:
// which request carries which of the site's cookies, across redirects.
#include "tests/support/localserver.h"

#include "app/coverfetcher.h"
#include "app/latebytes.h"
#include "filecheck/filecheckclient.h"
#include "http/cookiestore.h"

#include <QSignalSpy>
#include <QTest>

using namespace quavrel;

namespace {

// Head of a 200 image/png reply; each host's fallback pairs it with a body, so any path without a
// reply of its own answers as an image, and that is where each redirect in the table lands.
const QByteArray Image = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n";

// "<target> <cookies>" of each request `server` received, or "<target> -" without a Cookie
// line.
QByteArrayList seen(const LocalServer &server) {
    // One line per request, in the order requests() gives them, which is the order the tables
    // expect.
    QByteArrayList lines;
    for (const QByteArray &request : server.requests()) {
        // The target is the request line's second word: "GET /cover.png HTTP/1.1" gives
        // "/cover.png"; value(1) gives an empty array when the line has no space.
        const QByteArray target = request.split(' ').value(1);
        QByteArray cookies = "-";
        // Lines are split on '\n' alone, so each keeps its '\r', which trimmed() drops; mid(7)
        // skips the seven letters of "cookie:", turning "Cookie: sid=abc\r" into "sid=abc". The
        // header name matches in any case, and a later Cookie line replaces an earlier one.
        for (const QByteArray &line : request.split('\n'))
            if (line.toLower().startsWith("cookie:"))
                cookies = line.mid(7).trimmed();
        lines.append(target + ' ' + cookies);
    }
    return lines;
}

} // namespace

class TestCoverFetcher : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs each test slot once per row its _data slot adds, and the slot reads that row's
    // columns by name with QFETCH.
    void cookiesForTheSiteAlone_data();
    void cookiesForTheSiteAlone();
    void redirectsEnd_data();
    void redirectsEnd();
    void followsRedirect_data();
    void followsRedirect();
};

void TestCoverFetcher::cookiesForTheSiteAlone_data() {
    QTest::addColumn<QByteArray>("cover"); // "site:" or "other:" and a path
    // The cover's first answer: a redirect there ("site:" or "other:" and a path), or none.
    QTest::addColumn<QByteArray>("redirect");
    // What seen() must give for each host, request by request; an empty list means that host was
    // never asked.
    QTest::addColumn<QByteArrayList>("siteSaw");
    QTest::addColumn<QByteArrayList>("otherSaw");

    QTest::newRow("cover on the site")
        << QByteArray("site:/cover.png") << QByteArray()
        << QByteArrayList{"/cover.png sid=abc"} << QByteArrayList{};
    // Redirected off the site, the request to the other host carries none of the site's cookies.
    QTest::newRow("the site's cover redirected to another host")
        << QByteArray("site:/cover.png") << QByteArray("other:/img.png")
        << QByteArrayList{"/cover.png sid=abc"} << QByteArrayList{"/img.png -"};
    // Only /covers/big.png lies under deep's Path=/covers, so the first request carries sid alone
    // and the second carries both, with deep listed first.
    QTest::newRow("redirected within the site, to a path with a cookie of its own")
        << QByteArray("site:/cover.png") << QByteArray("site:/covers/big.png")
        << QByteArrayList{"/cover.png sid=abc", "/covers/big.png deep=1; sid=abc"}
        << QByteArrayList{};
    // The other host's own cookie, theirs, is not sent either: cookies go only to the site's
    // address.
    QTest::newRow("cover on another host, which has cookies of its own")
        << QByteArray("other:/img.png") << QByteArray() << QByteArrayList{}
        << QByteArrayList{"/img.png -"};
    // The first request reaches the other host bare, and the redirect to the site picks up sid, so
    // cookies are chosen again at each hop.
    QTest::newRow("another host's cover redirected to the site")
        << QByteArray("other:/img.png") << QByteArray("site:/cover.png")
        << QByteArrayList{"/cover.png sid=abc"} << QByteArrayList{"/img.png -"};
}

// The site's cookies go to the site's host alone, chosen for each request by its address; a
// Secure one never over http.
void TestCoverFetcher::cookiesForTheSiteAlone() {
    QFETCH(QByteArray, cover);
    QFETCH(QByteArray, redirect);
    QFETCH(QByteArrayList, siteSaw);
    QFETCH(QByteArrayList, otherSaw);

    LocalServer site;
    LocalServer other(0, QHostAddress(QStringLiteral("127.0.0.2")));
    // A port of 0 means a server is not listening, and the test stops there.
    QVERIFY(site.port() && other.port());
    const auto url = [&](const QByteArray &where) {
        // Everything after the first colon is the path: "other:/img.png" becomes
        // other.url("/img.png"). Any prefix but "site:" picks the other host.
        const QByteArray path = where.mid(where.indexOf(':') + 1);
        return where.startsWith("site:") ? site.url(path) : other.url(path);
    };
    for (LocalServer *server : {&site, &other})
        server->setFallback({Image, "not really a png"});
    // Only the cover's own path answers 302, with an absolute Location built by url(); the target
    // then gets the fallback image, so each row follows at most one redirect.
    if (!redirect.isEmpty())
        (cover.startsWith("site:") ? site : other)
            .setReply(cover.mid(cover.indexOf(':') + 1),
                      {"HTTP/1.1 302 Found\r\nLocation: " + url(redirect) + "\r\n", {}});

    CookieStore cookies;
    // Text after the value carries cookie attributes: "1; Path=/covers" scopes deep to paths under
    // /covers.
    QVERIFY(cookies.setCookie(site.url("/").toStdString(), "sid", "abc"));
    QVERIFY(cookies.setCookie(site.url("/").toStdString(), "deep", "1; Path=/covers"));
    // Built by hand so it can be Secure; it has the site's domain, so only that flag keeps it off
    // these requests, which all go over plain http.
    Cookie secure;
    secure.name = "secret";
    secure.value = "s";
    secure.domain = "127.0.0.1";
    secure.secure = true;
    cookies.insert(secure);
    // A cookie for the other host itself; every row still expects "-" there.
    QVERIFY(cookies.setCookie(other.url("/").toStdString(), "theirs", "x"));

    CoverFetcher fetcher(cookies, QStringLiteral("127.0.0.1"), std::make_shared<FileCheckClient>());
    QSignalSpy fetched(&fetcher, &CoverFetcher::fetched);
    fetcher.fetch(QUrl(QString::fromLatin1(url(cover))), std::make_shared<LateBytes>());
    // fetched fires once the cover is done, redirect included; 15 s bounds the wait.
    QTRY_COMPARE_WITH_TIMEOUT(fetched.size(), 1, 15000);
    QCOMPARE(seen(site), siteSaw);
    QCOMPARE(seen(other), otherSaw);
}

void TestCoverFetcher::redirectsEnd_data() {
    QTest::addColumn<QByteArray>("location"); // the Location line of the answer, if any
    QTest::addColumn<int>("requests");

    // A relative Location of /loop.png resolves to the same address, so the first request plus
    // RedirectLimit follows gives RedirectLimit + 1 requests.
    QTest::newRow("back to itself")
        << QByteArray("Location: /loop.png\r\n") << CoverFetcher::RedirectLimit + 1;
    // A 302 without Location is not followed: one request, then the cover is given up.
    QTest::newRow("to nowhere") << QByteArray() << 1;
}

// A redirect that leads back to itself is followed RedirectLimit times, one that names no
// address not at all; then the cover is given up.
void TestCoverFetcher::redirectsEnd() {
    QFETCH(QByteArray, location);
    QFETCH(int, requests);
    LocalServer site;
    // location sits between the status line and the rest of the head; when it is empty the reply
    // is a bare 302.
    site.setReply("/loop.png", {"HTTP/1.1 302 Found\r\n" + location, {}});
    CookieStore cookies;
    CoverFetcher fetcher(cookies, QStringLiteral("127.0.0.1"), std::make_shared<FileCheckClient>());
    QSignalSpy fetched(&fetcher, &CoverFetcher::fetched);
    const auto cover = std::make_shared<LateBytes>();
    fetcher.fetch(QUrl(QString::fromLatin1(site.url("/loop.png"))), cover);
    QTRY_COMPARE_WITH_TIMEOUT(fetched.size(), 1, 15000);
    QCOMPARE(site.requests().size(), requests);
    // Giving up means the LateBytes handed to fetch stays empty.
    QVERIFY(cover->bytes().isEmpty());
}

void TestCoverFetcher::followsRedirect_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("follows");

    // The rows show the rule: http may go to http or https, https only to https, and any other
    // scheme, or an address without a host, is refused.
    QTest::newRow("http to http") << "http://a.test/x" << "http://b.test/y" << true;
    QTest::newRow("http to https") << "http://a.test/x" << "https://a.test/x" << true;
    QTest::newRow("https to https") << "https://a.test/x" << "https://b.test/y" << true;
    QTest::newRow("https to http") << "https://a.test/x" << "http://a.test/x" << false;
    // Capitals in the scheme do not let an https-to-http step through.
    QTest::newRow("https to HTTP in capitals") << "https://a.test/x" << "HTTP://a.test/x" << false;
    QTest::newRow("to a file") << "http://a.test/x" << "file:///etc/hostname" << false;
    QTest::newRow("to data") << "http://a.test/x" << "data:image/png;base64,AA==" << false;
    QTest::newRow("to ftp") << "http://a.test/x" << "ftp://a.test/x" << false;
    QTest::newRow("to no host") << "http://a.test/x" << "http:///x" << false;
}

void TestCoverFetcher::followsRedirect() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, follows);
    // followsRedirect is static, so the rule is checked without any server.
    QCOMPARE(CoverFetcher::followsRedirect(QUrl(from), QUrl(to)), follows);
}

QTEST_GUILESS_MAIN(TestCoverFetcher)
#include "tst_coverfetcher.moc"
