// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace quavrel {

// The proxy's password in the desktop's secret service (org.freedesktop.secrets, through
// libsecret, which is loaded at its first use: most users set no proxy login, and none
// should pay for it at start). One password per proxy host, port and user.
//
// The lookup, the store and the clearing wait on the service, which may ask the user to
// unlock a keyring: they belong on a worker thread, never on the window's.
namespace secretstore {

// Whether the session bus has a secret service or can start one; quick, and false without a
// session bus.
bool available();

// The password kept for that login; none when none is kept or the service cannot be asked.
std::optional<QString> proxyPassword(const QString &host, int port, const QString &user);

// Keeps `password` for that login; an empty one is removed instead. False, with `why` in the
// service's words, when it could not be kept.
bool keepProxyPassword(const QString &host, int port, const QString &user,
                       const QString &password, QString *why);

} // namespace secretstore

} // namespace quavrel
