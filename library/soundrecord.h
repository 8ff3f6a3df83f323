// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>

namespace quavrel {

// What a saved file's sound showed, as the library of downloads keeps it: its length and, for
// a lossless file, whether its spectrum shows a lossy encoder's cut, and the spectrum itself
// (levels in dB of bands evenly from 0 Hz to half the sample rate), so that it can be drawn
// again without the file.
struct SoundRecord {
    // Stored as these numbers: they never change meaning.
    enum class Verdict {
        NotJudged = 0,          // lossy, not a song, or saved before the check was made
        Lossless = 1,           // its spectrum runs on past the lossy encoders' cuts
        SuspectedTranscode = 2, // its spectrum stops at cutoffHz, as a lossy file's does
    };
    // The most bands kept, and the levels they are kept between.
    static constexpr int MaxBands = 1024;
    static constexpr float LowestDb = -150.0f;
    static constexpr float HighestDb = 60.0f;

    int lengthMs = 0; // 0 when not known
    Verdict verdict = Verdict::NotJudged;
    int cutoffHz = 0;
    int sampleRateHz = 0;
    QList<float> bandsDb; // empty when not judged

    bool suspectedTranscode() const { return verdict == Verdict::SuspectedTranscode; }
    bool hasSpectrum() const { return verdict != Verdict::NotJudged && sampleRateHz > 0 && !bandsDb.isEmpty(); }

    // The bands as stored: tenths of a dB, 16-bit little-endian each.
    QByteArray packedBands() const;
    // Bands read back from what packedBands() stored, or from any bytes: at most MaxBands of
    // them, each within the levels kept; an odd byte is left off.
    static QList<float> unpackedBands(const QByteArray &packed);

    friend bool operator==(const SoundRecord &, const SoundRecord &) = default;
};

} // namespace quavrel
