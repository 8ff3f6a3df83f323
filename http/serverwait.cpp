// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/serverwait.h"

#include "http/cookieparse.h"

#include <algorithm>

namespace quavrel {

namespace {

using std::chrono::milliseconds;

milliseconds capped(milliseconds wait) {
    return std::clamp(wait, milliseconds(0), LongestServerWait);
}

} // namespace

std::optional<milliseconds> retryAfterWait(std::string_view value,
                                           std::chrono::system_clock::time_point now) {
    const auto first = value.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::nullopt;
    value = value.substr(first, value.find_last_not_of(" \t") - first + 1);
    if (value.find_first_not_of("0123456789") == std::string_view::npos) {
        // More digits than a day has seconds in any form are as good as "very long".
        if (value.size() > 9)
            return LongestServerWait;
        long long seconds = 0;
        for (const char c : value)
            seconds = seconds * 10 + (c - '0');
        return capped(std::chrono::seconds(seconds));
    }
    // A date names a weekday or month by letters and holds a time; a bare number with a
    // sign or a point is neither.
    if (value.find(':') == std::string_view::npos)
        return std::nullopt;
    const auto date = parseCookieDate(value);
    if (!date)
        return std::nullopt;
    if (*date <= now)
        return milliseconds(0);
    // Whole seconds later: a date has no finer unit, and a wait cut short would be early.
    const auto ahead = std::chrono::ceil<milliseconds>(*date - now);
    return capped(ahead);
}

ServerWait::ServerWait(int perMinute, milliseconds window)
    : m_perMinute(perMinute > 0 ? perMinute : 0)
    , m_window(window) {}

ServerWait::Clock::time_point ServerWait::nextSend(Clock::time_point now) const {
    Clock::time_point next = std::max(now, m_notBefore);
    // The send `perMinute` back must have left the window.
    if (m_perMinute > 0 && m_sent.size() >= std::size_t(m_perMinute))
        next = std::max(next, m_sent[m_sent.size() - std::size_t(m_perMinute)] + m_window);
    return next;
}

void ServerWait::sent(Clock::time_point now) {
    m_sent.push_back(now);
    // Only the last `perMinute` sends can hold the next one back.
    while (m_sent.size() > std::size_t(std::max(m_perMinute, 1)))
        m_sent.pop_front();
}

void ServerWait::refused(std::optional<milliseconds> retryAfter, Clock::time_point now) {
    ++m_refusals;
    milliseconds wait;
    if (retryAfter) {
        wait = capped(*retryAfter);
    } else {
        // "Equal jitter": at least half the backoff, so that it still grows, and a random
        // rest, so that programs refused together do not come back together.
        const milliseconds full = backoff(m_refusals, m_firstBackoff);
        std::uniform_int_distribution<long long> rest(0, full.count() / 2);
        wait = std::min(full, full - full / 2 + milliseconds(rest(m_jitter)));
    }
    m_notBefore = std::max(m_notBefore, now + wait);
}

milliseconds ServerWait::backoff(int refusals, milliseconds first) {
    milliseconds wait = std::max(first, milliseconds(1));
    for (int i = 1; i < refusals && wait < LongestServerWait; ++i)
        wait *= 2;
    return capped(wait);
}

} // namespace quavrel
