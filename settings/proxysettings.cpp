// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/proxysettings.h"

#include "strings/uistrings.h"
#include "strings/utf8.h"

#include <QRegularExpression>
#include <QSettings>

#include <array>
#include <utility>

namespace quavrel {

namespace {

constexpr std::array<std::pair<ProxySettings::Mode, const char *>, 4> ModeNames{{
    {ProxySettings::Mode::None, "none"},
    {ProxySettings::Mode::System, "system"},
    {ProxySettings::Mode::Http, "http"},
    {ProxySettings::Mode::Socks5, "socks5"},
}};
// A DNS name's most; a user name longer than this is none a proxy takes.
constexpr qsizetype MostNameLength = 253;

const QString ModeKey = QStringLiteral("network/proxy");
const QString HostKey = QStringLiteral("network/proxyHost");
const QString PortKey = QStringLiteral("network/proxyPort");
const QString UserKey = QStringLiteral("network/proxyUser");

// The file's text at `key`; an INI file gives every value it holds as text.
QString textAt(const QSettings &file, const QString &key) {
    const QVariant value = file.value(key);
    // A value that is no string, such as a list, reads as empty, which the host check and the
    // port's number parse then refuse.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool usableUser(const QString &user) {
    // An empty user passes as no login; one control character, such as a line break, refuses the
    // name.
    if (user.size() > MostNameLength)
        return false;
    for (const QChar c : user)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

} // namespace

QString proxyHostRefusal(const QString &host) {
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_]([A-Za-z0-9_.-]*[A-Za-z0-9_])?$"));
    static const QRegularExpression ipv6(QStringLiteral("^\\[[0-9A-Fa-f:.]+\\]$"));
    // The file's word for each mode; an unmatched word leaves a read mode at None.
    if (host.isEmpty())
        return utf8(ui::ProxyHostMissing);
    if (host.size() > MostNameLength || (!name.match(host).hasMatch() && !ipv6.match(host).hasMatch()))
        return utf8(ui::ProxyHostInvalid).arg(host);
    return {};
}

// Each key alone, but a proxy the file names wrongly is no proxy: the setting is taken at its
// default whole.
void readProxySettings(const QSettings &file, ProxySettings &proxy) {
    const QString modeName = textAt(file, ModeKey);
    ProxySettings read;
    for (const auto &[mode, name] : ModeNames)
        if (modeName == QLatin1String(name))
            read.mode = mode;
    if (const QString host = textAt(file, HostKey); proxyHostRefusal(host).isEmpty())
        read.host = host;
    bool numeric = false;
    const int port = textAt(file, PortKey).toInt(&numeric);
    const bool portRead = numeric && port >= 1 && port <= 65535;
    if (portRead)
        read.port = port;
    if (const QString user = textAt(file, UserKey); usableUser(user))
        read.user = user;
    // Example: mode "socks5" with port "80x" fails toInt, so portRead is false and `proxy` keeps
    // its value from before the call; mode "none" with the same port keeps the default 8080 and is
    // taken.
    if (read.namesProxy() && (read.host.isEmpty() || !portRead))
        return;
    // The password is never read from the file, so the caller's is carried over.
    read.password = proxy.password;
    proxy = read;
}

void writeProxySettings(QSettings &file, const ProxySettings &proxy) {
    ProxySettings kept = proxy;
    kept.password.clear();
    // A setting that differs from the defaults only in its password writes nothing; save() clears
    // the file first, so the keys are then absent.
    if (kept == ProxySettings{})
        return;
    for (const auto &[mode, name] : ModeNames)
        if (proxy.mode == mode)
            file.setValue(ModeKey, QString::fromLatin1(name));
    file.setValue(HostKey, proxy.host);
    file.setValue(PortKey, QString::number(proxy.port));
    file.setValue(UserKey, proxy.user);
}

} // namespace quavrel
