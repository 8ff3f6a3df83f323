// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "downloads/downloadmanager.h"

namespace quavrel {

class FileCheckClient;

// Finishes a song's whole file before it is named: refuses what is not audio, says what
// quality arrived, fills the tags the file lacks (and its cover) from what its page said,
// and names it "{artist} - {title}" when both are known. A file far shorter than its page
// says the song is, a trial clip, is refused too. A file that cannot be tagged is
// kept as it came. The file's bytes are read only by the sandboxed helper behind `files`;
// one that the helper cannot get through fails the song, and the song alone. Runs on a
// worker thread.
DownloadManager::FileVerdict finishSong(FileCheckClient &files, const QString &path,
                                        const Download::Song &song);

} // namespace quavrel
