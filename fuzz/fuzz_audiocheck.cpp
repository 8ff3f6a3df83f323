// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/audiocheck.h"
#include "audio/audioquality.h"
#include "fuzz/fuzzinput.h"

#include <QByteArray>

using namespace quavrel;

namespace {

// The starts a file the check takes for audio can have: its judgement rests on the bytes.
bool startsAsAudio(const QByteArray &bytes) {
    return bytes.startsWith("RIFF") || bytes.startsWith("OggS") || bytes.startsWith("fLaC") ||
           bytes.startsWith("ID3") || bytes.startsWith("MAC ") ||
           (bytes.size() > 1 && quint8(bytes[0]) == 0xFF) || bytes.mid(4, 4) == "ftyp";
}

} // namespace

// Whatever a server sends instead of a song: the check never fails on it, and what it takes
// for audio is worded in full.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const AudioCheck audio = checkAudioBytes(bytes);
    if (!audio.isAudio) {
        FUZZ_CHECK(qualityLine(audio).isEmpty());
        FUZZ_CHECK(!belowRate(audio, u"flac"));
        return 0;
    }
    FUZZ_CHECK(startsAsAudio(bytes));
    FUZZ_CHECK(!audio.codec().isEmpty());
    FUZZ_CHECK(audio.bitrateKbps > 0 && audio.sampleRateHz > 0 && audio.lengthMs > 0);
    FUZZ_CHECK(audio.lossless || audio.bitDepth == 0);
    FUZZ_CHECK(qualityLine(audio).startsWith(audio.codec() + QStringLiteral(" · ")));
    FUZZ_CHECK(belowRate(audio, u"flac") == !audio.lossless);
    FUZZ_CHECK(belowRateWarning(audio, u"320").isEmpty() == !belowRate(audio, u"320"));
    return 0;
}
