// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Header-only, Qt Core alone: the file-check helper measures it and the protocol carries it.

#include <QList>

namespace quavrel {

// What a lossless file's sound shows when its averaged spectrum is looked at: a sharp shelf at
// or below 20.5 kHz, where MP3 and AAC encoders cut, means it was made from a lossy file.
struct SpectrumCheck {
    // How many bands the averaged spectrum is kept in, evenly from 0 Hz to half the rate.
    static constexpr int Bands = 256;
    // The lowest level kept, in dB below full scale; quieter bands read this.
    static constexpr float FloorDb = -150.0f;
    // Above this a shelf is no lossy encoder's cut.
    static constexpr int HighestLossyCutHz = 20500;

    bool measured = false; // the song's windows were decoded and looked at
    bool suspectedTranscode = false;
    int cutoffHz = 0; // where the shelf is, when suspected; else 0
    int sampleRateHz = 0;
    QList<float> bandsDb; // Bands levels in dB (FloorDb .. about 0) when measured; else empty

    // The upper edge of band `band`, in Hz.
    double bandTopHz(int band) const { return sampleRateHz / 2.0 * (band + 1) / Bands; }
    friend bool operator==(const SpectrumCheck &, const SpectrumCheck &) = default;
};

} // namespace quavrel
