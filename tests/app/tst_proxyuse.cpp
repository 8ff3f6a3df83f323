// SPDX-License-Identifier: GPL-3.0-or-later
// The one proxy setting in use by the browser engine and the covers (the song-URL service's
// requests are tested in tests/song): everything they ask goes through the proxy set, a proxy
// that is down gives the engine's error page, and a change takes effect with the next request.
//
// The engine and Qt never send what is asked of a loopback address through a proxy, so the
// pages and covers are asked of a made-up host, "music.test", that no resolver knows: only
// the test's SOCKS5 proxy (which reaches every host on 127.0.0.1) can lead to it, and an
// HTTP proxy of the test's own records what it was asked.
#include "app/coverfetcher.h"
#include "app/latebytes.h"
#include "app/proxyuse.h"
#include "app/shell.h"
#include "filecheck/filecheckclient.h"
#include "http/cookiestore.h"
#include "platform/browserpage.h"
#include "platform/browserview.h"
#include "platform/windowruntime.h"
#include "settings/proxyeditor.h"
#include "settings/settingsdialog.h"
#include "tests/support/localserver.h"
#include "tests/support/rawhttpserver.h"
#include "tests/support/socks5proxy.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineProfile>

using namespace quavrel;
using namespace quavrel::test;
using Mode = ProxySettings::Mode;

namespace {

ProxySettings proxyAt(Mode mode, std::uint16_t port, const QString &user = {},
                      const QString &password = {}) {
    ProxySettings proxy;
    proxy.mode = mode;
    proxy.host = QStringLiteral("127.0.0.1");
    proxy.port = port;
    proxy.user = user;
    proxy.password = password;
    return proxy;
}

QUrl madeUpHost(const LocalServer &server, const QString &path) {
    return QUrl(QStringLiteral("http://music.test:%1%2").arg(server.port()).arg(path));
}

// Whether the engine loaded `url` (false: its error page).
bool loads(const QUrl &url) {
    BrowserPage page(QWebEngineProfile::defaultProfile());
    QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
    page.load(url);
    if (!finished.wait(30000))
        return false;
    return finished.at(0).at(0).toBool();
}

// Set as the program sets it once the engine runs: woken to it before the next page.
void use(const ProxySettings &proxy) {
    useProxyInQt(proxy);
    QPointer<QWebEnginePage> waking = wakeEngineProxy(QWebEngineProfile::defaultProfile());
    QVERIFY(waking);
    QTRY_VERIFY_WITH_TIMEOUT(!waking, 15000);
}

} // namespace

