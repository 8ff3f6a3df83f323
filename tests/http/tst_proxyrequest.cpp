// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/httprequest.h"
#include "http/systemproxy.h"
#include "tests/support/rawhttpserver.h"
#include "tests/support/socks5proxy.h"
#include "tests/support/tinyproxy.h"

#include <QtTest>

#include <cstdlib>
#include <map>
#include <memory>

using namespace quavrel;
using namespace quavrel::test;
using namespace std::chrono_literals;

namespace {

// A proxy of either kind, as a test row names it.
struct AnyProxy {
    // Only one of the two pointers is ever set: the HTTP proxy for kind "http", the SOCKS5 proxy
    // for any other kind.
    std::unique_ptr<TinyProxy> http;
    std::unique_ptr<Socks5Proxy> socks;

    AnyProxy(const QByteArray &kind, const std::string &user, const std::string &password) {
        if (kind == "http")
            http = std::make_unique<TinyProxy>(user, password);
        else
            socks = std::make_unique<Socks5Proxy>(user, password);
    }
    // Only the HTTP proxy is checked for a running process; a SOCKS5 proxy counts as usable as
    // soon as it is constructed.
    bool usable() const { return socks || http->running(); }
    // As httpRequest takes it.
    std::string argument() const {
        return http ? http->address() : "socks5://" + socks->address();
    }
    // Whether `request`, as the server got it, came through this proxy.
    bool carried(const std::string &request, std::uint16_t serverPort) const {
        // An HTTP proxy is detected by the Via header it adds with its own name. A SOCKS5 proxy
        // changes nothing in the request, so its log of connect targets is searched for the
        // server's loopback address and port instead.
        if (http)
            return request.find(std::string("Via: 1.1 ") + TinyProxy::ViaName) !=
                   std::string::npos;
        const auto targets = socks->targets();
        return std::find(targets.begin(), targets.end(),
                         "127.0.0.1:" + std::to_string(serverPort)) != targets.end();
    }
};

// Searching for the header after a CRLF keeps text in the request line from matching, and catches
// a Via header added by any proxy, not only tinyproxy.
bool viaAnyProxy(const std::string &request) {
    return request.find("\r\nVia:") != std::string::npos;
}

} // namespace

class TestProxyRequest : public QObject {
    Q_OBJECT

    CookieStore m_cookies;
    // init resets this before each row and points m_env at it, so each check reads the outcome of
    // that row's call alone.
    HttpOutcome m_outcome;
    HttpEnvironment m_env{m_cookies, [] {}};

    // The request headers are left empty and the response headers are discarded; only the body is
    // returned.
    Bytes get(const std::string &url, const std::string &proxy) {
        Text headers;
        Text responseHeaders;
        return httpRequest(m_env, url, "", proxy, headers, "", responseHeaders);
    }

private slots:
    // QtTest calls this before each row. Without it, a proxy login or an outcome set by one row
    // would leak into the next.
    void init() {
        m_cookies.clear();
        m_outcome = HttpOutcome();
        m_env.outcome = &m_outcome;
        // These limits bound any hang. proxyFailures asserts that no timeout occurred, so a
        // failure must be reported well before the limits are reached.
        m_env.connectTimeout = 10s;
        m_env.stallTimeout = 5s;
        m_env.totalTimeout = 20s;
        m_env.proxyLogin = {};
    }

    // Every request of the call goes through the proxy, the redirect's too, with its login.
    void throughTheProxy_data() {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QByteArray>("user");
        QTest::newRow("HTTP proxy") << QByteArray("http") << QByteArray();
        QTest::newRow("HTTP proxy with a login") << QByteArray("http") << QByteArray("ann");
        QTest::newRow("SOCKS5 proxy") << QByteArray("socks5") << QByteArray();
        QTest::newRow("SOCKS5 proxy with a login") << QByteArray("socks5") << QByteArray("ann");
    }

