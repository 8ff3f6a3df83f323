// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "library/sqlitedatabase.h"

#include <QString>

namespace quavrel {

// The file a library of downloads is kept in, <folder>/library.sqlite, and the one connection
// to it: opened, checked whole and ours, migrated to the schema this program knows (one step
// per version), moved aside when broken or foreign, and the folder's lock that tells whether
// another connection has it open. What the rows mean is the business of the table on top.
//
// The folder is flock()ed shared while the file is open, and exclusive while the rows ended
// runs left are marked and while a broken file is moved aside: a file is moved aside only
// once no connection is left to it (SQLite documents renaming an open database as a way to
// corrupt it).
class LibraryFile {
public:
    // How opening went: the file is open, or `why` says why not. When a broken or foreign
    // file was moved aside on the way, `movedAside` is where it went.
    struct Opening {
        bool available = false;
        QString movedAside;
        QString why;
    };
    // How a recovery from damage went: the file is left open as it was while another
    // connection has it (`inUse`); else it was moved aside (to `movedAside`, when this
    // connection moved it) and a new one opened, or isOpen() is false and problem() says why.
    struct Recovery {
        bool inUse = false;
        QString movedAside;
    };

    // The name of the file in the folder.
    static constexpr char FileName[] = "library.sqlite";
    // How long a call waits for another program's write to end before it gives up.
    static constexpr int BusyTimeoutMs = 2000;

    // `readCheck`, a query of the table on top, proves by preparing that the columns it reads
    // are there; `connectionSetup` runs on every connection once it is open.
    LibraryFile(const char *readCheck, const char *connectionSetup);
    LibraryFile(const LibraryFile &) = delete;
    LibraryFile &operator=(const LibraryFile &) = delete;

    // Opens <folder>/library.sqlite, creating the folder and the file when missing; a broken
    // or foreign file is moved aside and a new one made in its place. Closes what was open.
    Opening open(const QString &folder);
    // Moves the open file aside, found damaged, and opens a new one in its place.
    Recovery recover();
    void close();
    // What the user is told of a file moved aside to `movedTo`.
    static QString movedAsideNotice(const QString &movedTo);
    // The schema version this program writes: a library it opens is migrated to it.
    static int schemaVersion();

    SqliteDatabase &database() { return m_db; }
    bool isOpen() const { return m_db.isOpen(); }
    // Written by a newer Quavrel: read, never changed.
    bool newer() const { return m_newer; }
    // Why the file is not open or not writable, for the user; else empty.
    QString problem() const { return m_problem; }
    QString path() const { return m_path; }

    // From the next open on, a call waits for another's write at most `ms`, or until
    // `giveUp` is set (the library's own thread, which no window waits for).
    void setBusyWait(int ms, const std::atomic_bool *giveUp) {
        m_busyWaitMs = ms;
        m_giveUp = giveUp;
    }

    // Whether this connection holds the folder's lock alone (no other has the file open).
    bool lockedAlone() const { return m_lockedAlone; }
    // Takes the folder's lock alone without waiting; false, shared again, when another
    // connection has the file open (or there is no lock).
    bool tryLockAlone();
    // Back to sharing the folder's lock.
    void shareLock();

private:
    enum class Fault { None, Broken, Unavailable };
    // What became of a broken file: moved aside here, already moved aside by another
    // connection (a new file may stand in its place), left where it is because another
    // connection has it open, or not moved for another reason (the connection is closed).
    enum class Aside { Moved, MovedByAnother, InUse, Failed };

    Fault openFile(QString *why);
    int migrate();
    Aside moveAside(QString *movedTo, QString *why);
    void closeFile();
    void lockFolder();
    bool lockAlone();

    const char *m_readCheck;
    const char *m_connectionSetup;
    QString m_folder;
    QString m_path;
    SqliteDatabase m_db;
    int m_busyWaitMs = BusyTimeoutMs;
    const std::atomic_bool *m_giveUp = nullptr;
    bool m_newer = false;
    QString m_problem;
    int m_lockFd = -1;
    bool m_lockedAlone = false;
    // The file the connection opened, to tell it from one put in its place since.
    quint64 m_fileDevice = 0;
    quint64 m_fileInode = 0;
};

} // namespace quavrel
