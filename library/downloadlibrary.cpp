// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/downloadlibrary.h"

#include "library/savedsong.h"
#include "strings/boundedtext.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace quavrel {

namespace {

// ?1 to ?20 follow the Column order from ColSongId on, so bindRecord can fill them by number; id
// is left to SQLite.
constexpr char SqlInsert[] =
    "INSERT INTO downloads (song_id, page_address, title, artist, album, rate_asked,"
    " quality_arrived, file_path, size, sha256, started, ended, state, reason, part_path,"
    " length_ms, sound_verdict, cutoff_hz, spectrum_rate, spectrum)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18,"
    " ?19, ?20)";
// The same ?1 to ?20 as SqlInsert lets bindRecord serve both statements; ?21 is the row, bound as
// UpdateRowParameter.
constexpr char SqlUpdate[] =
    "UPDATE downloads SET song_id = ?1, page_address = ?2, title = ?3, artist = ?4,"
    " album = ?5, rate_asked = ?6, quality_arrived = ?7, file_path = ?8, size = ?9,"
    " sha256 = ?10, started = ?11, ended = ?12, state = ?13, reason = ?14, part_path = ?15,"
    " length_ms = ?16, sound_verdict = ?17, cutoff_hz = ?18, spectrum_rate = ?19, spectrum = ?20"
    " WHERE id = ?21";
constexpr char SqlRemove[] = "DELETE FROM downloads WHERE id = ?1";
// Rows in state 0, which SqlRunning reads, and state 4, which the interrupt statements write and
// leftovers reads, are kept.
constexpr char SqlClearFinished[] = "DELETE FROM downloads WHERE state IN (1, 2, 3)";
constexpr char SqlRunning[] = "SELECT id FROM downloads WHERE state = 0 ORDER BY id";
constexpr char SqlInterruptAll[] = "UPDATE downloads SET state = 4 WHERE state = 0";
// "AND state = 0" leaves alone a row that ended between being listed and being marked.
constexpr char SqlInterruptOne[] = "UPDATE downloads SET state = 4 WHERE id = ?1 AND state = 0";
// A whole record, in the order of Column, and the newest first: by end, by start while
// there is none (downloads_newest), then by rowid.
#define QUAVREL_SELECT_RECORDS                                                                     \
    "SELECT id, song_id, page_address, title, artist, album, rate_asked, quality_arrived,"         \
    " file_path, size, sha256, started, ended, state, reason, part_path, length_ms,"              \
    " sound_verdict, cutoff_hz, spectrum_rate, spectrum FROM downloads"
// Rows not yet ended sort by their start. id DESC breaks ties, so paging with OFFSET gives each
// row one place.
#define QUAVREL_NEWEST_FIRST " ORDER BY coalesce(ended, started) DESC, id DESC"
// ?1 is the page size and ?2 the number of rows skipped, as newest binds them.
constexpr char SqlNewest[] = QUAVREL_SELECT_RECORDS QUAVREL_NEWEST_FIRST " LIMIT ?1 OFFSET ?2";
constexpr char SqlSearch[] =
    QUAVREL_SELECT_RECORDS " WHERE title LIKE ?1 ESCAPE '\\' OR artist LIKE ?1 ESCAPE '\\'"
                           " OR album LIKE ?1 ESCAPE '\\'" QUAVREL_NEWEST_FIRST " LIMIT ?2";
// The same rows through the index of texts: it narrows to the rows holding the text's
// trigrams in any case, and LIKE keeps those LIKE finds (its rule of case is ASCII's).
constexpr char SqlSearchIndexed[] =
    QUAVREL_SELECT_RECORDS " WHERE id IN (SELECT rowid FROM downloads_text WHERE downloads_text"
                           " MATCH ?3) AND (title LIKE ?1 ESCAPE '\\' OR artist LIKE ?1"
                           " ESCAPE '\\' OR album LIKE ?1 ESCAPE '\\')" QUAVREL_NEWEST_FIRST
                           " LIMIT ?2";
// Not those the kept queue holds for songs still to be continued or abandoned.
constexpr char SqlLeftovers[] =
    QUAVREL_SELECT_RECORDS " WHERE state = 4 AND part_path != '' AND part_path NOT IN"
                           " (SELECT q.part_path FROM queue q WHERE q.step < 4)";
#undef QUAVREL_NEWEST_FIRST
#undef QUAVREL_SELECT_RECORDS
// The primary key on song_id lets SqlWantedAdd's OR IGNORE fold repeated ids into one row, so no
// song is looked up twice.
constexpr char SqlWantedTable[] =
    "CREATE TEMP TABLE IF NOT EXISTS wanted_songs (song_id TEXT PRIMARY KEY) WITHOUT ROWID";
constexpr char SqlWantedClear[] = "DELETE FROM temp.wanted_songs";
constexpr char SqlWantedAdd[] = "INSERT OR IGNORE INTO temp.wanted_songs (song_id) VALUES (?1)";
// The wanted songs in turn, each looked up by the index. Which row is best is decided
// while reading (see SavedRank): sorting each song's rows in SQL costs four times the query.
constexpr char SqlSaved[] =
    "SELECT d.id, d.song_id, d.page_address, d.title, d.artist, d.album, d.rate_asked,"
    " d.quality_arrived, d.file_path, d.size, d.sha256, d.started, d.ended, d.state, d.reason,"
    " d.part_path, d.length_ms, d.sound_verdict, d.cutoff_hz, d.spectrum_rate, d.spectrum"
    " FROM temp.wanted_songs w CROSS JOIN downloads d ON d.song_id = w.song_id AND "
    "d.state = 1";
constexpr char SqlCount[] = "SELECT count(*) FROM downloads";
// The columns here are read by position in allSavedSongs, not through Column. coalesce gives the
// same time SavedRank uses in rankOf.
constexpr char SqlAllSaved[] =
    "SELECT id, song_id, rate_asked, quality_arrived, file_path, size, coalesce(ended, started),"
    " sound_verdict FROM downloads WHERE state = 1 AND song_id != ''";
constexpr char SqlSongOf[] = "SELECT song_id FROM downloads WHERE id = ?1";

// The columns of SqlNewest, SqlSearch and SqlSaved.
enum Column {
    // Each value is a column's index in the record SELECTs, and from ColSongId on also the
    // parameter number bindRecord uses. That is why UpdateRowParameter is ColSpectrum + 1, which
    // is 21; reordering either list breaks both.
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
    ColPartPath,
    ColLengthMs,
    ColSoundVerdict,
    ColCutoffHz,
    ColSpectrumRate,
    ColSpectrum
};
// The parameter after those of the columns: SqlUpdate's row.
constexpr int UpdateRowParameter = ColSpectrum + 1;

// `record` with the texts that come from outside and may be long (a song's tags, an address)
// cut to their limits: every start reads the rows back, and the downloads window shows them.
DownloadRecord withinLimits(DownloadRecord record) {
    // The address has its own limit, and the three tags the default one; file path, reason and the
    // other texts are not cut.
    record.pageAddress = boundedText(record.pageAddress, MaxAddressLength);
    record.title = boundedText(record.title);
    record.artist = boundedText(record.artist);
    record.album = boundedText(record.album);
    return record;
}

// Binds ?1 to ?20 as the columns of SqlInsert and SqlUpdate.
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
    const SoundRecord &sound = record.sound;
    sqlite3_bind_int(statement, 16, sound.lengthMs);
    sqlite3_bind_int(statement, 17, int(sound.verdict));
    sqlite3_bind_int(statement, 18, sound.cutoffHz);
    sqlite3_bind_int(statement, 19, sound.sampleRateHz);
    // With no bands, the column is NULL rather than an empty blob; readSound finds no blob and
    // leaves bandsDb empty.
    if (sound.bandsDb.isEmpty()) {
        sqlite3_bind_null(statement, 20);
    } else {
        const QByteArray packed = sound.packedBands();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because packed is gone
        // when this block ends.
        sqlite3_bind_blob(statement, 20, packed.constData(), int(packed.size()), SQLITE_TRANSIENT);
    }
}

