// SPDX-License-Identifier: GPL-3.0-or-later
// The library of downloads on a real file in a temporary folder: texts kept exactly, the
// orders and lookups, what survives a reopen, a broken or foreign file moved aside, a folder
// that cannot be written, and a writer killed with SIGKILL twenty times over.
#include "library/downloadlibrary.h"

#include "song/songrates.h"
#include "strings/uistrings.h"
#include "strings/utf8.h"
#include "tests/support/folderfixtures.h"
#include "tests/support/testhelpers.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace quavrel;
using State = DownloadRecord::State;

namespace {

// main compares argv[1] with this; killedWriter starts this same binary with it so that the child
// runs runWriter instead of the tests.
constexpr char WriterArgument[] = "--library-writer";

// The file the library keeps in its folder, which the tests read, damage and replace behind its
// back.
QString libraryPath(const QString &folder) {
    return QDir(folder).filePath(QStringLiteral("library.sqlite"));
}

// A fixed base in milliseconds plus whole seconds plus 123 ms, so stored times must keep
// milliseconds and UTC: at(60) is 1,780,000,060,123 ms.
QDateTime at(qint64 seconds) {
    return QDateTime::fromMSecsSinceEpoch(1'780'000'000'000 + seconds * 1000 + 123, Qt::UTC);
}

// A record with every text field derived from songId, so rows differ and a mix-up shows; it starts
// 5 s before endSeconds, and a Running record has no end.
DownloadRecord sample(const QString &songId, State state = State::Completed,
                      qint64 endSeconds = 0) {
    DownloadRecord record;
    record.songId = songId;
    record.pageAddress = QStringLiteral("http://music.test/song/") + songId;
    record.title = QStringLiteral("Title ") + songId;
    record.artist = QStringLiteral("Artist");
    record.album = QStringLiteral("Album");
    record.rateAsked = QStringLiteral("320");
    record.qualityArrived = QStringLiteral("MP3 · 320 kbps · 3:01");
    record.filePath = QStringLiteral("/music/") + songId + QStringLiteral(".mp3");
    record.size = 1234;
    record.sha256 = QString(64, u'a');
    record.started = at(endSeconds - 5);
    if (state != State::Running)
        record.ended = at(endSeconds);
    record.state = state;
    return record;
}

// Every field, so that a difference names the field.
void compareRecord(const DownloadRecord &actual, const DownloadRecord &expected) {
    QCOMPARE(actual.rowid, expected.rowid);
    QCOMPARE(actual.songId, expected.songId);
    QCOMPARE(actual.pageAddress, expected.pageAddress);
    QCOMPARE(actual.title, expected.title);
    QCOMPARE(actual.artist, expected.artist);
    QCOMPARE(actual.album, expected.album);
    QCOMPARE(actual.rateAsked, expected.rateAsked);
    QCOMPARE(actual.qualityArrived, expected.qualityArrived);
    QCOMPARE(actual.filePath, expected.filePath);
    QCOMPARE(actual.size, expected.size);
    QCOMPARE(actual.sha256, expected.sha256);
    QCOMPARE(actual.started, expected.started);
    QCOMPARE(actual.ended, expected.ended);
    if (actual.started.isValid())
        QCOMPARE(actual.started.timeSpec(), Qt::UTC);
    if (actual.ended.isValid())
        QCOMPARE(actual.ended.timeSpec(), Qt::UTC);
    QCOMPARE(int(actual.state), int(expected.state));
    QCOMPARE(actual.reason, expected.reason);
    QCOMPARE(actual.partPath, expected.partPath);
    QCOMPARE(actual.sound.lengthMs, expected.sound.lengthMs);
    QCOMPARE(int(actual.sound.verdict), int(expected.sound.verdict));
    QCOMPARE(actual.sound.cutoffHz, expected.sound.cutoffHz);
    QCOMPARE(actual.sound.sampleRateHz, expected.sound.sampleRateHz);
    QCOMPARE(actual.sound.bandsDb, expected.sound.bandsDb);
    QVERIFY(actual == expected);
}

// `record` as the library keeps it: a title, artist and album of at most 1,024 code units, a
// page address of at most 8 KiB. (The texts here have no surrogate pair at the cut.)
DownloadRecord kept(DownloadRecord record) {
    record.title = record.title.left(1024);
    record.artist = record.artist.left(1024);
    record.album = record.album.left(1024);
    record.pageAddress = record.pageAddress.left(8 * 1024);
    return record;
}

// A QCOMPARE that fails inside compareRecord returns only from that helper; this macro then
// returns from the calling test too, so it stops at the first bad record.
#define COMPARE_RECORD(actual, expected)                                                           \
    do {                                                                                           \
        compareRecord(actual, expected);                                                           \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

QList<qint64> rowids(const QList<DownloadRecord> &records) {
    QList<qint64> ids;
    for (const DownloadRecord &record : records)
        ids.append(record.rowid);
    return ids;
}

// Runs SQL on a file with SQLite itself, as another program would; false on an error.
bool runSql(const QString &path, const char *sql) {
    sqlite3 *db = nullptr;
    // sqlite3_open makes the file when it is missing, which lets tests write libraries of earlier
    // versions; sqlite3_exec runs every statement of a text joined by semicolons.
    bool done = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
                sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!done)
        qWarning("runSql: %s", sqlite3_errmsg(db));
    // sqlite3_open may hand back a handle even when it fails, so the handle is closed on every
    // path; closing a null handle does nothing.
    sqlite3_close(db);
    return done;
}

// The first value SQL gives, as text.
QString askSql(const QString &path, const char *sql) {
    sqlite3 *db = nullptr;
    QString value = QStringLiteral("<error>");
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
        const int code = sqlite3_step(statement);
        if (code == SQLITE_ROW)
            value = QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        else if (code != SQLITE_DONE)
            value = QStringLiteral("<error> ") + QString::fromUtf8(sqlite3_errmsg(db));
    } else {
        value += QStringLiteral(" ") + QString::fromUtf8(sqlite3_errmsg(db));
    }
    // Finalizing a statement that was never prepared is a no-op, so one cleanup serves all paths.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

// Replaces the file's bytes; false when it cannot be opened or a write falls short.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every entry under `folder`, folders too, with their bytes ("<folder>" for a folder).
QMap<QString, QByteArray> folderContents(const QString &folder) {
    QMap<QString, QByteArray> contents;
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir()) {
            contents.insert(entry.fileName(), "<folder>");
            const auto inner = folderContents(entry.filePath());
            for (auto it = inner.begin(); it != inner.end(); ++it)
                contents.insert(entry.fileName() + u'/' + it.key(), it.value());
        } else {
            contents.insert(entry.fileName(), test::fileBytes(entry.filePath()));
        }
    }
    return contents;
}

// Everything into the file, the log started anew (so that a library open reads the file
// again), then the pages past the first spoiled.
bool spoilPastFirstPage(const QString &path) {
    if (!runSql(path, "PRAGMA wal_checkpoint(TRUNCATE)"))
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.size() > 8 * 4096 && file.seek(4096) &&
           file.write(QByteArray(int(file.size()) - 4096, '\x5a')) > 0;
}

// What this process's open descriptors name that contains `part`.
QStringList openFilesNamed(const QString &part) {
    QStringList named;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    const auto filter = QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot;
    for (const QFileInfo &descriptor : descriptors.entryInfoList(filter)) {
        const QString target = descriptor.symLinkTarget();
        if (target.contains(part))
            named << target;
    }
    return named;
}

// A library of `rows` rows in `folder`, closed again.
void makeLibrary(const QString &folder, int rows) {
    DownloadLibrary library;
    QVERIFY(library.open(folder).available);
    for (int i = 0; i < rows; ++i)
        QVERIFY(library.add(sample(QString::number(i), State::Completed, i)) > 0);
}

