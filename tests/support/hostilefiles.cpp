// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/hostilefiles.h"

#include <QtEndian>

namespace quavrel::test {

namespace {

QByteArray bigEndian(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// ID3v2.4 sizes: 28 bits, seven to a byte.
QByteArray synchsafe(quint32 value) {
    QByteArray bytes(4, '\0');
    // The bytes are filled from the last one back, seven bits each. For example, 200 = 1·128 + 72
    // gives 00 00 01 48.
    for (int i = 3; i >= 0; --i) {
        bytes[i] = char(value & 0x7f);
        value >>= 7;
    }
    return bytes;
}

} // namespace

QByteArray nestedMp4(int depth) {
    // The ftyp box is 20 bytes: size, type, major brand, minor version and one compatible brand, 4
    // bytes each.
    QByteArray file = bigEndian(20) + "ftypM4A " + bigEndian(0) + "M4A ";
    // Each moov header is 8 bytes, and each size covers its own header and every deeper one. With
    // depth 3 the sizes are 24, 16 and 8, and the innermost box is empty.
    const quint32 inner = quint32(depth) * 8;
    for (int level = 0; level < depth; ++level)
        file += bigEndian(inner - quint32(level) * 8) + "moov";
    const QByteArray media(4096, '\x55');
    // The mdat size includes its own 8-byte header.
    return file + bigEndian(quint32(media.size()) + 8) + "mdat" + media;
}

QByteArray nestedChapterMp3(const QByteArray &mp3, int depth) {
    // Each level: its header, an element id, start and end times and offsets, then the next.
    constexpr quint32 Level = 10 + 2 + 16;
    QByteArray frames;
    frames.reserve(qsizetype(depth) * Level);
    for (int level = 0; level < depth; ++level) {
        // A frame size excludes its 10-byte header but covers every deeper frame. With depth 2,
        // the outer body is 2·28−10 = 46 (its own 18 bytes plus the inner 28), and the inner body
        // is 18.
        const quint32 body = quint32(depth - level) * Level - 10;
        frames += "CHAP" + synchsafe(body) + QByteArray(2, '\0') + QByteArray("c\0", 2) +
                  QByteArray(16, '\0');
    }
    // The tag size counts the frames only, not the 10-byte tag header; the flags byte is zero.
    const QByteArray header = QByteArray("ID3\x04\x00\x00", 6) + synchsafe(quint32(frames.size()));
    return header + frames + mp3;
}

} // namespace quavrel::test
