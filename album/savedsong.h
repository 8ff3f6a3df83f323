// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "song/songrates.h"

#include <QString>

namespace quavrel {

// A song the library of downloads already holds, as a batch window is told of it.
struct SavedSong {
    int rate = 0;     // index into SongRates it was saved at
    QString quality;  // what the file is, as shown; may be empty
    QString filePath; // where it is
};

// Whether `saved` is below `rate` (an index into SongRates). A rate the program does not
// know (the library's contents are outside input) counts as below every rate: such a file
// is never taken as good enough on faith, and is only saved again when asked.
inline bool savedBelow(const SavedSong &saved, int rate) {
    return saved.rate < 0 || saved.rate >= int(SongRates.size()) || saved.rate > rate;
}

} // namespace quavrel
