// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "library/downloadrecord.h"
#include "library/libraryfile.h"
#include "library/savedsong.h"
#include "library/songqueue.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

struct sqlite3_stmt;

namespace quavrel {

// The library of downloads: every download the program has made, kept in one SQLite file,
// <folder>/library.sqlite, so that they are still known after the program ends. The file and
// its keeping are LibraryFile's; SQLite itself is reached through SqliteDatabase.
//
// The file is in WAL mode with synchronous=NORMAL: a change is on disk once its call
// returns as far as the program's end or a crash of it goes (SIGKILL included); a power cut
// may take back the last changes, never leaving the file inconsistent. Every change is one
// statement in a transaction of its own.
//
// Whatever is found where the file should be, the program goes on:
// - a broken file (not a database, a damaged one) or a foreign one (a database that is not
//   a library of downloads) is moved aside as library.sqlite.broken-<yyyyMMdd-hhmmss>
//   (with -2, -3, … added when that name is taken; its -wal, -shm and -journal files go
//   along under the same name), and a new library is made in its place; the open result says
//   so, once. Damage found later, by an error of SQLite (SQLITE_CORRUPT, SQLITE_NOTADB), is
//   met the same way then and there: takeNotice() says so, once. A file is moved aside only
//   once no connection is left to it (SQLite documents renaming an open database as a way to
//   corrupt it): every connection holds a shared lock on the folder, and the one that moves
//   the file takes it alone, waiting at most the busy timeout for the others (another
//   program, a reader of this one) to close. Damage found while another keeps it open is
//   met the next time it shows, or by the next program to open the library;
// - a library written by a newer Quavrel (a schema version this one does not know) is read
//   and never changed: writable() is false and problem() says why;
// - a folder or a file that cannot be created, opened or written (no write access, a full
//   disk, a file in the folder's place, a library in use by another program for longer than
//   the busy timeout): available() is false, problem() says why, and every call does nothing
//   and returns nothing. The program runs without history;
// - a write that fails later (the disk filled up) changes nothing and returns failure, and
//   lastError() says why; the library stays available, and the next write may succeed.
//
// Rows left Running by a run that ended (a crash, a kill, a power cut) are marked
// Interrupted when the library is opened: see markInterrupted(). Several programs may have
// the same library open at once (SQLite's locks keep them apart; a shared flock() on the
// folder tells each whether another has it open); the rows one of them is still saving are
// never marked by another.
//
// Threads: an object is used from one thread only, the one that opened it; nothing in it is
// guarded against use from two threads. The program keeps its own on a thread of its own
// (LibraryService), so that no window waits on SQLite.
class DownloadLibrary {
public:
    // What opening came to.
    struct OpenResult {
        bool available = false; // it can be read; written too unless `readOnly`
        bool readOnly = false;  // written by a newer Quavrel: read, never changed
        bool recovered = false; // a broken or foreign file was moved aside; a new one is used
        QString movedAside;     // the path it was moved to, when `recovered`
        int interrupted = 0;    // rows left Running by an ended run, now Interrupted
        QString message;        // for the user, once; empty when there is nothing to say
    };

    DownloadLibrary();
    ~DownloadLibrary();
    DownloadLibrary(const DownloadLibrary &) = delete;
    DownloadLibrary &operator=(const DownloadLibrary &) = delete;

    // Opens <folder>/library.sqlite, creating the folder and the file when missing, and
    // migrates it to the schema this program knows. Closes what was open before.
    OpenResult open(const QString &folder);
    // Closes the file; the library is then unavailable until opened again.
    void close();
    // See LibraryFile::setBusyWait(); before open().
    void setBusyWait(int ms, const std::atomic_bool *giveUp) { m_file.setBusyWait(ms, giveUp); }

    bool available() const { return m_file.isOpen(); }
    bool writable() const { return m_file.isOpen() && !m_file.newer(); }
    // Why the library is not available or not writable, for the user; else empty.
    QString problem() const { return m_file.problem(); }
    // A message left by a recovery from damage found after open, once; else empty.
    QString takeNotice();
    // The path of the file (once opened).
    QString filePath() const { return m_file.path(); }
    // Why the last call that failed did, for a log; a write that succeeds clears it.
    QString lastError() const { return m_db.lastError(); }

    // Writes. Each returns failure (0, false) when the library is not writable or the write
    // fails; the row is then unchanged.
    // Adds `record` as a new row (its rowid is ignored); returns the new rowid. Should the
    // file turn out damaged, it is added to the new library that replaces it.
    qint64 add(const DownloadRecord &record);
    // Writes every field of `record` into the row `record.rowid`; false when there is none.
    bool update(const DownloadRecord &record);
    // Removes the row; false when there is none. The file is never touched.
    bool remove(qint64 rowid);
    // Removes every Completed, Failed and Cancelled row; returns how many. Running and
    // Interrupted rows stay; no file is touched.
    int clearFinished();
    // Marks Interrupted the rows left Running by runs that ended: every Running row that
    // this object did not add (or set Running), provided no other program has the library
    // open (while one has, its rows may still be saving, and none are marked). open() calls
    // it; returns how many rows were marked.
    int markInterrupted();

    // Reads. Each returns nothing when the library is not available or the read fails.
    // Rows newest first: by end time, or start time while there is none, then by rowid.
    QList<DownloadRecord> newest(int limit, int offset = 0);
    // Rows whose title, artist or album contains `text` (ASCII letters in any case; every
    // other character, % and _ included, as it is), newest first. A NUL character or an
    // unpaired surrogate in a text is stored exactly but found as SQLite's LIKE finds it.
    // A text of three characters or more is looked up in the index of texts, so that rows
    // found anywhere among a hundred thousand come as fast as the newest.
    QList<DownloadRecord> search(const QString &text, int limit);
    // For each of `songIds` that has a Completed row, the best one: the highest rate asked
    // (lossless "flac" first, then the higher bitrate), then the latest end, then the latest
    // added. Songs without a Completed row are left out.
    QHash<QString, DownloadRecord> savedSongs(const QStringList &songIds);
    // How many rows there are.
    qint64 count();
    // The best Completed row of every song saved, as savedSongs() would pick it, keyed by
    // song id.
    QHash<QString, SavedSongRow> allSavedSongs();
    // The Interrupted rows that name a partial file, in no order.
    QList<DownloadRecord> leftovers();
    // The song id of the row; empty when it has none or there is no such row.
    QString songIdOf(qint64 rowid);

    // The kept queue of album batches, on this connection. Its writes are the caller's to
    // hold back while the library is not writable().
    SongQueue &queue() { return m_queue; }

private:
    void recoverIfDamaged();
    QList<DownloadRecord> readAll(sqlite3_stmt *statement);

    LibraryFile m_file;
    SqliteDatabase &m_db; // the file's connection
    SongQueue m_queue{m_db};
    QString m_notice;
    QSet<qint64> m_running; // the rows this object has Running: never marked Interrupted
    int m_recoveries = 0;
};

} // namespace quavrel
