// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace quavrel {

// Why songs cannot be saved in `folder`, in words for the user naming it; empty when they can.
// A missing folder is made, with the folders above it. Refused: an empty or relative path, a
// path that is not a folder, a folder that cannot be made (its disk is missing, a file stands
// in its way) and one in which a file cannot be made, whatever its permission bits say.
QString downloadFolderRefusal(const QString &folder);

} // namespace quavrel