    void throughTheProxy() {
        QFETCH(QByteArray, kind);
        QFETCH(QByteArray, user);
        // tinyproxy's configuration takes letters and digits alone.
        const std::string password = kind == "http" ? "s3cret" : "p:w@s s";
        // A row with no user starts a proxy without a login, but proxyLogin is still set, with an
        // empty user and the password.
        AnyProxy proxy(kind, user.toStdString(), user.isEmpty() ? "" : password);
        if (!proxy.usable())
            QFAIL("tinyproxy did not start (scripts/deps installs it)");
        m_env.proxyLogin = {user.toStdString(), password};
        RawHttpServer target;
        target.addReply(RawHttpServer::response("200 OK", "", "the address"));
        RawHttpServer first;
        // The redirect takes the call to a second server, and both servers must see the request
        // arrive through the proxy.
        first.addReply(RawHttpServer::response("302 Found", "Location: " + target.url("/to") + "\r\n", ""));

        const Bytes body = get(first.url("/from"), proxy.argument());

        QCOMPARE(toText(body), std::string("the address"));
        QVERIFY(m_outcome.whole);
        QVERIFY(!m_outcome.proxyUnreachable && !m_outcome.proxyLoginRefused);
        const auto firstRequests = first.requests();
        const auto targetRequests = target.requests();
        // One request for each server shows that the redirect was followed exactly once and that
        // no retry went around the proxy.
        QCOMPARE(firstRequests.size(), 1u);
        QCOMPARE(targetRequests.size(), 1u);
        QVERIFY(proxy.carried(firstRequests[0], first.port()));
        QVERIFY(proxy.carried(targetRequests[0], target.port()));
        // Through a SOCKS5 proxy the server is asked as it would be directly.
        if (kind == "socks5")
            QVERIFY(targetRequests[0].starts_with("GET /to HTTP/1.1\r\n"));
        // The login is the proxy's: it never reaches the server.
        QVERIFY(targetRequests[0].find("Proxy-Authorization") == std::string::npos);
    }

    // A proxy that is down, refuses the login or is of no kind known: the request ends at
    // once, says why, and nothing reaches the server around it.
    void proxyFailures_data() {
        // The "down" kinds point at a closed port, "407" at a fake proxy, and "ftp" is an unknown
        // scheme. "http" and "socks5" start a real proxy that requires user ann with password
        // "right".
        QTest::addColumn<QByteArray>("kind"); // "down http", "down socks5", or a proxy's kind
        QTest::addColumn<QByteArray>("proxyUser");
        QTest::addColumn<QByteArray>("loginGiven");
        QTest::addColumn<bool>("loginRefused");
        QTest::newRow("HTTP proxy down") << QByteArray("down http") << QByteArray()
                                         << QByteArray() << false;
        QTest::newRow("SOCKS5 proxy down") << QByteArray("down socks5") << QByteArray()
                                           << QByteArray() << false;
        QTest::newRow("no such kind of proxy") << QByteArray("ftp") << QByteArray()
                                               << QByteArray() << false;
        // tinyproxy 1.11 answers a wrong login with 401, as a server would: a proxy that
        // answers as RFC 9110 has it stands in for it.
        QTest::newRow("HTTP proxy, wrong password") << QByteArray("407") << QByteArray("ann")
                                                    << QByteArray("wrong") << true;
        // With no loginGiven, proxyLogin keeps the empty value set by init, so the real proxy gets
        // no credentials.
        QTest::newRow("HTTP proxy, no login") << QByteArray("http") << QByteArray("ann")
                                              << QByteArray() << true;
        QTest::newRow("SOCKS5 proxy, wrong password") << QByteArray("socks5") << QByteArray("ann")
                                                      << QByteArray("wrong") << true;
        QTest::newRow("SOCKS5 proxy, no login") << QByteArray("socks5") << QByteArray("ann")
                                                << QByteArray() << true;
    }