// Lower-case hex of 64 characters, the same form the writer prints and the library stores.
QString sha256Hex(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The child of killedWriter: adds and finishes downloads until it is killed (a minute at
// most), up to three at once, with a tiny file for each, the log checkpointed now and then. A line
// on standard output after every change that is committed: "add ROWID", "done ROWID SIZE SHA256",
// "fail ROWID".
int runWriter(const QString &folder, quint32 seed) {
    DownloadLibrary library;
    const DownloadLibrary::OpenResult opened = library.open(folder);
    // A recovered library means the file was moved aside, which would hide what an earlier kill
    // did; the child stops, and the parent fails on the unknown line it prints.
    if (!opened.available || opened.recovered) {
        std::printf("unavailable %s\n", qPrintable(opened.message));
        return 2;
    }
    const QString files = QDir(folder).filePath(QStringLiteral("files"));
    QDir().mkpath(files);
    // A second connection copies the log into the file now and then, so that some kills
    // come in the middle of that too.
    sqlite3 *checkpointer = nullptr;
    // A second connection to the same file, so checkpoints run beside the library's writes, not
    // through it.
    if (sqlite3_open(QFile::encodeName(library.filePath()).constData(), &checkpointer) != SQLITE_OK)
        return 2;
    QRandomGenerator random(seed);
    QList<DownloadRecord> running;
    QElapsedTimer timer;
    timer.start();
    // The parent kills it long before the minute is out; the bound only ends an orphaned child.
    for (int i = 0; timer.elapsed() < 60000; ++i) {
        if (random.bounded(8) == 0)
            sqlite3_exec(checkpointer, "PRAGMA wal_checkpoint(PASSIVE)", nullptr, nullptr, nullptr);
        // Adds whenever nothing runs and, below three running, on one draw in two; otherwise
        // finishes one, so at most three rows run at once.
        if (running.size() < 3 && (running.isEmpty() || random.bounded(2) == 0)) {
            // Song ids drawn from 40, so songs repeat over the rows.
            DownloadRecord record = sample(QString::number(random.bounded(40)), State::Running);
            // Quotes, a semicolon, a comment dash and non-ASCII in a title the library must store
            // as text, not as SQL.
            record.title = QStringLiteral("歌 '%1'; --").arg(i);
            record.filePath = QDir(files).filePath(QStringLiteral("%1-%2.bin").arg(seed).arg(i));
            record.started = QDateTime::currentDateTimeUtc();
            record.size = 0;
            record.sha256.clear();
            // A rowid of 0 is a failed add, and the child stops with exit code 3.
            record.rowid = library.add(record);
            if (!record.rowid) {
                std::printf("error %s\n", qPrintable(library.lastError()));
                return 3;
            }
            running.append(record);
            // Printed only after add returned, so every rowid the parent reads is committed.
            std::printf("add %lld\n", record.rowid);
        } else {
            DownloadRecord record = running.takeAt(random.bounded(int(running.size())));
            record.ended = QDateTime::currentDateTimeUtc();
            // One finish in five is a failure with a reason, the rest complete.
            if (random.bounded(5) == 0) {
                record.state = State::Failed;
                record.reason = utf8(ui::NetworkFailed);
                if (!library.update(record))
                    return 3;
                std::printf("fail %lld\n", record.rowid);
            } else {
                // The file is whole and on disk before the row says so.
                QByteArray bytes(int(random.bounded(8192)), Qt::Uninitialized);
                for (char &byte : bytes)
                    byte = char(random.bounded(256));
                QFile file(record.filePath);
                // Flush and fsync before the update, so a Completed row never describes a file not
                // yet whole on disk; the parent checks size and hash of each such row.
                if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
                    !file.flush() || ::fsync(file.handle()) != 0)
                    return 4;
                file.close();
                record.state = State::Completed;
                record.size = bytes.size();
                record.sha256 = sha256Hex(bytes);
                if (!library.update(record))
                    return 3;
                std::printf("done %lld %lld %s\n", record.rowid, record.size,
                            qPrintable(record.sha256));
            }
        }
        // Each line leaves the child at once, so a kill loses at most the line of a change just
        // committed, never a line ahead of its commit.
        std::fflush(stdout);
    }
    sqlite3_close(checkpointer);
    return 0;
}

// A lossless file judged a transcode, as the sound check records one.
SoundRecord transcodeSound();

} // namespace

class TestDownloadLibrary : public QObject {
    Q_OBJECT

private slots:
    // Many slots below: each opens its own QTemporaryDir, so no state passes from one to the next.
    void roundTrip_data();
    void roundTrip();
    void longTextsStoredCut_data();
    void longTextsStoredCut();
    void longRowsOfEarlierRunsReadCut();
    void newestFirst();
    void searchTakesWildcardsLiterally();
    void savedSongsPicksTheBestCompleted();
    void savedSongsManyIds();
    void writes();
    void reopenKeepsRows();
    void firstVersionMigrated();
    void secondVersionIndexed();
    void secondVersionMigrated();
    void soundKept();
    void soundOfForeignRowsBounded_data();
    void soundOfForeignRowsBounded();
    void transcodeRanksBelowLossless();
    void runningRowsBecomeInterrupted();
    void anotherProgramsRunningRowsStay();
    void brokenFileMovedAside_data();
    void brokenFileMovedAside();
    void movedAsideNeverReplaces();
    void emptyFileIsUsed();
    void damageFoundLater();
    void movedAsideOnceAlone();
    void newerVersionIsOnlyRead();
    void newerVersionUnreadable();
    void readOnlyFolder();
    void readOnlyFolderWithLibrary();
    void folderUnderAFile();
    void libraryIsAFolder();
    void fullDisk();
    void killedWriter();

private:
    void checkUnavailable(DownloadLibrary &library);
};

void TestDownloadLibrary::roundTrip_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("searchable"); // LIKE's result on a NUL or a lone surrogate is SQLite's

    // A QChar of zero, to put NUL characters inside the texts.
    const QChar nul(u'\0');
    QTest::newRow("plain") << QStringLiteral("Hello") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("single quote") << QStringLiteral("it's o'clock '") << true;
    QTest::newRow("double quote") << QStringLiteral("say \"hi\" \"") << true;
    QTest::newRow("comment") << QStringLiteral("a -- b /* c") << true;
    QTest::newRow("drop table") << QStringLiteral("x'); DROP TABLE downloads; --") << true;
    QTest::newRow("semicolons") << QStringLiteral(";;;") << true;
    QTest::newRow("nul inside") << (QStringLiteral("before") + nul + QStringLiteral("after"))
                                << false;
    QTest::newRow("nul alone") << QString(nul) << false;
    QTest::newRow("nul at the end") << (QStringLiteral("end") + nul + nul) << false;
    QTest::newRow("emoji") << QStringLiteral("🎵 音乐 🎧 👩‍👩‍👧") << true;
    QTest::newRow("chinese") << QStringLiteral("周杰伦 - 七里香（无损）") << true;
    // SQLite takes these for byte order marks at the start of a UTF-16 text.
    QTest::newRow("byte order mark") << QStringLiteral("\uFEFFtitle") << true;
    QTest::newRow("two byte order marks") << QStringLiteral("\uFEFF\uFEFFt") << true;
    QTest::newRow("swapped byte order mark") << QStringLiteral("\uFFFEtitle") << true;
    QTest::newRow("byte order mark alone") << QStringLiteral("\uFEFF") << true;
    QTest::newRow("byte order mark inside") << QStringLiteral("a\uFEFFb\uFFFE") << true;
    // Unpaired high and low surrogates must still come back exactly.
    QTest::newRow("lone surrogate")
        << (QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00)) << false;
    QTest::newRow("percent and backslash") << QStringLiteral("100% \\ _%_") << true;
    // Past the 1,024-unit limit for title, artist and album, so those come back cut while the
    // other fields keep all 10,000.
    QTest::newRow("10000 characters") << QString(10000, u'長') << true;
    QString mixed;
    // Every seventh character is NUL; the others run from 0x20 up to 0x301E, below the surrogate
    // range, so the text is long, mixed and has no unpaired surrogates.
    for (int i = 0; i < 10000; ++i)
        mixed += QChar(char16_t(i % 7 == 0 ? 0 : 0x20 + (i * 37) % 0x2FFF));
    QTest::newRow("10000 mixed with nul") << mixed << false;
}

// Every text field holds the text; it comes back exactly (but for the limits of the texts that
// may be long), added, updated and reopened.
void TestDownloadLibrary::roundTrip() {
    QFETCH(QString, text);
    QFETCH(bool, searchable);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    DownloadRecord record;
    record.songId = text;
    record.pageAddress = text;
    record.title = text;
    record.artist = text;
    record.album = text;
    record.rateAsked = text;
    record.qualityArrived = text;
    record.filePath = text;
    // 2^47 − 1, a size past 32 bits that must round-trip.
    record.size = 0x7fffffffffffLL;
    record.sha256 = text;
    record.started = at(0);
    record.ended = at(60);
    record.state = State::Completed;
    record.reason = text;
    record.partPath = text;
    {
        DownloadLibrary library;
        const auto opened = library.open(dir.path());
        QVERIFY(opened.available);
        QVERIFY(!opened.readOnly);
        QVERIFY(!opened.recovered);
        QCOMPARE(opened.message, QString());
        record.rowid = library.add(record);
        QVERIFY(record.rowid > 0);
        const QList<DownloadRecord> stored = library.newest(10);
        QCOMPARE(stored.size(), 1);
        COMPARE_RECORD(stored.first(), kept(record));

        // A Completed row, so savedSongs finds it under its song id, whatever that id holds.
        const auto saved = library.savedSongs({text});
        QCOMPARE(saved.size(), 1);
        COMPARE_RECORD(saved.value(text), kept(record));
        if (searchable) {
            // The stored title is the cut one, so searching the cut text must find it.
            const auto found = library.search(kept(record).title, 10);
            QCOMPARE(found.size(), 1);
            COMPARE_RECORD(found.first(), kept(record));
        }

        // Updated: the other fields take the text's reverse, the texts swap places.
        DownloadRecord changed = record;
        std::reverse(changed.title.begin(), changed.title.end());
        changed.reason = QStringLiteral("reason ") + text;
        // A null start must come back as null.
        changed.started = QDateTime();
        changed.state = State::Failed;
        QVERIFY(library.update(changed));
        COMPARE_RECORD(library.newest(1).value(0), kept(changed));
        // Restored, so the reopened file is compared with the original record.
        QVERIFY(library.update(record));
        QCOMPARE(library.count(), 1);
    }
    DownloadLibrary again;
    QVERIFY(again.open(dir.path()).available);
    QCOMPARE(again.count(), 1);
    COMPARE_RECORD(again.newest(1).value(0), kept(record));
    // The file as SQLite itself sees it, after the library has been closed.
    QCOMPARE(askSql(libraryPath(dir.path()), "PRAGMA integrity_check"), QStringLiteral("ok"));
}

void TestDownloadLibrary::longTextsStoredCut_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");

    const QString smile = QStringLiteral("😀"); // a surrogate pair
    QTest::newRow("a title of five million")
        << "title" << QString(5'000'000, u'x') << QString(1024, u'x');
    QTest::newRow("an artist one too long")
        << "artist" << QString(1025, u'y') << QString(1024, u'y');
    QTest::newRow("an album just short enough")
        << "album" << QString(1024, u'z') << QString(1024, u'z');
    // 1,023 units plus a pair is 1,025; a cut at 1,024 would split the pair, so the whole pair
    // goes and 1,023 remain.
    QTest::newRow("a pair across the cut")
        << "title" << QString(1023, u'x') + smile << QString(1023, u'x');
    QTest::newRow("an address of five million")
        << "pageAddress" << "http://music.test/" + QString(5'000'000, u'a')
        << "http://music.test/" + QString(8192 - 18, u'a');
    QTest::newRow("a long file path is a path: kept")
        << "filePath" << QString(20000, u'p') << QString(20000, u'p');
}

