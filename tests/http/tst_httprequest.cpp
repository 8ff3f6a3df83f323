// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/httprequest.h"
#include "tests/support/rawhttpserver.h"

#include <QtTest>

#include <atomic>

using namespace quavrel;
using quavrel::test::RawHttpServer;
using quavrel::test::ScriptedReply;
using namespace std::chrono_literals;

namespace {

// The header lines the request adds when the caller's header text does not name them; the expected
// texts below are built from these.
const QByteArray Accept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
const QByteArray Language = "Accept-Language: zh-cn\r\n";
const QByteArray FormType = "Content-Type: application/x-www-form-urlencoded\r\n";
const QByteArray UserAgentLine =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n";

// Copies the bytes with their full size, so zero bytes inside a body are kept for the comparison.
QByteArray qbytes(const Bytes &bytes) {
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

QByteArray qbytes(const std::string &text) {
    return QByteArray::fromStdString(text);
}

// "Referer: " and the request's URL.
QByteArray referer(const std::string &url) {
    return "Referer: " + qbytes(url) + "\r\n";
}

// Waits on a server thread until `condition` holds; gives up after a few seconds so that a
// failing client ends the test instead of hanging it.
template <typename Condition> void waitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
}

} // namespace

class TestHttpRequest : public QObject {
    Q_OBJECT

    CookieStore m_cookies;
    // Counts the pump's calls while a request waits; server threads read it too, hence atomic.
    std::atomic<int> m_pumps{0};
    // A hook run on each pump, set by tests that must act at a given point of the wait.
    std::function<void()> m_onPump;
    // Every request in this class goes through this environment, so its pump drives both the count
    // and the hook.
    HttpEnvironment m_env{m_cookies, [this] {
                              ++m_pumps;
                              if (m_onPump)
                                  m_onPump();
                          }};

private slots:
    // The environment is a member and outlives each test function, so every limit and hook a test
    // may set is put back here before the next one.
    void init() {
        m_cookies.clear();
        m_pumps = 0;
        m_onPump = nullptr;
        m_env.connectTimeout = 10s;
        m_env.stallTimeout = 2s;
        m_env.maxRedirects = 10;
        m_env.totalTimeout = 0ms;
        m_env.maxBodyBytes = 0;
        m_env.abandon = nullptr;
        m_env.outcome = nullptr;
    }

