// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/cookiesnapshot.h"

#include <algorithm>

namespace quavrel {

namespace {

// Linear search for the first cookie with the same key. The pointer stays valid only while
// `cookies` is unchanged.
const Cookie *withKey(const std::vector<Cookie> &cookies, const Cookie &key) {
    const auto it = std::find_if(cookies.begin(), cookies.end(),
                                 [&](const Cookie &c) { return c.sameKey(key); });
    return it == cookies.end() ? nullptr : &*it;
}

} // namespace

// Through insert, so expired records are left out and a later one with the same key replaces an
// earlier one.
void fillStore(CookieStore &store, const std::vector<Cookie> &cookies) {
    for (const Cookie &cookie : cookies)
        store.insert(cookie);
}

void applyCookieChanges(CookieStore &store, const std::vector<Cookie> &before,
                        const std::vector<Cookie> &after) {
    // Removal goes by key, so it takes whatever cookie the store now holds under that key.
    for (const Cookie &old : before)
        if (!withKey(after, old))
            store.remove(old);
    for (const Cookie &cookie : after) {
        const Cookie *old = withKey(before, cookie);
        // A cookie that is the same before and after is not touched, so a version the store
        // received meanwhile stays.
        if (!old || !(*old == cookie))
            store.insert(cookie);
    }
}

} // namespace quavrel
