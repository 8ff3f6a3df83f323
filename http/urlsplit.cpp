// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/urlsplit.h"

#include <cmath>
#include <limits>

namespace quavrel {

namespace {
constexpr std::string_view SchemeMarker = "http://";
constexpr int DefaultPort = 80;
} // namespace

Text urlHost(std::string_view requestUrl, bool keepPort) {
    // Positions count from 1, since findText is asked from 1 and NotFound marks a miss. Without
    // the scheme, the host starts at the first character.
    const int scheme = findText(requestUrl, SchemeMarker, 1, false);
    const int start = scheme == NotFound ? 1 : scheme + textLength(SchemeMarker);
    const int slash = findText(requestUrl, "/", start, false);
    Text host = slash == NotFound ? textMid(requestUrl, start, textLength(requestUrl) - start + 1)
                                  : textMid(requestUrl, start, slash - start);
    if (!keepPort) {
        // Everything from the first colon on is dropped, which removes the port.
        const int colon = findText(host, ":", 1, false);
        if (colon != NotFound)
            host = textLeft(host, colon - 1);
    }
    return toLower(host);
}

int urlPort(std::string_view requestUrl) {
    const Text hostAndPort = urlHost(requestUrl, true);
    const int colon = findText(hostAndPort, ":", 1, false);
    if (colon == NotFound)
        return DefaultPort;
    // The text after the colon becomes a number with its fraction dropped, so ":8080" gives 8080.
    const double port =
        std::trunc(toNumber(textRight(hostAndPort, textLength(hostAndPort) - colon)));
    // Out-of-range ports pass through as numbers; only the conversion itself is bounded.
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    // The value is clamped to int's range before the cast, because converting an out-of-range
    // double to int is undefined.
    return static_cast<int>(std::fmin(std::fmax(port, lowest), highest));
}

Text urlPath(std::string_view requestUrl) {
    const Text host = urlHost(requestUrl, false);
    const int hostPos = findText(requestUrl, host, 1, true);
    const int slash = findText(requestUrl, "/", hostPos, true);
    if (slash <= 0)
        return "/";
    return textRight(requestUrl, textLength(requestUrl) - slash + 1);
}

} // namespace quavrel