// A text from outside may be megabytes long: what the library keeps of it is not, written
// either way.
void TestDownloadLibrary::longTextsStoredCut() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, stored);
    // A reference to the field the row names; any other name picks filePath.
    const auto fieldOf = [&](DownloadRecord &record) -> QString & {
        return field == "title"         ? record.title
               : field == "artist"      ? record.artist
               : field == "album"       ? record.album
               : field == "pageAddress" ? record.pageAddress
                                        : record.filePath;
    };
    QTemporaryDir dir;
    DownloadLibrary library;
    QVERIFY(library.open(dir.path()).available);
    DownloadRecord added = sample("1");
    fieldOf(added) = text;
    added.rowid = library.add(added);
    QVERIFY(added.rowid > 0);
    DownloadRecord read = library.newest(1).value(0);
    QCOMPARE(fieldOf(read), stored);

    // Updated first to the short sample, so the cut text read afterwards comes from the update,
    // not from the add.
    DownloadRecord updated = sample("1");
    updated.rowid = added.rowid;
    QVERIFY(library.update(updated));
    fieldOf(updated) = text;
    QVERIFY(library.update(updated));
    read = library.newest(1).value(0);
    QCOMPARE(fieldOf(read), stored);
}

// A library written before the texts had limits is read within them.
void TestDownloadLibrary::longRowsOfEarlierRunsReadCut() {
    QTemporaryDir dir;
    makeLibrary(dir.path(), 1);
    // zeroblob(200000) in hex is 400,000 zeros; each pair becomes one letter, 200,000 in all, far
    // past both limits.
    QVERIFY(runSql(libraryPath(dir.path()),
                   "UPDATE downloads SET title = replace(hex(zeroblob(200000)), '00', 'x'),"
                   " page_address = replace(hex(zeroblob(200000)), '00', 'a')"));
    DownloadLibrary library;
    QVERIFY(library.open(dir.path()).available);
    const DownloadRecord read = library.newest(1).value(0);
    QCOMPARE(read.title, QString(1024, u'x'));
    QCOMPARE(read.pageAddress, QString(8192, u'a'));
}

// By end, the start standing in while there is none; then by rowid; pages by offset.
void TestDownloadLibrary::newestFirst() {
    QTemporaryDir dir;
    DownloadLibrary library;
    QVERIFY(library.open(dir.path()).available);
    const qint64 a = library.add(sample("a", State::Completed, 100));
    const qint64 b = library.add(sample("b", State::Failed, 300));
    // Running, so it sorts by its start at 200 s.
    const qint64 c = library.add(sample("c", State::Running, 205));   // started at 200
    const qint64 d = library.add(sample("d", State::Completed, 100)); // same end as a
    const qint64 e = library.add(sample("e", State::Cancelled, 50));
    DownloadRecord unknown = sample("f");
    unknown.started = unknown.ended = QDateTime();
    const qint64 f = library.add(unknown);
    // By coalesce(end, start), newest first: b 300, c 200, then d and a at 100 with the higher
    // rowid first, e 50, and f with no time last.
    QCOMPARE(rowids(library.newest(100)), (QList<qint64>{b, c, d, a, e, f}));
    QCOMPARE(rowids(library.newest(2)), (QList<qint64>{b, c}));
    // A page of two from offset 2.
    QCOMPARE(rowids(library.newest(2, 2)), (QList<qint64>{d, a}));
    QCOMPARE(rowids(library.newest(10, 5)), (QList<qint64>{f}));
    QVERIFY(library.newest(10, 6).isEmpty());
    QVERIFY(library.newest(0).isEmpty());

    // Finishing the running one moves it by its end.
    DownloadRecord finished = library.newest(1, 1).value(0);
    QCOMPARE(finished.rowid, c);
    finished.state = State::Completed;
    finished.ended = at(400);
    QVERIFY(library.update(finished));
    // An end of 400 s moves c before b.
    QCOMPARE(rowids(library.newest(3)), (QList<qint64>{c, b, d}));
}

void TestDownloadLibrary::searchTakesWildcardsLiterally() {
    QTemporaryDir dir;
    DownloadLibrary library;
    QVERIFY(library.open(dir.path()).available);
    const auto add = [&](const char *title, const char *artist, const char *album, int end) {
        DownloadRecord record = sample("s", State::Completed, end);
        record.title = QString::fromUtf8(title);
        record.artist = QString::fromUtf8(artist);
        record.album = QString::fromUtf8(album);
        return library.add(record);
    };
    const qint64 percent = add("100% pure", "x", "y", 1);
    const qint64 noPercent = add("1000 pure", "x", "y", 2);
    const qint64 underscore = add("a_b", "x", "y", 3);
    const qint64 noUnderscore = add("axb", "x", "y", 4);
    const qint64 capitals = add("x", "ABBA", "y", 5);
    const qint64 inAlbum = add("x", "y", "Greatest aB hits", 6);
    const qint64 backslash = add("a\\b", "x", "y", 7);
    const qint64 chinese = add("x", "周杰伦", "y", 8);
    const qint64 fullWidth = add("ＡＢ", "x", "y", 9);

    // Percent and underscore match only themselves, and a backslash is no escape.
    QCOMPARE(rowids(library.search("0%", 10)), (QList<qint64>{percent}));
    QCOMPARE(rowids(library.search("%", 10)), (QList<qint64>{percent}));
    QCOMPARE(rowids(library.search("a_b", 10)), (QList<qint64>{underscore}));
    QCOMPARE(rowids(library.search("_", 10)), (QList<qint64>{underscore}));
    QCOMPARE(rowids(library.search("a\\b", 10)), (QList<qint64>{backslash}));
    QCOMPARE(rowids(library.search("\\", 10)), (QList<qint64>{backslash}));
    // ASCII in any case, newest first; other letters as they are.
    QCOMPARE(rowids(library.search("ab", 10)), (QList<qint64>{inAlbum, capitals}));
    QCOMPARE(rowids(library.search("AB", 1)), (QList<qint64>{inAlbum}));
    QCOMPARE(rowids(library.search("杰", 10)), (QList<qint64>{chinese}));
    QCOMPARE(rowids(library.search("ＡＢ", 10)), (QList<qint64>{fullWidth}));
    // "1000 pure" ends at 2 s, after "100% pure" at 1 s.
    QCOMPARE(rowids(library.search("pure", 10)), (QList<qint64>{noPercent, percent}));
    QCOMPARE(rowids(library.search("axb", 10)), (QList<qint64>{noUnderscore}));
    QVERIFY(library.search("nowhere", 10).isEmpty());
    QVERIFY(library.search("pure", 0).isEmpty());
    // An empty text matches every row.
    QCOMPARE(library.search(QString(), 100).size(), 9);
    QCOMPARE(library.count(), 9);
}

void TestDownloadLibrary::savedSongsPicksTheBestCompleted() {
    QTemporaryDir dir;
    DownloadLibrary library;
    QVERIFY(library.open(dir.path()).available);
    const auto add = [&](const char *song, State state, const char *rate, int end) {
        DownloadRecord record = sample(song, state, end);
        record.rateAsked = QString::fromLatin1(rate);
        return library.add(record);
    };
    // Lossless beats any bitrate, Completed only, whatever the times.
    add("A", State::Completed, "320", 50);
    const qint64 aFlac = add("A", State::Completed, "flac", 10);
    add("A", State::Failed, "flac", 90);
    add("A", State::Running, "flac", 95);
    add("A", State::Cancelled, "flac", 96);
    add("A", State::Interrupted, "flac", 97);
    // The higher bitrate, compared as numbers.
    add("B", State::Completed, "128", 50);
    const qint64 b320 = add("B", State::Completed, "320", 10);
    add("B", State::Completed, "96", 60);
    // The same rate: the later end, then the later row.
    add("C", State::Completed, "320", 10);
    const qint64 cLater = add("C", State::Completed, "320", 20);
    // Two rows of D with the same end: the later rowid is expected.
    add("D", State::Completed, "FLAC", 5);
    const qint64 dLast = add("D", State::Completed, "flac", 5);
    add("E", State::Failed, "320", 5);
    add("F", State::Completed, "320", 5);

    // Duplicates, an unknown song and an empty id are mixed in; only A, B, C and D have a
    // Completed row among those asked for.
    const auto saved = library.savedSongs({"A", "B", "C", "D", "E", "G", "A", ""});
    QCOMPARE(saved.size(), 4);
    QCOMPARE(saved.value("A").rowid, aFlac);
    QCOMPARE(saved.value("B").rowid, b320);
    QCOMPARE(saved.value("C").rowid, cLater);
    QCOMPARE(saved.value("D").rowid, dLast);
    QCOMPARE(int(saved.value("A").state), int(State::Completed));
    QVERIFY(!saved.contains("E")); // failed only
    QVERIFY(!saved.contains("F")); // not asked for
    QVERIFY(library.savedSongs({}).isEmpty());
    // Asked again, the answer is the same: nothing is left over from the last question.
    QCOMPARE(library.savedSongs({"F"}).keys(), QStringList{"F"});
}

