// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace quavrel {

// The longest title, artist or album the program keeps, from a file's tags, a page or a
// link, in UTF-16 code units: a file may carry megabytes in one frame, and every name,
// library row and line of the downloads window would carry them on.
inline constexpr qsizetype MaxTagLength = 1024;
// The longest address the library keeps.
inline constexpr qsizetype MaxAddressLength = 8 * 1024;

// `text` cut to at most `maxLength` code units, never between the halves of a surrogate pair.
inline QString boundedText(const QString &text, qsizetype maxLength = MaxTagLength) {
    if (text.size() <= maxLength)
        return text;
    qsizetype length = maxLength;
    if (length > 0 && text.at(length - 1).isHighSurrogate() && text.at(length).isLowSurrogate())
        --length;
    return text.left(length);
}

} // namespace quavrel
