// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QSettings;

namespace quavrel {

// The one proxy that the browser, the song-URL service and the covers all go through.
struct ProxySettings {
    enum class Mode {
        None,   // direct, whatever the environment names
        System, // what the desktop's environment names (http_proxy, all_proxy, no_proxy)
        Http,   // the proxy at host and port
        Socks5,
    };
    static constexpr int DefaultPort = 8080;

    Mode mode = Mode::None;
    QString host;
    int port = DefaultPort;
    QString user;
    // Never in the settings file: the desktop's secret service keeps it, or this run alone.
    QString password;

    // Host and port, for the modes that name a proxy.
    bool namesProxy() const { return mode == Mode::Http || mode == Mode::Socks5; }
    bool operator==(const ProxySettings &) const = default;
};

// The file's keys, under [network]: what a proxy needs but its password. Written only when
// a proxy is set, so that a file without one stays as it was.
void readProxySettings(const QSettings &file, ProxySettings &proxy);
void writeProxySettings(QSettings &file, const ProxySettings &proxy);

// Why `host` names no proxy, in words for the user; empty when it does: a name or an IPv4
// address, or an IPv6 one in brackets, and nothing else (no scheme, port, path or login).
QString proxyHostRefusal(const QString &host);

} // namespace quavrel
