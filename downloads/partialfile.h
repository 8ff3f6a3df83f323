// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace quavrel {

// The partial file a run left of a song, kept to take the transfer up from where it broke:
// the rest is asked for with a ranged request, and taken only when the server answers with
// the very file the first transfer announced.
struct PartialFile {
    QString path;      // in the download folder, named as our partial files are
    qint64 total = -1; // the length the first transfer announced; -1: not known
    QString validator; // its ETag or Last-Modified, for If-Range; empty: not known

    bool isEmpty() const { return path.isEmpty(); }

    // As the kept queue holds the length and the validator in one text: "<total>" or
    // "<total> <validator>"; an unreadable text gives a length not known.
    QString keptText() const;
    static PartialFile fromKept(const QString &path, const QString &keptText);
};

// `path` itself when it is a partial file of ours that may be taken up or removed: a plain
// file, not a link, named as our partial files are, in `folder` or below it (links and ".."
// followed on the way); else empty. The library and the kept queue may say anything.
QString ownPartialFile(const QString &path, const QString &folder);

// Of a partial path kept by an earlier run, the file that holds its bytes: the engine writes
// beside the name it is given until the transfer is whole. Empty when neither is ours.
QString keptPartialFile(const QString &partPath, const QString &folder);

// The final name a partial name stands for: "Song.mp3.part" gives "Song.mp3".
QString nameOfPartial(const QString &partName);

} // namespace quavrel
