// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

namespace quavrel::test {

// Song files made to crash a parser that follows nesting without a limit: each is a valid
// container at its top, with one structure nested `depth` times inside itself.

// An M4A: ftyp, then a moov atom holding a moov atom holding … `depth` deep, then media.
QByteArray nestedMp4(int depth);
// `mp3` (a whole MP3 file without tags) behind an ID3v2.4 tag whose chapter frame (CHAP)
// holds a chapter frame holding … `depth` deep.
QByteArray nestedChapterMp3(const QByteArray &mp3, int depth);

} // namespace quavrel::test
