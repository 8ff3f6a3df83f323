// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/libraryfile.h"

#include "strings/uistrings.h"
#include "strings/utf8.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quavrel {

namespace {

// The header's application_id of a library of downloads: "QVLB". A file without it is not
// one, whatever tables it has.
constexpr int ApplicationId = 0x51564C42;

// The schema, one step per version. Texts are TEXT in a UTF-16 file, so that they come back
// exactly as they were bound, code unit for code unit (a UTF-8 file would mend unpaired
// surrogates on the way in). Times are milliseconds since the epoch, NULL when not known.

// Version 1: the downloads.
int createDownloads(SqliteDatabase &db) {
    return db.exec("CREATE TABLE downloads ("
                   " id INTEGER PRIMARY KEY AUTOINCREMENT," // a removed row's number stays dead
                   " song_id TEXT NOT NULL DEFAULT '',"
                   " page_address TEXT NOT NULL DEFAULT '',"
                   " title TEXT NOT NULL DEFAULT '',"
                   " artist TEXT NOT NULL DEFAULT '',"
                   " album TEXT NOT NULL DEFAULT '',"
                   " rate_asked TEXT NOT NULL DEFAULT '',"
                   " quality_arrived TEXT NOT NULL DEFAULT '',"
                   " file_path TEXT NOT NULL DEFAULT '',"
                   " size INTEGER NOT NULL DEFAULT 0,"
                   " sha256 TEXT NOT NULL DEFAULT '',"
                   " started INTEGER,"
                   " ended INTEGER,"
                   " state INTEGER NOT NULL,"
                   " reason TEXT NOT NULL DEFAULT '');"
                   // A song's rows, for marking the songs of a page that are saved.
                   "CREATE INDEX downloads_song ON downloads(song_id, state);"
                   // Newest first: a running download has no end yet, so its start counts.
                   "CREATE INDEX downloads_newest ON downloads(coalesce(ended, started), id);");
}

// Version 2: where a running download's partial file is, so that one left by a run that
// ended without finishing it can be removed.
int addPartPath(SqliteDatabase &db) {
    return db.exec("ALTER TABLE downloads ADD COLUMN part_path TEXT NOT NULL DEFAULT '';");
}

// Version 3: a full-text index of the titles, artists and albums, so that the downloads
// window's filter finds any row among a hundred thousand at once; and what every open looks
// for found without reading every row. Trigrams find any three
// characters anywhere in a text, as LIKE '%...%' does; the rows stay in `downloads` (the index
// holds no copy), kept in step by triggers, and the rows there already are indexed now.
int addTextIndex(SqliteDatabase &db) {
    return db.exec(
        "CREATE VIRTUAL TABLE downloads_text USING fts5(title, artist, album,"
        " content = 'downloads', content_rowid = 'id', tokenize = 'trigram');"
        "CREATE TRIGGER downloads_text_added AFTER INSERT ON downloads BEGIN"
        " INSERT INTO downloads_text (rowid, title, artist, album)"
        " VALUES (new.id, new.title, new.artist, new.album); END;"
        "CREATE TRIGGER downloads_text_removed AFTER DELETE ON downloads BEGIN"
        " INSERT INTO downloads_text (downloads_text, rowid, title, artist, album)"
        " VALUES ('delete', old.id, old.title, old.artist, old.album); END;"
        // Most updates change a state or a hash: the index is touched only for its texts.
        "CREATE TRIGGER downloads_text_changed AFTER UPDATE OF title, artist, album ON downloads"
        " WHEN old.title IS NOT new.title OR old.artist IS NOT new.artist"
        " OR old.album IS NOT new.album BEGIN"
        " INSERT INTO downloads_text (downloads_text, rowid, title, artist, album)"
        " VALUES ('delete', old.id, old.title, old.artist, old.album);"
        " INSERT INTO downloads_text (rowid, title, artist, album)"
        " VALUES (new.id, new.title, new.artist, new.album); END;"
        "INSERT INTO downloads_text (downloads_text) VALUES ('rebuild');"
        // What every open looks for: the rows ended runs left Running or half saved.
        "CREATE INDEX downloads_running ON downloads(id) WHERE state = 0;"
        "CREATE INDEX downloads_leftovers ON downloads(id) WHERE state = 4 AND part_path != '';");
}

// Version 4: the kept queue of album batches (SongQueue): each batch with what its page
// said, and each of its songs with how far it got, so that a run that ended without
// finishing them can carry on. A batch's songs go with it.
int addQueue(SqliteDatabase &db) {
    return db.exec("CREATE TABLE queue_batches ("
                   " batch INTEGER PRIMARY KEY,"
                   " page_metadata BLOB,"
                   " own_folder INTEGER NOT NULL DEFAULT 0,"
                   " added INTEGER);"
                   "CREATE TABLE queue ("
                   " batch INTEGER NOT NULL REFERENCES queue_batches(batch) ON DELETE CASCADE,"
                   " place INTEGER NOT NULL,"
                   " song_id TEXT NOT NULL DEFAULT '',"
                   " page_address TEXT NOT NULL DEFAULT '',"
                   " link_title TEXT NOT NULL DEFAULT '',"
                   " rates TEXT NOT NULL DEFAULT '',"
                   " rate TEXT NOT NULL DEFAULT '',"
                   " step INTEGER NOT NULL DEFAULT 0,"
                   " address TEXT NOT NULL DEFAULT '',"
                   " part_path TEXT NOT NULL DEFAULT '',"
                   " validator TEXT NOT NULL DEFAULT '',"
                   " reason TEXT NOT NULL DEFAULT '',"
                   " PRIMARY KEY (batch, place)) WITHOUT ROWID;"
                   // The unfinished songs are read at every start; the ended ones are many.
                   "CREATE INDEX queue_unfinished ON queue(step) WHERE step < 4;");
}

// Version 5: what a saved file's sound showed: its length, whether a lossless one's spectrum
// shows a lossy encoder's cut and where, and that spectrum, to be drawn again.
int addSound(SqliteDatabase &db) {
    return db.exec("ALTER TABLE downloads ADD COLUMN length_ms INTEGER NOT NULL DEFAULT 0;"
                   "ALTER TABLE downloads ADD COLUMN sound_verdict INTEGER NOT NULL DEFAULT 0;"
                   "ALTER TABLE downloads ADD COLUMN cutoff_hz INTEGER NOT NULL DEFAULT 0;"
                   "ALTER TABLE downloads ADD COLUMN spectrum_rate INTEGER NOT NULL DEFAULT 0;"
                   "ALTER TABLE downloads ADD COLUMN spectrum BLOB;");
}

struct Migration {
    int (*apply)(SqliteDatabase &db);
    // The tables and views (besides SQLite's own) there are once it is applied, sorted.
    QStringList tables;
};

// Applied in order from the file's user_version on: applying Migrations[i] leaves
// user_version i + 1. One that has been released is never changed: another is added.
const Migration Migrations[] = {
    {createDownloads, {QStringLiteral("downloads")}},
    {addPartPath, {QStringLiteral("downloads")}},
    {addTextIndex,
     {QStringLiteral("downloads"), QStringLiteral("downloads_text"),
      QStringLiteral("downloads_text_config"), QStringLiteral("downloads_text_data"),
      QStringLiteral("downloads_text_docsize"), QStringLiteral("downloads_text_idx")}},
    {addQueue,
     {QStringLiteral("downloads"), QStringLiteral("downloads_text"),
      QStringLiteral("downloads_text_config"), QStringLiteral("downloads_text_data"),
      QStringLiteral("downloads_text_docsize"), QStringLiteral("downloads_text_idx"),
      QStringLiteral("queue"), QStringLiteral("queue_batches")}},
    {addSound,
     {QStringLiteral("downloads"), QStringLiteral("downloads_text"),
      QStringLiteral("downloads_text_config"), QStringLiteral("downloads_text_data"),
      QStringLiteral("downloads_text_docsize"), QStringLiteral("downloads_text_idx"),
      QStringLiteral("queue"), QStringLiteral("queue_batches")}},
};
constexpr int KnownVersion = int(std::size(Migrations));

QString native(const QString &path) {
    return QDir::toNativeSeparators(path);
}

QString unavailable(const QString &reason) {
    return utf8(ui::LibraryUnavailable).arg(reason);
}

} // namespace

