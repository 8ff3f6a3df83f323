// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/sqlitedatabase.h"

#include "strings/uistrings.h"
#include "strings/utf8.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>

#include <cerrno>
#include <climits>

namespace quavrel {

// Closing also finalizes the cached statements, which would otherwise keep the connection open.
SqliteDatabase::~SqliteDatabase() {
    close();
}

int SqliteDatabase::open(const QByteArray &path, int busyTimeoutMs,
                         const std::atomic_bool *giveUp) {
    // Opening again closes first, dropping the statements prepared on the old connection.
    close();
    // NOMUTEX: SQLite does not serialize calls on this connection, so it relies on the
    // one-thread-at-a-time rule.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int code = sqlite3_open_v2(path.constData(), &m_db, flags, nullptr);
    if (code != SQLITE_OK)
        return code;
    sqlite3_extended_result_codes(m_db, 1);
    m_busyTimeoutMs = busyTimeoutMs;
    m_giveUp = giveUp;
    // A busy handler and a busy timeout replace each other, so only one of them is set.
    if (giveUp)
        sqlite3_busy_handler(m_db, &SqliteDatabase::waitBusy, this);
    else
        sqlite3_busy_timeout(m_db, busyTimeoutMs);
    return SQLITE_OK;
}

// SQLite's own busy wait, in the same steps, that also ends once it is to give up.
int SqliteDatabase::waitBusy(void *self, int tries) {
    // Sleeps in ms; the sum of all twelve steps is 328. For example, tries=3 has waited 1+2+5 = 8
    // and sleeps Steps[3] = 10 next, while tries=15 has waited 328 + 3×100 = 628 and keeps
    // sleeping 100 at a time. Returning 0 makes SQLite stop waiting and give SQLITE_BUSY.
    static constexpr int Steps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    constexpr int StepCount = int(std::size(Steps));
    const auto *db = static_cast<const SqliteDatabase *>(self);
    // m_giveUp is never null here, because the handler is only installed when a flag was given; a
    // set flag ends the wait before any sleep.
    if (db->m_giveUp->load())
        return 0;
    int waited = 0;
    for (int i = 0; i < std::min(tries, StepCount); ++i)
        waited += Steps[i];
    if (tries > StepCount)
        waited += (tries - StepCount) * Steps[StepCount - 1];
    const int step = Steps[std::min(tries, StepCount - 1)];
    if (waited >= db->m_busyTimeoutMs)
        return 0;
    // The last sleep is shortened so the total stays within the timeout: with a 600 ms timeout and
    // 528 waited, it sleeps 72, not 100.
    sqlite3_sleep(std::min(step, db->m_busyTimeoutMs - waited));
    return 1;
}

bool SqliteDatabase::close() {
    // The cached statements are finalized first, since any unfinalized statement makes
    // sqlite3_close fail.
    for (sqlite3_stmt *statement : std::as_const(m_statements))
        sqlite3_finalize(statement);
    m_statements.clear();
    m_damaged = false;
    if (!m_db)
        return true;
    // The full-text index keeps statements of its own, which closing finalizes as it lets go
    // of the index: any left after that one try are strays, finalized before the next.
    bool closed = sqlite3_close(m_db) == SQLITE_OK;
    if (!closed) {
        // With nullptr, sqlite3_next_stmt gives the first statement still open; finalizing it
        // removes it from the list, so the loop ends when none is left.
        while (sqlite3_stmt *left = sqlite3_next_stmt(m_db, nullptr))
            sqlite3_finalize(left);
        closed = sqlite3_close(m_db) == SQLITE_OK;
    }
    if (!closed)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
    return closed;
}

bool SqliteDatabase::readOnly() const {
    return m_db && sqlite3_db_readonly(m_db, "main") == 1;
}

sqlite3_stmt *SqliteDatabase::statement(const char *sql) {
    if (!m_db)
        return nullptr;
    // The cache is keyed by the pointer, not the text, so callers pass constants whose address
    // stays the same.
    if (sqlite3_stmt *cached = m_statements.value(sql))
        return cached;
    sqlite3_stmt *statement = nullptr;
    const int code =
        sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (code != SQLITE_OK) {
        // Finalizing a null statement does nothing, so this is fine whether or not prepare left
        // one.
        sqlite3_finalize(statement);
        recordError(code);
        return nullptr;
    }
    m_statements.insert(sql, statement);
    return statement;
}

bool SqliteDatabase::step(const char *sql) {
    sqlite3_stmt *statement = this->statement(sql);
    if (!statement)
        return false;
    // Reset after the step, so BEGIN, COMMIT and the rest can be run again.
    StatementUse use(statement);
    const int code = sqlite3_step(statement);
    // SQLITE_ROW counts as success, but only the first row is stepped.
    if (code == SQLITE_DONE || code == SQLITE_ROW)
        return true;
    recordError(code);
    return false;
}

int SqliteDatabase::exec(const char *sql) {
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
}

int SqliteDatabase::ask(const char *sql, QString *value) {
    sqlite3_stmt *statement = nullptr;
    int result = sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
    if (result == SQLITE_OK) {
        // Rows after the first are stepped through, so a full read ends at SQLITE_DONE, which is
        // given back as SQLITE_OK.
        result = sqlite3_step(statement);
        if (result == SQLITE_ROW && value)
            *value = columnText(statement, 0);
        while (result == SQLITE_ROW)
            result = sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    return result == SQLITE_DONE ? SQLITE_OK : result;
}

int SqliteDatabase::askAll(const char *sql, QStringList *values) {
    sqlite3_stmt *statement = nullptr;
    int result = sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
    while (result == SQLITE_OK && (result = sqlite3_step(statement)) == SQLITE_ROW) {
        values->append(columnText(statement, 0));
        // Set back to SQLITE_OK after each row so the loop goes on; `values` must not be null.
        result = SQLITE_OK;
    }
    sqlite3_finalize(statement);
    return result == SQLITE_DONE ? SQLITE_OK : result;
}

bool SqliteDatabase::begin() {
    return step("BEGIN IMMEDIATE");
}

bool SqliteDatabase::beginRead() {
    return step("BEGIN");
}

bool SqliteDatabase::commit() {
    return step("COMMIT");
}

void SqliteDatabase::rollback() {
    // With autocommit on there is no transaction, so ROLLBACK is not sent; its result is not
    // looked at.
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool SqliteDatabase::writeOne(const char *sql, const std::function<void(sqlite3_stmt *)> &bind,
                              qint64 *changes) {
    *changes = 0;
    sqlite3_stmt *statement = this->statement(sql);
    if (!statement || !begin())
        return false;
    int code;
    {
        StatementUse use(statement);
        bind(statement);
        code = sqlite3_step(statement);
        // Read right after the step and before StatementUse resets the statement.
        if (code == SQLITE_DONE)
            *changes = sqlite3_changes64(m_db);
    }
    if (code != SQLITE_DONE) {
        recordError(code);
        // Undoes the transaction begun above, so nothing of the failed write is kept.
        rollback();
        return false;
    }
    // After a failed commit nothing is kept, so `changes` goes back to 0.
    if (!commit()) {
        rollback();
        *changes = 0;
        return false;
    }
    // Only a success clears the error; a failure leaves the error that recordError kept.
    m_lastError.clear();
    return true;
}

qint64 SqliteDatabase::lastInsertRowid() const {
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

qint64 SqliteDatabase::changes() const {
    return m_db ? sqlite3_changes64(m_db) : 0;
}

void SqliteDatabase::recordError(int code) {
    m_lastError = reasonFor(code);
    if (isDamage(code))
        m_damaged = true;
}

QString SqliteDatabase::reasonFor(int code) const {
    return reasonFor(code, m_db ? sqlite3_system_errno(m_db) : 0);
}

bool SqliteDatabase::isDamage(int code) {
    // Extended codes are on, and their low byte is the primary code: SQLITE_CORRUPT_VTAB (267) &
    // 0xff gives SQLITE_CORRUPT (11).
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

QString SqliteDatabase::reasonFor(int code, int systemErrno) {
    // errno refines only SQLITE_CANTOPEN and SQLITE_IOERR, where SQLite's code alone does not say
    // whether the disk is full or write access is missing.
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
        // Any other code gives SQLite's own English text.
        return utf8(sqlite3_errstr(code));
    }
}

StatementUse::~StatementUse() {
    if (m_statement) {
        // Clearing the bindings as well makes each use start with every parameter NULL, so a value
        // from the previous use is never carried over.
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
}

void bindText(sqlite3_stmt *statement, int index, const QString &text) {
    // Length in bytes of the UTF-16 text.
    const qsizetype bytes = text.size() * qsizetype(sizeof(QChar));
    // INT_MAX - 2 leaves room for the two bytes of the added mark.
    if (bytes > INT_MAX - 2) {
        sqlite3_bind_null(statement, index); // over SQLite's limit anyway: the step fails
    } else if (text.isEmpty()) {
        // An empty text is bound as an empty text, not as NULL.
        sqlite3_bind_text16(statement, index, u"", 0, SQLITE_STATIC);
    } else if (text.front() == QChar(0xFEFF) || text.front() == QChar(0xFFFE)) {
        // SQLite takes a leading U+FEFF or U+FFFE of a UTF-16 text for a byte order mark and
        // drops it (swapping the bytes for U+FFFE): a mark of our own goes first instead.
        const QString marked = QChar(0xFEFF) + text;
        // SQLITE_TRANSIENT, because `marked` is gone once this returns, so SQLite copies it.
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

QString columnText(sqlite3_stmt *statement, int column) {
    const void *text = sqlite3_column_text16(statement, column);
    // Asked after the text, as SQLite requires, so the count is in UTF-16 bytes.
    const int bytes = sqlite3_column_bytes16(statement, column);
    // A NULL column gives a null QString.
    if (!text)
        return {};
    return QString(static_cast<const QChar *>(text), bytes / qsizetype(sizeof(QChar)));
}

QDateTime columnTime(sqlite3_stmt *statement, int column) {
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return {};
    // Read back in UTC from the milliseconds bindTime stored.
    return QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(statement, column), Qt::UTC);
}

} // namespace quavrel
