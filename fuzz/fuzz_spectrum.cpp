// SPDX-License-Identifier: GPL-3.0-or-later
#include "filecheck/spectrumanalysis.h"
#include "fuzz/fuzzinput.h"

#include <QByteArrayView>

#include <cmath>

using namespace quavrel;

// Whatever a "lossless" file holds, the decoder path (FFmpeg's demuxer and decoder, our reading
// of its samples, the transform and the judgement) never fails on it, and what it measures is
// within the bounds the reply is checked against. Byte 0 picks the format it is read as, bytes
// 1 and 2 the length the audio check would have said (in tenths of a second); the rest is the
// file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 3)
        return 0;
    static constexpr AudioFormat Formats[] = {AudioFormat::Flac, AudioFormat::Wav,
                                              AudioFormat::Ape, AudioFormat::Alac};
    const AudioFormat format = Formats[data[0] % 4];
    const int lengthMs = (data[1] | data[2] << 8) * 100;
    const QByteArrayView file(reinterpret_cast<const char *>(data + 3), qsizetype(size - 3));
    const SpectrumCheck check = filecheck::analyseSpectrumBytes(file, format, lengthMs);
    if (!check.measured) {
        FUZZ_CHECK(!check.suspectedTranscode && check.bandsDb.isEmpty());
        return 0;
    }
    FUZZ_CHECK(check.sampleRateHz >= 8000 && check.sampleRateHz <= 768000);
    FUZZ_CHECK(check.bandsDb.size() == SpectrumCheck::Bands);
    for (const float level : check.bandsDb)
        FUZZ_CHECK(std::isfinite(level) && level >= SpectrumCheck::FloorDb && level <= 60);
    if (check.suspectedTranscode)
        FUZZ_CHECK(check.cutoffHz > 0 && check.cutoffHz <= SpectrumCheck::HighestLossyCutHz + 500 &&
                   check.cutoffHz < check.sampleRateHz / 2);
    else
        FUZZ_CHECK(check.cutoffHz == 0);
    return 0;
}
