// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/audiocheck.h"

#include <QFile>

#include <taglib/apefile.h>
#include <taglib/apeproperties.h>
#include <taglib/flacfile.h>
#include <taglib/flacproperties.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mp4file.h>
#include <taglib/mp4properties.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavproperties.h>

#include <cstdlib>
#include <memory>

namespace quavrel {

namespace {

using TagLib::ByteVector;
using TagLib::IOStream;

// Only headers and tags are read here, never the whole song: a lossless one runs to tens of
// MiB.

enum class Container { None, Mpeg, Flac, Mp4, Ogg, Wav, Ape };

struct Sniffed {
    Container container = Container::None;
    bool opus = false; // of an Ogg stream: Opus rather than Vorbis
    int mpegKbps = 0;  // of MP3: the first frame's bitrate
};

ByteVector readAt(IOStream &stream, long long offset, unsigned int size) {
    if (offset < 0 || offset >= stream.length())
        return {};
    stream.seek(long(offset));
    return stream.readBlock(size);
}

quint32 bigEndian32(const ByteVector &bytes, unsigned int at) {
    return bytes.toUInt(at, true);
}

// An MPEG layer III frame header, as far as finding the next frame needs it.
struct MpegFrame {
    int version = 0; // 1, 2 or 25 (2.5)
    int sampleRate = 0;
    int kbps = 0;
    int length = 0;
};

bool readMpegFrame(const ByteVector &h, MpegFrame &frame) {
    if (h.size() < 4)
        return false;
    const auto b1 = static_cast<unsigned char>(h[1]);
    const auto b2 = static_cast<unsigned char>(h[2]);
    if (static_cast<unsigned char>(h[0]) != 0xFF || (b1 & 0xE0) != 0xE0)
        return false;
    const int versionBits = (b1 >> 3) & 3;
    const int layerBits = (b1 >> 1) & 3;
    const int bitrateIndex = b2 >> 4;
    const int rateIndex = (b2 >> 2) & 3;
    if (versionBits == 1 || layerBits != 1 || bitrateIndex == 0 || bitrateIndex == 15 ||
        rateIndex == 3)
        return false;
    static const int V1Bitrates[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                     112, 128, 160, 192, 224, 256, 320};
    static const int V2Bitrates[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int Rates[3][3] = {
        {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    const bool v1 = versionBits == 3;
    frame.version = v1 ? 1 : versionBits == 2 ? 2 : 25;
    frame.sampleRate = Rates[v1 ? 0 : versionBits == 2 ? 1 : 2][rateIndex];
    frame.kbps = (v1 ? V1Bitrates : V2Bitrates)[bitrateIndex];
    frame.length = (v1 ? 144 : 72) * frame.kbps * 1000 / frame.sampleRate + ((b2 >> 1) & 1);
    return frame.length > 4;
}

// Sound, not just a tag: two frames in a row that agree with each other. The bitrate of the
// first, or 0.
int mpegFramesAt(IOStream &stream, long long offset) {
    MpegFrame first;
    MpegFrame second;
    const bool frames = readMpegFrame(readAt(stream, offset, 4), first) &&
                        readMpegFrame(readAt(stream, offset + first.length, 4), second) &&
                        first.version == second.version && first.sampleRate == second.sampleRate;
    return frames ? first.kbps : 0;
}

// The end of the ID3v2 tags the file starts with (MP3, and also FLAC and APE carry them),
// past any padding of zeros; -1 when a tag claims more than the file holds.
long long afterId3v2(IOStream &stream) {
    long long offset = 0;
    int tags = 0;
    for (; tags < 8; ++tags) {
        const ByteVector h = readAt(stream, offset, 10);
        if (h.size() < 10 || !h.startsWith("ID3"))
            break;
        quint32 size = 0;
        for (unsigned int i = 6; i < 10; ++i) {
            const auto byte = static_cast<unsigned char>(h[i]);
            if (byte & 0x80)
                return -1;
            size = (size << 7) | byte;
        }
        const bool footer = static_cast<unsigned char>(h[5]) & 0x10;
        offset += 10 + size + (footer ? 10 : 0);
        if (offset >= stream.length())
            return -1;
    }
    // Padding belongs to a tag: zeros at the very start are no file's.
    if (tags == 0)
        return 0;
    const ByteVector pad = readAt(stream, offset, 4096);
    unsigned int zeros = 0;
    while (zeros < pad.size() && pad[zeros] == 0)
        ++zeros;
    return offset + zeros;
}

// STREAMINFO first, the metadata blocks within the file, and a frame after them.
bool flacFramesAfter(IOStream &stream, long long offset) {
    offset += 4;
    for (int blocks = 0;; ++blocks) {
        const ByteVector h = readAt(stream, offset, 4);
        if (h.size() < 4 || blocks > 10000)
            return false;
        const auto kind = static_cast<unsigned char>(h[0]);
        const quint32 length = bigEndian32(h, 0) & 0xFFFFFF;
        if ((kind & 0x7F) == 127 || (blocks == 0 && ((kind & 0x7F) != 0 || length != 34)))
            return false;
        offset += 4 + length;
        if (kind & 0x80)
            break;
    }
    const ByteVector sync = readAt(stream, offset, 2);
    return sync.size() == 2 && static_cast<unsigned char>(sync[0]) == 0xFF &&
           (static_cast<unsigned char>(sync[1]) & 0xFE) == 0xF8;
}

// Top-level atoms that add up, with the movie's description and some media data.
bool mp4HasMedia(IOStream &stream) {
    const long long length = stream.length();
    bool movie = false;
    bool media = false;
    long long offset = 0;
    for (int atoms = 0; offset < length && atoms < 10000; ++atoms) {
        const ByteVector h = readAt(stream, offset, 16);
        if (h.size() < 8)
            return false;
        long long size = bigEndian32(h, 0);
        long long header = 8;
        if (size == 1) {
            if (h.size() < 16)
                return false;
            size = h.toLongLong(8, true);
            header = 16;
        } else if (size == 0) {
            size = length - offset;
        }
        if (size < header || size > length - offset)
            return false;
        const ByteVector name = h.mid(4, 4);
        if (atoms == 0 && name != "ftyp")
            return false;
        movie |= name == "moov";
        media |= name == "mdat" && size > header;
        offset += size;
    }
    return movie && media;
}

// Format chunk, then a data chunk with all the bytes it announces.
bool wavHasData(IOStream &stream) {
    const long long length = stream.length();
    bool format = false;
    long long offset = 12;
    for (int chunks = 0; chunks < 10000; ++chunks) {
        const ByteVector h = readAt(stream, offset, 8);
        if (h.size() < 8)
            return false;
        const quint32 size = h.toUInt(4, false);
        const ByteVector name = h.mid(0, 4);
        if (name == "data")
            return format && size > 0 && offset + 8 + size <= length;
        format |= name == "fmt ";
        offset += 8 + size + (size & 1);
    }
    return false;
}

Sniffed sniff(IOStream &stream) {
    const ByteVector head = readAt(stream, 0, 64);
    if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WAVE")
        return {wavHasData(stream) ? Container::Wav : Container::None};
    if (head.size() >= 8 && head.mid(4, 4) == "ftyp")
        return {mp4HasMedia(stream) ? Container::Mp4 : Container::None};
    if (head.size() >= 28 && head.startsWith("OggS")) {
        // The first packet of the first page names the codec.
        const auto segments = static_cast<unsigned char>(head[26]);
        const ByteVector packet = readAt(stream, 27 + segments, 8);
        if (packet == "OpusHead")
            return {Container::Ogg, true};
        if (packet.startsWith(ByteVector("\x01vorbis", 7)))
            return {Container::Ogg, false};
        return {};
    }
    const long long start = afterId3v2(stream);
    if (start < 0)
        return {};
    const ByteVector magic = readAt(stream, start, 4);
    if (magic == "fLaC")
        return {flacFramesAfter(stream, start) ? Container::Flac : Container::None};
    if (magic == "MAC ")
        return {Container::Ape};
    if (const int kbps = mpegFramesAt(stream, start))
        return {Container::Mpeg, false, kbps};
    return {};
}

// TagLib's reading of the container the bytes were found to be.
AudioCheck readProperties(IOStream *stream, const Sniffed &sniffed) {
    constexpr auto Average = TagLib::AudioProperties::Average;
    auto *frames = TagLib::ID3v2::FrameFactory::instance();
    std::unique_ptr<TagLib::File> file;
    AudioCheck result;
    // Some of TagLib's readers start where the stream stands.
    stream->seek(0);
    switch (sniffed.container) {
    case Container::None:
        return result;
    case Container::Mpeg:
        file = std::make_unique<TagLib::MPEG::File>(stream, frames, true, Average);
        result.codec = QStringLiteral("MP3");
        break;
    case Container::Flac:
        file = std::make_unique<TagLib::FLAC::File>(stream, frames, true, Average);
        result.codec = QStringLiteral("FLAC");
        result.lossless = true;
        break;
    case Container::Mp4:
        file = std::make_unique<TagLib::MP4::File>(stream, true, Average);
        break;
    case Container::Ogg:
        if (sniffed.opus)
            file = std::make_unique<TagLib::Ogg::Opus::File>(stream, true, Average);
        else
            file = std::make_unique<TagLib::Ogg::Vorbis::File>(stream, true, Average);
        result.codec = QLatin1String(sniffed.opus ? "Opus" : "Vorbis");
        break;
    case Container::Wav:
        file = std::make_unique<TagLib::RIFF::WAV::File>(stream, true, Average);
        result.codec = QStringLiteral("WAV");
        result.lossless = true;
        break;
    case Container::Ape:
        file = std::make_unique<TagLib::APE::File>(stream, true, Average);
        result.codec = QStringLiteral("APE");
        result.lossless = true;
        break;
    }
    const TagLib::AudioProperties *properties = file->isValid() ? file->audioProperties() : nullptr;
    if (!properties)
        return {};

    if (const auto *mp4 = dynamic_cast<const TagLib::MP4::Properties *>(properties)) {
        if (mp4->codec() == TagLib::MP4::Properties::AAC) {
            result.codec = QStringLiteral("AAC");
        } else if (mp4->codec() == TagLib::MP4::Properties::ALAC) {
            result.codec = QStringLiteral("ALAC");
            result.lossless = true;
            result.bitDepth = mp4->bitsPerSample();
        } else {
            return {};
        }
    } else if (const auto *flac = dynamic_cast<const TagLib::FLAC::Properties *>(properties)) {
        result.bitDepth = flac->bitsPerSample();
    } else if (const auto *wav = dynamic_cast<const TagLib::RIFF::WAV::Properties *>(properties)) {
        // Plain samples, whole or floating-point, possibly in the extensible format; a WAV
        // that wraps a compressed stream is not what it claims to be.
        if (wav->format() != 1 && wav->format() != 3 && wav->format() != 0xFFFE)
            return {};
        result.bitDepth = wav->bitsPerSample();
    } else if (const auto *ape = dynamic_cast<const TagLib::APE::Properties *>(properties)) {
        result.bitDepth = ape->bitsPerSample();
    }
    result.bitrateKbps = properties->bitrate();
    // TagLib averages over the whole file, its tags included: 323 for a 320 kbps CBR file.
    // Close to the first frame's, the file is taken for CBR at that rate.
    if (sniffed.mpegKbps > 0 &&
        std::abs(result.bitrateKbps - sniffed.mpegKbps) * 100 <= 3 * sniffed.mpegKbps)
        result.bitrateKbps = sniffed.mpegKbps;
    result.sampleRateHz = properties->sampleRate();
    result.lengthMs = properties->lengthInMilliseconds();
    result.isAudio = result.bitrateKbps > 0 && result.sampleRateHz > 0 && result.lengthMs > 0;
    return result.isAudio ? result : AudioCheck{};
}

AudioCheck check(IOStream *stream) {
    if (stream->length() <= 0)
        return {};
    const Sniffed sniffed = sniff(*stream);
    return readProperties(stream, sniffed);
}

} // namespace

AudioCheck checkAudio(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    TagLib::FileStream stream(name.constData(), true);
    if (!stream.isOpen())
        return {};
    return check(&stream);
}

AudioCheck checkAudioBytes(const QByteArray &bytes) {
    TagLib::ByteVectorStream stream(ByteVector(bytes.constData(), unsigned(bytes.size())));
    return check(&stream);
}

} // namespace quavrel
