// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/audiocheck.h"

#include "audio/nestingbounds.h"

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

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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
        if (!id3ChaptersBounded(stream, offset + 10, size))
            return -1;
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

// A file cut short still starts as a whole one, and TagLib takes its length from the
// headers. What each container says of its own end tells: the samples FLAC's STREAMINFO
// counts, the last Ogg page's end-of-stream mark, the bytes an MP3's Xing or Info frame
// counts. The tail looked at is bounded: a frame is never larger than this.
constexpr long long TailLimit = 1024 * 1024;

quint8 flacCrc8(const ByteVector &bytes, unsigned int from, unsigned int to) {
    quint8 crc = 0;
    for (unsigned int i = from; i < to; ++i) {
        crc ^= static_cast<unsigned char>(bytes[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = quint8(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// The samples a FLAC frame whose header is at `at` ends with: its first sample and its
// block size, from a header whose CRC-8 agrees; 0 for bytes that only look like a header.
quint64 flacFrameEnd(const ByteVector &bytes, unsigned int at, quint32 nominalBlockSize) {
    const auto byte = [&](unsigned int i) { return static_cast<unsigned char>(bytes[at + i]); };
    if (at + 16 > bytes.size() || byte(0) != 0xFF || (byte(1) & 0xFE) != 0xF8)
        return 0;
    const bool variable = byte(1) & 1;
    const int blockCode = byte(2) >> 4;
    const int rateCode = byte(2) & 0x0F;
    const int channels = byte(3) >> 4;
    const int depthCode = (byte(3) >> 1) & 7;
    if (blockCode == 0 || rateCode == 15 || channels > 10 || depthCode == 3 || (byte(3) & 1))
        return 0;
    // The frame or sample number, coded as UTF-8 is (up to seven bytes).
    unsigned int i = 4;
    const unsigned char lead = byte(i++);
    int more = 0;
    quint64 number = lead;
    if (lead >= 0x80) {
        while (more < 7 && (lead & (0x40 >> more)))
            ++more;
        if (more == 0 || more > 6)
            return 0;
        number = lead & (0x3F >> more);
        for (int k = 0; k < more; ++k) {
            const unsigned char next = byte(i++);
            if ((next & 0xC0) != 0x80)
                return 0;
            number = (number << 6) | (next & 0x3F);
        }
    }
    quint32 blockSize = 0;
    if (blockCode == 1)
        blockSize = 192;
    else if (blockCode <= 5)
        blockSize = 576u << (blockCode - 2);
    else if (blockCode == 6)
        blockSize = byte(i++) + 1u;
    else if (blockCode == 7) {
        blockSize = (quint32(byte(i)) << 8 | byte(i + 1)) + 1u;
        i += 2;
    } else
        blockSize = 256u << (blockCode - 8);
    if (rateCode == 12)
        i += 1;
    else if (rateCode == 13 || rateCode == 14)
        i += 2;
    if (flacCrc8(bytes, at, at + i) != byte(i))
        return 0;
    const quint64 first = variable ? number : number * nominalBlockSize;
    return first + blockSize;
}

// The last frame found in the tail ends where STREAMINFO says the stream does.
bool flacComplete(IOStream &stream, long long start) {
    const ByteVector info = readAt(stream, start + 8, 34);
    if (info.size() < 34)
        return false;
    const quint32 nominalBlockSize = info.toUShort(2, true);
    const quint64 total = (quint64(static_cast<unsigned char>(info[13]) & 0x0F) << 32) |
                          info.toUInt(14, true);
    if (total == 0)
        return true; // the encoder did not know: nothing to hold the file to
    long long end = stream.length();
    if (readAt(stream, end - 128, 3) == "TAG")
        end -= 128; // an ID3v1 tag after the frames
    const long long from = std::max(start, end - TailLimit);
    const ByteVector tail = readAt(stream, from, unsigned(end - from));
    for (long long at = static_cast<long long>(tail.size()) - 2; at >= 0; --at) {
        if (static_cast<unsigned char>(tail[unsigned(at)]) != 0xFF)
            continue;
        const quint64 last = flacFrameEnd(tail, unsigned(at), nominalBlockSize);
        // A header that would end past the stream is a look-alike in some frame's data.
        if (last != 0 && last <= total + 65536)
            return last >= total;
    }
    return false;
}

// The last page ends the file and marks the end of the stream.
bool oggComplete(IOStream &stream) {
    const long long end = stream.length();
    const long long from = std::max(0LL, end - 65536 - 27 - 255);
    const ByteVector tail = readAt(stream, from, unsigned(end - from));
    for (int at = tail.find("OggS", 0); at >= 0; at = tail.find("OggS", unsigned(at) + 1)) {
        const unsigned int page = unsigned(at);
        if (page + 27 > tail.size() || tail[page + 4] != 0)
            continue;
        const unsigned int segments = static_cast<unsigned char>(tail[page + 26]);
        if (page + 27 + segments > tail.size())
            continue;
        long long size = 27 + segments;
        for (unsigned int s = 0; s < segments; ++s)
            size += static_cast<unsigned char>(tail[page + 27 + s]);
        if (from + page + size == end)
            return static_cast<unsigned char>(tail[page + 5]) & 0x04;
    }
    return false;
}

// An MP3 whose Xing or Info frame counts more bytes than there are after it. Without one,
// nothing tells.
bool mpegCutShort(IOStream &stream, long long start) {
    const ByteVector frame = readAt(stream, start, 200);
    int at = frame.find("Xing");
    if (at < 0)
        at = frame.find("Info");
    if (at < 0 || unsigned(at) + 16 > frame.size())
        return false;
    const quint32 flags = frame.toUInt(unsigned(at) + 4, true);
    if (!(flags & 2))
        return false;
    const long long bytes = frame.toUInt(unsigned(at) + 8 + ((flags & 1) ? 4 : 0), true);
    // Some encoders count the tags after the frames too.
    return stream.length() - start + 4096 < bytes;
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
        if ((name == "id3 " || name == "ID3 ") && !id3ChaptersBounded(stream, offset + 8, size))
            return false;
        offset += 8 + size + (size & 1);
    }
    return false;
}

Sniffed sniff(IOStream &stream) {
    const ByteVector head = readAt(stream, 0, 64);
    if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WAVE")
        return {wavHasData(stream) ? Container::Wav : Container::None};
    if (head.size() >= 8 && head.mid(4, 4) == "ftyp")
        return {mp4HasMedia(stream) && mp4NestingBounded(stream) ? Container::Mp4
                                                                 : Container::None};
    if (head.size() >= 28 && head.startsWith("OggS")) {
        if (!oggComplete(stream))
            return {};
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
        return {flacFramesAfter(stream, start) && flacComplete(stream, start) ? Container::Flac
                                                                              : Container::None};
    if (magic == "MAC ")
        return {Container::Ape};
    if (const int kbps = mpegFramesAt(stream, start); kbps && !mpegCutShort(stream, start))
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
        result.format = AudioFormat::Mp3;
        break;
    case Container::Flac:
        file = std::make_unique<TagLib::FLAC::File>(stream, frames, true, Average);
        result.format = AudioFormat::Flac;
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
        result.format = sniffed.opus ? AudioFormat::Opus : AudioFormat::Vorbis;
        break;
    case Container::Wav:
        file = std::make_unique<TagLib::RIFF::WAV::File>(stream, true, Average);
        result.format = AudioFormat::Wav;
        result.lossless = true;
        break;
    case Container::Ape:
        file = std::make_unique<TagLib::APE::File>(stream, true, Average);
        result.format = AudioFormat::Ape;
        result.lossless = true;
        break;
    }
    const TagLib::AudioProperties *properties = file->isValid() ? file->audioProperties() : nullptr;
    if (!properties)
        return {};

    if (const auto *mp4 = dynamic_cast<const TagLib::MP4::Properties *>(properties)) {
        if (mp4->codec() == TagLib::MP4::Properties::AAC) {
            result.format = AudioFormat::Aac;
        } else if (mp4->codec() == TagLib::MP4::Properties::ALAC) {
            result.format = AudioFormat::Alac;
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
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const AudioCheck result = checkAudioFile(fd);
    ::close(fd);
    return result;
}

AudioCheck checkAudioFile(int fd) {
    // The stream closes the descriptor it is given.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return {};
    TagLib::FileStream stream(own, true);
    if (!stream.isOpen()) {
        ::close(own);
        return {};
    }
    return check(&stream);
}

AudioCheck checkAudioBytes(const QByteArray &bytes) {
    TagLib::ByteVectorStream stream(ByteVector(bytes.constData(), unsigned(bytes.size())));
    return check(&stream);
}

} // namespace quavrel