    void wireRequest_data() {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("proxy");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QByteArray>("postData");
        QTest::addColumn<QByteArray>("requestLine");
        // The header text on return; {R} stands for the Referer line of the request's URL.
        QTest::addColumn<QByteArray>("composed");
        // The lines on the wire after the User-Agent line, when they are not just `composed`.
        QTest::addColumn<QByteArray>("wireLines");
        QTest::addColumn<bool>("clientHost");

        // Accept, Referer and Accept-Language are added by default, in that order.
        const QByteArray defaults = Accept + "{R}" + Language;
        auto row = [](const char *name, QByteArray verb, QByteArray headers, QByteArray postData,
                      QByteArray requestLine, QByteArray composed, QByteArray wireLines = {},
                      bool clientHost = true, QByteArray proxy = {}) {
            QTest::newRow(name) << verb << proxy << headers << postData << requestLine << composed
                                << wireLines << clientHost;
        };
        row("url only", "", "", "", "GET /p?q=1 HTTP/1.1", defaults);
        // A default is left out whenever its name appears in the caller's text in any letter case;
        // the other defaults are still added.
        row("accept named in lower case", "", "accept: text/html\r\n", "", "GET /p?q=1 HTTP/1.1",
            "accept: text/html\r\n{R}" + Language);
        // X-Referer holds the name Referer, so the Referer default is left out while Accept and
        // Accept-Language are added.
        row("referer inside another name", "", "X-Referer: a\r\n", "", "GET /p?q=1 HTTP/1.1",
            "X-Referer: a\r\n" + Accept + Language);
        row("line without line end", "", "X: 1", "", "GET /p?q=1 HTTP/1.1", "X: 1" + defaults);
        // The verb goes onto the request line as given, letter case and all.
        row("verb in lower case", "get", "", "", "get /p?q=1 HTTP/1.1", defaults);
        // With data, POST adds the form type and the data's length: "a=1&b=2" is 7 bytes.
        row("post with data", "post", "", "a=1&b=2", "post /p?q=1 HTTP/1.1",
            defaults + FormType + "Content-Length: 7\r\n");
        row("post with its own length", "POST", "Content-Length: 7\r\n", "a=1&b=2",
            "POST /p?q=1 HTTP/1.1",
            "Content-Length: 7\r\n" + defaults + FormType + "Content-Length: 7\r\n");
        row("post without data", "POST", "", "", "POST /p?q=1 HTTP/1.1", defaults);
        // Data given to a GET is neither announced nor sent.
        row("get with data", "GET", "", "a=1", "GET /p?q=1 HTTP/1.1", defaults);
        row("content type only inside another name", "POST", "X-Content-Type: a\r\n", "d",
            "POST /p?q=1 HTTP/1.1", "X-Content-Type: a\r\n" + defaults + "Content-Length: 1\r\n");
        // 1100000 bytes of data, over a megabyte, must arrive whole at the server.
        row("large post", "POST", "", QByteArray(1100000, 'a'), "POST /p?q=1 HTTP/1.1",
            defaults + FormType + "Content-Length: 1100000\r\n");
        row("accept only inside another name", "", "X-Accept: 1\r\n", "", "GET /p?q=1 HTTP/1.1",
            "X-Accept: 1\r\n{R}" + Language);
        // A line without a colon is passed on as it stands.
        row("line without a colon", "", "garbage\r\n", "", "GET /p?q=1 HTTP/1.1",
            "garbage\r\n" + defaults);
        row("lines with empty values", "", "X-Empty:\r\nX-Blank: \r\n", "", "GET /p?q=1 HTTP/1.1",
            "X-Empty:\r\nX-Blank: \r\n" + defaults);
        row("caller's own user agent", "", "User-Agent: other\r\n", "", "GET /p?q=1 HTTP/1.1",
            "User-Agent: other\r\n" + defaults);
        // With the caller's own Host line the request adds none; clientHost false leaves it out of
        // the expected wire text.
        row("caller's own host line", "", "Host: h.test\r\n", "", "GET /p?q=1 HTTP/1.1",
            "Host: h.test\r\n" + defaults, {}, false);
        // When every default is named, nothing is added to the text handed back, but on the wire
        // the last line gets its line end.
        row("all named, last line without line end", "",
            "Accept: a\r\nReferer: b\r\nAccept-Language: c", "", "GET /p?q=1 HTTP/1.1",
            "Accept: a\r\nReferer: b\r\nAccept-Language: c",
            "Accept: a\r\nReferer: b\r\nAccept-Language: c\r\n");
        row("proxy of spaces only", "", "", "", "GET /p?q=1 HTTP/1.1", defaults, {}, true,
            "  \xA1\xA1");
    }

