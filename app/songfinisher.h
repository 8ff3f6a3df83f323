// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "downloads/downloadmanager.h"

namespace quavrel {

// Finishes a song's whole file before it is named: refuses what is not audio, says what
// quality arrived, fills the tags the file lacks (and its cover) from what its page said,
// and names it "{artist} - {title}" when both are known. A file that cannot be tagged is
// kept as it came. Runs on a worker thread.
DownloadManager::FileVerdict finishSong(const QString &path, const Download::Song &song);

} // namespace quavrel