// What the row says of the file's sound; a verdict a newer Quavrel wrote, or numbers no
// check makes, count as nothing judged.
SoundRecord readSound(sqlite3_stmt *statement) {
    SoundRecord sound;
    // A negative length is read as 0. It is kept even when the rest of the row is judged unusable.
    sound.lengthMs = std::max(0, sqlite3_column_int(statement, ColLengthMs));
    const int verdict = sqlite3_column_int(statement, ColSoundVerdict);
    const int rate = sqlite3_column_int(statement, ColSpectrumRate);
    const int cutoff = sqlite3_column_int(statement, ColCutoffHz);
    const bool known = verdict == int(SoundRecord::Verdict::Lossless) ||
                       verdict == int(SoundRecord::Verdict::SuspectedTranscode);
    // The cutoff must lie between 0 and half the rate. For 44100 Hz, 22050 passes while 23000
    // gives a sound with only its length set.
    if (!known || rate <= 0 || cutoff < 0 || cutoff > rate / 2)
        return sound;
    sound.verdict = SoundRecord::Verdict(verdict);
    sound.sampleRateHz = rate;
    sound.cutoffHz = cutoff;
    // At most MaxBands * 2 bytes are handed to unpackedBands, whatever the column holds.
    const int bytes = std::min(sqlite3_column_bytes(statement, ColSpectrum), SoundRecord::MaxBands * 2);
    const auto *blob = static_cast<const char *>(sqlite3_column_blob(statement, ColSpectrum));
    // A NULL column gives a null pointer and zero bytes, and leaves bandsDb empty.
    if (blob && bytes > 0)
        sound.bandsDb = SoundRecord::unpackedBands(QByteArray(blob, bytes));
    return sound;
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
    record.sound = readSound(statement);
    return withinLimits(record);
}

