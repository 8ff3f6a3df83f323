// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace quavrel {

// "下载" in QualityWindow: asks the song-URL service for the chosen quality's address
// and has the browser save the file, or says why not.
void onDownloadClicked();

} // namespace quavrel
