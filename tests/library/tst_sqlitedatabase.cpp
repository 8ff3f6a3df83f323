// SPDX-License-Identifier: GPL-3.0-or-later
// The SQLite layer under the library of downloads, on a database in memory: what the user is
// told of SQLite's result codes, which codes say the file is damaged, a failed write taken
// back whole, and the statement cache.
#include "library/sqlitedatabase.h"

#include "strings/uistrings.h"
#include "strings/utf8.h"

#include <QTest>

#include <sqlite3.h>

#include <cerrno>

using namespace quavrel;

class TestSqliteDatabase : public QObject {
    Q_OBJECT
private slots:
    void reasonFor_data();
    void reasonFor();
    void damage_data();
    void damage();
    void failedWriteTakenBack();
    void statementsCached();
};

void TestSqliteDatabase::reasonFor_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("systemErrno");
    QTest::addColumn<QString>("reason");
    const QString noWrite = utf8(ui::NoWriteAccess);
    const QString full = utf8(ui::DiskFull);
    QTest::newRow("full") << SQLITE_FULL << 0 << full;
    QTest::newRow("read-only, extended") << SQLITE_READONLY_DBMOVED << 0 << noWrite;
    QTest::newRow("permission") << SQLITE_PERM << 0 << noWrite;
    QTest::newRow("busy, extended") << SQLITE_BUSY_SNAPSHOT << 0 << utf8(ui::LibraryBusy);
    QTest::newRow("locked") << SQLITE_LOCKED << 0 << utf8(ui::LibraryBusy);
    QTest::newRow("no memory") << SQLITE_NOMEM << 0 << utf8(ui::LibraryNoMemory);
    // Opening and I/O say no more than that they failed: the system's errno tells why.
    QTest::newRow("cannot open, no access") << SQLITE_CANTOPEN << EACCES << noWrite;
    QTest::newRow("cannot open, read-only disk") << SQLITE_CANTOPEN << EROFS << noWrite;
    QTest::newRow("cannot open, no reason") << SQLITE_CANTOPEN << 0 << utf8(ui::LibraryNotOpened);
    QTest::newRow("write error, disk full") << SQLITE_IOERR_WRITE << ENOSPC << full;
    QTest::newRow("write error, quota") << SQLITE_IOERR_WRITE << EDQUOT << full;
    QTest::newRow("write error, device") << SQLITE_IOERR_WRITE << EIO << utf8(ui::LibraryIoError);
    // errno counts only where SQLite's own code leaves the reason open.
    QTest::newRow("full whatever errno") << SQLITE_FULL << EACCES << full;
    QTest::newRow("other") << SQLITE_CONSTRAINT_UNIQUE << 0
                           << QString::fromUtf8(sqlite3_errstr(SQLITE_CONSTRAINT_UNIQUE));
}

void TestSqliteDatabase::reasonFor() {
    QFETCH(int, code);
    QFETCH(int, systemErrno);
    QFETCH(QString, reason);
    QCOMPARE(SqliteDatabase::reasonFor(code, systemErrno), reason);
}

void TestSqliteDatabase::damage_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("damaged");
    QTest::newRow("corrupt") << SQLITE_CORRUPT << true;
    QTest::newRow("corrupt index") << SQLITE_CORRUPT_INDEX << true;
    QTest::newRow("not a database") << SQLITE_NOTADB << true;
    QTest::newRow("full") << SQLITE_FULL << false;
    QTest::newRow("busy") << SQLITE_BUSY << false;
    QTest::newRow("read error") << SQLITE_IOERR_READ << false;
}

void TestSqliteDatabase::damage() {
    QFETCH(int, code);
    QFETCH(bool, damaged);
    SqliteDatabase db;
    QCOMPARE(db.open(":memory:", 0), SQLITE_OK);
    QCOMPARE(SqliteDatabase::isDamage(code), damaged);
    db.recordError(code);
    QVERIFY(!db.lastError().isEmpty());
    QCOMPARE(db.takeDamage(), damaged);
    QVERIFY(!db.takeDamage()); // told once
}

void TestSqliteDatabase::failedWriteTakenBack() {
    SqliteDatabase db;
    QCOMPARE(db.open(":memory:", 0), SQLITE_OK);
    QCOMPARE(db.exec("CREATE TABLE t (x INTEGER UNIQUE)"), SQLITE_OK);
    static constexpr char Insert[] = "INSERT INTO t (x) VALUES (?1)";
    const auto insert = [&](int value, qint64 *changes) {
        return db.writeOne(
            Insert, [&](sqlite3_stmt *statement) { sqlite3_bind_int(statement, 1, value); },
            changes);
    };
    qint64 changes = -1;
    QVERIFY(insert(1, &changes));
    QCOMPARE(changes, 1);
    QVERIFY(!insert(1, &changes));
    QCOMPARE(changes, 0);
    QVERIFY(!db.lastError().isEmpty());
    QVERIFY(!db.takeDamage());
    // No transaction is left open: the next write is one of its own, and clears the error.
    QVERIFY(insert(2, &changes));
    QCOMPARE(changes, 1);
    QVERIFY(db.lastError().isEmpty());
    QString rows;
    QCOMPARE(db.ask("SELECT group_concat(x) FROM t", &rows), SQLITE_OK);
    QCOMPARE(rows, QStringLiteral("1,2"));
}

void TestSqliteDatabase::statementsCached() {
    SqliteDatabase db;
    static constexpr char Select[] = "SELECT 1";
    static constexpr char Wrong[] = "SELECT FROM nowhere";
    QVERIFY(!db.statement(Select)); // not open: nothing prepared
    QCOMPARE(db.open(":memory:", 0), SQLITE_OK);
    sqlite3_stmt *first = db.statement(Select);
    QVERIFY(first);
    QCOMPARE(db.statement(Select), first);
    QVERIFY(db.lastError().isEmpty());
    QVERIFY(!db.statement(Wrong));
    QVERIFY(!db.lastError().isEmpty());
    QVERIFY(db.close());
    QVERIFY(!db.isOpen());
}

QTEST_GUILESS_MAIN(TestSqliteDatabase)
#include "tst_sqlitedatabase.moc"
