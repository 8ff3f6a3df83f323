// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/proxyuse.h"

#include "http/systemproxy.h"

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QTcpServer>
#include <QWebEnginePage>

#include <cstdlib>

namespace quavrel {

void useProxyInQt(const ProxySettings &proxy) {
    using Mode = ProxySettings::Mode;
    // Turned off for every other mode, so Qt's system lookup stops once the user picks a proxy of
    // their own or none.
    QNetworkProxyFactory::setUseSystemConfiguration(proxy.mode == Mode::System);
    if (proxy.mode == Mode::System)
        return;
    if (!proxy.namesProxy()) {
        // Not DefaultProxy: that would let Qt read the system's after all.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        return;
    }
    QString host = proxy.host;
    // An IPv6 host written in brackets, such as "[::1]", is handed to Qt as the bare "::1".
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(proxy.mode == Mode::Socks5 ? QNetworkProxy::Socks5Proxy
                                                 : QNetworkProxy::HttpProxy,
                      host, quint16(proxy.port), proxy.user, proxy.password));
}

QWebEnginePage *wakeEngineProxy(QWebEngineProfile *profile) {
    if (!profile)
        return nullptr;
    // Listening on the loopback address gets a free port from the system; closing it at once
    // leaves nothing listening there, so the page's load fails.
    QTcpServer unused;
    if (!unused.listen(QHostAddress::LocalHost))
        return nullptr;
    const quint16 port = unused.serverPort();
    unused.close();
    auto *page = new QWebEnginePage(profile);
    // The page deletes itself when its load ends, whether it loaded or failed.
    QObject::connect(page, &QWebEnginePage::loadFinished, page, &QObject::deleteLater);
    page->load(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
    return page;
}

Text requestProxy(const ProxySettings &proxy, std::string_view requestUrl) {
    using Mode = ProxySettings::Mode;
    switch (proxy.mode) {
    case Mode::None:
        return {};
    case Mode::System:
        // The system proxy is read from environment variables through std::getenv.
        return systemProxy(requestUrl, [](const char *name) { return std::getenv(name); });
    case Mode::Http:
    case Mode::Socks5:
        break;
    }
    const Text hostAndPort =
        concatText({proxy.host.toStdString(), ":", std::to_string(proxy.port)});
    return proxy.mode == Mode::Socks5 ? concatText({"socks5://", hostAndPort}) : hostAndPort;
}

ProxyLogin requestProxyLogin(const ProxySettings &proxy) {
    // A login goes only with a named proxy and a user name.
    if (!proxy.namesProxy() || proxy.user.isEmpty())
        return {};
    return {proxy.user.toStdString(), proxy.password.toStdString()};
}

} // namespace quavrel
