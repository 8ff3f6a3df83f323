// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Qt Core alone: the tagger (audio/) states a cover's size from it without Qt Gui.

#include <QByteArray>

namespace quavrel {

struct JpegSize {
    int width = 0;
    int height = 0;
    int components = 0;
};

// The frame header of a JPEG: what a FLAC picture block states of its picture. Nothing
// (all zero) when the bytes are no JPEG. Reads only the markers before the first frame.
JpegSize jpegSize(const QByteArray &jpeg);

} // namespace quavrel