// The rank of the current row of SqlSaved, without making its texts.
SavedRank rankOf(sqlite3_stmt *statement) {
    // The text is fetched before its byte count so that the count is of the UTF-16 form, and
    // halving it gives QChars. The view points into the statement's buffer and is only read here,
    // not copied.
    const QStringView rate(static_cast<const QChar *>(sqlite3_column_text16(statement, ColRateAsked)),
                           sqlite3_column_bytes16(statement, ColRateAsked) / 2);
    // ended is taken when present, else started, as coalesce(ended, started) orders rows. With
    // neither, the lowest qint64 stands in for the time, as allSavedSongs does.
    const int timeColumn =
        sqlite3_column_type(statement, ColEnded) != SQLITE_NULL ? ColEnded : ColStarted;
    const bool transcode = sqlite3_column_int(statement, ColSoundVerdict) ==
                           int(SoundRecord::Verdict::SuspectedTranscode);
    return SavedRank::of(rate, transcode,
                         sqlite3_column_type(statement, timeColumn) != SQLITE_NULL
                             ? sqlite3_column_int64(statement, timeColumn)
                             : std::numeric_limits<qint64>::min(),
                         sqlite3_column_int64(statement, ColId));
}

// Whether the index of texts can look `text` up: three characters at least (a trigram), and
// nothing its query syntax or tokenizer would read otherwise than LIKE does.
bool indexable(const QString &text) {
    qsizetype characters = 0;
    // A surrogate pair counts as one character; a NUL or a lone surrogate makes the text
    // unindexable. So "ab" falls back to plain LIKE, while an emoji followed by "ab" counts as
    // three.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isNull())
            return false;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return false;
        ++characters;
    }
    return characters >= 3;
}

// `text` as one phrase of the index's query syntax: within double quotes, its own doubled.
QString phraseOf(const QString &text) {
    QString phrase = text;
    // For example, a"b becomes "a""b" with its outer quotes.
    phrase.replace(u'"', QStringLiteral("\"\""));
    return u'"' + phrase + u'"';
}

// "%" and "_" of `text` taken literally, inside a LIKE pattern that finds it anywhere.
QString containsPattern(const QString &text) {
    QString pattern;
    pattern.reserve(text.size() + 2);
    pattern += u'%';
    for (const QChar c : text) {
        // The backslash is escaped too, since SqlSearch names it as the ESCAPE character.
        // "50%_off" becomes "%50\%\_off%", and an empty text becomes "%%".
        if (c == u'%' || c == u'_' || c == u'\\')
            pattern += u'\\';
        pattern += c;
    }
    pattern += u'%';
    return pattern;
}

} // namespace

