// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/spectrumcheck.h"

#include <vector>

namespace quavrel::filecheck {

// The power spectra of short windows spread over a song, each of the same bins from 0 Hz to
// half the sample rate (a real FFT's N / 2 + 1), as |X|² scaled so that a full-scale sine
// reads about 1 in its bin.
struct WindowSpectra {
    int sampleRateHz = 0;
    std::vector<std::vector<float>> windows;
};

// Averages the windows into SpectrumCheck's bands and looks for a lossy encoder's shelf: the
// level falling by far (tens of dB) within a few hundred Hz, somewhere from 10 kHz to 20.5 kHz,
// with nothing of note above it, in the average and in nearly every window with sound there.
// A gentle roll-off, however deep, is no shelf. Silent windows count for nothing; with none
// left, or with malformed spectra, nothing is measured.
SpectrumCheck judgeSpectra(const WindowSpectra &spectra);

} // namespace quavrel::filecheck
