// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "http/cookiestore.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quavrel {

struct CookieUrl {
    std::string host; // lower case, without port
    std::string path; // "/" when the URL has none
    bool secure = false;
};

// Host and path of an http:// or https:// URL; none for other schemes or no host.
std::optional<CookieUrl> splitCookieUrl(std::string_view url);

// The cookie that "Set-Cookie: name=data" from `url` describes, with its attributes
// applied; none when there is nothing to store. The Domain attribute is taken as given:
// whether `url` may set it is the caller's check.
std::optional<Cookie> parseCookie(const CookieUrl &url, std::string_view name,
                                  std::string_view data, std::chrono::system_clock::time_point now);

// A cookie date as browsers read it ("Wdy, DD-Mon-YYYY HH:MM:SS GMT" and its relatives).
std::optional<std::chrono::system_clock::time_point> parseCookieDate(std::string_view text);

} // namespace quavrel
