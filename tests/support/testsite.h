// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/support/localserver.h"

// The site a browser test visits: the pages it sets, by path (the query is ignored), and a
// small plain page for any other path.
class TestSite : public LocalServer {
public:
    TestSite() {
        setFallback(
            {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n",
             "<!DOCTYPE html><html><head><title>page</title></head><body>page</body></html>"});
    }
};