class TestProxyUse : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { useProxyInQt({}); }

    // First, while the engine has asked for nothing yet: the program reads its proxy from
    // the settings file before MainWindow, and the home page and the song-URL service go
    // through it from the start.
    void programFromItsSettings() {
        TestSiteLike site;
        site.server.setReply("/bdmusic", {"HTTP/1.1 200 OK\r\n", "http://cdn.example/7.flac"});
        Socks5Proxy proxy;
        QTemporaryDir config;
        const QString settingsFile = config.filePath("quavrel.conf");
        {
            QSettings file(settingsFile, QSettings::IniFormat);
            file.setValue("network/proxy", "socks5");
            file.setValue("network/proxyHost", "127.0.0.1");
            file.setValue("network/proxyPort", QString::number(proxy.port()));
        }
        const std::string host = "music.test:" + std::to_string(site.server.port());
        AppConfig appConfig = AppConfig::forHosts(host, host);
        appConfig.settingsFile = settingsFile;
        WindowRuntime runtime;
        Shell shell(runtime, appConfig);
        QVERIFY(shell.start());
        QTRY_VERIFY_WITH_TIMEOUT(site.server.targets().contains("/"), 30000);

        const SongUrlAnswer answer = askSongUrl(shell.songUrlService(), "7", "flac");
        QCOMPARE(answer.kind, SongUrlAnswer::Kind::Address);
        QVERIFY(site.server.targets().contains("/bdmusic?id=7&action=getSongURL&rate=flac"));
        for (const std::string &asked : proxy.targets())
            QCOMPARE(asked, host);
        QVERIFY(proxy.targets().size() >= 2);

        // A login set with no secret service to keep its password: the window says so, the
        // password is used for this run, and the file never holds it.
        const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        shell.openSettings(shell.browserView()->window());
        SettingsDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = shell.browserView()->window()->findChild<SettingsDialog *>()));
        ProxyEditor *editor = dialog->proxyEditor();
        QVERIFY(editor->passwordNote()->isVisibleTo(dialog));
        dialog->folderEdit()->setText(config.path());
        editor->userEdit()->setText("ann");
        editor->passwordEdit()->setText("s3cret-pw");
        dialog->accept();
        if (!bus.isNull())
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
        QCOMPARE(shell.settings().proxy.password, QString("s3cret-pw"));
        QCOMPARE(shell.settings().proxy.user, QString("ann"));
        QFile saved(settingsFile);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        QVERIFY(bytes.contains("proxyUser=ann"));
        QVERIFY(!bytes.contains("s3cret-pw"));
    }

    // The page and what it holds, through the proxy, and nothing to anywhere else.
    void browserThroughSocks5() {
        LocalServer site;
        site.setPage("/page", "<html><body><img src='/cover.png'></body></html>");
        site.setReply("/cover.png", {"HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n", "x"});
        Socks5Proxy proxy;
        use(proxyAt(Mode::Socks5, proxy.port()));

        QVERIFY(loads(madeUpHost(site, "/page")));
        QTRY_COMPARE(site.targets(), (QByteArrayList{"/page", "/cover.png"}));
        const QString target = QStringLiteral("music.test:%1").arg(site.port());
        for (const std::string &asked : proxy.targets())
            QCOMPARE(QString::fromStdString(asked), target);
        QVERIFY(!proxy.targets().empty());
    }

    // A proxy that is down: the engine's error page, soon; set working and the engine woken,
    // the next page loads through it without a restart.
    void browserProxyDownThenChanged_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("HTTP") << int(Mode::Http);
        QTest::newRow("SOCKS5") << int(Mode::Socks5);
    }

    void browserProxyDownThenChanged() {
        QFETCH(int, mode);
        TestSiteLike site;
        use(proxyAt(Mode(mode), refusedPort()));
        QVERIFY(!loads(madeUpHost(site.server, "/first")));
        QVERIFY(site.server.requests().isEmpty());

        Socks5Proxy proxy;
        use(proxyAt(Mode::Socks5, proxy.port()));
        QVERIFY(loads(madeUpHost(site.server, "/second")));
        QCOMPARE(site.server.targets(), QByteArrayList{"/second"});
    }

    // "No proxy" is none, whatever the environment names.
    void browserNoProxyIgnoresEnvironment() {
        TestSiteLike site;
        Socks5Proxy proxy;
        const QByteArray address = "socks5://" + QByteArray::fromStdString(proxy.address());
        qputenv("all_proxy", address);
        qputenv("http_proxy", address);
        use({});
        const bool loaded = loads(madeUpHost(site.server, "/page"));
        qunsetenv("all_proxy");
        qunsetenv("http_proxy");
        QVERIFY(!loaded);
        QVERIFY(proxy.targets().empty());
    }

    // A cover through an HTTP proxy, with the proxy's login when it asks for it.
    void coverThroughHttpProxy() {
        RawHttpServer proxy;
        proxy.addReply(RawHttpServer::response("407 Proxy Authentication Required",
                                               "Proxy-Authenticate: Basic realm=\"p\"\r\n"
                                               "Connection: close\r\n",
                                               ""));
        proxy.addReply(RawHttpServer::response("200 OK", "Content-Type: image/png\r\n", "x"));
        useProxyInQt(proxyAt(Mode::Http, proxy.port(), "ann", "pw"));
        CookieStore cookies;
        CoverFetcher fetcher(cookies, QStringLiteral("music.test"),
                             std::make_shared<FileCheckClient>());
        QSignalSpy fetched(&fetcher, &CoverFetcher::fetched);

        fetcher.fetch(QUrl("http://music.test:81/cover.png"), std::make_shared<LateBytes>());

        QTRY_COMPARE_WITH_TIMEOUT(fetched.size(), 1, 15000);
        const auto requests = proxy.requests();
        QVERIFY(!requests.empty());
        for (const std::string &request : requests)
            QVERIFY2(request.starts_with("GET http://music.test:81/cover.png HTTP/1.1\r\n"),
                     request.c_str());
        QVERIFY(requests.back().find("Proxy-Authorization: Basic " +
                                     QByteArray("ann:pw").toBase64().toStdString()) !=
                std::string::npos);
    }

    void coverThroughSocks5() {
        TestSiteLike site;
        site.server.setReply("/cover.png", {"HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n", "x"});
        Socks5Proxy proxy;
        useProxyInQt(proxyAt(Mode::Socks5, proxy.port()));
        CookieStore cookies;
        CoverFetcher fetcher(cookies, QStringLiteral("music.test"),
                             std::make_shared<FileCheckClient>());
        QSignalSpy fetched(&fetcher, &CoverFetcher::fetched);

        fetcher.fetch(madeUpHost(site.server, "/cover.png"), std::make_shared<LateBytes>());

        QTRY_COMPARE_WITH_TIMEOUT(fetched.size(), 1, 15000);
        QCOMPARE(site.server.targets(), QByteArrayList{"/cover.png"});
        QCOMPARE(proxy.targets().size(), 1u);
    }

    void requestProxy_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("login");
        QTest::newRow("none") << int(Mode::None) << "p" << "ann" << "" << "";
        QTest::newRow("HTTP") << int(Mode::Http) << "p.example" << "" << "p.example:3128" << "";
        QTest::newRow("HTTP with a login")
            << int(Mode::Http) << "p.example" << "ann" << "p.example:3128" << "ann:pw";
        QTest::newRow("SOCKS5 on IPv6")
            << int(Mode::Socks5) << "[::1]" << "" << "socks5://[::1]:3128" << "";
        QTest::newRow("the system's, from http_proxy")
            << int(Mode::System) << "p" << "ann" << "http://env.example:1" << "";
    }

    void requestProxy() {
        QFETCH(int, mode);
        QFETCH(QString, host);
        QFETCH(QString, user);
        QFETCH(QString, expected);
        QFETCH(QString, login);
        ProxySettings proxy;
        proxy.mode = Mode(mode);
        proxy.host = host;
        proxy.port = 3128;
        proxy.user = user;
        proxy.password = "pw";
        qputenv("http_proxy", "http://env.example:1");
        const Text argument = quavrel::requestProxy(proxy, "http://service.example/bdmusic");
        qunsetenv("http_proxy");
        QCOMPARE(QString::fromStdString(argument), expected);
        const ProxyLogin given = requestProxyLogin(proxy);
        QCOMPARE(QString::fromStdString(given.user.empty() ? "" : given.user + ":" + given.password),
                 login);
    }

private:
    // A site whose every path is a small page.
    struct TestSiteLike {
        LocalServer server;
        TestSiteLike() {
            server.setFallback({"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n",
                                "<html><body>page</body></html>"});
        }
    };
};

QTEST_MAIN(TestProxyUse)
#include "tst_proxyuse.moc"
