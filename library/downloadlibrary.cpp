// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/downloadlibrary.h"

#include "song/songrates.h"
#include "strings/boundedtext.h"
#include "strings/uistrings.h"
#include "strings/utf8.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <iterator>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quavrel {

namespace {

// The header's application_id of a library of downloads: "QVLB". A file without it is not
// one, whatever tables it has.
constexpr int ApplicationId = 0x51564C42;

struct Migration {
    const char *sql;
    // The tables and views (besides SQLite's own) there are once it is applied, sorted.
    QStringList tables;
};

// Applied in order from the file's user_version on: applying Migrations[i] leaves
// user_version i + 1. One that has been released is never changed: another is added.
// Texts are TEXT in a UTF-16 file, so that they come back exactly as they were bound, code
// unit for code unit (a UTF-8 file would mend unpaired surrogates on the way in). Times are
// milliseconds since the epoch, NULL when not known.
const Migration Migrations[] = {
    {"CREATE TABLE downloads ("
     " id INTEGER PRIMARY KEY AUTOINCREMENT," // never reused: a removed row's number stays dead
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
     "CREATE INDEX downloads_newest ON downloads(coalesce(ended, started), id);",
     {QStringLiteral("downloads")}},
    // Where a running download's partial file is, so that one left by a run that ended
    // without finishing it can be removed.
    {"ALTER TABLE downloads ADD COLUMN part_path TEXT NOT NULL DEFAULT '';",
     {QStringLiteral("downloads")}},
};
constexpr int KnownVersion = int(std::size(Migrations));

constexpr char SqlBegin[] = "BEGIN IMMEDIATE";
constexpr char SqlBeginRead[] = "BEGIN";
constexpr char SqlCommit[] = "COMMIT";
constexpr char SqlRollback[] = "ROLLBACK";
constexpr char SqlInsert[] =
    "INSERT INTO downloads (song_id, page_address, title, artist, album, rate_asked,"
    " quality_arrived, file_path, size, sha256, started, ended, state, reason, part_path)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";
constexpr char SqlUpdate[] =
    "UPDATE downloads SET song_id = ?1, page_address = ?2, title = ?3, artist = ?4,"
    " album = ?5, rate_asked = ?6, quality_arrived = ?7, file_path = ?8, size = ?9,"
    " sha256 = ?10, started = ?11, ended = ?12, state = ?13, reason = ?14, part_path = ?15"
    " WHERE id = ?16";
constexpr char SqlRemove[] = "DELETE FROM downloads WHERE id = ?1";
constexpr char SqlClearFinished[] = "DELETE FROM downloads WHERE state IN (1, 2, 3)";
constexpr char SqlRunning[] = "SELECT id FROM downloads WHERE state = 0";
constexpr char SqlInterruptAll[] = "UPDATE downloads SET state = 4 WHERE state = 0";
constexpr char SqlInterruptOne[] = "UPDATE downloads SET state = 4 WHERE id = ?1 AND state = 0";
// A whole record, in the order of Column, and the newest first: by end, by start while
// there is none (downloads_newest), then by rowid.
#define QUAVREL_SELECT_RECORDS                                                                     \
    "SELECT id, song_id, page_address, title, artist, album, rate_asked, quality_arrived,"         \
    " file_path, size, sha256, started, ended, state, reason, part_path FROM downloads"
#define QUAVREL_NEWEST_FIRST " ORDER BY coalesce(ended, started) DESC, id DESC"
constexpr char SqlNewest[] = QUAVREL_SELECT_RECORDS QUAVREL_NEWEST_FIRST " LIMIT ?1 OFFSET ?2";
constexpr char SqlSearch[] =
    QUAVREL_SELECT_RECORDS " WHERE title LIKE ?1 ESCAPE '\\' OR artist LIKE ?1 ESCAPE '\\'"
                           " OR album LIKE ?1 ESCAPE '\\'" QUAVREL_NEWEST_FIRST " LIMIT ?2";
#undef QUAVREL_NEWEST_FIRST
#undef QUAVREL_SELECT_RECORDS
constexpr char SqlWantedTable[] =
    "CREATE TEMP TABLE IF NOT EXISTS wanted_songs (song_id TEXT PRIMARY KEY) WITHOUT ROWID";
constexpr char SqlWantedClear[] = "DELETE FROM temp.wanted_songs";
constexpr char SqlWantedAdd[] = "INSERT OR IGNORE INTO temp.wanted_songs (song_id) VALUES (?1)";
// The wanted songs in turn, each looked up by the index. Which row is best is decided
// while reading (see Rank): sorting each song's rows in SQL costs four times the query.
constexpr char SqlSaved[] =
    "SELECT d.id, d.song_id, d.page_address, d.title, d.artist, d.album, d.rate_asked,"
    " d.quality_arrived, d.file_path, d.size, d.sha256, d.started, d.ended, d.state, d.reason,"
    " d.part_path FROM temp.wanted_songs w CROSS JOIN downloads d ON d.song_id = w.song_id AND "
    "d.state = 1";
constexpr char SqlCount[] = "SELECT count(*) FROM downloads";

// The columns of SqlNewest, SqlSearch and SqlSaved.
enum Column {
    ColId,
    ColSongId,
    ColPageAddress,
    ColTitle,
    ColArtist,
    ColAlbum,
    ColRateAsked,
    ColQualityArrived,
    ColFilePath,
    ColSize,
    ColSha256,
    ColStarted,
    ColEnded,
    ColState,
    ColReason,
    ColPartPath
};

bool isDamage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

QString native(const QString &path) {
    return QDir::toNativeSeparators(path);
}

QString unavailable(const QString &reason) {
    return utf8(ui::LibraryUnavailable).arg(reason);
}

// Why SQLite could not do something, as the user is told it.
QString reasonFor(int code, int systemErrno) {
    const auto fromErrno = [&](const char *otherwise) {
        switch (systemErrno) {
        case EACCES:
        case EPERM:
        case EROFS:
            return utf8(ui::NoWriteAccess);
        case ENOSPC:
        case EDQUOT:
            return utf8(ui::DiskFull);
        default:
            return utf8(otherwise);
        }
    };
    switch (code & 0xff) {
    case SQLITE_FULL:
        return utf8(ui::DiskFull);
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return utf8(ui::NoWriteAccess);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return utf8(ui::LibraryBusy);
    case SQLITE_NOMEM:
        return utf8(ui::LibraryNoMemory);
    case SQLITE_CANTOPEN:
        return fromErrno(ui::LibraryNotOpened);
    case SQLITE_IOERR:
        return fromErrno(ui::LibraryIoError);
    default:
        return utf8(sqlite3_errstr(code));
    }
}

// Texts are bound with their length, so whatever they hold is kept; they must outlive the
// statement's step.
void bindText(sqlite3_stmt *statement, int index, const QString &text) {
    const qsizetype bytes = text.size() * qsizetype(sizeof(QChar));
    if (bytes > INT_MAX - 2) {
        sqlite3_bind_null(statement, index); // over SQLite's limit anyway: the step fails
    } else if (text.isEmpty()) {
        sqlite3_bind_text16(statement, index, u"", 0, SQLITE_STATIC);
    } else if (text.front() == QChar(0xFEFF) || text.front() == QChar(0xFFFE)) {
        // SQLite takes a leading U+FEFF or U+FFFE of a UTF-16 text for a byte order mark and
        // drops it (swapping the bytes for U+FFFE): a mark of our own goes first instead.
        const QString marked = QChar(0xFEFF) + text;
        sqlite3_bind_text16(statement, index, marked.constData(), int(bytes + 2), SQLITE_TRANSIENT);
    } else {
        sqlite3_bind_text16(statement, index, text.constData(), int(bytes), SQLITE_STATIC);
    }
}

void bindTime(sqlite3_stmt *statement, int index, const QDateTime &time) {
    if (time.isValid())
        sqlite3_bind_int64(statement, index, time.toMSecsSinceEpoch());
    else
        sqlite3_bind_null(statement, index);
}

// `record` with the texts that come from outside and may be long (a song's tags, an address)
// cut to their limits: every start reads the rows back, and the downloads window shows them.
DownloadRecord withinLimits(DownloadRecord record) {
    record.pageAddress = boundedText(record.pageAddress, MaxAddressLength);
    record.title = boundedText(record.title);
    record.artist = boundedText(record.artist);
    record.album = boundedText(record.album);
    return record;
}

// Binds ?1 to ?15 as the columns of SqlInsert and SqlUpdate.
void bindRecord(sqlite3_stmt *statement, const DownloadRecord &record) {
    bindText(statement, 1, record.songId);
    bindText(statement, 2, record.pageAddress);
    bindText(statement, 3, record.title);
    bindText(statement, 4, record.artist);
    bindText(statement, 5, record.album);
    bindText(statement, 6, record.rateAsked);
    bindText(statement, 7, record.qualityArrived);
    bindText(statement, 8, record.filePath);
    sqlite3_bind_int64(statement, 9, record.size);
    bindText(statement, 10, record.sha256);
    bindTime(statement, 11, record.started);
    bindTime(statement, 12, record.ended);
    sqlite3_bind_int(statement, 13, int(record.state));
    bindText(statement, 14, record.reason);
    bindText(statement, 15, record.partPath);
}

QString columnText(sqlite3_stmt *statement, int column) {
    const void *text = sqlite3_column_text16(statement, column);
    const int bytes = sqlite3_column_bytes16(statement, column);
    if (!text)
        return {};
    return QString(static_cast<const QChar *>(text), bytes / qsizetype(sizeof(QChar)));
}

QDateTime columnTime(sqlite3_stmt *statement, int column) {
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return {};
    return QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(statement, column), Qt::UTC);
}

