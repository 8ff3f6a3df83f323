// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cookiebridge.h"
#include "http/cookiestore.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <memory>

using namespace quavrel;

namespace {

// The browser's cookies as "name=value" for one domain, kept from its signals.
struct BrowserCookies {
    explicit BrowserCookies(QWebEngineCookieStore *store) {
        // The store is the connection context, so both handlers stop when the cookie store is
        // destroyed. Barrier cookies are left out of both the count and the values.
        QObject::connect(store, &QWebEngineCookieStore::cookieAdded, store,
                         [this](const QNetworkCookie &c) {
                             if (c.name() == "barrier")
                                 return;
                             ++added;
                             values.insert(c.name(), c.value());
                         });
        QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, store,
                         [this](const QNetworkCookie &c) {
                             // An entry is erased only if its value still matches. If the new
                             // value's add arrives before the old one's removal, the new value
                             // survives.
                             if (values.value(c.name()) == c.value())
                                 values.remove(c.name());
                         });
    }
    // Keyed by name alone, so cookies of one name on different paths or hosts share one entry.
    QHash<QByteArray, QByteArray> values;
    int added = 0;
};

} // namespace

class TestCookieBridge : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void storeReachesBrowser();
    void browserReachesStore();
    void replacedInStoreStaysReplaced();
    void removedEitherSide();
    void browserExpiryOutsideTheClock_data();
    void browserExpiryOutsideTheClock();

private:
    std::unique_ptr<QWebEngineProfile> m_profile;
    // The engine's cookie store works once a page has loaded.
    std::unique_ptr<QWebEnginePage>
        m_page; // the engine's cookie store works once a page has loaded
    std::unique_ptr<CookieStore> m_store;
    std::unique_ptr<BrowserCookies> m_browser;
    std::unique_ptr<CookieBridge> m_bridge;
    // Waits until the engine has delivered everything sent to it before: a cookie set in
    // the browser after them has reached the store.
    void settle();

    // Counts store notifications other than for barrier cookies.
    int m_storeChanges = 0;
    // Gives each barrier a fresh value 1, 2, 3…, so a barrier from an earlier settle can never
    // satisfy a later wait.
    int m_barriers = 0;
};

void TestCookieBridge::settle() {
    // The browser sends the barrier after everything earlier. When the store's header for /barrier
    // shows this value, earlier cookies have arrived.
    const QByteArray value = QByteArray::number(++m_barriers);
    QNetworkCookie barrier("barrier", value);
    barrier.setPath("/barrier");
    m_profile->cookieStore()->setCookie(barrier, QUrl("http://barrier.test/"));
    QTRY_COMPARE(m_store->cookieHeader("http://barrier.test/barrier"),
                 ("barrier=" + value).toStdString());
}

void TestCookieBridge::init() {
    m_profile = std::make_unique<QWebEngineProfile>();
    m_page = std::make_unique<QWebEnginePage>(m_profile.get());
    // Blocks for up to 15 s on the first load, since the engine's cookie store is used only after
    // that.
    QSignalSpy loaded(m_page.get(), &QWebEnginePage::loadFinished);
    m_page->setHtml("<p>cookies</p>");
    QVERIFY(loaded.wait(15000));
    m_store = std::make_unique<CookieStore>();
    // Subscribed before the bridge exists, and the counter is reset so only later changes count.
    m_store->subscribe([this](const Cookie &c, CookieChange) {
        if (c.name != "barrier")
            ++m_storeChanges;
    });
    m_storeChanges = 0;
    // The watcher connects before the bridge, so it sees every cookie the bridge pushes to the
    // browser.
    m_browser = std::make_unique<BrowserCookies>(m_profile->cookieStore());
    m_bridge = std::make_unique<CookieBridge>(*m_store, m_profile->cookieStore());
}

void TestCookieBridge::cleanup() {
    // Torn down in reverse order of creation: the bridge goes first, while the store and profile
    // it refers to still exist.
    m_bridge.reset();
    m_browser.reset();
    m_store.reset();
    m_page.reset();
    m_profile.reset();
}