LibraryFile::LibraryFile(const char *readCheck, const char *connectionSetup)
    : m_readCheck(readCheck), m_connectionSetup(connectionSetup) {}

int LibraryFile::schemaVersion() {
    return KnownVersion;
}

QString LibraryFile::movedAsideNotice(const QString &movedTo) {
    return utf8(ui::LibraryMovedAside).arg(native(movedTo));
}

void LibraryFile::close() {
    closeFile();
    m_problem.clear();
}

LibraryFile::Opening LibraryFile::open(const QString &folder) {
    close();
    Opening opening;
    m_folder = folder;
    m_path = QDir(folder).filePath(QLatin1String(FileName));

    Fault fault = Fault::None;
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        opening.why = unavailable(utf8(ui::LibraryFolderNotCreated).arg(native(folder)));
        fault = Fault::Unavailable;
    } else {
        fault = openFile(&opening.why);
        if (fault == Fault::Broken) {
            const Aside aside = moveAside(&opening.movedAside, &opening.why);
            if (aside == Aside::InUse || aside == Aside::Failed) {
                fault = Fault::Unavailable;
            } else {
                fault = openFile(&opening.why);
                if (fault == Fault::Broken) { // a new file is broken: nothing more to try
                    opening.why = unavailable(utf8(ui::LibraryNotOpened));
                    fault = Fault::Unavailable;
                }
            }
        }
    }
    if (fault != Fault::None) {
        closeFile();
        m_problem = opening.why;
        return opening;
    }
    m_db.takeDamage();
    if (m_newer)
        m_problem = utf8(ui::LibraryNewer);
    opening.available = true;
    return opening;
}

