// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "downloads/downloadrow.h"

namespace quavrel {

struct DownloadRecord;

// The line of an earlier download as the library kept it. `fileThere`: whether its file is
// on disk now; the caller asks and keeps the answer, so that drawing costs no disk access.
DownloadRow historyRow(const DownloadRecord &record, bool fileThere);

// What the line is called: "artist - title", the title, the file's name, or the song's id.
QString historyName(const DownloadRecord &record);

// A song: it was asked at a rate or saved at a quality.
bool isSong(const DownloadRecord &record);

// What "重试" can start again: a song by its id, or a web page by its address.
bool canRetry(const DownloadRecord &record);

} // namespace quavrel
