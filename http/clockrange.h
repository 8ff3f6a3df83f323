// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <ratio>

namespace quavrel {

// The system clock counts nanoseconds and so spans only about 1677 to 2262, while a cookie may
// be dated 1600 or 9999. Such a time stands at the nearer end instead of overflowing, so that a
// date long past still means expired and one far ahead never wraps into the past.
template <typename Duration>
std::chrono::system_clock::time_point onTheClock(std::chrono::sys_time<Duration> time) {
    using Clock = std::chrono::system_clock;
    // A finer unit could not hold the clock's own ends.
    static_assert(std::ratio_greater_equal_v<typename Duration::period, Clock::period>);
    constexpr auto first = std::chrono::ceil<Duration>(Clock::time_point::min());
    constexpr auto last = std::chrono::floor<Duration>(Clock::time_point::max());
    if (time < first)
        return Clock::time_point::min();
    if (time > last)
        return Clock::time_point::max();
    return std::chrono::time_point_cast<Clock::duration>(time);
}

} // namespace quavrel
