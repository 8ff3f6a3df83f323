// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/cookiestore.h"

#include "http/cookieparse.h"

#include <algorithm>

namespace quavrel {

namespace {

// A session cookie never expires. An expiry equal to `now` counts as expired.
bool expired(const Cookie &cookie, std::chrono::system_clock::time_point now) {
    return cookie.expiry && *cookie.expiry <= now;
}

// A host of digits and dots only, or one in brackets, counts as an address and can never match a
// wider domain.
bool isIpAddress(std::string_view host) {
    return host.starts_with('[') || host.find_first_not_of("0123456789.") == std::string_view::npos;
}

// With domain "ex.com", "a.ex.com" matches but "badex.com" does not, since the byte before the
// suffix must be '.'. A host-only cookie matches its exact host alone.
bool domainMatches(const Cookie &cookie, std::string_view host) {
    if (host == cookie.domain)
        return true;
    return !cookie.hostOnly && !isIpAddress(host) && host.size() > cookie.domain.size() &&
           host.ends_with(cookie.domain) && host[host.size() - cookie.domain.size() - 1] == '.';
}

// "/a" matches "/a" and "/a/b" but not "/ab". "/a/" matches "/a/b".
bool pathMatches(std::string_view cookiePath, std::string_view requestPath) {
    if (!requestPath.starts_with(cookiePath))
        return false;
    return requestPath.size() == cookiePath.size() || cookiePath.ends_with('/') ||
           requestPath[cookiePath.size()] == '/';
}

} // namespace

// The value, flags and expiry are not part of the key. A host-only cookie and a domain cookie with
// the same name and domain are kept side by side.
bool Cookie::sameKey(const Cookie &other) const {
    return name == other.name && domain == other.domain && path == other.path &&
           hostOnly == other.hostOnly;
}

bool CookieStore::setCookie(std::string_view url, std::string_view name, std::string_view data) {
    const auto parts = splitCookieUrl(url);
    if (!parts)
        return false;
    const auto cookie = parseCookie(*parts, name, data, std::chrono::system_clock::now());
    if (!cookie)
        return false;
    // A Domain equal to the host is accepted as is, even for an address. Any other domain must be
    // one the host falls under, and never for an address host.
    if (cookie->domain != parts->host &&
        (isIpAddress(parts->host) || !domainMatches(*cookie, parts->host)))
        return false;
    // A cookie parsed as already expired removes its match here, and the call still returns true.
    insert(*cookie);
    return true;
}

void CookieStore::insert(const Cookie &cookie) {
    // Removing notifies only when a cookie with that key existed.
    if (expired(cookie, std::chrono::system_clock::now())) {
        remove(cookie);
        return;
    }
    const auto it = std::find_if(m_cookies.begin(), m_cookies.end(),
                                 [&](const Cookie &c) { return c.sameKey(cookie); });
    if (it == m_cookies.end()) {
        m_cookies.push_back(cookie);
    } else {
        // Writing over the element keeps the cookie in its first-inserted place, which gives
        // cookies() its oldest-first order. An identical record sends no notification.
        if (*it == cookie)
            return;
        *it = cookie;
    }
    notify(cookie, CookieChange::Added);
}

bool CookieStore::remove(const Cookie &cookie) {
    const auto it = std::find_if(m_cookies.begin(), m_cookies.end(),
                                 [&](const Cookie &c) { return c.sameKey(cookie); });
    if (it == m_cookies.end())
        return false;
    // A copy is taken because `cookie` may be an element of m_cookies itself, as clear passes
    // back(). erase would leave that reference dangling before notify.
    const Cookie removed = *it;
    m_cookies.erase(it);
    notify(removed, CookieChange::Removed);
    return true;
}

void CookieStore::clear() {
    // One at a time, so every cookie gets its own Removed notification.
    while (!m_cookies.empty())
        remove(m_cookies.back());
}

std::vector<Cookie> CookieStore::cookies() const {
    // m_cookies is mutable so this const call can drop expired cookies. Dropping sends no
    // notifications.
    dropExpired();
    return m_cookies;
}

std::string CookieStore::cookieHeader(std::string_view url) const {
    const auto parts = splitCookieUrl(url);
    if (!parts)
        return {};
    dropExpired();
    std::vector<const Cookie *> matching;
    for (const Cookie &cookie : m_cookies) {
        if (domainMatches(cookie, parts->host) && pathMatches(cookie.path, parts->path) &&
            (!cookie.secure || parts->secure))
            matching.push_back(&cookie);
    }
    // The stable sort keeps insertion order among equal path lengths. A cookie "b" on "/x" and an
    // "a" on "/" give "b=2; a=1" for a request to "/x/y".
    std::stable_sort(matching.begin(), matching.end(), [](const Cookie *a, const Cookie *b) {
        return a->path.size() > b->path.size();
    });
    std::string header;
    for (const Cookie *cookie : matching) {
        if (!header.empty())
            header += "; ";
        // A nameless cookie is sent as its value alone, with no '='.
        if (!cookie->name.empty())
            header += cookie->name + "=";
        header += cookie->value;
    }
    return header;
}

CookieStore::SubscriptionId CookieStore::subscribe(Observer observer) {
    m_observers.emplace_back(m_nextId, std::move(observer));
    // Ids start at 1 and only grow, so an id is never reused.
    return m_nextId++;
}

void CookieStore::unsubscribe(SubscriptionId id) {
    std::erase_if(m_observers, [id](const auto &entry) { return entry.first == id; });
}

// Ids are copied first and each is looked up again, so an observer removed by an earlier callback
// is skipped. One added during the loop hears only later changes.
void CookieStore::notify(const Cookie &cookie, CookieChange change) {
    // Observers may subscribe, unsubscribe or change the store from inside the callback.
    std::vector<SubscriptionId> ids;
    for (const auto &entry : m_observers)
        ids.push_back(entry.first);
    for (const SubscriptionId id : ids) {
        const auto it = std::find_if(m_observers.begin(), m_observers.end(),
                                     [id](const auto &entry) { return entry.first == id; });
        if (it == m_observers.end())
            continue;
        // The copy keeps the callable alive if it unsubscribes itself while running.
        const Observer observer = it->second;
        observer(cookie, change);
    }
}

void CookieStore::dropExpired() const {
    const auto now = std::chrono::system_clock::now();
    // Expired cookies vanish here without any notification.
    std::erase_if(m_cookies, [now](const Cookie &cookie) { return expired(cookie, now); });
}

} // namespace quavrel
