// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "http/cookiestore.h"

#include <vector>

namespace quavrel {

// A request made away from the store's own thread works on a copy of its cookies; what the
// request changed is then applied to the store on its thread, and nothing else: cookies
// the store gained meanwhile stay as they are.

// A store of its own holding `cookies`, with no observers.
void fillStore(CookieStore &store, const std::vector<Cookie> &cookies);

// Brings into `store` what differs between `before` and `after`: a cookie that is new or
// has changed is inserted, one that has gone is removed.
void applyCookieChanges(CookieStore &store, const std::vector<Cookie> &before,
                        const std::vector<Cookie> &after);

} // namespace quavrel
