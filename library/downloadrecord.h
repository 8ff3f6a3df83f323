// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "library/soundrecord.h"

#include <QDateTime>
#include <QString>

namespace quavrel {

// One download as the library of downloads keeps it. Every text is kept exactly as given,
// whatever it holds (quotes, NUL characters, unpaired surrogates), but that a title, artist or
// album is cut to MaxTagLength and a page address to MaxAddressLength (strings/boundedtext.h);
// times are instants, read back in UTC with millisecond precision, and an invalid time is
// kept as "unknown".
struct DownloadRecord {
    // Stored as these numbers: they never change meaning.
    enum class State {
        Running = 0,     // being saved by the run that added it
        Completed = 1,   // the file is saved: filePath, size and sha256 describe it
        Failed = 2,      // reason says why
        Cancelled = 3,   // the user stopped it
        Interrupted = 4, // left Running by a run that ended without finishing it
    };

    qint64 rowid = 0;    // the library's number for it; 0 = not stored
    QString songId;      // the site's id of the song; empty for any other download
    QString pageAddress; // the page it was saved from
    QString title;
    QString artist;
    QString album;
    QString rateAsked;      // "flac", "320", "236", "128"; empty for any other download
    QString qualityArrived; // what the saved file turned out to be, as shown
    QString filePath;       // where the file is (or was to be) saved
    qint64 size = 0;        // bytes of the saved file
    QString sha256;         // of the saved file, in lowercase hex; empty when not known
    QDateTime started;      // UTC
    QDateTime ended;        // UTC; invalid while Running and when not known
    State state = State::Running;
    QString reason; // why it failed, was cancelled or was interrupted; may be empty
    // While Running, where its partial file is; left by a run that ended, it is to be
    // removed. Empty once the download has ended, and when not known.
    QString partPath;
    // What the saved file's sound showed; nothing judged for any other download.
    SoundRecord sound;

    friend bool operator==(const DownloadRecord &, const DownloadRecord &) = default;
};

} // namespace quavrel
