// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quavrel {

struct Cookie {
    std::string name; // may be empty: such a cookie is sent as its value alone
    std::string value;
    std::string domain; // lower case, no leading dot
    std::string path = "/";
    bool hostOnly = true; // false: also sent to every subdomain of `domain`
    bool secure = false;
    bool httpOnly = false;
    std::optional<std::chrono::system_clock::time_point> expiry; // none: a session cookie

    // Two cookies with the same key replace each other in a store.
    bool sameKey(const Cookie &other) const;
    bool operator==(const Cookie &) const = default;
};

enum class CookieChange { Added, Removed };

// The cookies of the process: every HTTP request reads and fills the one store the
// program owns, and the embedded browser is mirrored to it through the observers.
// Used from one thread only.
class CookieStore {
public:
    using Observer = std::function<void(const Cookie &, CookieChange)>;
    using SubscriptionId = std::uint64_t;

    // As a browser takes "Set-Cookie: name=data" for `url` (http:// or https://): data is
    // "value[; attribute[=x]]...", with Domain, Path, Expires, Max-Age, Secure and HttpOnly
    // interpreted and not part of the value. An empty `name` takes the name from `data`
    // up to its first "=" (none: a nameless cookie whose value is all of it). An expiry in
    // the past removes the matching cookie. False when the cookie is refused (a domain the
    // URL's host does not belong to, no host).
    bool setCookie(std::string_view url, std::string_view name, std::string_view data);

    // The full record, as the browser reports it; replaces a cookie with the same key.
    // An expired record removes that cookie instead.
    void insert(const Cookie &cookie);
    // Removes the cookie with the same key as `cookie`; false when there was none.
    bool remove(const Cookie &cookie);
    void clear();

    // Unexpired cookies, oldest first.
    std::vector<Cookie> cookies() const;
    // The value of the Cookie request line for `url` ("a=1; b=2"), empty when none match:
    // host or domain and path match, Secure only for https, longer paths first.
    std::string cookieHeader(std::string_view url) const;

    // The observer hears every change made through this store afterwards (a replacement is
    // one Added), including changes it makes itself from inside the callback.
    SubscriptionId subscribe(Observer observer);
    void unsubscribe(SubscriptionId id);

private:
    void notify(const Cookie &cookie, CookieChange change);
    void dropExpired() const;

    mutable std::vector<Cookie> m_cookies;
    std::vector<std::pair<SubscriptionId, Observer>> m_observers;
    SubscriptionId m_nextId = 1;
};

} // namespace quavrel