LibraryFile::Recovery LibraryFile::recover() {
    Recovery recovery;
    QString why;
    const Aside aside = moveAside(&recovery.movedAside, &why);
    if (aside == Aside::InUse) {
        recovery.inUse = true; // kept open as it is until the damage shows again
        return recovery;
    }
    Fault fault = Fault::Unavailable;
    if (aside != Aside::Failed) {
        fault = openFile(&why);
        if (fault == Fault::Broken)
            why = unavailable(utf8(ui::LibraryNotOpened));
    }
    if (fault != Fault::None) {
        closeFile();
        m_problem = why;
        return recovery;
    }
    if (m_lockedAlone)
        shareLock(); // a new file has no interrupted rows
    m_db.takeDamage();
    m_problem = m_newer ? utf8(ui::LibraryNewer) : QString();
    return recovery;
}

LibraryFile::Fault LibraryFile::openFile(QString *why) {
    m_newer = false;
    const QFileInfo info(m_path);
    if (info.exists() && !info.isFile()) {
        *why = unavailable(utf8(ui::LibraryNotAFile).arg(native(m_path)));
        return Fault::Unavailable;
    }
    lockFolder();
    int code = m_db.open(QFile::encodeName(m_path), m_busyWaitMs, m_giveUp);
    if (code != SQLITE_OK) {
        // SQLite's errno is that of its last try (read-only, after read-write failed): ask
        // the file system why the file cannot be written or made.
        const QString probe = info.exists() ? m_path : m_folder;
        const int access = ::access(QFile::encodeName(probe).constData(),
                                    info.exists() ? R_OK | W_OK : W_OK | X_OK);
        *why = unavailable(SqliteDatabase::reasonFor(code, access == 0 ? 0 : errno));
        return Fault::Unavailable;
    }
    struct stat opened {};
    if (::stat(QFile::encodeName(m_path).constData(), &opened) == 0) {
        m_fileDevice = opened.st_dev;
        m_fileInode = opened.st_ino;
    }
    // A file it may only read: opened all the same, but it is not one to keep records in.
    if (m_db.readOnly()) {
        *why = unavailable(utf8(ui::NoWriteAccess));
        return Fault::Unavailable;
    }

    // What went wrong, as a fault: damage, or a reason the library is not to be had.
    const auto fault = [&](int failure) {
        if (SqliteDatabase::isDamage(failure))
            return Fault::Broken;
        *why = unavailable(m_db.reasonFor(failure));
        return Fault::Unavailable;
    };

    // Only a database not yet created takes it; the others keep theirs.
    if ((code = m_db.ask("PRAGMA encoding = 'UTF-16le'", nullptr)) != SQLITE_OK)
        return fault(code);

    // Whole and ours?
    QString check;
    if ((code = m_db.ask("PRAGMA quick_check(1)", &check)) != SQLITE_OK)
        return fault(code);
    if (check != u"ok")
        return Fault::Broken;
    QString applicationId, version;
    if ((code = m_db.ask("PRAGMA application_id", &applicationId)) != SQLITE_OK ||
        (code = m_db.ask("PRAGMA user_version", &version)) != SQLITE_OK)
        return fault(code);
    QStringList tables;
    if ((code = m_db.askAll("SELECT name FROM sqlite_schema WHERE type IN ('table', 'view')"
                            " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name",
                            &tables)) != SQLITE_OK)
        return fault(code);
    const int id = applicationId.toInt();
    const int userVersion = version.toInt();
    if (id == 0 && userVersion == 0 && tables.isEmpty()) {
        // Nothing in it yet: a new library.
    } else if (id != ApplicationId) {
        return Fault::Broken; // someone else's database
    } else if (userVersion > KnownVersion) {
        m_newer = true;
    } else if (userVersion < 0 ||
               tables != (userVersion == 0 ? QStringList() : Migrations[userVersion - 1].tables)) {
        return Fault::Broken; // a version never written, or tables gone or added
    }

    if (!m_newer) {
        QString mode;
        if ((code = m_db.ask("PRAGMA journal_mode = WAL", &mode)) != SQLITE_OK)
            return fault(code);
        // A file system without shared memory keeps the journal it had: still safe.
    }
    if ((code = m_db.ask("PRAGMA synchronous = NORMAL", nullptr)) != SQLITE_OK ||
        (code = m_db.ask("PRAGMA foreign_keys = ON", nullptr)) != SQLITE_OK ||
        (code = m_db.ask("PRAGMA temp_store = MEMORY", nullptr)) != SQLITE_OK)
        return fault(code);
    if (!m_newer && (code = migrate()) != SQLITE_OK)
        return fault(code);
    // The columns this program reads are all there.
    if (!m_db.statement(m_readCheck)) {
        if (!m_newer)
            return Fault::Broken;
        *why = utf8(ui::LibraryNewerUnreadable);
        return Fault::Unavailable;
    }
    if ((code = m_db.ask(m_connectionSetup, nullptr)) != SQLITE_OK)
        return fault(code);

    // Alone, it may mark the rows ended runs left Running.
    if (m_lockFd >= 0 && ::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0)
        m_lockedAlone = true;
    else
        shareLock();
    return Fault::None;
}

