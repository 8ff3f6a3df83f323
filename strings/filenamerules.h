// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <string_view>

namespace quavrel {

// What every file name the program makes keeps to, whether from a server's name
// (downloads/downloadname) or from a song's tags (audio/songname).

// Room is left in the 255 bytes file systems allow for " (n)", ".part" and the engine's
// ".download".
inline constexpr qsizetype MaxFileNameBytes = 200;
// A longer "extension" is a part of the name after a dot, not one.
inline constexpr qsizetype MaxExtensionBytes = MaxFileNameBytes / 4;

// Windows, FAT and exFAT refuse these, and the folder may live on such a disk.
inline constexpr std::u16string_view RefusedInFileNames = u"\\/:*?\"<>|";

inline bool isRefusedInFileNames(char32_t c) {
    return c < 0x80 && RefusedInFileNames.find(char16_t(c)) != RefusedInFileNames.npos;
}

} // namespace quavrel
