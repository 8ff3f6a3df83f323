// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/nestingbounds.h"

#include <taglib/tbytevector.h>
#include <taglib/tiostream.h>

#include <QByteArrayView>

#include <algorithm>
#include <array>
#include <vector>

namespace quavrel {

namespace {

using TagLib::ByteVector;

// The limits past which a file's nesting or chapter count is refused, and the read size of the
// chapter scan.
constexpr std::size_t MaxMp4Depth = 32;
constexpr int MaxMp4Atoms = 100000;
constexpr int MaxChapterFrames = 1000;
constexpr long long ScanStep = 1024 * 1024;

// The atoms TagLib reads as holding others.
constexpr std::array Mp4Containers = {"moov", "udta", "mdia", "meta", "ilst", "stbl",
                                      "minf", "moof", "traf", "trak", "stsd"};

// An offset outside the stream yields an empty block, which callers take as the end.
ByteVector readAt(TagLib::IOStream &stream, long long offset, unsigned int size) {
    if (offset < 0 || offset >= stream.length())
        return {};
    stream.seek(long(offset));
    return stream.readBlock(size);
}

} // namespace

// Walks atoms as TagLib reads them, keeping the end of each open container. It refuses more than
// 32 levels or 100000 atoms. A malformed header returns true, because TagLib stops reading there
// anyway.
bool mp4NestingBounded(TagLib::IOStream &stream) {
    const long long length = stream.length();
    // Where each atom being read ends; its children follow its header.
    std::vector<long long> open{length};
    long long offset = 0;
    for (int atoms = 0;; ++atoms) {
        // Reaching an atom's end closes it, and several may close at once. Once the file-level
        // entry closes, the walk is done.
        while (!open.empty() && offset >= open.back())
            open.pop_back();
        if (open.empty())
            return true;
        if (atoms >= MaxMp4Atoms)
            return false;
        // Sixteen bytes covers the 8-byte header plus a 64-bit size. A size of 0 runs to the
        // file's end; a size of 1 takes that 64-bit size and a 16-byte header.
        const ByteVector h = readAt(stream, offset, 16);
        if (h.size() < 8)
            return true; // TagLib stops reading here
        long long size = h.toUInt(0, true);
        long long header = 8;
        if (size == 0) {
            size = length - offset;
        } else if (size == 1) {
            if (h.size() < 16)
                return true;
            size = h.toLongLong(8, true);
            header = 16;
        }
        if (size < 8)
            return true;
        const ByteVector name = h.mid(4, 4);
        const bool container = std::any_of(Mp4Containers.begin(), Mp4Containers.end(),
                                           [&](const char *known) { return name == known; });
        if (!container) {
            offset += size;
            continue;
        }
        open.push_back(offset + size);
        // The file-level entry plus one per container: 33 nested containers make 34 entries and
        // fail.
        if (open.size() > MaxMp4Depth + 1)
            return false;
        // meta carries 4 bytes of version and flags before its children, and stsd 8 with its entry
        // count.
        offset += header + (name == "meta" ? 4 : name == "stsd" ? 8 : 0);
    }
}

// Counts raw "CHAP" and "CTOC" byte matches in the region, not parsed frames. The end is clamped
// to the stream's length.
bool id3ChaptersBounded(TagLib::IOStream &stream, long long offset, long long size) {
    const long long end = std::min(offset + size, static_cast<long long>(stream.length()));
    int chapters = 0;
    // Steps overlap by three bytes, so that an id split between two is seen; one seen twice
    // at a step's edge changes nothing of a bound this far above real tags.
    for (long long at = offset; at < end; at += ScanStep - 3) {
        const long long want = std::min(ScanStep, end - at);
        const ByteVector block = readAt(stream, at, unsigned(want));
        const QByteArrayView bytes(block.data(), block.size());
        for (const char *id : {"CHAP", "CTOC"})
            for (qsizetype found = bytes.indexOf(id); found >= 0;
                 found = bytes.indexOf(id, found + 1))
                ++chapters;
        if (chapters > MaxChapterFrames)
            return false;
        // A short block means the stream ended, so the scan stops.
        if (block.size() < want)
            break;
    }
    return true;
}

} // namespace quavrel