    void proxyFailures() {
        QFETCH(QByteArray, kind);
        QFETCH(QByteArray, proxyUser);
        QFETCH(QByteArray, loginGiven);
        QFETCH(bool, loginRefused);
        RawHttpServer server;
        std::unique_ptr<AnyProxy> proxy;
        std::unique_ptr<RawHttpServer> refusingProxy;
        std::string argument;
        if (kind == "down http") {
            // The port comes from refusedPort; the connection to it is expected to be refused.
            argument = "127.0.0.1:" + std::to_string(refusedPort());
        } else if (kind == "down socks5") {
            argument = "socks5://127.0.0.1:" + std::to_string(refusedPort());
        } else if (kind == "407") {
            auto *refusing = new RawHttpServer;
            // The unique_ptr owns the fake proxy until the test function returns, which keeps its
            // port open during the request.
            refusingProxy.reset(refusing);
            refusing->addReply(RawHttpServer::response(
                "407 Proxy Authentication Required",
                "Proxy-Authenticate: Basic realm=\"proxy\"\r\n", "no"));
            // A bare host:port, with no scheme, is taken as an HTTP proxy, as in the "down http"
            // row.
            argument = "127.0.0.1:" + std::to_string(refusing->port());
            m_env.proxyLogin = {proxyUser.toStdString(), loginGiven.toStdString()};
        } else if (kind == "ftp") {
            // The unknown scheme points at the real server, so a fallback that connected there
            // anyway would show up in server.requests().
            argument = "ftp://127.0.0.1:" + std::to_string(server.port());
        } else {
            proxy = std::make_unique<AnyProxy>(kind, proxyUser.toStdString(), "right");
            if (!proxy->usable())
                QFAIL("tinyproxy did not start (scripts/deps installs it)");
            argument = proxy->argument();
            if (!loginGiven.isEmpty())
                m_env.proxyLogin = {proxyUser.toStdString(), loginGiven.toStdString()};
        }

        get(server.url("/bdmusic"), argument);

        // Each row expects exactly one of the two flags. A proxy that is down or of an unknown
        // kind counts as unreachable, while the 407 reply and the SOCKS5 refusal count as a
        // refused login.
        QCOMPARE(m_outcome.proxyLoginRefused, loginRefused);
        QCOMPARE(m_outcome.proxyUnreachable, !loginRefused);
        QVERIFY(!m_outcome.timedOut);
        QVERIFY(server.requests().empty());
    }

    // A SOCKS5 proxy that cannot reach the server says so: the server's failure, not the
    // proxy's.
    void serverDownBehindProxy() {
        // This proxy needs no login, so it accepts the connection and then fails to reach the
        // refused port behind it.
        Socks5Proxy proxy;
        get("http://127.0.0.1:" + std::to_string(refusedPort()) + "/", "socks5://" + proxy.address());
        QVERIFY(!m_outcome.whole);
        QVERIFY(!m_outcome.proxyUnreachable);
        QVERIFY(!m_outcome.proxyLoginRefused);
        // A single recorded target shows that the connect was attempted through the proxy exactly
        // once. The failure is reported as the server's, with neither proxy flag set.
        QCOMPARE(proxy.targets().size(), 1u);
    }

    // With no proxy given none is taken from the environment, whatever it names.
    void noProxyIgnoresEnvironment() {
        TinyProxy proxy;
        if (!proxy.running())
            QFAIL("tinyproxy did not start (scripts/deps installs it)");
        const QByteArray address = "http://" + QByteArray::fromStdString(proxy.address());
        // Both spellings of http_proxy and of all_proxy name a working proxy, and no_proxy is
        // empty, so any lookup of the environment would send the request through that proxy.
        for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
            qputenv(name, address);
        qputenv("no_proxy", "");
        RawHttpServer server;
        server.addReply(RawHttpServer::response("200 OK", "", "direct"));

        // A proxy argument of a single space must count as no proxy at all, and must not start a
        // lookup of the environment.
        const Bytes body = get(server.url("/"), " ");

        // The variables are removed before any QCOMPARE, since a failing comparison returns from
        // the function and would leave them set for later tests.
        for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy"})
            qunsetenv(name);
        QCOMPARE(toText(body), std::string("direct"));
        const auto requests = server.requests();
        QCOMPARE(requests.size(), 1u);
        QVERIFY(!viaAnyProxy(requests[0]));
    }

