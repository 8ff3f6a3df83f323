// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "http/httpenvironment.h"
#include "platform/textprimitives/textprimitives.h"
#include "settings/proxysettings.h"

class QWebEnginePage;
class QWebEngineProfile;

namespace quavrel {

// The one proxy setting put to use by the program's three clients: the browser engine and the
// cover requests through Qt's application proxy, the song-URL service through the request
// routine's proxy argument.

// Qt's application proxy, or its reading of the system's. The engine reads it before its
// first request, and again when a new request finds it changed: call it before the first
// page is loaded, and again at every change.
void useProxyInQt(const ProxySettings &proxy);

// The engine reads a changed proxy only when a request next looks for one, and that request
// still goes the old way. This asks for a loopback port where nothing listens (no proxy ever
// takes loopback requests), so that the user's next page goes the new way. The page that asks
// goes once it has failed; null when the profile is.
QWebEnginePage *wakeEngineProxy(QWebEngineProfile *profile);

// The proxy argument of httpRequest for `requestUrl` ("http://"): none, what the
// environment names, or the proxy set.
Text requestProxy(const ProxySettings &proxy, std::string_view requestUrl);
ProxyLogin requestProxyLogin(const ProxySettings &proxy);

} // namespace quavrel
