// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/textprimitives/textprimitives.h"

#include <functional>

namespace quavrel {

// Reads one environment variable; null when it is not set.
using EnvironmentReader = std::function<const char *(const char *name)>;

// The proxy the desktop's environment names for the "http://" URL `requestUrl`, as
// httpRequest's proxy argument, read as desktop programs read it: http_proxy, else all_proxy
// (each also in capitals; "socks://" is SOCKS5); none when no_proxy (or NO_PROXY) names the
// URL's host, "*" for every host, "example.com" or ".example.com" for it and its subdomains,
// with ":port" for that port alone.
Text systemProxy(std::string_view requestUrl, const EnvironmentReader &variable);

} // namespace quavrel
