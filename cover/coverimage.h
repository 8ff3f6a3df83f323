// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace quavrel {

// The front cover to put in a song's tags, made of the bytes a page's cover address gave:
// a JPEG (quality 90) at most 1000 pixels on its longer side, its aspect kept, without
// alpha (what was transparent is white). Smaller pictures keep their size.
//
// Empty, with the reason in `error`, for anything that is not a PNG, JPEG, GIF or BMP
// picture (an HTML page, a text), for more than 5 MiB of bytes, and for a picture whose
// header claims more pixels than 64 MiB hold at 4 bytes each: such a one is refused from
// its header, before anything is decoded. The first call lowers Qt's image allocation
// limit (QImageReader::setAllocationLimit, process-wide) to 64 MiB when it is higher.
//
// Never throws; safe to call from any thread, no QGuiApplication needed.
QByteArray coverJpeg(const QByteArray &imageBytes, QString *error = nullptr);

} // namespace quavrel