    void systemProxy_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("environment"); // name=value
        QTest::addColumn<QString>("proxy");
        // The host is in mixed case with port 8080, so the no_proxy rows below also check that
        // host matching ignores case and that a port in an entry must equal 8080.
        const QString url = "http://Music.Example.com:8080/bdmusic?id=1";
        QTest::newRow("nothing set") << url << QStringList() << QString();
        QTest::newRow("http_proxy") << url << QStringList{"http_proxy=http://p:3128"}
                                    << "http://p:3128";
        // The value comes back exactly as set, without a scheme added.
        QTest::newRow("in capitals") << url << QStringList{"HTTP_PROXY=p:3128"} << "p:3128";
        QTest::newRow("lower case first")
            << url << QStringList{"http_proxy=a:1", "HTTP_PROXY=b:2"} << "a:1";
        QTest::newRow("all_proxy when no http_proxy")
            << url << QStringList{"all_proxy=socks5://s:1080"} << "socks5://s:1080";
        QTest::newRow("socks is SOCKS5") << url << QStringList{"ALL_PROXY=socks://s:1080"}
                                         << "socks5://s:1080";
        QTest::newRow("empty value is none") << url << QStringList{"http_proxy="} << QString();
        QTest::newRow("no_proxy names the host")
            << url << QStringList{"http_proxy=p:1", "no_proxy=other.org, music.example.com"}
            << QString();
        QTest::newRow("no_proxy names a parent domain")
            << url << QStringList{"http_proxy=p:1", "no_proxy=.example.com"} << QString();
        QTest::newRow("no_proxy domain without its dot")
            << url << QStringList{"http_proxy=p:1", "NO_PROXY=example.com"} << QString();
        QTest::newRow("no_proxy star") << url << QStringList{"http_proxy=p:1", "no_proxy=*"}
                                       << QString();
        QTest::newRow("no_proxy with this port")
            << url << QStringList{"http_proxy=p:1", "no_proxy=music.example.com:8080"}
            << QString();
        QTest::newRow("no_proxy with another port")
            << url << QStringList{"http_proxy=p:1", "no_proxy=music.example.com:80"} << "p:1";
        // "le.com" and "usic.example.com" are suffixes of the host string but do not start at a
        // dot boundary, so neither matches and the proxy is used.
        QTest::newRow("no_proxy ending alike is no subdomain")
            << url << QStringList{"http_proxy=p:1", "no_proxy=le.com,usic.example.com"} << "p:1";
    }

    void systemProxy() {
        QFETCH(QString, url);
        QFETCH(QStringList, environment);
        QFETCH(QString, proxy);
        std::map<std::string, std::string> values;
        for (const QString &pair : environment)
            values[pair.section('=', 0, 0).toStdString()] = pair.section('=', 1).toStdString();
        // The reader stands in for getenv: it returns nullptr for an unset name and otherwise a
        // pointer into values, which lives until the comparison ends.
        const auto reader = [&values](const char *name) -> const char * {
            const auto found = values.find(name);
            return found == values.end() ? nullptr : found->second.c_str();
        };
        // An empty result converts to an empty QString, which compares equal to the null QString
        // that the rows use for no proxy.
        QCOMPARE(QString::fromStdString(quavrel::systemProxy(url.toStdString(), reader)), proxy);
    }
};

// A guiless main runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestProxyRequest)
#include "tst_proxyrequest.moc"
