// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "http/cookiestore.h"
#include "http/httpenvironment.h"
#include "platform/textprimitives/textprimitives.h"

namespace quavrel {

// One HTTP/1.1 request to an "http://" URL, synchronous but never freezing: pending events
// are processed throughout (see HttpEnvironment). `verb` is GET when empty; only GET and
// POST are sent. `headers` receives the header text as composed for sending, `postData` is
// sent with POST only, `responseHeaders` receives the last response's raw header block.
// Returns the response body, whatever the status; 255 zero bytes when the request cannot
// be made (a verb other than GET or POST, no port, no handles).
//
// `proxy` names the proxy that every request of the call goes through, redirects included:
// "host:port" or "http://host:port" an HTTP proxy, "socks5://host:port" a SOCKS5 one, which
// also looks up the server's name; blanks are dropped, and nothing left means a direct
// connection. None is ever taken from the environment (see systemProxy for that). A proxy of
// another kind is used for nothing: the failure value, and HttpOutcome::proxyUnreachable.
// The environment's proxyLogin is sent to the proxy.
Bytes httpRequest(const HttpEnvironment &env, const Text &requestUrl, const Text &verb,
                  const Text &proxy, Text &headers, const Text &postData, Text &responseHeaders);

// The body up to its first zero byte; empty for the failure value.
Text httpRequestText(const HttpEnvironment &env, const Text &requestUrl, const Text &verb,
                     const Text &proxy, Text &headers, const Text &postData, Text &responseHeaders);

Bytes httpRequest(const HttpEnvironment &env, const Text &requestUrl);
Text httpRequestText(const HttpEnvironment &env, const Text &requestUrl);

} // namespace quavrel