// A page's worth of ids against many rows; duplicates and missing ones mixed in.
void TestDownloadLibrary::savedSongsManyIds() {
    QTemporaryDir dir;
    DownloadLibrary library;
    QVERIFY(library.open(dir.path()).available);
    // Every third song, i % 3 == 0, is Failed and does not count as saved.
    for (int i = 0; i < 3000; ++i)
        library.add(sample(QString::number(i), i % 3 ? State::Completed : State::Failed, i));
    QStringList ids;
    for (int i = 0; i < 2500; ++i)
        ids.append(QString::number(i * 2));
    // The first hundred ids again, as duplicates.
    ids.append(ids.mid(0, 100));
    const auto saved = library.savedSongs(ids);
    int expected = 0;
    for (int i = 0; i < 2500; ++i) {
        const int song = i * 2;
        // Of the 1,500 even ids below 3,000, the 500 that are multiples of 6 are Failed, so 1,000
        // are expected.
        const bool has = song < 3000 && song % 3 != 0;
        expected += has;
        QCOMPARE(saved.contains(QString::number(song)), has);
    }
    QCOMPARE(saved.size(), expected);
}

void TestDownloadLibrary::writes() {
    QTemporaryDir dir;
    DownloadLibrary library;
    QVERIFY(library.open(dir.path()).available);
    QVERIFY(library.writable());
    QCOMPARE(library.problem(), QString());
    const qint64 running = library.add(sample("1", State::Running));
    const qint64 completed = library.add(sample("2", State::Completed));
    const qint64 failed = library.add(sample("3", State::Failed));
    const qint64 cancelled = library.add(sample("4", State::Cancelled));
    const qint64 interrupted = library.add(sample("5", State::Interrupted));
    QCOMPARE(library.count(), 5);

    DownloadRecord missing = sample("9");
    // A rowid of 0 means a record never stored.
    QVERIFY(!library.update(missing)); // rowid 0: not stored
    missing.rowid = 999;
    QVERIFY(!library.update(missing));
    QVERIFY(!library.remove(999));
    QVERIFY(!library.remove(0));

    // Completed, Failed and Cancelled are finished; Running and Interrupted rows stay.
    QCOMPARE(library.clearFinished(), 3);
    QCOMPARE(rowids(library.newest(10)).size(), 2);
    QVERIFY(rowids(library.newest(10)).contains(running));
    QVERIFY(rowids(library.newest(10)).contains(interrupted));
    QCOMPARE(library.clearFinished(), 0);
    // The completed row was cleared, so updating it finds nothing.
    QVERIFY(!library.update([&] {
        DownloadRecord r = sample("2");
        r.rowid = completed;
        return r;
    }()));
    Q_UNUSED(failed);
    Q_UNUSED(cancelled);

    QVERIFY(library.remove(running));
    QVERIFY(!library.remove(running));
    QCOMPARE(library.count(), 1);
    // A removed row's number is never given again.
    const qint64 next = library.add(sample("6"));
    QVERIFY(next > interrupted);
    QVERIFY(library.remove(next));
    // Still higher after the previous highest was removed.
    QVERIFY(library.add(sample("7")) > next);
    QCOMPARE(library.lastError(), QString());
    QCOMPARE(library.takeNotice(), QString());
}

void TestDownloadLibrary::reopenKeepsRows() {
    QTemporaryDir dir;
    QList<DownloadRecord> records;
    {
        DownloadLibrary library;
        QVERIFY(library.open(dir.path()).available);
        for (int i = 0; i < 50; ++i) {
            DownloadRecord record = sample(QString::number(i), State::Completed, i);
            record.rowid = library.add(record);
            // Prepended, since ends 0 … 49 come back newest first.
            records.prepend(record);
        }
    }
    for (int round = 0; round < 2; ++round) {
        DownloadLibrary library;
        const auto opened = library.open(dir.path());
        QVERIFY(opened.available);
        // Nothing was running, so nothing is marked Interrupted.
        QCOMPARE(opened.interrupted, 0);
        QCOMPARE(opened.message, QString());
        const auto stored = library.newest(100);
        QCOMPARE(stored.size(), records.size());
        for (int i = 0; i < stored.size(); ++i)
            COMPARE_RECORD(stored[i], records[i]);
    }
    // Closed, it leaves the file alone: no -wal or -shm.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"library.sqlite"});
    // Write-ahead logging, the version this program writes and UTF-16 text, read by SQLite after
    // the library closed.
    QCOMPARE(askSql(libraryPath(dir.path()), "PRAGMA journal_mode"), QStringLiteral("wal"));
    QCOMPARE(askSql(libraryPath(dir.path()), "PRAGMA user_version"), QString::number(LibraryFile::schemaVersion()));
    QCOMPARE(askSql(libraryPath(dir.path()), "PRAGMA encoding"), QStringLiteral("UTF-16le"));
}

// A library as the first version wrote it gains what later versions keep, its rows intact.
void TestDownloadLibrary::firstVersionMigrated() {
    QTemporaryDir dir;
    const QString path = libraryPath(dir.path());
    // The first version had no part_path column; the migration adds it, empty for old rows.
    QVERIFY(runSql(path,
                   "PRAGMA encoding = 'UTF-16le';"
                   "CREATE TABLE downloads (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                   " song_id TEXT NOT NULL DEFAULT '', page_address TEXT NOT NULL DEFAULT '',"
                   " title TEXT NOT NULL DEFAULT '', artist TEXT NOT NULL DEFAULT '',"
                   " album TEXT NOT NULL DEFAULT '', rate_asked TEXT NOT NULL DEFAULT '',"
                   " quality_arrived TEXT NOT NULL DEFAULT '', file_path TEXT NOT NULL DEFAULT '',"
                   " size INTEGER NOT NULL DEFAULT 0, sha256 TEXT NOT NULL DEFAULT '',"
                   " started INTEGER, ended INTEGER, state INTEGER NOT NULL,"
                   " reason TEXT NOT NULL DEFAULT '');"
                   "CREATE INDEX downloads_song ON downloads(song_id, state);"
                   "CREATE INDEX downloads_newest ON downloads(coalesce(ended, started), id);"
                   "INSERT INTO downloads (song_id, title, file_path, size, started, ended, state)"
                   " VALUES ('7', 'seven', '/songs/7.flac', 12, 1000, 2000, 1);"
                   "PRAGMA application_id = 1364610114; PRAGMA user_version = 1;"));
    DownloadLibrary library;
    const auto opened = library.open(dir.path());
    QVERIFY2(opened.available && !opened.recovered && !opened.readOnly, qPrintable(opened.message));
    const QList<DownloadRecord> rows = library.newest(10);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].title, QStringLiteral("seven"));
    QCOMPARE(rows[0].filePath, QStringLiteral("/songs/7.flac"));
    QCOMPARE(rows[0].partPath, QString());
    DownloadRecord running = sample(QStringLiteral("8"), State::Running);
    running.partPath = QStringLiteral("/songs/8.flac.part");
    running.rowid = library.add(running);
    QCOMPARE(library.newest(1).value(0).partPath, running.partPath);
    library.close();
    // The version is raised in the file once migrated.
    QCOMPARE(askSql(path, "PRAGMA user_version"), QString::number(LibraryFile::schemaVersion()));
}

// A library of the second version, with rows, gets the index of texts; every write after
// keeps it in step, and a text of three characters or more is found through it (as LIKE
// finds it) while a shorter one is looked for row by row.
void TestDownloadLibrary::secondVersionIndexed() {
    QTemporaryDir dir;
    const QString path = libraryPath(dir.path());
    QVERIFY(runSql(path,
                   "PRAGMA encoding = 'UTF-16le';"
                   "CREATE TABLE downloads (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                   " song_id TEXT NOT NULL DEFAULT '', page_address TEXT NOT NULL DEFAULT '',"
                   " title TEXT NOT NULL DEFAULT '', artist TEXT NOT NULL DEFAULT '',"
                   " album TEXT NOT NULL DEFAULT '', rate_asked TEXT NOT NULL DEFAULT '',"
                   " quality_arrived TEXT NOT NULL DEFAULT '', file_path TEXT NOT NULL DEFAULT '',"
                   " size INTEGER NOT NULL DEFAULT 0, sha256 TEXT NOT NULL DEFAULT '',"
                   " started INTEGER, ended INTEGER, state INTEGER NOT NULL,"
                   " reason TEXT NOT NULL DEFAULT '', part_path TEXT NOT NULL DEFAULT '');"
                   "CREATE INDEX downloads_song ON downloads(song_id, state);"
                   "CREATE INDEX downloads_newest ON downloads(coalesce(ended, started), id);"
                   "INSERT INTO downloads (title, artist, album, ended, state) VALUES"
                   " ('晴天', '周杰伦', '叶惠美', 1000, 1),"
                   " ('Say \"Hello\" 50%', 'Adele', '25', 2000, 1),"
                   " ('x😀abc', 'y', 'z', 3000, 2);"
                   "PRAGMA application_id = 1364610114; PRAGMA user_version = 2;"));
    DownloadLibrary library;
    const auto opened = library.open(dir.path());
    QVERIFY2(opened.available && !opened.recovered && !opened.readOnly, qPrintable(opened.message));
    QCOMPARE(askSql(path, "PRAGMA user_version"), QString::number(LibraryFile::schemaVersion()));
    const auto found = [&](const QString &text) { return rowids(library.search(text, 10)); };
    using Ids = QList<qint64>;
    QCOMPARE(found("周杰伦"), (Ids{1}));
    QCOMPARE(found("杰伦"), (Ids{1})); // two characters: no trigram
    QCOMPARE(found("惠"), (Ids{1}));
    QCOMPARE(found("y \"HELLO"), (Ids{2})); // quotes, ASCII in any case
    QCOMPARE(found("\"he"), (Ids{2}));
    QCOMPARE(found("50%"), (Ids{2}));
    // The underscore is literal, so "50%" is not matched.
    QCOMPARE(found("5_%"), Ids());
    QCOMPARE(found("😀ab"), (Ids{3})); // a surrogate pair is one character
    QCOMPARE(found(QStringLiteral("😀")), (Ids{3}));
    // A lone high surrogate does not match the first half of the pair.
    QCOMPARE(found(QString(QChar(0xD83D)) + QStringLiteral("ab")), Ids()); // a lone surrogate

    DownloadRecord live = sample(QStringLiteral("9"), State::Completed, 4000);
    live.title = QStringLiteral("晴天 live");
    live.rowid = library.add(live);
    // The new row ends at 4,000 s, so it comes first.
    QCOMPARE(found("晴天"), (Ids{live.rowid, 1}));
    QCOMPARE(found("天 live"), (Ids{live.rowid}));
    live.title = QStringLiteral("七里香");
    QVERIFY(library.update(live));
    QCOMPARE(found("天 live"), Ids());
    QCOMPARE(found("七里香"), (Ids{live.rowid}));
    live.sha256 = QString(64, u'b'); // a write that leaves the texts
    QVERIFY(library.update(live));
    QCOMPARE(found("七里香"), (Ids{live.rowid}));
    // Row 2 holds the Say "Hello" title; its entry must leave the index with it.
    QVERIFY(library.remove(2));
    QCOMPARE(found("hello"), Ids());
    // The three rows left are all finished; once cleared, the index finds none of their texts.
    QCOMPARE(library.clearFinished(), 3);
    QCOMPARE(found("周杰伦"), Ids());
    library.close();
    // An FTS5 integrity-check command on the table of texts; it fails, and runSql returns false,
    // when the index is out of step with the rows.
    QVERIFY(runSql(path, "INSERT INTO downloads_text (downloads_text) VALUES ('integrity-check')"));
}

