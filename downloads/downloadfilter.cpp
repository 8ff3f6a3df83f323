// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/downloadfilter.h"

#include "downloads/download.h"
#include "library/downloadrecord.h"

namespace quavrel {

// An empty filter passes at once without searching any text; otherwise it is enough for the label,
// the file name or the quality to hold it, in any case.
bool matchesFilter(const Download &download, const QString &filter) {
    return filter.isEmpty() || download.label().contains(filter, Qt::CaseInsensitive) ||
           download.fileName().contains(filter, Qt::CaseInsensitive) ||
           download.quality().contains(filter, Qt::CaseInsensitive);
}

// The same rule for an earlier download, searched by its stored title, artist, album and the
// quality that arrived.
bool matchesFilter(const DownloadRecord &record, const QString &filter) {
    return filter.isEmpty() || record.title.contains(filter, Qt::CaseInsensitive) ||
           record.artist.contains(filter, Qt::CaseInsensitive) ||
           record.album.contains(filter, Qt::CaseInsensitive) ||
           record.qualityArrived.contains(filter, Qt::CaseInsensitive);
}

} // namespace quavrel
