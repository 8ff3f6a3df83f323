// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

namespace quavrel {

// A file name for the download folder made from what a server suggests: a single name
// (no path separators, no ".." or leading dot, none of the characters file systems refuse,
// no control, format or unassigned characters, at most 200 bytes in UTF-8), never empty.
QString cleanDownloadName(const QString &suggested);

// `name` (a clean one) with its extension, if it has one, replaced by `extension` (".mp3"),
// and clean again: "x.html" becomes "x.mp3", "song" becomes "song.mp3".
QString withExtension(const QString &name, const QString &extension);

// A partial file is saved as "<name>.part" (made free as other names are); the engine
// writes to "<name given>.download" and renames it to the name given, replacing any file
// there; the name given is therefore a reserved partial name, never the final one.
inline const QString PartSuffix = QStringLiteral(".part");
inline const QString EngineSuffix = QStringLiteral(".download");

// Whether `name` is one a partial file of ours may have.
bool isPartialName(const QString &name);

// `name` itself when `taken` says it is free, else the first free "stem (1).ext",
// "stem (2).ext", ... `taken` sees plain names, never paths.
QString freeDownloadName(const QString &name, const std::function<bool(const QString &)> &taken);

} // namespace quavrel