// Within the limits whatever the row holds: an earlier Quavrel kept the texts whole.
DownloadRecord readRecord(sqlite3_stmt *statement) {
    DownloadRecord record;
    record.rowid = sqlite3_column_int64(statement, ColId);
    record.songId = columnText(statement, ColSongId);
    record.pageAddress = columnText(statement, ColPageAddress);
    record.title = columnText(statement, ColTitle);
    record.artist = columnText(statement, ColArtist);
    record.album = columnText(statement, ColAlbum);
    record.rateAsked = columnText(statement, ColRateAsked);
    record.qualityArrived = columnText(statement, ColQualityArrived);
    record.filePath = columnText(statement, ColFilePath);
    record.size = sqlite3_column_int64(statement, ColSize);
    record.sha256 = columnText(statement, ColSha256);
    record.started = columnTime(statement, ColStarted);
    record.ended = columnTime(statement, ColEnded);
    const int state = sqlite3_column_int(statement, ColState);
    // A state a newer Quavrel wrote is none this one can act on.
    record.state = state >= 0 && state <= int(DownloadRecord::State::Interrupted)
                       ? DownloadRecord::State(state)
                       : DownloadRecord::State::Failed;
    record.reason = columnText(statement, ColReason);
    record.partPath = columnText(statement, ColPartPath);
    return withinLimits(record);
}