namespace {

// A spectrum of 256 bands, 186 of them between −35.5 and −41.5 dB by band % 7 and the rest at −150
// dB, with a cutoff of 16 kHz at 44.1 kHz.
SoundRecord transcodeSound() {
    SoundRecord sound;
    sound.lengthMs = 245000;
    sound.verdict = SoundRecord::Verdict::SuspectedTranscode;
    sound.cutoffHz = 16000;
    sound.sampleRateHz = 44100;
    for (int band = 0; band < 256; ++band)
        sound.bandsDb.append(band < 186 ? -35.5f - float(band % 7) : -150.0f);
    return sound;
}

} // namespace

// A library as the second version wrote it keeps its rows, which had no sound judged, and
// takes the sound of rows written since.
void TestDownloadLibrary::secondVersionMigrated() {
    QTemporaryDir dir;
    const QString path = libraryPath(dir.path());
    QVERIFY(runSql(path,
                   "PRAGMA encoding = 'UTF-16le';"
                   "CREATE TABLE downloads (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                   " song_id TEXT NOT NULL DEFAULT '', page_address TEXT NOT NULL DEFAULT '',"
                   " title TEXT NOT NULL DEFAULT '', artist TEXT NOT NULL DEFAULT '',"
                   " album TEXT NOT NULL DEFAULT '', rate_asked TEXT NOT NULL DEFAULT '',"
                   " quality_arrived TEXT NOT NULL DEFAULT '', file_path TEXT NOT NULL DEFAULT '',"
                   " size INTEGER NOT NULL DEFAULT 0, sha256 TEXT NOT NULL DEFAULT '',"
                   " started INTEGER, ended INTEGER, state INTEGER NOT NULL,"
                   " reason TEXT NOT NULL DEFAULT '', part_path TEXT NOT NULL DEFAULT '');"
                   "CREATE INDEX downloads_song ON downloads(song_id, state);"
                   "CREATE INDEX downloads_newest ON downloads(coalesce(ended, started), id);"
                   "INSERT INTO downloads (song_id, title, rate_asked, quality_arrived, file_path,"
                   " size, started, ended, state)"
                   " VALUES ('7', 'seven', 'flac', 'FLAC · 44.1 kHz · 16 bit · 3:25',"
                   " '/songs/7.flac', 12, 1000, 2000, 1);"
                   "INSERT INTO downloads (song_id, title, started, state, part_path)"
                   " VALUES ('8', 'eight', 3000, 0, '/songs/8.part');"
                   "PRAGMA application_id = 1364610114; PRAGMA user_version = 2;"));
    DownloadLibrary library;
    const auto opened = library.open(dir.path());
    QVERIFY2(opened.available && !opened.recovered && !opened.readOnly, qPrintable(opened.message));
    // Its Running row, state 0, is marked on open.
    QCOMPARE(opened.interrupted, 1);
    const QList<DownloadRecord> rows = library.newest(10);
    QCOMPARE(rows.size(), 2);
    // The older row, ended at 2,000 s against the running one's start at 3,000 s, comes second.
    QCOMPARE(rows[1].title, QStringLiteral("seven"));
    QCOMPARE(rows[1].qualityArrived, QStringLiteral("FLAC · 44.1 kHz · 16 bit · 3:25"));
    QCOMPARE(rows[1].sound, SoundRecord());
    QCOMPARE(rows[0].partPath, QStringLiteral("/songs/8.part"));
    // Judged as lossless, as it was saved then: the rate asked ranks it.
    QCOMPARE(library.savedSongs({"7"}).value("7").rowid, rows[1].rowid);

    DownloadRecord judged = sample(QStringLiteral("9"));
    judged.sound = transcodeSound();
    judged.rowid = library.add(judged);
    COMPARE_RECORD(library.newest(1).value(0), judged);
    library.close();
    QCOMPARE(askSql(path, "PRAGMA user_version"), QString::number(LibraryFile::schemaVersion()));
}


void TestDownloadLibrary::soundKept() {
    QTemporaryDir dir;
    DownloadLibrary library;
    QVERIFY(library.open(dir.path()).available);
    DownloadRecord record = sample(QStringLiteral("1"));
    record.rateAsked = QStringLiteral("flac");
    record.sound = transcodeSound();
    record.rowid = library.add(record);
    COMPARE_RECORD(library.newest(1).value(0), record);
    COMPARE_RECORD(library.savedSongs({"1"}).value("1"), record);
    // Updated to a lossy file's: nothing judged, the spectrum gone.
    record.sound = {};
    record.sound.lengthMs = 1000;
    QVERIFY(library.update(record));
    COMPARE_RECORD(library.newest(1).value(0), record);
}

// What another program (or a damaged row) left in the sound's columns: read as nothing judged,
// or bounded.
void TestDownloadLibrary::soundOfForeignRowsBounded_data() {
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<int>("bands");
    // An unknown verdict: nothing judged, no bands.
    QTest::newRow("a verdict of a newer Quavrel") << QByteArray("-5, 7, 16000, 44100, x'0000'") << 0 << 0;
    // A cut at 30,000 Hz is past half of 44,100, 22,050, so nothing is judged.
    QTest::newRow("a cut past half the rate") << QByteArray("5, 2, 30000, 44100, x'0000'") << 0 << 0;
    QTest::newRow("no rate") << QByteArray("5, 1, 0, 0, x'0000'") << 0 << 0;
    // Per the expected counts each band takes two bytes: 5 bytes give 2 bands and the odd byte is
    // dropped.
    QTest::newRow("an odd byte") << QByteArray("5, 1, 0, 48000, x'10000000ff'") << 1 << 2;
    QTest::newRow("text for the spectrum") << QByteArray("5, 2, 16000, 44100, 'abcd'") << 2 << 2;
    // A million bytes give at most 1,024 bands.
    QTest::newRow("a huge spectrum") << QByteArray("5, 1, 0, 44100, zeroblob(1000000)") << 1 << 1024;
}

void TestDownloadLibrary::soundOfForeignRowsBounded() {
    QFETCH(QByteArray, values);
    QFETCH(int, verdict);
    QFETCH(int, bands);
    QTemporaryDir dir;
    {
        // Opened once and closed, so the file has the current schema, sound columns included,
        // before a row is written into it by hand.
        DownloadLibrary library;
        QVERIFY(library.open(dir.path()).available);
    }
    // Columns in order: length, verdict, cutoff, rate, spectrum.
    const QByteArray sql = "INSERT INTO downloads (song_id, state, length_ms, sound_verdict,"
                           " cutoff_hz, spectrum_rate, spectrum) VALUES ('1', 1, " + values + ")";
    QVERIFY(runSql(libraryPath(dir.path()), sql.constData()));
    DownloadLibrary library;
    QVERIFY(library.open(dir.path()).available);
    const DownloadRecord row = library.newest(1).value(0);
    QCOMPARE(int(row.sound.verdict), verdict);
    QCOMPARE(row.sound.bandsDb.size(), bands);
    // Each level is clamped into the library's range, whatever the bytes held.
    for (const float level : row.sound.bandsDb)
        QVERIFY(level >= SoundRecord::LowestDb && level <= SoundRecord::HighestDb);
}