DownloadLibrary::DownloadLibrary() : m_file(SqlNewest, SqlWantedTable), m_db(m_file.database()) {}

DownloadLibrary::~DownloadLibrary() {
    close();
}

void DownloadLibrary::close() {
    // Running rowids and a pending notice belong to the file being closed, so they are dropped
    // with it.
    m_file.close();
    m_running.clear();
    m_notice.clear();
    m_db.clearError();
}

QString DownloadLibrary::takeNotice() {
    // Handing the notice over empties it, so each one is reported once.
    return std::exchange(m_notice, QString());
}

DownloadLibrary::OpenResult DownloadLibrary::open(const QString &folder) {
    // Closing first means nothing tracked for an earlier folder survives into this one.
    close();
    OpenResult result;
    const LibraryFile::Opening opening = m_file.open(folder);
    result.recovered = !opening.movedAside.isEmpty();
    result.movedAside = opening.movedAside;
    if (!opening.available) {
        result.message = opening.why;
        return result;
    }
    result.available = true;
    result.readOnly = m_file.newer();
    // Rows left Running by an earlier run are marked Interrupted as soon as the library opens.
    result.interrupted = markInterrupted();
    // A notice about files moved aside takes precedence over the newer-version problem.
    if (result.recovered)
        result.message = LibraryFile::movedAsideNotice(result.movedAside);
    else if (m_file.newer())
        result.message = m_file.problem();
    return result;
}

void DownloadLibrary::recoverIfDamaged() {
    // Nothing happens unless the last database call reported damage. When recovery finds the file
    // in use, all state stays as it was.
    if (!m_db.takeDamage())
        return;
    const LibraryFile::Recovery recovery = m_file.recover();
    if (recovery.inUse)
        return;
    // Running rows tracked so far are forgotten once the file has been recovered.
    m_running.clear();
    if (!m_file.isOpen()) {
        m_notice = m_file.problem();
        return;
    }
    if (!recovery.movedAside.isEmpty())
        m_notice = LibraryFile::movedAsideNotice(recovery.movedAside);
    // add compares this count before and after an attempt to decide whether trying again can help.
    ++m_recoveries;
}

