// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "http/cookiestore.h"

#include <QObject>

class QNetworkCookie;
class QWebEngineCookieStore;

namespace quavrel {

// Keeps the program's CookieStore and the browser's cookie store the same, both ways:
// cookies a page sets reach the HTTP requests, and cookies a reply sets reach the browser.
// A change that arrives from one side is never sent back to it.
class CookieBridge : public QObject {
    Q_OBJECT

public:
    CookieBridge(CookieStore &store, QWebEngineCookieStore *browser, QObject *parent = nullptr);
    ~CookieBridge() override;

    static Cookie fromNetworkCookie(const QNetworkCookie &cookie);
    static QNetworkCookie toNetworkCookie(const Cookie &cookie);

private:
    void onStoreChanged(const Cookie &cookie, CookieChange change);
    void onBrowserAdded(const QNetworkCookie &cookie);
    void onBrowserRemoved(const QNetworkCookie &cookie);

    CookieStore &m_store;
    QWebEngineCookieStore *m_browser;
    CookieStore::SubscriptionId m_subscription;
    bool m_fromBrowser = false;
};

} // namespace quavrel
