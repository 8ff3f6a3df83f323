// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace quavrel {

// Batch downloads transferring at once, at most: this many unless set, and never fewer or
// more than the bounds. The settings offer the same range.
constexpr int DefaultBatchTransfers = 3;
constexpr int FewestBatchTransfers = 1;
constexpr int MostBatchTransfers = 5;

} // namespace quavrel