// A FLAC whose sound shows a lossy cut ranks as the best lossy rate: a true FLAC of the song
// is the better row whenever it was saved, and a 320 kbps one ties with it on the rate.
void TestDownloadLibrary::transcodeRanksBelowLossless() {
    QTemporaryDir dir;
    DownloadLibrary library;
    QVERIFY(library.open(dir.path()).available);
    const auto add = [&](const char *song, const char *rate, bool transcode, int end) {
        DownloadRecord record = sample(song, State::Completed, end);
        record.rateAsked = QString::fromLatin1(rate);
        if (transcode)
            record.sound = transcodeSound();
        return library.add(record);
    };
    const qint64 aTrue = add("A", "flac", false, 10);
    // A later transcode does not beat an earlier true FLAC.
    add("A", "flac", true, 50);
    add("B", "128", false, 60);
    // The transcode ranks as the best lossy rate, above 128.
    const qint64 bTranscode = add("B", "flac", true, 10);
    add("C", "flac", true, 10);
    // Tied on rate with the transcode, the later end wins.
    const qint64 cLater320 = add("C", "320", false, 20);
    const auto saved = library.savedSongs({"A", "B", "C"});
    QCOMPARE(saved.value("A").rowid, aTrue);
    QCOMPARE(saved.value("B").rowid, bTranscode);
    QCOMPARE(saved.value("C").rowid, cLater320);
    // savedRateIndex with the transcode flag gives TranscodeRateIndex; a true FLAC gives rank 0.
    QCOMPARE(savedRateIndex(saved.value("B").rateAsked, saved.value("B").sound.suspectedTranscode()),
             TranscodeRateIndex);
    QCOMPARE(savedRateIndex(saved.value("A").rateAsked, saved.value("A").sound.suspectedTranscode()),
             0);
}

void TestDownloadLibrary::runningRowsBecomeInterrupted() {
    QTemporaryDir dir;
    qint64 first = 0, second = 0, done = 0;
    {
        DownloadLibrary library;
        QVERIFY(library.open(dir.path()).available);
        first = library.add(sample("1", State::Running));
        second = library.add(sample("2", State::Running));
        done = library.add(sample("3", State::Completed));
        // Its own running rows are never marked.
        QCOMPARE(library.markInterrupted(), 0);
    } // ends without finishing them, as a crash would
    DownloadLibrary library;
    const auto opened = library.open(dir.path());
    QVERIFY(opened.available);
    // The two Running rows the closed library left are marked; the Completed one is kept.
    QCOMPARE(opened.interrupted, 2);
    QCOMPARE(opened.message, QString());
    const auto stored = library.newest(10);
    QCOMPARE(stored.size(), 3);
    for (const DownloadRecord &record : stored) {
        const State expected = record.rowid == done ? State::Completed : State::Interrupted;
        QCOMPARE(int(record.state), int(expected));
        QCOMPARE(record.title, sample(record.songId).title);
    }
    Q_UNUSED(first);
    Q_UNUSED(second);
    // Nothing is left running after the open marked it.
    QCOMPARE(library.markInterrupted(), 0);
    library.close();
    QCOMPARE(library.open(dir.path()).interrupted, 0);
}

// Two programs with the same library: neither marks the other's running rows.
void TestDownloadLibrary::anotherProgramsRunningRowsStay() {
    QTemporaryDir dir;
    {
        DownloadLibrary crashed;
        QVERIFY(crashed.open(dir.path()).available);
        crashed.add(sample("old", State::Running));
    }
    DownloadLibrary first;
    // Opened alone, it marks the row the crashed one left.
    QCOMPARE(first.open(dir.path()).interrupted, 1);
    const qint64 mine = first.add(sample("mine", State::Running));

    DownloadLibrary second;
    const auto opened = second.open(dir.path());
    QVERIFY(opened.available);
    // Opened while the first is open, it marks none.
    QCOMPARE(opened.interrupted, 0);
    const qint64 theirs = second.add(sample("theirs", State::Running));
    QCOMPARE(second.markInterrupted(), 0);
    QCOMPARE(first.markInterrupted(), 0);
    for (const DownloadRecord &record : first.newest(10))
        if (record.songId != u"old")
            QCOMPARE(int(record.state), int(State::Running));

    // The first ends without finishing: the second, alone now, marks its row, not its own.
    first.close();
    // Only the first's row, "mine", is marked, once.
    QCOMPARE(second.markInterrupted(), 1);
    QCOMPARE(second.markInterrupted(), 0);
    for (const DownloadRecord &record : second.newest(10)) {
        if (record.rowid == mine)
            QCOMPARE(int(record.state), int(State::Interrupted));
        if (record.rowid == theirs)
            QCOMPARE(int(record.state), int(State::Running));
    }
    // And the first, opened again while the second is open, marks nothing.
    QCOMPARE(first.open(dir.path()).interrupted, 0);
}

void TestDownloadLibrary::brokenFileMovedAside_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("random bytes") << "random";
    QTest::newRow("truncated library") << "truncated";
    QTest::newRow("damaged page of a library") << "damaged";
    QTest::newRow("text file") << "text";
    QTest::newRow("someone else's database") << "foreign";
    QTest::newRow("someone else's table of our name") << "foreign-downloads";
    QTest::newRow("an unknown version and no tables") << "foreign-version";
    QTest::newRow("our library with its table gone") << "table-gone";
    QTest::newRow("our library with a table added") << "table-added";
}

// Whatever the file is, it is moved aside whole, a new library is made, the user is told
// once, and nothing else in the folder changes.
void TestDownloadLibrary::brokenFileMovedAside() {
    QFETCH(QString, kind);

    QTemporaryDir dir;
    const QString folder = dir.filePath("data");
    const QString path = libraryPath(folder);
    // Bystanders: a file of the same name in a subfolder, an older copy and a note, none of which
    // may change.
    QVERIFY(QDir().mkpath(folder + "/keep"));
    QVERIFY(writeFile(folder + "/notes.txt", "mine\n"));
    QVERIFY(writeFile(folder + "/keep/library.sqlite", "not this one"));
    QVERIFY(writeFile(folder + "/library.sqlite.old", "an old copy"));

    if (kind == "random") {
        QByteArray bytes(20000, Qt::Uninitialized);
        QRandomGenerator random(7);
        for (char &byte : bytes)
            byte = char(random.bounded(256));
        QVERIFY(writeFile(path, bytes));
    } else if (kind == "truncated" || kind == "damaged") {
        const QString source = dir.filePath("source");
        makeLibrary(source, 400);
        QByteArray bytes = test::fileBytes(libraryPath(source));
        // More than 8 pages, so halving or damaging pages hits table data.
        QVERIFY(bytes.size() > 8 * 4096);
        // Truncated to half, rounded down to a 4,096-byte page boundary, or else pages 2 and 3
        // overwritten.
        if (kind == "truncated")
            bytes.truncate(bytes.size() / 2 / 4096 * 4096);
        else
            for (int i = 4096 * 2; i < 4096 * 4; ++i)
                bytes[i] = char(i * 7);
        QVERIFY(writeFile(path, bytes));
    } else if (kind == "text") {
        QVERIFY(writeFile(path, "SQLite format 3? No: a note about music.\n"));
    } else if (kind == "foreign") {
        QVERIFY(runSql(path, "CREATE TABLE contacts(name TEXT, phone TEXT);"
                             "INSERT INTO contacts VALUES('Ann', '555');"));
    } else if (kind == "foreign-downloads") {
        // A downloads table of another shape at version 1.
        QVERIFY(runSql(path, "CREATE TABLE downloads(url TEXT); PRAGMA user_version = 1;"));
    } else if (kind == "foreign-version") {
        // An empty database with an unknown version.
        QVERIFY(runSql(path, "PRAGMA user_version = 42;"));
    } else if (kind == "table-gone") {
        makeLibrary(folder, 3);
        QVERIFY(runSql(path, "DROP TABLE downloads;"));
    } else if (kind == "table-added") {
        makeLibrary(folder, 3);
        QVERIFY(runSql(path, "CREATE TABLE extra(x);"));
    }
    // The helpers' QVERIFY returns only from them, so a failure is checked here.
    if (QTest::currentTestFailed())
        return;
    const QByteArray original = test::fileBytes(path);
    QVERIFY(QFileInfo::exists(path));
    auto before = folderContents(folder);
    // Left out of the snapshot: this is the file that moves.
    before.remove("library.sqlite");

    DownloadLibrary library;
    const auto opened = library.open(folder);
    QVERIFY(opened.available);
    QVERIFY(opened.recovered);
    QVERIFY(!opened.readOnly);
    // The moved name is library.sqlite.broken- with the date and time, and a number when that name
    // is taken.
    const QRegularExpression name(
        QStringLiteral("^library\\.sqlite\\.broken-\\d{8}-\\d{6}(-\\d+)?$"));
    const QFileInfo moved(opened.movedAside);
    QVERIFY2(name.match(moved.fileName()).hasMatch(), qPrintable(opened.movedAside));
    QCOMPARE(moved.absolutePath(), QFileInfo(folder).absoluteFilePath());
    QCOMPARE(opened.message,
             utf8(ui::LibraryMovedAside).arg(QDir::toNativeSeparators(opened.movedAside)));
    QCOMPARE(test::fileBytes(opened.movedAside), original);
    QCOMPARE(library.takeNotice(), QString()); // said once, in the result

    // The new library works.
    QCOMPARE(library.count(), 0);
    const qint64 row = library.add(sample("new"));
    QVERIFY(row > 0);
    QCOMPARE(library.newest(10).size(), 1);

    // Nothing else changed: the moved file is there beside the new one.
    auto after = folderContents(folder);
    QCOMPARE(after.take(moved.fileName()), original);
    // The new library may keep its log and shared-memory files while open.
    QVERIFY(after.remove("library.sqlite"));
    after.remove("library.sqlite-wal");
    after.remove("library.sqlite-shm");
    QCOMPARE(after.keys(), before.keys());
    QVERIFY(after == before);

    // Opened again: it is the new one, with nothing to say.
    library.close();
    const auto again = library.open(folder);
    QVERIFY(again.available);
    QVERIFY(!again.recovered);
    QCOMPARE(again.message, QString());
    QCOMPARE(library.count(), 1);
}

