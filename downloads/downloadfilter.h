// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace quavrel {

class Download;
struct DownloadRecord;

// Whether a line of the downloads window answers the filter box: its texts hold `filter`,
// whatever the case. An empty filter takes every line. The quality line counts, so that
// "疑似有损转码" finds the transcodes.
bool matchesFilter(const Download &download, const QString &filter);
// An earlier download by its title, artist, album and quality.
bool matchesFilter(const DownloadRecord &record, const QString &filter);

} // namespace quavrel
