// SPDX-License-Identifier: GPL-3.0-or-later
#include "filecheck/filecheckmessages.h"
#include "filecheck/wireformat.h"
#include "fuzz/fuzzinput.h"

#include <QByteArray>

using namespace quavrel;
using namespace quavrel::filecheck;

// What a crashed, cut-off or hostile helper may send back: the program reads it without
// harm, takes only a whole reply, and never an audio file of a format it does not know; what
// it takes reads back the same once written again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto examined = readExamineReply(bytes)) {
        const AudioCheck &audio = examined->audio;
        FUZZ_CHECK(!audio.isAudio || audio.format != AudioFormat::None);
        FUZZ_CHECK(!audio.isAudio || !audioFormatExtension(audio.format).isEmpty());
        FUZZ_CHECK(audio.lengthMs >= 0 && audio.bitrateKbps >= 0);
        FUZZ_CHECK(examined->tags.title.size() <= MaxReplyTextCharacters &&
                   examined->tags.artist.size() <= MaxReplyTextCharacters);
        const auto again = readExamineReply(examineReply(*examined));
        FUZZ_CHECK(again && again->tags == examined->tags && again->audio.format == audio.format);
    }
    if (const auto cover = readCoverReply(bytes))
        FUZZ_CHECK(cover->jpeg.size() <= MaxFrameBytes);
    if (const auto probe = readProbeReply(bytes))
        FUZZ_CHECK(bytes.size() == 8);
    // The helper's side reads requests the same way.
    if (const auto request = readExamineRequest(bytes))
        FUZZ_CHECK(requestJob(bytes) == Job::Examine);
    return 0;
}
