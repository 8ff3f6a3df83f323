// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace quavrel {

// Reasons the engine reports that QWebEngineDownloadRequest::DownloadInterruptReason leaves
// out; they arrive as plain numbers.
inline constexpr int ServerNoRangeReason = 31;
inline constexpr int ServerLengthMismatchReason = 38;
inline constexpr int ServerCrossOriginRedirectReason = 39;
inline constexpr int UserShutdownReason = 41;
inline constexpr int CrashReason = 50;

// Why the browser broke off a download, in the words of the program's windows: short,
// Chinese, and something for every number the engine may send.
QString interruptReasonText(int reason);

} // namespace quavrel
