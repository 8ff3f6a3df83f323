// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cookiebridge.h"

#include "http/clockrange.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QUrl>
#include <QWebEngineCookieStore>

#include <algorithm>

namespace quavrel {

namespace {

using Clock = std::chrono::system_clock;

// The origin a cookie is set for: https for a Secure one, which the engine refuses from http.
QUrl originOf(const Cookie &cookie) {
    QUrl origin;
    origin.setScheme(cookie.secure ? QStringLiteral("https") : QStringLiteral("http"));
    origin.setHost(QString::fromStdString(cookie.domain));
    origin.setPath(QStringLiteral("/"));
    return origin;
}

// Expiry to whole seconds, as both stores keep it.
std::optional<Clock::time_point> wholeSeconds(std::optional<Clock::time_point> t) {
    if (!t)
        return t;
    return std::chrono::time_point_cast<std::chrono::seconds>(*t);
}

} // namespace

CookieBridge::CookieBridge(CookieStore &store, QWebEngineCookieStore *browser, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_browser(browser) {
    m_subscription = m_store.subscribe(
        [this](const Cookie &cookie, CookieChange change) { onStoreChanged(cookie, change); });
    connect(m_browser, &QWebEngineCookieStore::cookieAdded, this, &CookieBridge::onBrowserAdded);
    connect(m_browser, &QWebEngineCookieStore::cookieRemoved, this,
            &CookieBridge::onBrowserRemoved);
    for (const Cookie &cookie : m_store.cookies())
        m_browser->setCookie(toNetworkCookie(cookie), originOf(cookie));
    m_browser->loadAllCookies();
}

CookieBridge::~CookieBridge() {
    m_store.unsubscribe(m_subscription);
}

Cookie CookieBridge::fromNetworkCookie(const QNetworkCookie &cookie) {
    Cookie c;
    c.name = cookie.name().toStdString();
    c.value = cookie.value().toStdString();
    QString domain = cookie.domain().toLower();
    // The engine writes a domain cookie's domain with a leading dot, a host cookie's without.
    c.hostOnly = !domain.startsWith(u'.');
    if (!c.hostOnly)
        domain.remove(0, 1);
    c.domain = domain.toStdString();
    c.path = cookie.path().isEmpty() ? "/" : cookie.path().toStdString();
    c.secure = cookie.isSecure();
    c.httpOnly = cookie.isHttpOnly();
    if (!cookie.isSessionCookie()) {
        c.expiry = wholeSeconds(onTheClock(std::chrono::sys_time<std::chrono::milliseconds>(
            std::chrono::milliseconds(cookie.expirationDate().toMSecsSinceEpoch()))));
    }
    return c;
}

QNetworkCookie CookieBridge::toNetworkCookie(const Cookie &cookie) {
    QNetworkCookie c(QByteArray::fromStdString(cookie.name),
                     QByteArray::fromStdString(cookie.value));
    // No domain keeps the cookie to the origin's host alone.
    if (!cookie.hostOnly)
        c.setDomain(QLatin1Char('.') + QString::fromStdString(cookie.domain));
    c.setPath(QString::fromStdString(cookie.path));
    c.setSecure(cookie.secure);
    c.setHttpOnly(cookie.httpOnly);
    if (cookie.expiry) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            cookie.expiry->time_since_epoch());
        c.setExpirationDate(QDateTime::fromMSecsSinceEpoch(ms.count()));
    }
    return c;
}

void CookieBridge::onStoreChanged(const Cookie &cookie, CookieChange change) {
    if (m_fromBrowser)
        return;
    if (change == CookieChange::Added)
        m_browser->setCookie(toNetworkCookie(cookie), originOf(cookie));
    else
        m_browser->deleteCookie(toNetworkCookie(cookie), originOf(cookie));
}

void CookieBridge::onBrowserAdded(const QNetworkCookie &networkCookie) {
    Cookie cookie = fromNetworkCookie(networkCookie);
    const std::vector<Cookie> current = m_store.cookies();
    const auto same = std::find_if(current.begin(), current.end(),
                                   [&](const Cookie &c) { return c.sameKey(cookie); });
    // Our own change coming back: the store may hold the expiry more finely.
    if (same != current.end()) {
        Cookie held = *same;
        held.expiry = wholeSeconds(held.expiry);
        if (held == cookie)
            return;
    }
    m_fromBrowser = true;
    m_store.insert(cookie);
    m_fromBrowser = false;
}

void CookieBridge::onBrowserRemoved(const QNetworkCookie &networkCookie) {
    const Cookie cookie = fromNetworkCookie(networkCookie);
    const std::vector<Cookie> current = m_store.cookies();
    const auto same = std::find_if(current.begin(), current.end(),
                                   [&](const Cookie &c) { return c.sameKey(cookie); });
    // The engine reports a replaced cookie as removed; the store may already hold the new
    // value, which must stay.
    if (same == current.end() || same->value != cookie.value)
        return;
    m_fromBrowser = true;
    m_store.remove(cookie);
    m_fromBrowser = false;
}

} // namespace quavrel