int LibraryFile::migrate() {
    int code = m_db.exec("BEGIN IMMEDIATE");
    if (code != SQLITE_OK)
        return code;
    // Read again inside the transaction: another program may have migrated meanwhile.
    QString text;
    code = m_db.ask("PRAGMA user_version", &text);
    const int version = text.toInt();
    m_newer = version > KnownVersion;
    for (int applied = version; code == SQLITE_OK && applied < KnownVersion; ++applied)
        code = Migrations[applied].apply(m_db);
    if (code == SQLITE_OK && version < KnownVersion) {
        const QByteArray stamp = "PRAGMA application_id = " + QByteArray::number(ApplicationId) +
                                 "; PRAGMA user_version = " + QByteArray::number(KnownVersion);
        code = m_db.exec(stamp.constData());
    }
    if (code == SQLITE_OK)
        code = m_db.exec("COMMIT");
    if (code != SQLITE_OK)
        m_db.rollback();
    return code;
}

// A broken file goes aside with its -wal, -shm and -journal once no connection is left to
// it: the others (another program, a reader of this one) have closed, which having the
// folder's lock alone tells, and then this one.
LibraryFile::Aside LibraryFile::moveAside(QString *movedTo, QString *why) {
    static const QString companions[] = {QStringLiteral("-wal"), QStringLiteral("-shm"),
                                         QStringLiteral("-journal")};
    if (!lockAlone()) {
        *why = unavailable(utf8(ui::LibraryBusy));
        return Aside::InUse;
    }
    // Another connection may have met the damage first, and moved the file meanwhile.
    struct stat now {};
    const bool replaced =
        m_fileInode != 0 && (::stat(QFile::encodeName(m_path).constData(), &now) != 0 ||
                             quint64(now.st_dev) != m_fileDevice ||
                             quint64(now.st_ino) != m_fileInode);
    if (!m_db.close()) {
        *why = unavailable(utf8(ui::LibraryBusy));
        return Aside::Failed;
    }
    if (replaced)
        return Aside::MovedByAnother;
    const auto taken = [](const QString &name) {
        if (QFileInfo::exists(name) || QFileInfo(name).isSymLink())
            return true;
        for (const QString &companion : companions)
            if (QFileInfo::exists(name + companion))
                return true;
        return false;
    };
    const QString base = m_path + QStringLiteral(".broken-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString target;
    for (int n = 1; target.isEmpty(); ++n) {
        const QString name = n == 1 ? base : base + u'-' + QString::number(n);
        if (taken(name))
            continue;
        // QFile::rename never replaces a file: one that appeared meanwhile means the next name.
        if (QFile::rename(m_path, name))
            target = name;
        else if (!QFileInfo::exists(name) || n > 1000) {
            *why = unavailable(utf8(ui::NoWriteAccess));
            return Aside::Failed;
        }
    }
    // A -wal left beside a new file would be played into it: it goes along or goes.
    for (const QString &companion : companions) {
        const QString from = m_path + companion;
        if (QFileInfo::exists(from) && !QFile::rename(from, target + companion) &&
            !QFile::remove(from)) {
            *why = unavailable(utf8(ui::NoWriteAccess));
            return Aside::Failed;
        }
    }
    *movedTo = target;
    return Aside::Moved;
}

void LibraryFile::closeFile() {
    m_db.close();
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
    m_lockedAlone = false;
    m_newer = false;
}

// Shared for as long as the library is open. The folder is locked, not the file: closing a
// descriptor of the file would drop the locks SQLite holds on it in this process.
void LibraryFile::lockFolder() {
    if (m_lockFd < 0)
        m_lockFd =
            ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    shareLock();
}

// Every other connection has closed: waits for them at most BusyTimeoutMs; false, the shared
// lock taken again, when one stays open. Without a lock nothing is known to be alone.
bool LibraryFile::lockAlone() {
    if (m_lockFd < 0)
        return false;
    for (int waited = 0; ::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0; waited += 10) {
        if (errno != EWOULDBLOCK || waited >= BusyTimeoutMs) {
            shareLock(); // a failed change of lock leaves none
            return false;
        }
        QThread::msleep(10);
    }
    m_lockedAlone = true;
    return true;
}

bool LibraryFile::tryLockAlone() {
    if (m_lockFd < 0 || ::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        shareLock(); // a failed change of lock leaves none
        return false;
    }
    m_lockedAlone = true;
    return true;
}

void LibraryFile::shareLock() {
    m_lockedAlone = false;
    if (m_lockFd < 0)
        return;
    // Exclusive only while another program marks its interrupted rows: a moment.
    for (int waited = 0; ::flock(m_lockFd, LOCK_SH | LOCK_NB) != 0; waited += 10) {
        if (errno != EWOULDBLOCK || waited >= BusyTimeoutMs)
            return;
        QThread::msleep(10);
    }
}

} // namespace quavrel