// A name already taken (by a file or by a moved file's -wal) is never replaced.
void TestDownloadLibrary::movedAsideNeverReplaces() {
    QTemporaryDir dir;
    const QString path = libraryPath(dir.path());
    QVERIFY(writeFile(path, QByteArray(5000, 'x')));
    QDateTime now = QDateTime::currentDateTime();
    QStringList taken;
    // Names for each second from one before now to three after, so the second of the open is
    // covered, with "-2-wal" blocking the name "-2": the next free name ends in "-3".
    for (int second = -1; second <= 3; ++second) {
        const QString base = path + ".broken-" + now.addSecs(second).toString("yyyyMMdd-hhmmss");
        taken << base << base + "-2-wal";
        QVERIFY(writeFile(base, "earlier " + base.toUtf8()));
        QVERIFY(writeFile(base + "-2-wal", "earlier wal"));
    }
    const auto before = folderContents(dir.path());

    DownloadLibrary library;
    const auto opened = library.open(dir.path());
    QVERIFY(opened.recovered);
    QVERIFY2(opened.movedAside.endsWith("-3"), qPrintable(opened.movedAside));
    QCOMPARE(test::fileBytes(opened.movedAside), QByteArray(5000, 'x'));
    const auto after = folderContents(dir.path());
    for (const QString &name : taken) {
        const QString file = QFileInfo(name).fileName();
        QCOMPARE(after.value(file), before.value(file));
    }
}

// An empty file is an empty database: it becomes the library, with nothing to say.
void TestDownloadLibrary::emptyFileIsUsed() {
    QTemporaryDir dir;
    QVERIFY(writeFile(libraryPath(dir.path()), {}));
    DownloadLibrary library;
    const auto opened = library.open(dir.path());
    QVERIFY(opened.available);
    QVERIFY(!opened.recovered);
    QCOMPARE(opened.message, QString());
    QVERIFY(library.add(sample("1")) > 0);
    // No broken file was made.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).filter("broken"), QStringList());
}

// Damage that shows only later, once pages are read from the disk again.
void TestDownloadLibrary::damageFoundLater() {
    QTemporaryDir dir;
    const QString path = libraryPath(dir.path());
    DownloadLibrary library;
    QVERIFY(library.open(dir.path()).available);
    for (int i = 0; i < 400; ++i)
        library.add(sample(QString::number(i), State::Completed, i));
    QCOMPARE(library.newest(1000).size(), 400);
    QVERIFY(spoilPastFirstPage(path));
    // Reading meets the damage: an empty result, the file moved aside and a new library made.
    QVERIFY(library.newest(1000).isEmpty()); // read as damaged: moved aside, a new one made
    const QString notice = library.takeNotice();
    // The notice begins with the text before the placeholder for the moved file's name.
    QVERIFY2(notice.startsWith(utf8(ui::LibraryMovedAside).section("%1", 0, 0)),
             qPrintable(notice));
    QCOMPARE(library.takeNotice(), QString());
    QVERIFY(library.available());
    QVERIFY(library.add(sample("after")) > 0);
    QCOMPARE(library.count(), 1);
    QCOMPARE(QDir(dir.path()).entryList({"library.sqlite.broken-*"}, QDir::Files).size(), 1);
}

// Damage met while another connection (a reader of this program) has the file open: the file
// stays where it is until that one has closed, and is moved aside, with no descriptor of this
// process left on it, the next time the damage shows.
void TestDownloadLibrary::movedAsideOnceAlone() {
    QTemporaryDir dir;
    const QString path = libraryPath(dir.path());
    DownloadLibrary library;
    QVERIFY(library.open(dir.path()).available);
    for (int i = 0; i < 400; ++i)
        library.add(sample(QString::number(i), State::Completed, i));
    auto reader = std::make_unique<DownloadLibrary>();
    QVERIFY(reader->open(dir.path()).available);
    QCOMPARE(reader->count(), 400);
    QVERIFY(spoilPastFirstPage(path));

    // The reader still has the file open, so it stays in place and nothing is said yet.
    QVERIFY(library.newest(1000).isEmpty()); // read as damaged
    QCOMPARE(QDir(dir.path()).entryList({"library.sqlite.broken-*"}, QDir::Files), QStringList());
    QVERIFY(library.available());
    QCOMPARE(library.takeNotice(), QString());

    // The reader closes, so the next read can move the file aside.
    reader.reset();
    QVERIFY(library.newest(1000).isEmpty());
    const QString notice = library.takeNotice();
    QVERIFY2(notice.startsWith(utf8(ui::LibraryMovedAside).section("%1", 0, 0)),
             qPrintable(notice));
    QCOMPARE(QDir(dir.path()).entryList({"library.sqlite.broken-*"}, QDir::Files).size(), 1);
    // No descriptor of this process is left on the moved file.
    QCOMPARE(openFilesNamed(QStringLiteral(".broken-")), QStringList());
    QVERIFY(library.add(sample("after")) > 0);
    QCOMPARE(library.count(), 1);
}

// A schema version this program does not know: read, never written.
void TestDownloadLibrary::newerVersionIsOnlyRead() {
    QTemporaryDir dir;
    const QString path = libraryPath(dir.path());
    {
        DownloadLibrary library;
        QVERIFY(library.open(dir.path()).available);
        library.add(sample("1", State::Completed, 1));
        library.add(sample("2", State::Running, 2));
    }
    // An extra column and table at version 99.
    QVERIFY(runSql(path, "ALTER TABLE downloads ADD COLUMN rating INTEGER;"
                         "CREATE TABLE playlists(name TEXT); PRAGMA user_version = 99;"));
    const QString before = askSql(path, "SELECT group_concat(id || ':' || state) FROM downloads");

    DownloadLibrary library;
    const auto opened = library.open(dir.path());
    QVERIFY(opened.available);
    QVERIFY(opened.readOnly);
    QVERIFY(!opened.recovered);
    QCOMPARE(opened.interrupted, 0);
    QCOMPARE(opened.message, utf8(ui::LibraryNewer));
    QVERIFY(library.available());
    QVERIFY(!library.writable());
    QCOMPARE(library.problem(), utf8(ui::LibraryNewer));
    QCOMPARE(library.newest(10).size(), 2);
    // Only song 1 is Completed; song 2 is still Running, and a read-only open does not mark it.
    QCOMPARE(library.savedSongs({"1", "2"}).keys(), QStringList{"1"});
    QCOMPARE(library.search("Title", 10).size(), 2);
    QCOMPARE(library.add(sample("3")), 0);
    DownloadRecord record = library.newest(1).value(0);
    record.title = "changed";
    QVERIFY(!library.update(record));
    QVERIFY(!library.remove(record.rowid));
    QCOMPARE(library.clearFinished(), 0);
    QCOMPARE(library.markInterrupted(), 0);
    library.close();
    // Rows and states unchanged, so not even the Running row was marked.
    QCOMPARE(askSql(path, "SELECT group_concat(id || ':' || state) FROM downloads"), before);
    QCOMPARE(askSql(path, "PRAGMA user_version"), QStringLiteral("99"));
}

// A newer schema this program cannot read is left alone, not moved aside.
void TestDownloadLibrary::newerVersionUnreadable() {
    QTemporaryDir dir;
    const QString path = libraryPath(dir.path());
    makeLibrary(dir.path(), 2);
    // With the title column renamed, the rows cannot be read.
    QVERIFY(runSql(path, "ALTER TABLE downloads RENAME COLUMN title TO name;"
                         "PRAGMA user_version = 99;"));
    const QByteArray bytes = test::fileBytes(path);
    DownloadLibrary library;
    const auto opened = library.open(dir.path());
    QVERIFY(!opened.available);
    QVERIFY(!opened.recovered);
    QCOMPARE(opened.message, utf8(ui::LibraryNewerUnreadable));
    checkUnavailable(library);
    library.close();
    QCOMPARE(test::fileBytes(path), bytes);
    // The file is not moved aside and nothing else is made.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"library.sqlite"});
}

// Every call does nothing and returns nothing.
void TestDownloadLibrary::checkUnavailable(DownloadLibrary &library) {
    QVERIFY(!library.available());
    QVERIFY(!library.writable());
    QVERIFY(!library.problem().isEmpty());
    QCOMPARE(library.add(sample("1")), 0);
    DownloadRecord record = sample("1");
    record.rowid = 1;
    QVERIFY(!library.update(record));
    QVERIFY(!library.remove(1));
    QCOMPARE(library.clearFinished(), 0);
    QCOMPARE(library.markInterrupted(), 0);
    QVERIFY(library.newest(10).isEmpty());
    QVERIFY(library.search("", 10).isEmpty());
    QVERIFY(library.savedSongs({"1"}).isEmpty());
    QCOMPARE(library.count(), 0);
}

void TestDownloadLibrary::readOnlyFolder() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("data");
    QVERIFY(QDir().mkpath(folder));
    DownloadLibrary library;
    {
        test::ReadOnlyFolder readOnly(folder);
        // Making the folder read-only may fail when running as root.
        if (!readOnly.holds())
            QSKIP("the folder stays writable here (root without the immutable attribute)");
        const auto opened = library.open(folder);
        QVERIFY(!opened.available);
        QVERIFY(!opened.recovered);
        QCOMPARE(opened.message, utf8(ui::LibraryUnavailable).arg(utf8(ui::NoWriteAccess)));
        QCOMPARE(library.problem(), opened.message);
        checkUnavailable(library);
        // Nothing was made in the folder.
        QCOMPARE(folderContents(folder).size(), 0);
    }
    // Writable again, the next open makes the library.
    QVERIFY(library.open(folder).available);
}

