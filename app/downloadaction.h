#pragma once

#include "platform/textprimitives.h"

namespace quavrel {

// "下载" in QualityWindow: asks the song-URL service for the chosen quality's address
// and has the browser save the file, or says why not.
void onDownloadClicked();

// `text` with every byte outside letters, digits and "-._~" written as %XX.
Text percentEncoded(std::string_view text);

} // namespace quavrel
