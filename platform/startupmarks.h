// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace quavrel {

// A mark on the way from process start to the home page, for the start-up benchmark: with
// the logging category quavrel.startup enabled (QT_LOGGING_RULES="quavrel.startup=true")
// it prints "quavrel.startup: <phase> <nanoseconds on the monotonic clock>"; otherwise
// nothing.
void markStartup(const char *phase);

} // namespace quavrel
