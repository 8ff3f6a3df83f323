// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/audioformat.h"
#include "audio/spectrumcheck.h"

#include <QByteArrayView>

namespace quavrel::filecheck {

// How a song is sampled: this many windows spread evenly over it, of this many samples each.
constexpr int SpectrumWindows = 32;
constexpr int SpectrumWindowSamples = 8192;

// Decodes SpectrumWindows short windows of the lossless song in `fd` (FLAC, WAV, APE or ALAC,
// as the audio check found it; read by position, never by name, and never whole) and judges
// its averaged spectrum (judgeSpectra). `lengthMs` places the windows when the container does
// not say how long the song is. Nothing is measured for another format, or a file the decoder
// refuses or that holds no sound; the work is bounded whatever the file holds. Runs in the
// sandboxed helper alone.
SpectrumCheck analyseSpectrum(int fd, AudioFormat format, int lengthMs);
// The same over bytes in memory.
SpectrumCheck analyseSpectrumBytes(QByteArrayView bytes, AudioFormat format, int lengthMs);

} // namespace quavrel::filecheck
