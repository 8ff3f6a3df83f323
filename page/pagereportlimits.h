// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Header-only, no Qt but its integer types: the page's script (platform/) takes no more than
// these, and the parser (page/pagemetadata) reads no more, so the two cannot disagree.

#include <QtGlobal>

namespace quavrel {

// A page writes every byte of the report, so everything in it has a limit.
// A larger report is refused whole; the script takes at most this much text in all.
inline constexpr qsizetype PageReportLimit = 4 * 1024 * 1024;
// JSON-LD texts read, in page order; the rest are ignored.
inline constexpr int PageJsonLdTextLimit = 64;
// A larger JSON-LD text (in UTF-8) is skipped; the script takes no longer element.
inline constexpr qsizetype PageJsonLdLimit = 1024 * 1024;
// Open Graph pairs read, in page order.
inline constexpr int PageMetaPairLimit = 256;
// Longer Open Graph property names are no property we read.
inline constexpr qsizetype PageMetaKeyLimit = 64;

} // namespace quavrel
