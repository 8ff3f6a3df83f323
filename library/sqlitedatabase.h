// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace quavrel {

// One SQLite connection through SQLite's C API: statements prepared once and reused,
// transactions, and SQLite's result codes turned into a reason the user can read. It knows no
// table; what a file holds is the business of those on top of it.
//
// Threads: used from one thread at a time; nothing in it is guarded.
class SqliteDatabase {
public:
    SqliteDatabase() = default;
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;

    // Opens `path` to read and write, creating it when missing, with extended result codes
    // and a call waiting at most `busyTimeoutMs` for another's write, or until `giveUp`
    // (when given) is set; SQLite's result code.
    int open(const QByteArray &path, int busyTimeoutMs, const std::atomic_bool *giveUp = nullptr);
    // Closed for good, or false: a statement left unfinalized would keep the connection, and
    // the file with it, open (sqlite3_close_v2 leaves such a one to close later). Closed
    // either way once it returns.
    bool close();
    bool isOpen() const { return m_db != nullptr; }
    // Whether the file opened may only be read.
    bool readOnly() const;

    // The statement of `sql`, prepared on first use and kept until close; null (the error
    // recorded) when it does not prepare.
    sqlite3_stmt *statement(const char *sql);
    // Runs the cached statement of `sql` once; false, the error recorded, when it fails.
    bool step(const char *sql);
    // Runs `sql` (one or more statements) uncached; SQLite's result code, nothing recorded.
    int exec(const char *sql);
    // Runs one statement uncached and gives its first value as text (when `value`); SQLite's
    // result code, SQLITE_OK once every row is read.
    int ask(const char *sql, QString *value);
    // Runs one statement uncached and gives the first value of every row.
    int askAll(const char *sql, QStringList *values);

    bool begin();     // BEGIN IMMEDIATE: a write that waits for no other
    bool beginRead(); // BEGIN: a read that sees one state of the file
    bool commit();
    // Ends the transaction there is, if any, taking its changes back.
    void rollback();
    // Runs the cached statement of `sql`, bound by `bind`, in a transaction of its own; the
    // rows it changed are in `changes`. A success clears lastError().
    bool writeOne(const char *sql, const std::function<void(sqlite3_stmt *)> &bind,
                  qint64 *changes);
    qint64 lastInsertRowid() const;
    qint64 changes() const;

    // Keeps why `code` failed for lastError(), and whether it says the file is damaged.
    void recordError(int code);
    QString lastError() const { return m_lastError; }
    void clearError() { m_lastError.clear(); }
    // Whether SQLite found the file damaged since last asked.
    bool takeDamage() { return std::exchange(m_damaged, false); }
    // Why `code` failed, as the user is told it, with the system's errno of the connection.
    QString reasonFor(int code) const;

    // Whether `code` says the file is damaged (SQLITE_CORRUPT, SQLITE_NOTADB).
    static bool isDamage(int code);
    // Why SQLite could not do something, as the user is told it.
    static QString reasonFor(int code, int systemErrno);

private:
    static int waitBusy(void *self, int tries);

    sqlite3 *m_db = nullptr;
    int m_busyTimeoutMs = 0;
    const std::atomic_bool *m_giveUp = nullptr;
    QHash<const char *, sqlite3_stmt *> m_statements; // prepared once, reused
    QString m_lastError;
    bool m_damaged = false;
};

// A statement of the cache, reset and unbound when the call is done with it.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt *statement) : m_statement(statement) {}
    ~StatementUse();
    StatementUse(const StatementUse &) = delete;
    StatementUse &operator=(const StatementUse &) = delete;

private:
    sqlite3_stmt *m_statement;
};

// Texts are bound with their length, so whatever they hold is kept; they must outlive the
// statement's step. A time is milliseconds since the epoch, NULL when not valid.
void bindText(sqlite3_stmt *statement, int index, const QString &text);
void bindTime(sqlite3_stmt *statement, int index, const QDateTime &time);
QString columnText(sqlite3_stmt *statement, int column);
QDateTime columnTime(sqlite3_stmt *statement, int column);

} // namespace quavrel
