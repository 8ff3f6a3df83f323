// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/cookiestore.h"
#include "song/songurlasker.h"
#include "song/songurlservice.h"
#include "strings/uistrings.h"
#include "tests/support/rawhttpserver.h"
#include "tests/support/socks5proxy.h"
#include "tests/support/tinyproxy.h"

#include <QSignalSpy>
#include <QtTest>

using namespace quavrel;
using namespace quavrel::test;

// The song-URL service asked through the proxy set, on the window's thread and on a thread
// of its own alike; a proxy that fails says so in the user's words.
class TestSongUrlProxy : public QObject {
    Q_OBJECT

    CookieStore m_cookies;

    // Builds a service aimed at the raw server on loopback that shares the test's cookie store.
    // Its 20-second limit matches the 20 seconds ask waits for a threaded answer.
    SongUrlService service(const RawHttpServer &server, const std::string &proxy,
                           ProxyLogin login = {}) {
        SongUrlService service{"127.0.0.1:" + std::to_string(server.port()), m_cookies};
        service.timeLimit = std::chrono::seconds(20);
        service.proxy = proxy;
        service.proxyLogin = std::move(login);
        return service;
    }

    // Asked as the single song is (`threaded` false) or as a batch's songs are.
    static SongUrlAnswer ask(const SongUrlService &service, bool threaded) {
        if (!threaded)
            return askSongUrl(service, "7", "flac");
        // The asker gets a factory that returns a copy of the service. The service is captured by
        // value, so the factory does not refer to ask's parameter.
        SongUrlAsker asker([service] { return service; });
        QSignalSpy answered(&asker, &SongUrlAsker::answered);
        asker.ask("7", "flac");
        // If no answered signal comes within 20 seconds, a default-constructed answer is returned
        // for the checks to compare.
        if (!answered.wait(20000))
            return {};
        // The answer is the first argument of the first emission, read back from the QVariant that
        // QSignalSpy stored.
        return answered.at(0).at(0).value<SongUrlAnswer>();
    }

private slots:
    // QSignalSpy keeps signal arguments as QVariant, so SongUrlAnswer must be registered before
    // any spy is made.
    void initTestCase() { qRegisterMetaType<SongUrlAnswer>(); }

    void throughTheProxy_data() {
        QTest::addColumn<bool>("threaded");
        QTest::newRow("single song") << false;
        QTest::newRow("batch") << true;
    }

    void throughTheProxy() {
        QFETCH(bool, threaded);
        TinyProxy proxy;
        // A missing tinyproxy fails the test rather than skipping it.
        QVERIFY2(proxy.running(), "tinyproxy did not start (scripts/deps installs it)");
        RawHttpServer server;
        // One reply is queued; its body is the song address the service hands back.
        server.addReply(RawHttpServer::response("200 OK", "", "http://cdn.example/7.flac"));

        const SongUrlAnswer answer = ask(service(server, proxy.address()), threaded);

        QCOMPARE(answer.kind, SongUrlAnswer::Kind::Address);
        const auto requests = server.requests();
        // Exactly one request reached the server, and its Via header carries TinyProxy's name.
        // That proves it went through the proxy and not straight to the server.
        QCOMPARE(requests.size(), 1u);
        QVERIFY(requests[0].find(std::string("Via: 1.1 ") + TinyProxy::ViaName) !=
                std::string::npos);
    }

    void proxyFails_data() {
        QTest::addColumn<bool>("threaded");
        QTest::addColumn<bool>("proxyDown"); // else up, refusing the login given
        QTest::addColumn<QString>("message");
        const QString down = QString::fromUtf8(ui::ProxyUnreachable);
        const QString refused = QString::fromUtf8(ui::ProxyLoginRefused);
        QTest::newRow("down, single song") << false << true << down;
        QTest::newRow("down, batch") << true << true << down;
        QTest::newRow("login refused, single song") << false << false << refused;
        QTest::newRow("login refused, batch") << true << false << refused;
    }

    void proxyFails() {
        QFETCH(bool, threaded);
        QFETCH(bool, proxyDown);
        QFETCH(QString, message);
        RawHttpServer server;
        Socks5Proxy proxy("ann", "right");
        // When the proxy is down, the address points at refusedPort, where nothing listens.
        // Otherwise it points at the real SOCKS5 proxy, which expects "ann"/"right" while the
        // service offers "wrong".
        const std::string address =
            proxyDown ? "socks5://127.0.0.1:" + std::to_string(refusedPort())
                      : "socks5://" + proxy.address();

        const SongUrlAnswer answer =
            ask(service(server, address, {"ann", "wrong"}), threaded);

        QCOMPARE(QString::fromUtf8(failureMessage(answer.kind)), message);
        // Both failures must stop before the server: no request may be recorded.
        QVERIFY(server.requests().empty());
    }
};

QTEST_GUILESS_MAIN(TestSongUrlProxy)
#include "tst_songurlproxy.moc"
