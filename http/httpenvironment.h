#pragma once

#include <chrono>
#include <functional>

namespace quavrel {

class CookieStore;

// What a request needs from the program; handed in, never reached for.
struct HttpEnvironment {
    CookieStore &cookies;
    // Runs while a request waits, at least every 20 ms; the program passes its event loop's.
    std::function<void()> processPendingEvents;
    std::chrono::milliseconds connectTimeout{60000};
    // Nothing received (or sent) for this long after connecting: the request fails.
    std::chrono::milliseconds stallTimeout{30000};
    long maxRedirects = 10;
};

} // namespace quavrel
