// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace quavrel {

// What the buttons of an earlier download do to its file. The path comes from the library,
// which is outside input: each one looks at what is there before it acts.

// Opens a saved song with the desktop's program for it. Refuses, false, what could run
// rather than play: a symbolic link, anything but a regular file, a file with an execute bit.
bool openSavedFile(const QString &path);

// Shows the folder that holds `filePath` in the desktop's file manager.
void showFolderOf(const QString &filePath);

// Moves the saved file to the trash; where there is none to be had, it stays. Only a regular
// file, not a symbolic link, and only of `size` bytes when `size` is above 0: the file the
// library describes, not another one put in its place. False when refused or failed.
bool deleteSavedFile(const QString &path, qint64 size);

} // namespace quavrel