qint64 DownloadLibrary::add(const DownloadRecord &given) {
    const DownloadRecord record = withinLimits(given);
    // Should the file turn out damaged, the record goes into the new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int recoveries = m_recoveries;
        qint64 changes = 0;
        qint64 rowid = 0;
        if (writable() && m_db.writeOne(
                SqlInsert, [&](sqlite3_stmt *statement) { bindRecord(statement, record); },
                &changes))
            rowid = m_db.lastInsertRowid();
        // Damage is checked after every write, failed or not, before the result is used.
        recoverIfDamaged();
        if (rowid) {
            // Tracking this rowid keeps markInterrupted from marking a row this object is still
            // saving.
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
    const bool done = writable() && m_db.writeOne(
        SqlUpdate,
        [&](sqlite3_stmt *statement) {
            bindRecord(statement, record);
            sqlite3_bind_int64(statement, UpdateRowParameter, record.rowid);
        },
        &changes);
    recoverIfDamaged();
    // changes != 1 means no row had that id; the running set is then left untouched.
    if (!done || changes != 1)
        return false;
    // The running set follows the state just written, so a row that stops running stops being
    // tracked.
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
    const bool done = writable() && m_db.writeOne(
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
    const bool done = writable() && m_db.writeOne(
        SqlClearFinished, [](sqlite3_stmt *) {}, &changes);
    recoverIfDamaged();
    // The count is of deleted rows; a failure gives 0.
    return done ? int(changes) : 0;
}

int DownloadLibrary::markInterrupted() {
    // Only while no other program has the library open: its Running rows may be saving.
    if (!writable() || (!m_file.lockedAlone() && !m_file.tryLockAlone())) {
        if (m_file.lockedAlone())
            m_file.shareLock();
        return 0;
    }
    qint64 marked = 0;
    bool done = false;
    // When this object saves nothing, one UPDATE marks every Running row.
    if (m_running.isEmpty()) {
        done = m_db.writeOne(
            SqlInterruptAll, [](sqlite3_stmt *) {}, &marked);
    } else if (m_db.begin()) {
        // The rows this object is saving stay Running; the others are marked one by one.
        QList<qint64> left;
        bool read = false;
        if (sqlite3_stmt *running = m_db.statement(SqlRunning)) {
            StatementUse use(running);
            int code;
            while ((code = sqlite3_step(running)) == SQLITE_ROW) {
                const qint64 rowid = sqlite3_column_int64(running, 0);
                if (!m_running.contains(rowid))
                    left.append(rowid);
            }
            // Only a read that ran to SQLITE_DONE is trusted; otherwise nothing is marked.
            read = code == SQLITE_DONE;
            if (!read)
                m_db.recordError(code);
        }
        sqlite3_stmt *one = read ? m_db.statement(SqlInterruptOne) : nullptr;
        done = one != nullptr;
        for (qsizetype i = 0; done && i < left.size(); ++i) {
            StatementUse use(one);
            sqlite3_bind_int64(one, 1, left[i]);
            const int code = sqlite3_step(one);
            if (code == SQLITE_DONE)
                marked += m_db.changes();
            else
                m_db.recordError(code), done = false;
        }
        // Marking is all or nothing: any failed step or a failed commit rolls back, and the result
        // is 0.
        done = done && m_db.commit();
        if (!done)
            m_db.rollback();
    }
    m_file.shareLock();
    recoverIfDamaged();
    return done ? int(marked) : 0;
}

QList<DownloadRecord> DownloadLibrary::readAll(sqlite3_stmt *statement) {
    QList<DownloadRecord> records;
    int code;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW)
        records.append(readRecord(statement));
    // An error partway through discards the rows read so far and returns none, rather than a
    // partial list.
    if (code != SQLITE_DONE) {
        m_db.recordError(code);
        return {};
    }
    return records;
}

QList<DownloadRecord> DownloadLibrary::newest(int limit, int offset) {
    QList<DownloadRecord> records;
    // A page size of zero or less, or a negative offset, returns nothing without querying.
    if (limit <= 0 || offset < 0)
        return records;
    if (sqlite3_stmt *statement = m_db.statement(SqlNewest)) {
        StatementUse use(statement);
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
    // Too short a text for trigrams is looked for row by row, newest first, until enough are
    // found; so is any text in a library without the index (written by a newer Quavrel).
    sqlite3_stmt *statement = nullptr;
    QString phrase;
    if (indexable(text)) {
        phrase = phraseOf(text);
        // A library without the index cannot prepare the indexed statement. Its error is cleared
        // so it is not mistaken for damage, and the plain search is used.
        statement = m_db.statement(SqlSearchIndexed);
        if (!statement)
            m_db.clearError();
    }
    if (!statement)
        statement = m_db.statement(SqlSearch);
    if (statement) {
        StatementUse use(statement);
        bindText(statement, 1, pattern);
        sqlite3_bind_int(statement, 2, limit);
        // ?3 exists only in the indexed statement, and phrase is filled only when the text is
        // indexable.
        if (!phrase.isEmpty() && sqlite3_bind_parameter_count(statement) >= 3)
            bindText(statement, 3, phrase);
        records = readAll(statement);
    }
    recoverIfDamaged();
    return records;
}

QHash<QString, DownloadRecord> DownloadLibrary::savedSongs(const QStringList &songIds) {
    QHash<QString, DownloadRecord> saved;
    // An empty list, or a library that is not available, returns nothing without touching the
    // database.
    if (songIds.isEmpty() || !available())
        return saved;
    // One read transaction: the ids go into a table in memory, then one query looks them up.
    if (m_db.beginRead()) {
        bool ready = m_db.step(SqlWantedClear);
        // If clearing the table or adding any id fails, the query is skipped and the result stays
        // empty.
        if (sqlite3_stmt *add = ready ? m_db.statement(SqlWantedAdd) : nullptr) {
            for (const QString &songId : songIds) {
                StatementUse use(add);
                bindText(add, 1, songId);
                const int code = sqlite3_step(add);
                if (code != SQLITE_DONE) {
                    m_db.recordError(code);
                    ready = false;
                    break;
                }
            }
        } else {
            ready = false;
        }
        sqlite3_stmt *query = ready ? m_db.statement(SqlSaved) : nullptr;
        if (query) {
            StatementUse use(query);
            int code;
            while ((code = sqlite3_step(query)) == SQLITE_ROW) {
                // Most songs have one Completed row: a row is read whole only when it is the
                // best of its song so far.
                const QString songId = columnText(query, ColSongId);
                const auto best = saved.find(songId);
                // The first row of a song is kept, and a later one replaces it only when it ranks
                // strictly higher, so on equal rank the earlier row stays.
                if (best == saved.end())
                    saved.insert(songId, readRecord(query));
                else if (SavedRank::of(*best) < rankOf(query))
                    *best = readRecord(query);
            }
            if (code != SQLITE_DONE) {
                m_db.recordError(code);
                // A read error empties the whole result rather than leaving some songs with rows
                // that were not compared with all of theirs.
                saved.clear();
            }
        }
        // The table is emptied again so the ids do not remain for a later call.
        m_db.step(SqlWantedClear);
        // A commit that fails is rolled back; the rows already read are still returned.
        if (!m_db.commit())
            m_db.rollback();
    }
    recoverIfDamaged();
    return saved;
}

qint64 DownloadLibrary::count() {
    qint64 rows = 0;
    if (sqlite3_stmt *statement = m_db.statement(SqlCount)) {
        StatementUse use(statement);
        const int code = sqlite3_step(statement);
        // Any other code leaves the count at 0 and records the error.
        if (code == SQLITE_ROW)
            rows = sqlite3_column_int64(statement, 0);
        else
            m_db.recordError(code);
    }
    recoverIfDamaged();
    return rows;
}

QHash<QString, SavedSongRow> DownloadLibrary::allSavedSongs() {
    QHash<QString, SavedSongRow> saved;
    if (sqlite3_stmt *statement = m_db.statement(SqlAllSaved)) {
        StatementUse use(statement);
        int code;
        while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
            SavedSongRow row;
            row.rowid = sqlite3_column_int64(statement, 0);
            // Only the columns the rank needs are read before the comparison. Quality, path and
            // size are read only for a row that wins.
            row.rateAsked = columnText(statement, 2);
            row.time = sqlite3_column_type(statement, 6) != SQLITE_NULL
                           ? sqlite3_column_int64(statement, 6)
                           : std::numeric_limits<qint64>::min();
            row.suspectedTranscode = sqlite3_column_int(statement, 7) ==
                                     int(SoundRecord::Verdict::SuspectedTranscode);
            const QString songId = columnText(statement, 1);
            const auto best = saved.find(songId);
            // Unlike savedSongs, a row ranking equal to the best so far replaces it.
            if (best != saved.end() && SavedRank::of(row) < SavedRank::of(*best))
                continue;
            row.qualityArrived = columnText(statement, 3);
            row.filePath = columnText(statement, 4);
            row.size = sqlite3_column_int64(statement, 5);
            if (best == saved.end())
                saved.insert(songId, row);
            else
                *best = row;
        }
        // A read error empties the whole result.
        if (code != SQLITE_DONE) {
            m_db.recordError(code);
            saved.clear();
        }
    }
    recoverIfDamaged();
    return saved;
}

QList<DownloadRecord> DownloadLibrary::leftovers() {
    QList<DownloadRecord> records;
    // These are Interrupted rows that still name a part file the queue does not hold at a step
    // below 4.
    if (sqlite3_stmt *statement = m_db.statement(SqlLeftovers)) {
        StatementUse use(statement);
        records = readAll(statement);
    }
    recoverIfDamaged();
    return records;
}

QString DownloadLibrary::songIdOf(qint64 rowid) {
    QString songId;
    if (sqlite3_stmt *statement = m_db.statement(SqlSongOf)) {
        StatementUse use(statement);
        sqlite3_bind_int64(statement, 1, rowid);
        const int code = sqlite3_step(statement);
        // No such row gives the empty text without an error; any other code is recorded as one.
        if (code == SQLITE_ROW)
            songId = columnText(statement, 0);
        else if (code != SQLITE_DONE)
            m_db.recordError(code);
    }
    recoverIfDamaged();
    return songId;
}

} // namespace quavrel
