// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string_view>

namespace quavrel {

// The longest a server's "slow down" is honoured, and the longest a backoff grows: a reply
// asking for a day must not hold the program for a day.
constexpr std::chrono::milliseconds LongestServerWait = std::chrono::minutes(10);

// A Retry-After value, delay-seconds or an HTTP date, as a wait from `now`: never negative,
// never longer than LongestServerWait. None for anything else (garbage, a sign, a fraction).
std::optional<std::chrono::milliseconds>
retryAfterWait(std::string_view value, std::chrono::system_clock::time_point now);

// When the next request to one server may go: not before the time the server asked for
// after it answered 429 or 503 (or, when it did not say, an exponential backoff with
// jitter), and no more than a number per minute. Every request to that server is asked
// through one of these; it sends nothing itself.
class ServerWait {
public:
    using Clock = std::chrono::steady_clock;

    // `perMinute` requests within any `window` (a minute unless a test shortens it); 0: no cap.
    explicit ServerWait(int perMinute, std::chrono::milliseconds window = std::chrono::minutes(1));

    void setPerMinute(int perMinute) { m_perMinute = perMinute > 0 ? perMinute : 0; }
    int perMinute() const { return m_perMinute; }
    // The first backoff; it doubles with each refusal in a row. 2 s unless set.
    void setFirstBackoff(std::chrono::milliseconds first) { m_firstBackoff = first; }

    // The earliest a request may be sent, seen at `now`: `now` itself when it may go at once.
    Clock::time_point nextSend(Clock::time_point now) const;
    // Until when the server asked to be left alone; in the past when it did not ask.
    Clock::time_point resumesAt() const { return m_notBefore; }
    // A request has gone.
    void sent(Clock::time_point now);
    // The server answered 429 or 503: `retryAfter` when it said how long.
    void refused(std::optional<std::chrono::milliseconds> retryAfter, Clock::time_point now);
    // An answer that was no refusal: the next backoff starts from the first again.
    void answered() { m_refusals = 0; }

    // The wait after `refusals` refusals in a row (1 for the first) without a Retry-After,
    // before jitter: the first backoff doubled each time, at most LongestServerWait.
    static std::chrono::milliseconds backoff(int refusals, std::chrono::milliseconds first);

private:
    int m_perMinute;
    std::chrono::milliseconds m_window;
    std::chrono::milliseconds m_firstBackoff{2000};
    Clock::time_point m_notBefore{};
    int m_refusals = 0;
    std::deque<Clock::time_point> m_sent; // the last `perMinute` sends
    std::minstd_rand m_jitter{std::random_device{}()};
};

} // namespace quavrel