// How good a Completed row of a song is, the best being the greatest: the better rate asked
// (songRateRank), then the later end (or start, when there is no end), then the later row.
struct Rank {
    qint64 rate = 0;
    qint64 time = std::numeric_limits<qint64>::min();
    qint64 rowid = 0;

    friend auto operator<=>(const Rank &, const Rank &) = default;

    static Rank of(const DownloadRecord &record) {
        const QDateTime &time = record.ended.isValid() ? record.ended : record.started;
        return {songRateRank(record.rateAsked),
                time.isValid() ? time.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(),
                record.rowid};
    }

    // From the current row of SqlSaved, without making its texts.
    static Rank of(sqlite3_stmt *statement) {
        const QStringView rate(
            static_cast<const QChar *>(sqlite3_column_text16(statement, ColRateAsked)),
            sqlite3_column_bytes16(statement, ColRateAsked) / 2);
        const int timeColumn =
            sqlite3_column_type(statement, ColEnded) != SQLITE_NULL ? ColEnded : ColStarted;
        return {songRateRank(rate),
                sqlite3_column_type(statement, timeColumn) != SQLITE_NULL
                    ? sqlite3_column_int64(statement, timeColumn)
                    : std::numeric_limits<qint64>::min(),
                sqlite3_column_int64(statement, ColId)};
    }
};