    void wireRequest() {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, proxy);
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, postData);
        QFETCH(QByteArray, requestLine);
        QFETCH(QByteArray, composed);
        QFETCH(QByteArray, wireLines);
        QFETCH(bool, clientHost);

        RawHttpServer server;
        server.addReply(RawHttpServer::response("200 OK", "", "ok"));
        const std::string url = server.url("/p?q=1");
        composed.replace("{R}", referer(url));
        Text headerText = headers.toStdString();
        Text responseHeaders;
        const Bytes body = httpRequest(m_env, url, verb.toStdString(), proxy.toStdString(),
                                       headerText, postData.toStdString(), responseHeaders);

        // The caller's header text is rewritten in place to the lines sent after User-Agent.
        QCOMPARE(qbytes(headerText), composed);
        const auto requests = server.requests();
        QCOMPARE(requests.size(), 1u);
        const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n";
        const bool sendsData = verb.toUpper() == "POST";
        // On the wire: request line, Host unless the caller gave one, User-Agent, the composed
        // lines, a blank line, then the data only for POST in any letter case.
        const QByteArray expected = requestLine + "\r\n" + (clientHost ? host : QByteArray()) +
                                    UserAgentLine + (wireLines.isEmpty() ? composed : wireLines) +
                                    "\r\n" + (sendsData ? postData : QByteArray());
        QCOMPARE(qbytes(requests[0]), expected);
        QCOMPARE(qbytes(body), QByteArray("ok"));
    }

    // Through a proxy the request line carries the absolute URL with its host in lower case and
    // the no-cache lines are added; the proxy address's leading space is ignored.
    void proxyGetsAbsoluteForm() {
        RawHttpServer proxy;
        proxy.addReply(RawHttpServer::response("200 OK", "Set-Cookie: via=proxy\r\n", "proxied"));
        const std::string url = "http://H.Test:8080/x?y=1";
        Text headers;
        Text responseHeaders;
        const Bytes body = httpRequest(m_env, url, "", " 127.0.0.1:" + std::to_string(proxy.port()),
                                       headers, "", responseHeaders);

        QCOMPARE(qbytes(body), QByteArray("proxied"));
        const auto requests = proxy.requests();
        QCOMPARE(requests.size(), 1u);
        QCOMPARE(qbytes(requests[0]), "GET http://h.test:8080/x?y=1 HTTP/1.1\r\n"
                                      "Host: h.test:8080\r\n" +
                                          UserAgentLine +
                                          "Pragma: no-cache\r\nCache-Control: no-cache\r\n" +
                                          Accept + referer(url) + Language + "\r\n");
        // The proxy's Set-Cookie is stored for the requested host, not for the proxy's address.
        QCOMPARE(m_cookies.cookieHeader("http://h.test/"), std::string("via=proxy"));
    }

    // Verbs other than GET and POST, and a port above 65535, fail before any connection.
    void failureValue_data() {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("url"); // empty: the server's
        QTest::newRow("PUT") << QByteArray("PUT") << QByteArray();
        QTest::newRow("delete in lower case") << QByteArray("delete") << QByteArray();
        QTest::newRow("port out of range") << QByteArray() << QByteArray("http://127.0.0.1:70000/");
    }

    void failureValue() {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, url);
        RawHttpServer server;
        const std::string requestUrl = url.isEmpty() ? server.url() : url.toStdString();
        Text headers;
        Text responseHeaders = "untouched";
        const Bytes body =
            httpRequest(m_env, requestUrl, verb.toStdString(), "", headers, "", responseHeaders);

        // The failure value is 255 zero bytes and the response headers are left as they were; the
        // text variant then gives an empty string.
        QCOMPARE(qbytes(body), QByteArray(255, '\0'));
        QVERIFY(server.requests().empty());
        QCOMPARE(responseHeaders, std::string("untouched"));
        // Cleared so that the second call starts from the same empty text as the first.
        headers.clear();
        QCOMPARE(httpRequestText(m_env, requestUrl, verb.toStdString(), "", headers, "",
                                 responseHeaders),
                 std::string());
    }

    void cookieImport_data() {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QByteArray>("expected"); // name|value|path of each stored cookie

        QTest::newRow("value holding =")
            << QByteArray("Set-Cookie: sid=ab=c; path=/p\r\n") << QByteArray("sid|ab=c|/p");
        // Without an "=" the whole data is the value and the name is empty.
        QTest::newRow("no = at all") << QByteArray("set-cookie: x\r\n") << QByteArray("|x|/");
        // The marker is found inside a longer header name, and what follows it up to "=" becomes
        // the name, colon included.
        QTest::newRow("marker inside a longer name")
            << QByteArray("X-Set-Cookie: a=b\r\n") << QByteArray(": a|b|/");
        QTest::newRow("two cookies")
            << QByteArray("Set-Cookie: a=1\r\nSET-COOKIE: b=2\r\n") << QByteArray("a|1|/ b|2|/");
        // Set-Cookie2 is not taken as Set-Cookie.
        QTest::newRow("other header with a similar name")
            << QByteArray("Set-Cookie2: a=1\r\n") << QByteArray();
        // The Set-Cookie line starts past the first 1024 bytes of the header block and is still
        // found.
        QTest::newRow("block over 1024 bytes")
            << "X-Filler: " + QByteArray(1500, 'x') + "\r\nSet-Cookie: late=1\r\n"
            << QByteArray("late|1|/");
        // The lead byte takes the line feed with it, so the marker no longer starts a line, and
        // the name comes out as the import then cuts it.
        QTest::newRow("line feed taken by a double-byte character")
            << QByteArray("X-A: \x81\nSet-Cookie: a=b\r\n") << QByteArray("ookie: a|b|/");
    }

    void cookieImport() {
        QFETCH(QByteArray, lines);
        QFETCH(QByteArray, expected);
        RawHttpServer server;
        const std::string reply = RawHttpServer::response("200 OK", lines.toStdString(), "ok");
        server.addReply(reply);
        Text headers;
        Text responseHeaders;
        httpRequest(m_env, server.url(), "", "", headers, "", responseHeaders);

        // The header text handed back is the whole reply less its two-byte body, "ok".
        QCOMPARE(qbytes(responseHeaders), qbytes(reply.substr(0, reply.size() - 2)));
        QByteArrayList stored;
        for (const Cookie &cookie : m_cookies.cookies()) {
            // Every imported cookie belongs to the host of the request's URL.
            QCOMPARE(cookie.domain, std::string("127.0.0.1"));
            stored << qbytes(cookie.name + "|" + cookie.value + "|" + cookie.path);
        }
        QCOMPARE(stored.join(' '), expected);
    }

    void storedCookiesAreSent() {
        RawHttpServer server;
        m_cookies.setCookie("http://127.0.0.1", "sid", "1");
        m_cookies.setCookie("http://other.test", "elsewhere", "1");
        httpRequest(m_env, server.url());
        const auto requests = server.requests();
        QCOMPARE(requests.size(), 1u);
        // Only the cookie for this host is sent, on its own line right after Host; the one for
        // other.test is not.
        QVERIFY(qbytes(requests[0])
                    .startsWith(
                        "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port()) +
                        "\r\nCookie: sid=1\r\n" + UserAgentLine));
    }

    void bodyWithZeroByte() {
        RawHttpServer server;
        const std::string body("0123456789\0abcdefghi", 20);
        server.addReply(RawHttpServer::response("200 OK", "", body));
        // The byte form keeps all 20 bytes; the text form ends at the zero byte.
        QCOMPARE(qbytes(httpRequest(m_env, server.url())), qbytes(body));
        QCOMPARE(httpRequestText(m_env, server.url()), std::string("0123456789"));
    }

    void faults_data() {
        QTest::addColumn<QByteArrayList>("pieces"); // empty with keepOpen: never answers
        QTest::addColumn<bool>("keepOpen");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("requests");

        const QByteArray partial = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789";
        QTest::newRow("refused") << QByteArrayList() << false << QByteArray() << 0;
        QTest::newRow("not found with a body")
            << QByteArrayList{qbytes(RawHttpServer::response("404 Not Found", "", "missing"))}
            << false << QByteArray("missing") << 1;
        QTest::newRow("chunked body")
            << QByteArrayList{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                              "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"}
            << false << QByteArray("hello world") << 1;
        QTest::newRow("body until close") << QByteArrayList{"HTTP/1.1 200 OK\r\n\r\nuntil close"}
                                          << false << QByteArray("until close") << 1;
        QTest::newRow("closed mid-body")
            << QByteArrayList{partial} << false << QByteArray("0123456789") << 1;
        // The server never answers; the request gives up after the 300 ms stall limit with
        // nothing.
        QTest::newRow("stalled before answering") << QByteArrayList() << true << QByteArray() << 1;
        // Ten of the hundred announced bytes come, then nothing: those ten are returned when the
        // stall limit ends the wait.
        QTest::newRow("stalled mid-body")
            << QByteArrayList{partial} << true << QByteArray("0123456789") << 1;
        // Location "next" is resolved against /dir/first, so the second request asks for
        // /dir/next.
        QTest::newRow("redirected")
            << QByteArrayList{qbytes(RawHttpServer::response("302 Found", "Location: next\r\n",
                                                             "moved")),
                              qbytes(RawHttpServer::response("200 OK", "", "final"))}
            << false << QByteArray("final") << 2;
        // A redirect to another scheme is not followed; the 302's own body is returned.
        QTest::newRow("redirected to another scheme")
            << QByteArrayList{qbytes(RawHttpServer::response(
                   "302 Found", "Location: ftp://127.0.0.1/x\r\n", "moved"))}
            << false << QByteArray("moved") << 1;
        // Each reply redirects again; with maxRedirects 3, the first request and three redirects
        // make four, and the last 302's body is returned.
        QTest::newRow("redirected forever") << QByteArrayList{qbytes(RawHttpServer::response(
                                                   "302 Found", "Location: /again\r\n", "moved"))}
                                            << false << QByteArray("moved") << 4;
    }

    void faults() {
        QFETCH(QByteArrayList, pieces);
        QFETCH(bool, keepOpen);
        QFETCH(QByteArray, body);
        QFETCH(int, requests);
        // Only rows that keep the connection open wait on the stall limit, so theirs is short; the
        // others get time enough not to be cut off.
        m_env.stallTimeout = keepOpen ? 300ms : 5s;
        m_env.maxRedirects = 3;

        RawHttpServer server;
        for (const QByteArray &piece : pieces)
            server.addReply(ScriptedReply{{piece.toStdString()}, {}, keepOpen});
        // An empty script still gives the server a reply that sends nothing, for the row that is
        // never answered.
        if (pieces.isEmpty())
            server.addReply(ScriptedReply{{}, {}, keepOpen});
        // The refused row asks a port where nothing listens, so the server below sees no request.
        const std::string url =
            requests == 0 ? "http://127.0.0.1:" + std::to_string(test::refusedPort()) + "/"
                          : server.url("/dir/first");
        QCOMPARE(qbytes(httpRequest(m_env, url)), body);
        const auto received = server.requests();
        QCOMPARE(int(received.size()), requests);
        if (requests == 2)
            QVERIFY(qbytes(received[1]).startsWith("GET /dir/next HTTP/1.1\r\n"));
    }

    void outcomeTellsWhetherTheBodyIsWhole_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("reset"); // after the reply, instead of a close
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("whole");

        const QByteArray head = "HTTP/1.1 200 OK\r\n";
        const QByteArray chunked = head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n";
        // whole is true only when the body's end is known to have come: the length met, the last
        // chunk, or a close when no length was given.
        QTest::newRow("length met") << qbytes(RawHttpServer::response("200 OK", "", "0123456789"))
                                    << false << QByteArray("0123456789") << true;
        QTest::newRow("chunked, ended") << chunked + "0\r\n\r\n"
                                        << false << QByteArray("hello") << true;
        QTest::newRow("until close")
            << head + "\r\nuntil close" << false << QByteArray("until close") << true;
        QTest::newRow("closed short of its length")
            << head + "Content-Length: 100\r\n\r\n0123456789" << false << QByteArray("0123456789")
            << false;
        QTest::newRow("reset mid-body") << head + "Content-Length: 100\r\n\r\n0123456789" << true
                                        << QByteArray("0123456789") << false;
        // A reset is never a proper end, even with no length to fall short of.
        QTest::newRow("reset, no length")
            << head + "\r\nuntil reset" << true << QByteArray("until reset") << false;
        QTest::newRow("chunked, cut short") << chunked << false << QByteArray("hello") << false;
    }

    // The body read so far is returned either way; the outcome says whether it is all.
    void outcomeTellsWhetherTheBodyIsWhole() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, reset);
        QFETCH(QByteArray, body);
        QFETCH(bool, whole);

        RawHttpServer server;
        ScriptedReply scripted{{reply.toStdString()}, {}, false};
        scripted.reset = reset;
        server.addReply(scripted);
        HttpOutcome outcome;
        m_env.outcome = &outcome;
        QCOMPARE(qbytes(httpRequest(m_env, server.url())), body);
        QCOMPARE(outcome.whole, whole);
        QVERIFY(!outcome.timedOut && !outcome.tooLarge && !outcome.abandoned);
    }

    void limitsEndTheRequest_data() {
        QTest::addColumn<QString>("limit");
        QTest::newRow("total time") << "time";
        QTest::newRow("body size") << "size";
        QTest::newRow("abandoned") << "abandon";
    }

    // A reply that drips forever (a byte every 20 ms, never ending) ends at the limit, with
    // what had come so far, while the server is still sending; no limit of its own would
    // ever end it.
    void limitsEndTheRequest() {
        QFETCH(QString, limit);

        std::atomic<std::size_t> reached{0}; // outlives the server, which drips on
        RawHttpServer server;
        ScriptedReply drip{{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"}, {}, true};
        // 100000 pieces at 20 ms each take over half an hour, so reaching the last one would mean
        // the request waited for the end.
        drip.pieces.resize(1 + 100000, "1\r\nx\r\n");
        drip.beforePiece = [&reached](std::size_t i) {
            reached = i;
            if (i > 0)
                std::this_thread::sleep_for(20ms);
        };
        const std::size_t last = drip.pieces.size() - 1;
        server.addReply(drip);
        HttpOutcome outcome;
        m_env.outcome = &outcome;
        if (limit == "time")
            m_env.totalTimeout = 300ms;
        else if (limit == "size")
            m_env.maxBodyBytes = 5;
        else
            m_env.abandon = [this] { return m_pumps > 30; };

        const Bytes body = httpRequest(m_env, server.url());
        QVERIFY2(reached < last, "the request waited for the reply to end");
        QVERIFY(!outcome.whole);
        QCOMPARE(outcome.timedOut, limit == "time");
        QCOMPARE(outcome.tooLarge, limit == "size");
        QCOMPARE(outcome.abandoned, limit == "abandon");
        // Each chunk carries one "x", so the size limit of 5 keeps exactly five; the other limits
        // end at no fixed count, but whatever came is chunk data only.
        if (limit == "size")
            QCOMPARE(qbytes(body), QByteArray("xxxxx"));
        else
            QVERIFY(!body.empty() && qbytes(body).count('x') == qsizetype(body.size()));
    }

    // A body far over the limit is never held in memory: the request ends at the limit.
    void bodyLimitHoldsAgainstAHugeLength() {
        RawHttpServer server;
        // 1610612736 bytes (1.5 GiB) are announced though only 4 MiB follows; the limit must hold
        // without trusting the announced length.
        ScriptedReply huge{{"HTTP/1.1 200 OK\r\nContent-Length: 1610612736\r\n\r\n"}, {}, false};
        huge.pieces.resize(1 + 64, std::string(64 * 1024, 'y'));
        server.addReply(huge);
        HttpOutcome outcome;
        m_env.outcome = &outcome;
        m_env.maxBodyBytes = 64 * 1024;
        const Bytes body = httpRequest(m_env, server.url());
        QCOMPARE(body.size(), std::size_t(64 * 1024));
        // A capacity within the limit shows the buffer was not sized from the announced length.
        QVERIFY(body.capacity() <= std::size_t(64 * 1024));
        QVERIFY(outcome.tooLarge && !outcome.whole);
    }

    void redirectedPostBecomesGet() {
        RawHttpServer server;
        server.addReply(RawHttpServer::response("302 Found", "Location: /next\r\n", ""));
        server.addReply(RawHttpServer::response("200 OK", "", "done"));
        Text headers;
        Text responseHeaders;
        const Bytes body =
            httpRequest(m_env, server.url(), "POST", "", headers, "a=1", responseHeaders);
        QCOMPARE(qbytes(body), QByteArray("done"));
        const auto requests = server.requests();
        QCOMPARE(requests.size(), 2u);
        // The redirected request is a GET with no data, form type or length, and its Referer is
        // the original URL.
        QCOMPARE(qbytes(requests[1]),
                 "GET /next HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port()) +
                     "\r\n" + UserAgentLine + Accept + referer(server.url()) + Language + "\r\n");
    }

    void connectTimeout() {
        // The server takes no connection until released, so the 300 ms connect limit ends the
        // request with an empty body and nothing received.
        RawHttpServer server(RawHttpServer::Start::ConnectsStalled);
        m_env.connectTimeout = 300ms;
        QCOMPARE(qbytes(httpRequest(m_env, server.url())), QByteArray());
        QVERIFY(server.requests().empty());
    }

    // The connect can only complete after the pump has run while it was pending.
    void eventsDuringStalledConnect() {
        RawHttpServer server(RawHttpServer::Start::ConnectsStalled);
        server.addReply(RawHttpServer::response("200 OK", "", "through"));
        m_onPump = [&] {
            // Connects are released on the 20th pump, which can only come if the request pumps
            // while it connects.
            if (m_pumps == 20)
                server.releaseConnects();
        };
        QCOMPARE(httpRequestText(m_env, server.url()), std::string("through"));
        QVERIFY(m_pumps >= 20);
    }

    // Each piece is sent only once the pump has run a few times since the last one.
    void eventsDuringSlowBody() {
        RawHttpServer server;
        ScriptedReply reply{
            {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n", "a", "b", "c", "d"}, {}, false};
        int seen = 0;
        std::atomic<bool> starved{false};
        reply.beforePiece = [&](std::size_t) {
            // Waits up to five seconds for five more pumps; if they do not come, starved records
            // it.
            waitFor([&] { return m_pumps >= seen + 5; });
            starved = starved || m_pumps < seen + 5;
            seen = m_pumps;
        };
        server.addReply(reply);
        QCOMPARE(httpRequestText(m_env, server.url()), std::string("abcd"));
        QVERIFY(!starved);
    }

    void nestedRequestFromPump() {
        RawHttpServer outer;
        RawHttpServer inner;
        inner.addReply(RawHttpServer::response("200 OK", "", "inner"));
        std::atomic<bool> outerStarted{false};
        std::atomic<bool> nestedDone{false};
        ScriptedReply reply{{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nou", "ter"}, {}, false};
        // The outer reply holds back its last three bytes until the nested request is done, so the
        // nested one must run to its end inside the outer one's pump.
        reply.beforePiece = [&](std::size_t i) {
            outerStarted = true;
            if (i == 1)
                waitFor([&] { return nestedDone.load(); });
        };
        outer.addReply(reply);
        Text nested;
        m_onPump = [&] {
            // The non-empty placeholder keeps pumps run during the nested request from starting
            // yet another one.
            if (outerStarted && !nestedDone && nested.empty()) {
                nested = "running";
                nested = httpRequestText(m_env, inner.url());
                nestedDone = true;
            }
        };
        QCOMPARE(httpRequestText(m_env, outer.url()), std::string("outer"));
        QCOMPARE(nested, std::string("inner"));
    }
};

QTEST_GUILESS_MAIN(TestHttpRequest)
#include "tst_httprequest.moc"
