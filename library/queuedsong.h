// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace quavrel {

// One song of a batch as the kept queue holds it, from the batch's start to its end: what the
// batch needs to ask for it again in a later run, and how far it got. Texts are kept exactly
// as given, but for the bounds SongQueue cuts them to.
struct QueuedSong {
    // Stored as these numbers: they never change meaning. Saved, Failed and Abandoned are
    // ends; the others are unfinished, to be continued or abandoned at the next start.
    enum class Step {
        Waiting = 0,      // written with its batch, not yet asked for
        Asked = 1,        // the service is being asked for its address (at `rate`)
        Addressed = 2,    // the service answered with `address`
        Transferring = 3, // its bytes go to `partPath`
        Saved = 4,
        Failed = 5,    // `reason` says why
        Abandoned = 6, // stopped or cancelled by the user, or given up at a start ("放弃")
    };

    // Which song of which batch: a batch's number is given by its starter, unique among the
    // batches of one library; `place` is the song's among the page's songs, 1 for the first.
    qint64 batch = 0;
    int place = 0;
    QString songId;
    QString pageAddress; // the song's own page
    QString linkTitle;   // the text of the link it was listed under
    // The rates to ask, best first: the one chosen, then those a fallback goes down to.
    QStringList rates;
    QString rate; // the rate asked last (one of `rates`), empty before the first asking
    // The album page's metadata report, and whether the song goes into its album's folder.
    QByteArray pageMetadata;
    bool ownFolder = false;

    Step step = Step::Waiting;
    QString address;   // the last address the service gave
    QString partPath;  // where its partial file is while it transfers
    QString validator; // the partial file's ETag or Last-Modified, for If-Range
    QString reason;    // why it failed
    QDateTime added;   // when its batch was written, UTC

    bool unfinished() const { return step < Step::Saved; }
    friend bool operator==(const QueuedSong &, const QueuedSong &) = default;
};

} // namespace quavrel