// A statement of the cache, reset and unbound when the call is done with it.
struct InUse {
    sqlite3_stmt *statement;
    ~InUse() {
        if (statement) {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
    }
};

// "%" and "_" of `text` taken literally, inside a LIKE pattern that finds it anywhere.
QString containsPattern(const QString &text) {
    QString pattern;
    pattern.reserve(text.size() + 2);
    pattern += u'%';
    for (const QChar c : text) {
        if (c == u'%' || c == u'_' || c == u'\\')
            pattern += u'\\';
        pattern += c;
    }
    pattern += u'%';
    return pattern;
}

} // namespace

DownloadLibrary::DownloadLibrary() = default;

DownloadLibrary::~DownloadLibrary() {
    close();
}

void DownloadLibrary::close() {
    closeFile();
    m_running.clear();
    m_problem.clear();
    m_notice.clear();
    m_lastError.clear();
}

QString DownloadLibrary::takeNotice() {
    return std::exchange(m_notice, QString());
}

DownloadLibrary::OpenResult DownloadLibrary::open(const QString &folder) {
    close();
    OpenResult result;
    m_folder = folder;
    m_path = QDir(folder).filePath(QLatin1String(FileName));

    QString why;
    bool newer = false;
    Fault fault = Fault::None;
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        why = unavailable(utf8(ui::LibraryFolderNotCreated).arg(native(folder)));
        fault = Fault::Unavailable;
    } else {
        fault = openFile(&why, &newer);
        if (fault == Fault::Broken) {
            const Aside aside = moveAside(&result.movedAside, &why);
            if (aside == Aside::InUse || aside == Aside::Failed) {
                fault = Fault::Unavailable;
            } else {
                result.recovered = aside == Aside::Moved;
                fault = openFile(&why, &newer);
                if (fault == Fault::Broken) { // a new file is broken: nothing more to try
                    why = unavailable(utf8(ui::LibraryNotOpened));
                    fault = Fault::Unavailable;
                }
            }
        }
    }
    if (fault != Fault::None) {
        closeFile();
        m_problem = why;
        result.message = why;
        return result;
    }

    m_damaged = false;
    m_writable = !newer;
    if (newer)
        m_problem = utf8(ui::LibraryNewer);
    result.available = true;
    result.readOnly = newer;
    result.interrupted = markInterrupted();
    if (result.recovered)
        result.message = utf8(ui::LibraryMovedAside).arg(native(result.movedAside));
    else if (newer)
        result.message = m_problem;
    return result;
}

