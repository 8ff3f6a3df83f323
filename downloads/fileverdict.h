// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "downloads/download.h"

#include <QString>

#include <functional>

namespace quavrel {

// What a song's file turned out to be once whole. One not accepted fails with `refusal`;
// an accepted one shows `quality`, and `warning` when it is less than was asked for, and
// is saved as `fileName` when one is given (else under the server's name), in the folder
// `subfolder` of the download folder when one is given (each made one safe name here, and
// the name a free one). Whatever the name, it ends in `extension` (".mp3": what the
// file's bytes are) when one is given. `tags` says what the song is, as far as its file
// and page tell; `sound` what its sound showed. A song saved again to better a file may take
// that file's place when `replacesOld`; `oldKeptBecause` says why not otherwise. `lyricsFile`,
// when given, is written beside the song once it has its name, as that name with ".lrc" for
// its extension: never over a name that is taken (by a file or a link), and never in part; a
// song whose lyrics cannot be written there is saved all the same. A refused file may still
// have a `quality` to show, and `lowerRateMayHelp` when the same song asked at a lower rate
// may come whole (a service's trial clip of the best one).
struct FileVerdict {
    bool accepted = true;
    QString refusal;
    bool lowerRateMayHelp = false;
    QString quality;
    QString warning;
    SoundRecord sound;
    QString fileName;
    QString subfolder;
    Download::Tags tags;
    bool replacesOld = false;
    QString oldKeptBecause;
    QString extension;
    QByteArray lyricsFile;
};

// Judges and finishes a song's whole file, by its partial path, against what the song
// was asked as. Runs on a worker thread: it may change the file's contents, never its
// name or place.
using FileChecker = std::function<FileVerdict(const QString &path, const Download::Song &song)>;

} // namespace quavrel