void TestDownloadLibrary::readOnlyFolderWithLibrary() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("data");
    makeLibrary(folder, 5);
    const auto before = folderContents(folder);
    {
        test::ReadOnlyFolder readOnly(folder);
        if (!readOnly.holds())
            QSKIP("the folder stays writable here (root without the immutable attribute)");
        DownloadLibrary library;
        const auto opened = library.open(folder);
        QVERIFY(!opened.available);
        QVERIFY(!opened.recovered);
        QVERIFY2(opened.message.startsWith(utf8(ui::LibraryUnavailable).section("%1", 0, 0)),
                 qPrintable(opened.message));
        checkUnavailable(library);
    }
    // Unchanged, no log or shared-memory file left behind.
    QVERIFY(folderContents(folder) == before);
    DownloadLibrary library;
    QVERIFY(library.open(folder).available);
    QCOMPARE(library.count(), 5);
}

// A folder that cannot be made, since a file has its parent's name: root or not.
void TestDownloadLibrary::folderUnderAFile() {
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("file"), "x"));
    const QString folder = dir.filePath("file/data");
    DownloadLibrary library;
    const auto opened = library.open(folder);
    QVERIFY(!opened.available);
    QCOMPARE(opened.message,
             utf8(ui::LibraryUnavailable)
                 .arg(utf8(ui::LibraryFolderNotCreated).arg(QDir::toNativeSeparators(folder))));
    checkUnavailable(library);
    QCOMPARE(test::fileBytes(dir.filePath("file")), QByteArray("x"));
}

void TestDownloadLibrary::libraryIsAFolder() {
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(libraryPath(dir.path()) + "/inside"));
    DownloadLibrary library;
    const auto opened = library.open(dir.path());
    QVERIFY(!opened.available);
    QVERIFY(!opened.recovered);
    // The message names the library's path.
    QVERIFY2(opened.message.contains(QDir::toNativeSeparators(libraryPath(dir.path()))),
             qPrintable(opened.message));
    checkUnavailable(library);
    // The folder in its place is left untouched.
    QVERIFY(QFileInfo(libraryPath(dir.path()) + "/inside").isDir());
}

// A disk with no room: no library at open; later, writes fail and work again once there is.
void TestDownloadLibrary::fullDisk() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("disk");
    QVERIFY(QDir().mkpath(folder));
    // A filesystem of 256 KiB mounted at the folder.
    test::SmallDisk disk(folder, 256 * 1024);
    if (!disk.mounted())
        QSKIP("mounting a small disk needs root");
    const QString filler = folder + "/filler";
    // Appends 4 KiB blocks until a write or flush falls short, so the disk is full.
    const auto fill = [&] {
        QFile file(filler);
        if (!file.open(QIODevice::Append))
            return;
        const QByteArray block(4096, 'f');
        while (file.write(block) == block.size() && file.flush()) {
        }
    };

    fill();
    {
        DownloadLibrary library;
        const auto opened = library.open(folder);
        QVERIFY(!opened.available);
        QCOMPARE(opened.message, utf8(ui::LibraryUnavailable).arg(utf8(ui::DiskFull)));
        checkUnavailable(library);
    }
    QVERIFY(QFile::remove(filler));
    QFile::remove(libraryPath(folder)); // an empty file may be left: a new library either way

    DownloadLibrary library;
    QVERIFY(library.open(folder).available);
    const qint64 kept = library.add(sample("kept"));
    QVERIFY(kept > 0);
    fill();
    DownloadRecord big = sample("big");
    big.title = QString(100000, u'x');
    bool failed = false;
    // Some room may be left after filling, so up to 50 adds of a 100,000-character title, cut on
    // storing, until one fails.
    for (int i = 0; i < 50 && !failed; ++i)
        failed = library.add(big) == 0;
    QVERIFY(failed);
    // The failure is told through lastError, and the library stays available.
    QCOMPARE(library.lastError(), utf8(ui::DiskFull));
    QVERIFY(library.available());
    QVERIFY(QFile::remove(filler));
    QVERIFY(library.add(sample("after")) > 0);
    // A write that succeeds clears the last error.
    QCOMPARE(library.lastError(), QString());
    QVERIFY(library.savedSongs({"kept"}).contains("kept"));
    library.close();
    QCOMPARE(askSql(libraryPath(folder), "PRAGMA integrity_check"), QStringLiteral("ok"));
}

// A writer killed with SIGKILL at twenty moments: the file stays whole, every change it
// reported is there, every Completed row describes its file, and what was running is
// marked Interrupted at the next open.
void TestDownloadLibrary::killedWriter() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("data");
    const QString path = libraryPath(folder);
    // Seeded, so the kill moments are the same on every run.
    QRandomGenerator random(20);
    // The last thing the child said of a row: add leaves it Running, done or fail replace the
    // state.
    struct Reported {
        State state = State::Running;
        qint64 size = 0;
        QString sha256;
    };
    QHash<qint64, Reported> reported;
    int kills = 0;
    for (int round = 0; round < 20; ++round) {
        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // This binary again, as the writer, with its own seed per round, so file names differ
        // between rounds.
        writer.start(QCoreApplication::applicationFilePath(),
                     {WriterArgument, folder, QString::number(round + 1)});
        QVERIFY(writer.waitForStarted());
        // Killed after 1 to 60 lines.
        const int killAfter = 1 + int(random.bounded(60));
        int lines = 0;
        QByteArray pending;
        QList<QByteArray> seen;
        while (lines < killAfter) {
            // Waits up to 10 s for a line; if none comes, the loop ends and the check below fails
            // unless the child is still running.
            if (!writer.canReadLine() && !writer.waitForReadyRead(10000))
                break;
            while (writer.canReadLine() && lines < killAfter) {
                seen.append(writer.readLine().trimmed());
                ++lines;
            }
        }
        QCOMPARE(writer.state(), QProcess::Running);
        writer.kill(); // SIGKILL
        QVERIFY(writer.waitForFinished());
        // CrashExit shows the child was killed rather than exiting on its own.
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
        ++kills;
        // What it said after the moment counted is true as well.
        while (writer.canReadLine())
            seen.append(writer.readLine().trimmed());
        for (const QByteArray &line : seen) {
            const QList<QByteArray> words = line.split(' ');
            QVERIFY2(words.size() >= 2, line.constData());
            // operator[] makes a Running entry for a row first seen in an "add" line.
            Reported &row = reported[words[1].toLongLong()];
            if (words[0] == "done") {
                QCOMPARE(words.size(), 4);
                row = {State::Completed, words[2].toLongLong(), QString::fromLatin1(words[3])};
            } else if (words[0] == "fail") {
                row.state = State::Failed;
            } else {
                QCOMPARE(words[0], QByteArray("add"));
            }
        }

        // Whole, before the library touches it.
        QCOMPARE(askSql(path, "PRAGMA integrity_check"), QStringLiteral("ok"));

        DownloadLibrary library;
        const auto opened = library.open(folder);
        QVERIFY(opened.available);
        // Recovery would mean the file was damaged and moved aside.
        QVERIFY2(!opened.recovered, qPrintable(opened.message));
        QHash<qint64, DownloadRecord> stored;
        // A limit past any row count, so every row is read.
        for (const DownloadRecord &record : library.newest(1000000))
            stored.insert(record.rowid, record);
        QCOMPARE(qint64(stored.size()), library.count());
        int unreported = 0;
        for (const DownloadRecord &record : std::as_const(stored)) {
            // The open has marked every Running row Interrupted.
            QVERIFY(record.state != State::Running);
            if (record.state == State::Completed) {
                const QByteArray bytes = test::fileBytes(record.filePath);
                QCOMPARE(qint64(bytes.size()), record.size);
                QCOMPARE(sha256Hex(bytes), record.sha256);
            }
            const auto it = reported.find(record.rowid);
            if (it == reported.end()) {
                // Added, then killed before it could say so: the last change only.
                QCOMPARE(int(record.state), int(State::Interrupted));
                ++unreported;
                reported.insert(record.rowid, {State::Interrupted, 0, {}});
                continue;
            }
            if (it->state == State::Running) {
                // Still running when killed (or finished just before, unsaid): interrupted.
                if (record.state != State::Interrupted) {
                    ++unreported;
                    QVERIFY(record.state == State::Completed || record.state == State::Failed);
                }
                it->state = record.state;
                it->size = record.size;
                it->sha256 = record.sha256;
            } else {
                QCOMPARE(int(record.state), int(it->state));
                if (it->state == State::Completed) {
                    QCOMPARE(record.size, it->size);
                    QCOMPARE(record.sha256, it->sha256);
                }
            }
        }
        // A kill can cut off the line of at most one committed change.
        QVERIFY(unreported <= 1);
        // Rows are never removed by the writer, so every reported row is there and none came
        // without a report.
        QCOMPARE(stored.size(), reported.size()); // no reported row lost
    }
    QCOMPARE(kills, 20);
    // Each round begins with an add, since nothing runs at start, so there are at least twenty
    // rows.
    QVERIFY(reported.size() >= 20);
    int completed = 0;
    for (const Reported &row : std::as_const(reported))
        completed += row.state == State::Completed;
    qInfo("%d kills, %d rows, %d of them completed", kills, int(reported.size()), completed);
}

// A main of its own so the same binary can be either the tests or the writer child.
int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    // Exactly the writer's argument, the folder and the seed.
    if (argc == 4 && qstrcmp(argv[1], WriterArgument) == 0)
        return runWriter(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toUInt());
    TestDownloadLibrary test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_downloadlibrary.moc"
