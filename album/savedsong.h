// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "downloads/spectrumview.h"
#include "song/songrates.h"

#include <QString>

namespace quavrel {

// A song the library of downloads already holds, as a batch window is told of it.
struct SavedSong {
    int rate = 0;     // index into SongRates it counts at (savedRateIndex: a transcode's is lossy)
    QString quality;  // what the file is, as shown; may be empty
    QString filePath; // where it is
    SoundRecord sound; // what its sound showed: "频谱…" draws it
};

// Whether `saved` is below `rate` (an index into SongRates), as songRateBelow judges: a file
// of a rate the program does not know is only saved again when asked.
inline bool savedBelow(const SavedSong &saved, int rate) {
    return songRateBelow(saved.rate, rate);
}

} // namespace quavrel
