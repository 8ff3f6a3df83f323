// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/startupmarks.h"

#include <QLoggingCategory>

#include <ctime>

namespace quavrel {

namespace {

Q_LOGGING_CATEGORY(startupLog, "quavrel.startup", QtWarningMsg)

} // namespace

void markStartup(const char *phase) {
    // The category passes only warnings by default, so unless enabled this returns before reading
    // the clock.
    if (!startupLog().isDebugEnabled())
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // One nanosecond count: 2 s and 5 ns give 2000000005.
    qCDebug(startupLog, "%s %lld", phase,
            static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
}

} // namespace quavrel