DownloadLibrary::Fault DownloadLibrary::openFile(QString *why, bool *newer) {
    *newer = false;
    const QFileInfo info(m_path);
    if (info.exists() && !info.isFile()) {
        *why = unavailable(utf8(ui::LibraryNotAFile).arg(native(m_path)));
        return Fault::Unavailable;
    }
    lockFolder();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    int code = sqlite3_open_v2(QFile::encodeName(m_path).constData(), &m_db, flags, nullptr);
    if (code != SQLITE_OK) {
        // SQLite's errno is that of its last try (read-only, after read-write failed): ask
        // the file system why the file cannot be written or made.
        const QString probe = info.exists() ? m_path : m_folder;
        const int access = ::access(QFile::encodeName(probe).constData(),
                                    info.exists() ? R_OK | W_OK : W_OK | X_OK);
        *why = unavailable(reasonFor(code, access == 0 ? 0 : errno));
        return Fault::Unavailable;
    }
    struct stat opened {};
    if (::stat(QFile::encodeName(m_path).constData(), &opened) == 0) {
        m_fileDevice = opened.st_dev;
        m_fileInode = opened.st_ino;
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, BusyTimeoutMs);
    // A file it may only read: opened all the same, but it is not one to keep records in.
    if (sqlite3_db_readonly(m_db, "main") == 1) {
        *why = unavailable(utf8(ui::NoWriteAccess));
        return Fault::Unavailable;
    }

    // What went wrong, as a fault: damage, or a reason the library is not to be had.
    const auto fault = [&](int failure) {
        if (isDamage(failure))
            return Fault::Broken;
        *why = unavailable(reasonFor(failure, sqlite3_system_errno(m_db)));
        return Fault::Unavailable;
    };
    // Runs a pragma or a statement and gives its first value as text.
    const auto ask = [&](const char *sql, QString *value) {
        sqlite3_stmt *statement = nullptr;
        int result = sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
        if (result == SQLITE_OK) {
            result = sqlite3_step(statement);
            if (result == SQLITE_ROW && value)
                *value = columnText(statement, 0);
            while (result == SQLITE_ROW)
                result = sqlite3_step(statement);
        }
        sqlite3_finalize(statement);
        return result == SQLITE_DONE ? SQLITE_OK : result;
    };

    // Only a database not yet created takes it; the others keep theirs.
    if ((code = ask("PRAGMA encoding = 'UTF-16le'", nullptr)) != SQLITE_OK)
        return fault(code);

    // Whole and ours?
    QString check;
    if ((code = ask("PRAGMA quick_check(1)", &check)) != SQLITE_OK)
        return fault(code);
    if (check != u"ok")
        return Fault::Broken;
    QString applicationId, version;
    if ((code = ask("PRAGMA application_id", &applicationId)) != SQLITE_OK ||
        (code = ask("PRAGMA user_version", &version)) != SQLITE_OK)
        return fault(code);
    QStringList tables;
    {
        sqlite3_stmt *statement = nullptr;
        code = sqlite3_prepare_v2(m_db,
                                  "SELECT name FROM sqlite_schema WHERE type IN ('table', 'view')"
                                  " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name",
                                  -1, &statement, nullptr);
        while (code == SQLITE_OK && (code = sqlite3_step(statement)) == SQLITE_ROW) {
            tables.append(columnText(statement, 0));
            code = SQLITE_OK;
        }
        sqlite3_finalize(statement);
        if (code != SQLITE_DONE)
            return fault(code);
    }
    const int id = applicationId.toInt();
    const int userVersion = version.toInt();
    if (id == 0 && userVersion == 0 && tables.isEmpty()) {
        // Nothing in it yet: a new library.
    } else if (id != ApplicationId) {
        return Fault::Broken; // someone else's database
    } else if (userVersion > KnownVersion) {
        *newer = true;
    } else if (userVersion < 0 ||
               tables != (userVersion == 0 ? QStringList() : Migrations[userVersion - 1].tables)) {
        return Fault::Broken; // a version never written, or tables gone or added
    }

    if (!*newer) {
        QString mode;
        if ((code = ask("PRAGMA journal_mode = WAL", &mode)) != SQLITE_OK)
            return fault(code);
        // A file system without shared memory keeps the journal it had: still safe.
    }
    if ((code = ask("PRAGMA synchronous = NORMAL", nullptr)) != SQLITE_OK ||
        (code = ask("PRAGMA foreign_keys = ON", nullptr)) != SQLITE_OK ||
        (code = ask("PRAGMA temp_store = MEMORY", nullptr)) != SQLITE_OK)
        return fault(code);
    if (!*newer && (code = migrate(newer)) != SQLITE_OK)
        return fault(code);
    // The columns this program reads are all there.
    if (!statement(SqlNewest)) {
        if (!*newer)
            return Fault::Broken;
        *why = utf8(ui::LibraryNewerUnreadable);
        return Fault::Unavailable;
    }
    if ((code = ask(SqlWantedTable, nullptr)) != SQLITE_OK)
        return fault(code);

    // Alone, it may mark the rows ended runs left Running (markInterrupted).
    if (m_lockFd >= 0 && ::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0)
        m_lockedAlone = true;
    else
        shareLock();
    return Fault::None;
}