void TestCookieBridge::storeReachesBrowser() {
    QVERIFY(
        m_store->setCookie("http://127.0.0.1:8470/bdmusic", "ticket", "t1; Path=/; Max-Age=3600"));
    QTRY_COMPARE(m_browser->values.value("ticket"), "t1");
    // The browser's echo is not taken for a new change.
    settle();
    QCOMPARE(m_storeChanges, 1);
    QCOMPARE(m_browser->added, 1);
}

void TestCookieBridge::browserReachesStore() {
    QNetworkCookie cookie("site", "s1");
    cookie.setPath("/");
    m_profile->cookieStore()->setCookie(cookie, QUrl("http://127.0.0.1:8470/"));
    // A cookie with Path=/ set in the browser must show in the store's header for a deeper path
    // such as /song/1.
    QTRY_COMPARE(m_store->cookieHeader("http://127.0.0.1:8470/song/1"), "site=s1");
    settle();
    QCOMPARE(m_storeChanges, 1);
    QCOMPARE(m_browser->added, 1);
}

// The engine reports a replacement as the old cookie removed and the new one added; the
// old one's removal must not take the new value out of the store.
void TestCookieBridge::replacedInStoreStaysReplaced() {
    QVERIFY(m_store->setCookie("http://127.0.0.1/", "k", "old"));
    QTRY_COMPARE(m_browser->values.value("k"), "old");
    QVERIFY(m_store->setCookie("http://127.0.0.1/", "k", "new"));
    QTRY_COMPARE(m_browser->values.value("k"), "new");
    settle();
    // Both sides hold "new" after everything has settled; the old value's removal did not undo it.
    QCOMPARE(m_store->cookieHeader("http://127.0.0.1/"), "k=new");
    QCOMPARE(m_browser->values.value("k"), "new");
}

void TestCookieBridge::removedEitherSide() {
    QVERIFY(m_store->setCookie("http://127.0.0.1/", "a", "1"));
    QVERIFY(m_store->setCookie("http://127.0.0.1/", "b", "2"));
    QTRY_COMPARE(m_browser->values.size(), 2);

    // Max-Age=0 removes "a" from the store, and that removal must reach the browser.
    QVERIFY(m_store->setCookie("http://127.0.0.1/", "a", "1; Max-Age=0"));
    QTRY_VERIFY(!m_browser->values.contains("a"));

    QNetworkCookie b("b", "2");
    b.setPath("/");
    // A delete made in the browser must empty the store too, while the browser keeps no values.
    m_profile->cookieStore()->deleteCookie(b, QUrl("http://127.0.0.1/"));
    QTRY_COMPARE(m_store->cookieHeader("http://127.0.0.1/"), "");
    QCOMPARE(m_browser->values.size(), 0);
}

void TestCookieBridge::browserExpiryOutsideTheClock_data() {
    QTest::addColumn<QDateTime>("expires");
    QTest::addColumn<bool>("expired");
    QTest::newRow("year 9999") << QDateTime(QDate(9999, 12, 31), QTime(23, 59), Qt::UTC) << false;
    QTest::newRow("year 2300") << QDateTime(QDate(2300, 1, 1), QTime(0, 0), Qt::UTC) << false;
    // Far-future dates must stay in the future, and a date in 1600 must still count as past.
    QTest::newRow("year 1600") << QDateTime(QDate(1600, 1, 1), QTime(0, 0), Qt::UTC) << true;
    QTest::newRow("next year") << QDateTime::currentDateTimeUtc().addYears(1) << false;
}

// A page may set any date; one past the clock's range must not wrap into another one.
void TestCookieBridge::browserExpiryOutsideTheClock() {
    QFETCH(QDateTime, expires);
    QFETCH(bool, expired);
    QNetworkCookie cookie("far", "1");
    cookie.setExpirationDate(expires);
    // Converted directly through the static function, with no bridge or engine involved. The
    // expiry must be set for every row.
    const Cookie c = CookieBridge::fromNetworkCookie(cookie);
    QVERIFY(c.expiry);
    QCOMPARE(*c.expiry < std::chrono::system_clock::now(), expired);
}

QTEST_MAIN(TestCookieBridge)
#include "tst_cookiebridge.moc"
