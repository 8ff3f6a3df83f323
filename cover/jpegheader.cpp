// SPDX-License-Identifier: GPL-3.0-or-later
#include "cover/jpegheader.h"

namespace quavrel {

// Walks the marker segments after the start-of-image bytes, stepping past fill bytes and
// standalone markers and past any other segment by 2 plus its big-endian length, until the first
// frame marker (C0 to CF but C4, C8, CC), whose height, width and component count it returns. A
// byte out of place, a length under 2, a scan or end of image first, or running out of bytes gives
// all zero.
JpegSize jpegSize(const QByteArray &jpeg) {
    const auto at = [&jpeg](qsizetype i) { return int(quint8(jpeg.at(i))); };
    const qsizetype size = jpeg.size();
    if (size < 4 || at(0) != 0xFF || at(1) != 0xD8 || at(2) != 0xFF)
        return {};
    qsizetype i = 2;
    while (i + 4 <= size) {
        if (at(i) != 0xFF)
            return {};
        const int marker = at(i + 1);
        if (marker == 0xFF) { // fill byte
            ++i;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            i += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) // end of image, or the scan before any frame
            return {};
        const int length = (at(i + 2) << 8) | at(i + 3);
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 8 || i + 10 > size)
                return {};
            return {(at(i + 7) << 8) | at(i + 8), (at(i + 5) << 8) | at(i + 6), at(i + 9)};
        }
        if (length < 2)
            return {};
        i += 2 + length;
    }
    return {};
}

} // namespace quavrel
