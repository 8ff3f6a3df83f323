// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/songqueue.h"

#include "library/sqlitedatabase.h"
#include "strings/boundedtext.h"

#include <sqlite3.h>

#include <climits>

namespace quavrel {

namespace {

// The steps from which a song may go on; a song at an end keeps it.
#define QUAVREL_UNENDED " AND step < 4"
// The key of one song, its batch as ?1 and its place as ?2; every step update below puts its own
// values from ?3 on, which is why write() binds these two first.
#define QUAVREL_SONG " WHERE batch = ?1 AND place = ?2"

// OR IGNORE leaves a batch that is already kept as it was, its added time included, so writing the
// same batch again neither fails nor replaces it.
constexpr char SqlAddBatch[] =
    "INSERT OR IGNORE INTO queue_batches (batch, page_metadata, own_folder, added)"
    " VALUES (?1, ?2, ?3, ?4)";
constexpr char SqlAddSong[] =
    "INSERT OR IGNORE INTO queue (batch, place, song_id, page_address, link_title, rates)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// A song's step only moves while it is below 4; once it is at 4, 5 or 6, these updates match no
// row, so a late asked() or saved() after failed() changes nothing.
constexpr char SqlAsked[] =
    "UPDATE queue SET step = 1, rate = ?3" QUAVREL_SONG QUAVREL_UNENDED;
constexpr char SqlAddressed[] =
    "UPDATE queue SET step = 2, address = ?3" QUAVREL_SONG QUAVREL_UNENDED;
constexpr char SqlTransferring[] =
    "UPDATE queue SET step = 3, part_path = ?3, validator = ?4" QUAVREL_SONG QUAVREL_UNENDED;
// The ended steps clear part_path and validator, so no row at an end names a partial file.
constexpr char SqlSaved[] =
    "UPDATE queue SET step = 4, part_path = '', validator = ''" QUAVREL_SONG QUAVREL_UNENDED;
constexpr char SqlFailed[] =
    "UPDATE queue SET step = 5, reason = ?3, part_path = '', validator = ''" QUAVREL_SONG
    QUAVREL_UNENDED;
constexpr char SqlAbandoned[] =
    "UPDATE queue SET step = 6, part_path = '', validator = ''" QUAVREL_SONG QUAVREL_UNENDED;
// No key and no parameters: every row below step 4 in every batch is given up, which is why its
// bind callback is empty.
constexpr char SqlAbandonUnfinished[] =
    "UPDATE queue SET step = 6, part_path = '', validator = '' WHERE step < 4";
// A batch with no song below step 4 goes, and that includes a batch that has no songs at all.
constexpr char SqlForgetEnded[] =
    "DELETE FROM queue_batches WHERE NOT EXISTS"
    " (SELECT 1 FROM queue q WHERE q.batch = queue_batches.batch AND q.step < 4)";
// A song saved by a completed download that ended after its batch was written is not
// unfinished, whatever its last kept step.
#define QUAVREL_UNFINISHED                                                                         \
    " FROM queue q JOIN queue_batches b ON b.batch = q.batch WHERE q.step < 4 AND NOT EXISTS"       \
    " (SELECT 1 FROM downloads d WHERE d.song_id = q.song_id AND d.state = 1"                     \
    " AND d.ended >= b.added)"
// The selected columns must stay in the order of Column, since readSong reads them by those
// indexes; batch and place break ties between batches added at the same time.
constexpr char SqlUnfinished[] =
    "SELECT q.batch, q.place, q.song_id, q.page_address, q.link_title, q.rates, q.rate,"
    " b.page_metadata, b.own_folder, q.step, q.address, q.part_path, q.validator, q.reason,"
    " b.added" QUAVREL_UNFINISHED " ORDER BY b.added, q.batch, q.place";
// Shares the FROM and WHERE of SqlUnfinished, so the count always matches the list unfinished()
// would give.
constexpr char SqlUnfinishedCount[] = "SELECT count(*)" QUAVREL_UNFINISHED;
#undef QUAVREL_UNFINISHED
#undef QUAVREL_SONG
#undef QUAVREL_UNENDED

// The column indexes of SqlUnfinished, in select order.
enum Column {
    ColBatch,
    ColPlace,
    ColSongId,
    ColPageAddress,
    ColLinkTitle,
    ColRates,
    ColRate,
    ColPageMetadata,
    ColOwnFolder,
    ColStep,
    ColAddress,
    ColPartPath,
    ColValidator,
    ColReason,
    ColAdded,
};

// The rates are one text, in the order they are asked.
constexpr QChar RateSeparator = u',';

// Builds a song from the current row of SqlUnfinished; the step must already have given
// SQLITE_ROW.
QueuedSong readSong(sqlite3_stmt *statement) {
    QueuedSong song;
    song.batch = sqlite3_column_int64(statement, ColBatch);
    song.place = sqlite3_column_int(statement, ColPlace);
    song.songId = columnText(statement, ColSongId);
    // Texts are bounded again on reading, so an over-long text in the file is cut as it would have
    // been on writing.
    song.pageAddress = boundedText(columnText(statement, ColPageAddress), MaxAddressLength);
    song.linkTitle = boundedText(columnText(statement, ColLinkTitle));
    // With SkipEmptyParts an empty text gives no rates rather than one empty rate.
    song.rates = columnText(statement, ColRates).split(RateSeparator, Qt::SkipEmptyParts);
    song.rate = columnText(statement, ColRate);
    const void *metadata = sqlite3_column_blob(statement, ColPageMetadata);
    // SQLite gives a null pointer for a NULL and for a zero-length blob, so both are read as empty
    // metadata.
    if (metadata)
        song.pageMetadata = QByteArray(static_cast<const char *>(metadata),
                                       sqlite3_column_bytes(statement, ColPageMetadata));
    song.ownFolder = sqlite3_column_int(statement, ColOwnFolder) != 0;
    // For example, a stored 7 or -1 is read as Waiting, and the song starts again from the
    // beginning.
    const int step = sqlite3_column_int(statement, ColStep);
    // Read only for unfinished songs; a step a newer Quavrel wrote is taken from the start.
    song.step = step >= 0 && step < int(QueuedSong::Step::Saved) ? QueuedSong::Step(step)
                                                                   : QueuedSong::Step::Waiting;
    song.address = boundedText(columnText(statement, ColAddress), MaxAddressLength);
    song.partPath = columnText(statement, ColPartPath);
    song.validator = boundedText(columnText(statement, ColValidator));
    song.reason = boundedText(columnText(statement, ColReason));
    // A NULL added time gives an invalid QDateTime.
    song.added = columnTime(statement, ColAdded);
    return song;
}

} // namespace

// A batch row is written whenever a song's batch differs from the last one written, so each
// batch's songs are expected to be next to each other; the whole list is one transaction, kept
// whole or not at all.
void SongQueue::addBatch(const QList<QueuedSong> &songs) {
    if (songs.isEmpty())
        return;
    // Both statements are prepared before begin(), so a failed prepare leaves no transaction open.
    sqlite3_stmt *batch = m_db.statement(SqlAddBatch);
    sqlite3_stmt *add = m_db.statement(SqlAddSong);
    if (!batch || !add || !m_db.begin())
        return;
    // One time for the whole call, so every batch without its own added time gets the same one.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    bool done = true;
    qint64 written = 0;
    for (const QueuedSong &song : songs) {
        if (song.batch != written) {
            // Resets and unbinds the batch statement at the end of this block, before the next
            // batch uses it.
            StatementUse use(batch);
            sqlite3_bind_int64(batch, 1, song.batch);
            // Metadata of INT_MAX bytes or more is left unbound and stored as NULL; SQLITE_STATIC
            // holds because the song outlives the step.
            if (song.pageMetadata.size() < INT_MAX)
                sqlite3_bind_blob(batch, 2, song.pageMetadata.constData(),
                                  int(song.pageMetadata.size()), SQLITE_STATIC);
            sqlite3_bind_int(batch, 3, song.ownFolder ? 1 : 0);
            bindTime(batch, 4, song.added.isValid() ? song.added : now);
            // Any failed step ends the loop, and everything written so far is rolled back.
            if (const int code = sqlite3_step(batch); code != SQLITE_DONE) {
                m_db.recordError(code);
                done = false;
                break;
            }
            written = song.batch;
        }
        StatementUse use(add);
        // Held as locals until the step, because bindText binds them without copying.
        const QString pageAddress = boundedText(song.pageAddress, MaxAddressLength);
        const QString linkTitle = boundedText(song.linkTitle);
        const QString rates = song.rates.join(RateSeparator);
        sqlite3_bind_int64(add, 1, song.batch);
        sqlite3_bind_int(add, 2, song.place);
        bindText(add, 3, song.songId);
        bindText(add, 4, pageAddress);
        bindText(add, 5, linkTitle);
        bindText(add, 6, rates);
        if (const int code = sqlite3_step(add); code != SQLITE_DONE) {
            m_db.recordError(code);
            done = false;
            break;
        }
    }
    // A failed commit is rolled back as well.
    if (!done || !m_db.commit())
        m_db.rollback();
}

// Binds only as many texts as the statement has parameters: SqlSaved has two, so both texts are
// ignored, while SqlTransferring has four, so both are used.
void SongQueue::write(const char *sql, qint64 batch, int place, const QString &first,
                      const QString &second) {
    qint64 changes = 0;
    // A transaction of its own; on failure writeOne records the error and rolls back, and the row
    // keeps its last step.
    m_db.writeOne(
        sql,
        [&](sqlite3_stmt *statement) {
            sqlite3_bind_int64(statement, 1, batch);
            sqlite3_bind_int(statement, 2, place);
            const int parameters = sqlite3_bind_parameter_count(statement);
            if (parameters >= 3)
                bindText(statement, 3, first);
            if (parameters >= 4)
                bindText(statement, 4, second);
        },
        &changes);
}

void SongQueue::asked(qint64 batch, int place, const QString &rate) {
    write(SqlAsked, batch, place, rate);
}

void SongQueue::addressed(qint64 batch, int place, const QString &address) {
    // Bounded before binding, as readSong bounds on reading.
    write(SqlAddressed, batch, place, boundedText(address, MaxAddressLength));
}

void SongQueue::transferring(qint64 batch, int place, const QString &partPath,
                             const QString &validator) {
    write(SqlTransferring, batch, place, partPath, boundedText(validator));
}

void SongQueue::saved(qint64 batch, int place) {
    write(SqlSaved, batch, place);
}

void SongQueue::failed(qint64 batch, int place, const QString &reason) {
    write(SqlFailed, batch, place, boundedText(reason));
}

void SongQueue::abandoned(qint64 batch, int place) {
    write(SqlAbandoned, batch, place);
}

void SongQueue::abandonUnfinished() {
    qint64 changes = 0;
    m_db.writeOne(
        SqlAbandonUnfinished, [](sqlite3_stmt *) {}, &changes);
}

void SongQueue::forgetEnded() {
    qint64 changes = 0;
    // The batch's songs go with it (ON DELETE CASCADE).
    m_db.writeOne(
        SqlForgetEnded, [](sqlite3_stmt *) {}, &changes);
}

// A step that fails drops the rows already read and gives an empty list, the error recorded.
QList<QueuedSong> SongQueue::unfinished() {
    QList<QueuedSong> songs;
    sqlite3_stmt *statement = m_db.statement(SqlUnfinished);
    if (!statement)
        return songs;
    StatementUse use(statement);
    int code;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW)
        songs.append(readSong(statement));
    if (code != SQLITE_DONE) {
        m_db.recordError(code);
        return {};
    }
    return songs;
}

// Gives 0 both for an empty queue and for a failure; only the recorded error tells them apart.
int SongQueue::unfinishedCount() {
    sqlite3_stmt *statement = m_db.statement(SqlUnfinishedCount);
    if (!statement)
        return 0;
    StatementUse use(statement);
    const int code = sqlite3_step(statement);
    if (code != SQLITE_ROW) {
        m_db.recordError(code);
        return 0;
    }
    return sqlite3_column_int(statement, 0);
}

} // namespace quavrel
