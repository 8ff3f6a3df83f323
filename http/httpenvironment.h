// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace quavrel {

class CookieStore;

// How a request ended, for a caller that must know more than the body.
struct HttpOutcome {
    // The last response's body arrived whole: its Content-Length met or its chunked stream
    // properly closed, with no transfer error.
    bool whole = false;
    bool timedOut = false;  // the total time limit ran out
    bool tooLarge = false;  // the body passed the size limit
    bool abandoned = false; // `abandon` said so
    bool libraryMissing = false; // libcurl could not be bound: nothing was sent
    long status = 0;             // of the last response; 0 without one
    std::string retryAfter;      // its Retry-After value, as sent
    // A proxy was named and could not be reached, or could not be used: nothing was asked.
    bool proxyUnreachable = false;
    // The proxy refused its login (a 407, or a SOCKS5 login turned down).
    bool proxyLoginRefused = false;
};

// The login a proxy asks for; none is sent while `user` is empty.
struct ProxyLogin {
    std::string user;
    std::string password;
};

// What a request needs from the program; handed in, never reached for.
struct HttpEnvironment {
    CookieStore &cookies;
    // Runs while a request waits, at least every 20 ms; the program passes its event loop's.
    std::function<void()> processPendingEvents{};
    std::chrono::milliseconds connectTimeout{60000};
    // Nothing received (or sent) for this long after connecting: the request fails.
    std::chrono::milliseconds stallTimeout{30000};
    long maxRedirects = 10;
    // The whole request, redirects included, ends after this long. Zero: no limit.
    std::chrono::milliseconds totalTimeout{0};
    // A body longer than this is not read on: the request ends there. Zero: no limit.
    std::size_t maxBodyBytes = 0;
    // Asked while the request waits; true gives the request up at once.
    std::function<bool()> abandon{};
    // Told why, when libcurl cannot be bound: no request can ever be made, which ends the
    // program. The request fails.
    std::function<void(const std::string &reason)> libraryMissing{};
    // When set, told how the request ended.
    HttpOutcome *outcome = nullptr;
    // Sent to the proxy the request names, if it asks.
    ProxyLogin proxyLogin{};
};

} // namespace quavrel