int DownloadLibrary::migrate(bool *newer) {
    int code = sqlite3_exec(m_db, SqlBegin, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        return code;
    // Read again inside the transaction: another program may have migrated meanwhile.
    int version = 0;
    code = sqlite3_exec(
        m_db, "PRAGMA user_version",
        [](void *out, int, char **values, char **) {
            *static_cast<int *>(out) = values[0] ? atoi(values[0]) : 0;
            return 0;
        },
        &version, nullptr);
    *newer = version > KnownVersion;
    for (int applied = version; code == SQLITE_OK && applied < KnownVersion; ++applied)
        code = sqlite3_exec(m_db, Migrations[applied].sql, nullptr, nullptr, nullptr);
    if (code == SQLITE_OK && version < KnownVersion) {
        const QByteArray stamp = "PRAGMA application_id = " + QByteArray::number(ApplicationId) +
                                 "; PRAGMA user_version = " + QByteArray::number(KnownVersion);
        code = sqlite3_exec(m_db, stamp.constData(), nullptr, nullptr, nullptr);
    }
    if (code == SQLITE_OK)
        code = sqlite3_exec(m_db, SqlCommit, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, SqlRollback, nullptr, nullptr, nullptr);
    return code;
}

// A broken file goes aside with its -wal, -shm and -journal once no connection is left to
// it: the others (another program, a reader of this one) have closed, which having the
// folder's lock alone tells, and then this one.
DownloadLibrary::Aside DownloadLibrary::moveAside(QString *movedTo, QString *why) {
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
    if (!closeConnection()) {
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

// Closed for good, or false: a statement left unfinalized would keep the connection, and the
// file with it, open (sqlite3_close_v2 leaves such a one to close later).
bool DownloadLibrary::closeConnection() {
    for (sqlite3_stmt *statement : std::as_const(m_statements))
        sqlite3_finalize(statement);
    m_statements.clear();
    if (!m_db)
        return true;
    while (sqlite3_stmt *left = sqlite3_next_stmt(m_db, nullptr))
        sqlite3_finalize(left);
    const bool closed = sqlite3_close(m_db) == SQLITE_OK;
    if (!closed)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
    return closed;
}

void DownloadLibrary::closeFile() {
    closeConnection();
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
    m_lockedAlone = false;
    m_writable = false;
    m_damaged = false;
}

// Shared for as long as the library is open. The folder is locked, not the file: closing a
// descriptor of the file would drop the locks SQLite holds on it in this process.
void DownloadLibrary::lockFolder() {
    if (m_lockFd < 0)
        m_lockFd =
            ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    shareLock();
}

// Every other connection has closed: waits for them at most BusyTimeoutMs; false, the shared
// lock taken again, when one stays open. Without a lock nothing is known to be alone.
bool DownloadLibrary::lockAlone() {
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

void DownloadLibrary::shareLock() {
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

sqlite3_stmt *DownloadLibrary::statement(const char *sql) {
    if (!m_db)
        return nullptr;
    if (sqlite3_stmt *cached = m_statements.value(sql))
        return cached;
    sqlite3_stmt *statement = nullptr;
    const int code =
        sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(statement);
        failed(code);
        return nullptr;
    }
    m_statements.insert(sql, statement);
    return statement;
}

void DownloadLibrary::failed(int code) {
    m_lastError = reasonFor(code, m_db ? sqlite3_system_errno(m_db) : 0);
    if (isDamage(code))
        m_damaged = true;
}

bool DownloadLibrary::step(const char *sql) {
    sqlite3_stmt *statement = this->statement(sql);
    if (!statement)
        return false;
    InUse use{statement};
    const int code = sqlite3_step(statement);
    if (code == SQLITE_DONE || code == SQLITE_ROW)
        return true;
    failed(code);
    return false;
}

void DownloadLibrary::rollback() {
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, SqlRollback, nullptr, nullptr, nullptr);
}

bool DownloadLibrary::writeOne(const char *sql, const std::function<void(sqlite3_stmt *)> &bind,
                               qint64 *changes) {
    *changes = 0;
    if (!writable())
        return false;
    sqlite3_stmt *statement = this->statement(sql);
    if (!statement || !step(SqlBegin))
        return false;
    int code;
    {
        InUse use{statement};
        bind(statement);
        code = sqlite3_step(statement);
        if (code == SQLITE_DONE)
            *changes = sqlite3_changes64(m_db);
    }
    if (code != SQLITE_DONE) {
        failed(code);
        rollback();
        return false;
    }
    if (!step(SqlCommit)) {
        rollback();
        *changes = 0;
        return false;
    }
    m_lastError.clear();
    return true;
}

void DownloadLibrary::recoverIfDamaged() {
    if (!m_damaged)
        return;
    m_damaged = false;
    QString movedTo, why;
    const Aside aside = moveAside(&movedTo, &why);
    if (aside == Aside::InUse)
        return; // kept open as it is until the damage shows again
    m_running.clear();
    bool newer = false;
    Fault fault = Fault::Unavailable;
    if (aside != Aside::Failed) {
        fault = openFile(&why, &newer);
        if (fault == Fault::Broken)
            why = unavailable(utf8(ui::LibraryNotOpened));
    }
    if (fault != Fault::None) {
        closeFile();
        m_problem = why;
        m_notice = why;
        return;
    }
    if (m_lockedAlone)
        shareLock(); // a new file has no interrupted rows
    m_damaged = false;
    m_writable = !newer;
    m_problem = newer ? utf8(ui::LibraryNewer) : QString();
    if (aside == Aside::Moved)
        m_notice = utf8(ui::LibraryMovedAside).arg(native(movedTo));
    ++m_recoveries;
}

qint64 DownloadLibrary::add(const DownloadRecord &given) {
    const DownloadRecord record = withinLimits(given);
    // Should the file turn out damaged, the record goes into the new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int recoveries = m_recoveries;
        qint64 changes = 0;
        qint64 rowid = 0;
        if (writeOne(
                SqlInsert, [&](sqlite3_stmt *statement) { bindRecord(statement, record); },
                &changes))
            rowid = sqlite3_last_insert_rowid(m_db);
        recoverIfDamaged();
        if (rowid) {
            if (record.state == DownloadRecord::State::Running)
                m_running.insert(rowid);
            return rowid;
        }
        if (m_recoveries == recoveries)
            break;
    }
    return 0;
}

bool DownloadLibrary::update(const DownloadRecord &given) {
    if (given.rowid <= 0)
        return false;
    const DownloadRecord record = withinLimits(given);
    qint64 changes = 0;
    const bool done = writeOne(
        SqlUpdate,
        [&](sqlite3_stmt *statement) {
            bindRecord(statement, record);
            sqlite3_bind_int64(statement, 16, record.rowid);
        },
        &changes);
    recoverIfDamaged();
    if (!done || changes != 1)
        return false;
    if (record.state == DownloadRecord::State::Running)
        m_running.insert(record.rowid);
    else
        m_running.remove(record.rowid);
    return true;
}

bool DownloadLibrary::remove(qint64 rowid) {
    if (rowid <= 0)
        return false;
    qint64 changes = 0;
    const bool done = writeOne(
        SqlRemove, [&](sqlite3_stmt *statement) { sqlite3_bind_int64(statement, 1, rowid); },
        &changes);
    recoverIfDamaged();
    if (!done || changes != 1)
        return false;
    m_running.remove(rowid);
    return true;
}

int DownloadLibrary::clearFinished() {
    qint64 changes = 0;
    const bool done = writeOne(
        SqlClearFinished, [](sqlite3_stmt *) {}, &changes);
    recoverIfDamaged();
    return done ? int(changes) : 0;
}

int DownloadLibrary::markInterrupted() {
    if (!writable() || m_lockFd < 0) {
        if (m_lockedAlone)
            shareLock();
        return 0;
    }
    // Only while no other program has the library open: its Running rows may be saving.
    if (!m_lockedAlone && ::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        shareLock(); // a failed change of lock leaves none
        return 0;
    }
    qint64 marked = 0;
    bool done = false;
    if (m_running.isEmpty()) {
        done = writeOne(
            SqlInterruptAll, [](sqlite3_stmt *) {}, &marked);
    } else if (step(SqlBegin)) {
        // The rows this object is saving stay Running; the others are marked one by one.
        QList<qint64> left;
        bool read = false;
        if (sqlite3_stmt *running = statement(SqlRunning)) {
            InUse use{running};
            int code;
            while ((code = sqlite3_step(running)) == SQLITE_ROW) {
                const qint64 rowid = sqlite3_column_int64(running, 0);
                if (!m_running.contains(rowid))
                    left.append(rowid);
            }
            read = code == SQLITE_DONE;
            if (!read)
                failed(code);
        }
        sqlite3_stmt *one = read ? statement(SqlInterruptOne) : nullptr;
        done = one != nullptr;
        for (qsizetype i = 0; done && i < left.size(); ++i) {
            InUse use{one};
            sqlite3_bind_int64(one, 1, left[i]);
            const int code = sqlite3_step(one);
            if (code == SQLITE_DONE)
                marked += sqlite3_changes64(m_db);
            else
                failed(code), done = false;
        }
        done = done && step(SqlCommit);
        if (!done)
            rollback();
    }
    shareLock();
    recoverIfDamaged();
    return done ? int(marked) : 0;
}

QList<DownloadRecord> DownloadLibrary::readAll(sqlite3_stmt *statement) {
    QList<DownloadRecord> records;
    int code;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW)
        records.append(readRecord(statement));
    if (code != SQLITE_DONE) {
        failed(code);
        return {};
    }
    return records;
}

QList<DownloadRecord> DownloadLibrary::newest(int limit, int offset) {
    QList<DownloadRecord> records;
    if (limit <= 0 || offset < 0)
        return records;
    if (sqlite3_stmt *statement = this->statement(SqlNewest)) {
        InUse use{statement};
        sqlite3_bind_int(statement, 1, limit);
        sqlite3_bind_int(statement, 2, offset);
        records = readAll(statement);
    }
    recoverIfDamaged();
    return records;
}

QList<DownloadRecord> DownloadLibrary::search(const QString &text, int limit) {
    QList<DownloadRecord> records;
    if (limit <= 0)
        return records;
    const QString pattern = containsPattern(text);
    if (sqlite3_stmt *statement = this->statement(SqlSearch)) {
        InUse use{statement};
        bindText(statement, 1, pattern);
        sqlite3_bind_int(statement, 2, limit);
        records = readAll(statement);
    }
    recoverIfDamaged();
    return records;
}

QHash<QString, DownloadRecord> DownloadLibrary::savedSongs(const QStringList &songIds) {
    QHash<QString, DownloadRecord> saved;
    if (songIds.isEmpty() || !available())
        return saved;
    // One read transaction: the ids go into a table in memory, then one query looks them up.
    if (step(SqlBeginRead)) {
        bool ready = step(SqlWantedClear);
        if (sqlite3_stmt *add = ready ? statement(SqlWantedAdd) : nullptr) {
            for (const QString &songId : songIds) {
                InUse use{add};
                bindText(add, 1, songId);
                const int code = sqlite3_step(add);
                if (code != SQLITE_DONE) {
                    failed(code);
                    ready = false;
                    break;
                }
            }
        } else {
            ready = false;
        }
        sqlite3_stmt *query = ready ? statement(SqlSaved) : nullptr;
        if (query) {
            InUse use{query};
            int code;
            while ((code = sqlite3_step(query)) == SQLITE_ROW) {
                // Most songs have one Completed row: a row is read whole only when it is the
                // best of its song so far.
                const QString songId = columnText(query, ColSongId);
                const auto best = saved.find(songId);
                if (best == saved.end())
                    saved.insert(songId, readRecord(query));
                else if (Rank::of(*best) < Rank::of(query))
                    *best = readRecord(query);
            }
            if (code != SQLITE_DONE) {
                failed(code);
                saved.clear();
            }
        }
        step(SqlWantedClear);
        if (!step(SqlCommit))
            rollback();
    }
    recoverIfDamaged();
    return saved;
}

qint64 DownloadLibrary::count() {
    qint64 rows = 0;
    if (sqlite3_stmt *statement = this->statement(SqlCount)) {
        InUse use{statement};
        const int code = sqlite3_step(statement);
        if (code == SQLITE_ROW)
            rows = sqlite3_column_int64(statement, 0);
        else
            failed(code);
    }
    recoverIfDamaged();
    return rows;
}

} // namespace quavrel
