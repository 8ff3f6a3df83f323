// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "library/queuedsong.h"

#include <QList>

namespace quavrel {

class SqliteDatabase;

// The kept queue of album batches, in the library's file beside the downloads (table
// `queue`): every song a batch will ask for, written when the batch starts, and each step
// of it after, so that a run that ends without finishing (a crash, SIGKILL, a power cut, a
// close with songs waiting) leaves what is needed to carry on.
//
// Writes are plain calls that give nothing back: a write that fails (a full disk, a file
// that turned read-only) leaves the row as it was, and the song is continued from its last
// kept step, or asked for again, at the next start. Each write is one transaction.
//
// Threads: as its connection; it keeps nothing of its own but the connection's statements.
class SongQueue {
public:
    // Over `db`, a connection to an open library whose schema has the queue.
    explicit SongQueue(SqliteDatabase &db) : m_db(db) {}

    // The songs of a new batch, all Waiting; a song already kept under its batch and place
    // is left as it is.
    void addBatch(const QList<QueuedSong> &songs);
    // Steps of one song, found by its batch and place; a song that has reached an end
    // (saved, failed, abandoned) keeps it.
    void asked(qint64 batch, int place, const QString &rate);
    void addressed(qint64 batch, int place, const QString &address);
    void transferring(qint64 batch, int place, const QString &partPath, const QString &validator);
    // Saved, failed and abandoned songs have no partial file left to them.
    void saved(qint64 batch, int place);
    void failed(qint64 batch, int place, const QString &reason);
    void abandoned(qint64 batch, int place);
    // Every unfinished song is given up ("放弃"), its partial file being the caller's to remove.
    void abandonUnfinished();
    // Removes the rows of songs that have reached an end in batches that have no unfinished
    // song left: the queue keeps what is under way, the downloads table what was saved.
    void forgetEnded();

    // The unfinished songs, oldest batch first and each batch in its places' order, without
    // those saved since their batch was written (a completed download of the same song
    // ended after it: a run killed between saving a song and noting it in the queue).
    QList<QueuedSong> unfinished();
    // How many songs are unfinished, as unfinished() counts them.
    int unfinishedCount();

private:
    void write(const char *sql, qint64 batch, int place, const QString &first = {},
               const QString &second = {});

    SqliteDatabase &m_db;
};

} // namespace quavrel
