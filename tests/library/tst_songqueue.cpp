// SPDX-License-Identifier: GPL-3.0-or-later
// The kept queue of album batches on a real library file: each step of a song kept across a
// reopen, only unfinished songs read back, songs saved since their batch left out, and a
// library of the version before brought to the queue with its rows intact.
#include "library/downloadlibrary.h"
#include "library/songqueue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace quavrel;
using Step = QueuedSong::Step;

namespace {

// The file name the library keeps inside its folder, so the raw SQLite helpers below reach the
// same file that DownloadLibrary opens.
QString libraryPath(const QString &folder) {
    return QDir(folder).filePath(QStringLiteral("library.sqlite"));
}

// Runs one or more statements through sqlite3_exec on a connection of its own and returns true
// only if both the open and every statement succeed; on failure the SQLite message is logged, and
// the handle is closed either way.
bool runSql(const QString &path, const char *sql) {
    sqlite3 *db = nullptr;
    const bool done = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!done)
        qWarning("runSql: %s", sqlite3_errmsg(db));
    sqlite3_close(db);
    return done;
}

// Returns the first column of the first row as text, or "<error>" when the open, the prepare or
// the step fails or no row comes back. Finalize and close run on every path, and both accept a
// null handle.
QString askSql(const QString &path, const char *sql) {
    sqlite3 *db = nullptr;
    sqlite3_stmt *statement = nullptr;
    QString value = QStringLiteral("<error>");
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

// Times on a fixed base, so that at(150) is 150 seconds after at(0). savedSinceLeftOut relies on
// this to place a saved row before or after a batch's added time.
QDateTime at(qint64 seconds) {
    return QDateTime::fromMSecsSinceEpoch(1'780'000'000'000 + seconds * 1000, Qt::UTC);
}

// A batch of `count` songs, numbered from 1, as a batch window writes it.
QList<QueuedSong> batchOf(qint64 batch, int count, qint64 addedSeconds = 0) {
    // Each test builds batches from here, so the songs differ only in batch, place and added time
    // unless a test changes them.
    QList<QueuedSong> songs;
    for (int place = 1; place <= count; ++place) {
        QueuedSong song;
        song.batch = batch;
        song.place = place;
        // Ids follow the pattern b<batch>s<place>, for example b1s2 for batch 1, place 2; the
        // tests name songs by these ids.
        song.songId = QStringLiteral("b%1s%2").arg(batch).arg(place);
        song.pageAddress = QStringLiteral("http://music.test/song/") + song.songId;
        song.linkTitle = QStringLiteral("Song %1").arg(place);
        song.rates = {QStringLiteral("flac"), QStringLiteral("320"), QStringLiteral("128")};
        // The explicit length of 18 keeps the zero byte and the "tail" after it: 13 bytes of JSON,
        // 1 zero byte and 4 more. A round trip that cut at the zero would fail the comparison.
        song.pageMetadata = QByteArray("{\"album\":\"A\"}\0tail", 18);
        // Set true here; keptAsWritten sets some songs false so both values are covered.
        song.ownFolder = true;
        song.added = at(addedSeconds);
        songs.append(song);
    }
    return songs;
}

// A fresh DownloadLibrary reads what reached the file rather than what the writing instance holds.
// A failed open gives an empty list, which then shows up as a size mismatch.
QList<QueuedSong> unfinishedIn(const QString &folder) {
    DownloadLibrary library;
    if (!library.open(folder).available)
        return {};
    return library.queue().unfinished();
}

} // namespace

// Each slot makes its own QTemporaryDir, so no test sees another's library file.
class TestSongQueue : public QObject {
    Q_OBJECT
private slots:
    void keptAsWritten();
    void steps_data();
    void steps();
    void savedSinceLeftOut();
    void abandonedAndForgotten();
    void keptPartialsAreNoLeftovers();
    void versionTwoMigrated();
};

// Every field of a song comes back as it went in, after a reopen, in the batches' order.
void TestSongQueue::keptAsWritten() {
    QTemporaryDir dir;
    QList<QueuedSong> first = batchOf(20, 3, 10);
    // Batch 10 is added at 5 seconds and batch 20 at 10, so the expected order puts batch 10
    // first.
    QList<QueuedSong> second = batchOf(10, 2, 5); // an older batch with a greater number
    // A title with quotes, an embedded NUL and a lone high surrogate; the exact comparisons below
    // require all of it back unchanged.
    first[1].linkTitle = QStringLiteral("引号\"'") + QChar(0) + QStringLiteral(" a lone ") +
                        QChar(0xD800) + QStringLiteral(" surrogate");
    // Empty metadata and ownFolder false cover the values that batchOf never writes.
    second[0].pageMetadata.clear();
    second[0].ownFolder = false;
    second[1].pageMetadata.clear();
    second[1].ownFolder = false;
    {
        DownloadLibrary library;
        QVERIFY(library.open(dir.path()).available);
        library.queue().addBatch(first);
        library.queue().addBatch(second);
        // Written again (a window started twice): what is kept stays.
        QList<QueuedSong> again = batchOf(20, 3, 99);
        again[0].linkTitle = QStringLiteral("changed");
        library.queue().asked(20, 1, QStringLiteral("320"));
        library.queue().addBatch(again);
    }
    const QList<QueuedSong> kept = unfinishedIn(dir.path());
    // Five rows, not eight: writing batch 20 again adds no duplicates.
    QCOMPARE(kept.size(), 5);
    QList<QueuedSong> expected = second + first;
    // expected[2] is batch 20, place 1, which comes after batch 10's two songs. It keeps its first
    // title and added time, with the step and rate from asked().
    expected[2].step = Step::Asked;
    expected[2].rate = QStringLiteral("320");
    for (int i = 0; i < kept.size(); ++i) {
        QCOMPARE(kept[i].batch, expected[i].batch);
        QCOMPARE(kept[i].place, expected[i].place);
        QCOMPARE(kept[i].linkTitle, expected[i].linkTitle);
        QCOMPARE(kept[i].pageMetadata, expected[i].pageMetadata);
        QCOMPARE(kept[i].rates, expected[i].rates);
        QCOMPARE(kept[i].added, expected[i].added);
        // The field-by-field checks above name the field that differs; this comparison covers the
        // fields they leave out, such as the id and the step.
        QCOMPARE(kept[i], expected[i]);
    }
}

// The last step kept is the one read back; an end, once reached, stays.
void TestSongQueue::steps_data() {
    // Each row lists the calls made on song 2 of batch 1, then what should be read back after a
    // reopen. The step and the texts are checked only while the song is unfinished.
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("unfinished");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("partPath");
    QTest::addColumn<QString>("validator");

    // A null QString: the value expected for fields that no call has set.
    const QString none;
    const QString part = QStringLiteral("/dl/.s.flac.part");
    const QString address = QStringLiteral("http://files.test/s.flac?t=1");
    QTest::newRow("waiting") << QStringList{} << true << int(Step::Waiting) << none << none
                             << none << none;
    // Two asks in a row: the later rate is the one kept.
    QTest::newRow("asked, fallen back") << QStringList{"asked flac", "asked 320"} << true
                                        << int(Step::Asked) << "320" << none << none << none;
    QTest::newRow("addressed") << QStringList{"asked flac", "addressed"} << true
                               << int(Step::Addressed) << "flac" << address << none << none;
    QTest::newRow("transferring") << QStringList{"asked flac", "addressed", "transferring"}
                                  << true << int(Step::Transferring) << "flac" << address << part
                                  << "\"etag-1\"";
    // Asking again after a transfer returns the step to Asked but keeps the address, the part file
    // and the validator.
    QTest::newRow("asked again after a transfer")
        << QStringList{"asked flac", "addressed", "transferring", "asked flac"} << true
        << int(Step::Asked) << "flac" << address << part << "\"etag-1\"";
    // For rows that end the song, the zeros and empty texts are never compared, because steps()
    // returns early.
    QTest::newRow("saved") << QStringList{"asked flac", "addressed", "transferring", "saved"}
                           << false << 0 << none << none << none << none;
    QTest::newRow("failed") << QStringList{"asked flac", "failed"} << false << 0 << none << none
                            << none << none;
    // A song can be abandoned straight from transferring, without an ask first.
    QTest::newRow("abandoned") << QStringList{"transferring", "abandoned"} << false << 0 << none
                               << none << none << none;
    // Once saved, a later ask or transfer does not bring the song back.
    QTest::newRow("an end stays") << QStringList{"saved", "asked flac", "transferring"} << false
                                  << 0 << none << none << none << none;
}

// Song 1 of the batch is never touched, so it tells whether a call reached only the song it names.
void TestSongQueue::steps() {
    QFETCH(QStringList, calls);
    QFETCH(bool, unfinished);
    QFETCH(int, step);
    QFETCH(QString, rate);
    QFETCH(QString, address);
    QFETCH(QString, partPath);
    QFETCH(QString, validator);
    QTemporaryDir dir;
    {
        DownloadLibrary library;
        QVERIFY(library.open(dir.path()).available);
        SongQueue &queue = library.queue();
        queue.addBatch(batchOf(1, 2));
        for (const QString &call : calls) {
            // The first word chooses the call; only "asked" takes a second word, the rate.
            const QStringList words = call.split(u' ');
            if (words[0] == u"asked")
                queue.asked(1, 2, words[1]);
            else if (words[0] == u"addressed")
                queue.addressed(1, 2, QStringLiteral("http://files.test/s.flac?t=1"));
            else if (words[0] == u"transferring")
                queue.transferring(1, 2, QStringLiteral("/dl/.s.flac.part"),
                                   QStringLiteral("\"etag-1\""));
            else if (words[0] == u"saved")
                queue.saved(1, 2);
            else if (words[0] == u"failed")
                queue.failed(1, 2, QStringLiteral("不是音频文件"));
            else if (words[0] == u"abandoned")
                queue.abandoned(1, 2);
        }
        // The other song of the batch is never touched.
        QCOMPARE(queue.unfinishedCount(), unfinished ? 2 : 1);
    }
    // Read through a new library, so only what was written to the file counts.
    const QList<QueuedSong> kept = unfinishedIn(dir.path());
    QCOMPARE(kept.size(), unfinished ? 2 : 1);
    // The untouched song 1 comes first and is still waiting.
    QCOMPARE(int(kept[0].step), int(Step::Waiting));
    if (!unfinished)
        return;
    // Song 2 is read back second, by its place.
    QCOMPARE(kept[1].place, 2);
    QCOMPARE(int(kept[1].step), step);
    QCOMPARE(kept[1].rate, rate);
    QCOMPARE(kept[1].address, address);
    QCOMPARE(kept[1].partPath, partPath);
    QCOMPARE(kept[1].validator, validator);
}

// A run killed after a song was saved but before the queue heard of it: the downloads table
// says it is saved, and it is not asked again. A saved row older than the batch does not count.
void TestSongQueue::savedSinceLeftOut() {
    // The batch is added at 100 seconds; each downloads row below is placed by its end time
    // relative to that.
    QTemporaryDir dir;
    DownloadLibrary library;
    QVERIFY(library.open(dir.path()).available);
    library.queue().addBatch(batchOf(1, 3, 100));
    // Writes a downloads row straight to the library, bypassing the queue, with its end one second
    // after its start.
    const auto saved = [&](const QString &songId, qint64 endSeconds, DownloadRecord::State state) {
        DownloadRecord record;
        record.songId = songId;
        record.started = at(endSeconds - 1);
        record.ended = at(endSeconds);
        record.state = state;
        QVERIFY(library.add(record) > 0);
    };
    saved(QStringLiteral("b1s1"), 150, DownloadRecord::State::Completed); // after: saved
    saved(QStringLiteral("b1s2"), 50, DownloadRecord::State::Completed);  // before: an old file
    saved(QStringLiteral("b1s3"), 150, DownloadRecord::State::Failed);    // not saved
    const QList<QueuedSong> kept = library.queue().unfinished();
    // Only b1s1 is left out, because its completed row ended at 150, after the batch was added at
    // 100.
    QCOMPARE(kept.size(), 2);
    QCOMPARE(kept[0].songId, QStringLiteral("b1s2"));
    QCOMPARE(kept[1].songId, QStringLiteral("b1s3"));
    // The count agrees with the list, so it applies the same rule.
    QCOMPARE(library.queue().unfinishedCount(), 2);
}

// "放弃" ends every unfinished song; the batches left with no unfinished song are forgotten,
// and a batch with one still under way is kept whole.
void TestSongQueue::abandonedAndForgotten() {
    QTemporaryDir dir;
    const QString path = libraryPath(dir.path());
    DownloadLibrary library;
    QVERIFY(library.open(dir.path()).available);
    SongQueue &queue = library.queue();
    queue.addBatch(batchOf(1, 2));
    queue.addBatch(batchOf(2, 2));
    // Batch 1 ends wholly (saved, then failed); batch 2 still has song 2 waiting.
    queue.saved(1, 1);
    queue.failed(1, 2, QStringLiteral("服务器拒绝"));
    queue.saved(2, 1);
    queue.forgetEnded();
    // A separate connection sees one batch and two queue rows: batch 1 is gone, and batch 2 is
    // kept with its saved song.
    QCOMPARE(askSql(path, "SELECT count(*) FROM queue_batches"), QStringLiteral("1"));
    QCOMPARE(askSql(path, "SELECT count(*) FROM queue"), QStringLiteral("2"));
    QCOMPARE(queue.unfinishedCount(), 1);
    // Ends the one waiting song, so the next forgetEnded can drop batch 2 too.
    queue.abandonUnfinished();
    QCOMPARE(queue.unfinishedCount(), 0);
    QVERIFY(queue.unfinished().isEmpty());
    queue.forgetEnded();
    QCOMPARE(askSql(path, "SELECT count(*) FROM queue"), QStringLiteral("0"));
    QCOMPARE(askSql(path, "SELECT count(*) FROM queue_batches"), QStringLiteral("0"));
}

// An interrupted download's partial file that the queue keeps for a song still to be
// continued is not a leftover to remove; once the song is given up, it is.
void TestSongQueue::keptPartialsAreNoLeftovers() {
    QTemporaryDir dir;
    DownloadLibrary library;
    QVERIFY(library.open(dir.path()).available);
    // Two interrupted rows for one song, each with a part file, both candidates for leftovers.
    const QString kept = QStringLiteral("/songs/kept.flac.part");
    const QString other = QStringLiteral("/songs/other.flac.part");
    for (const QString &part : {kept, other}) {
        DownloadRecord record;
        record.songId = QStringLiteral("b1s1");
        record.started = at(10);
        record.state = DownloadRecord::State::Interrupted;
        record.partPath = part;
        QVERIFY(library.add(record) > 0);
    }
    SongQueue &queue = library.queue();
    queue.addBatch(batchOf(1, 2));
    // The queue now holds the first part path, with validator "1000", for song 1, which is still
    // unfinished.
    queue.transferring(1, 1, kept, QStringLiteral("1000"));
    const auto leftovers = [&] {
        QStringList paths;
        for (const DownloadRecord &record : library.leftovers())
            paths << record.partPath;
        return paths;
    };
    // The part file the queue keeps is not offered as a leftover; the other one is.
    QCOMPARE(leftovers(), QStringList{other});
    // value(0) yields an empty song when the list is empty, so a failure reports a mismatch
    // instead of crashing.
    QCOMPARE(queue.unfinished().value(0).partPath, kept);
    QCOMPARE(queue.unfinished().value(0).validator, QStringLiteral("1000"));
    // Once the song is given up, the queue no longer claims its part file, and both part files
    // count as leftovers.
    queue.abandoned(1, 1);
    QCOMPARE(leftovers().size(), 2);
}

// A library of version 2, with a finished and an interrupted row, gains the queue; its rows
// stay as they were.
void TestSongQueue::versionTwoMigrated() {
    QTemporaryDir dir;
    const QString path = libraryPath(dir.path());
    // Builds the earlier layout by hand: a UTF-16le file, the downloads table and its indexes,
    // part_path added by ALTER, one finished row and one row without an end, then the application
    // id and user version 2.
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
                   "ALTER TABLE downloads ADD COLUMN part_path TEXT NOT NULL DEFAULT '';"
                   "INSERT INTO downloads (song_id, title, file_path, size, started, ended, state)"
                   " VALUES ('7', 'seven', '/songs/7.flac', 12, 1000, 2000, 1);"
                   "INSERT INTO downloads (song_id, title, started, state, part_path)"
                   " VALUES ('8', 'eight', 3000, 0, '/songs/.8.flac.part');"
                   "PRAGMA application_id = 1364610114; PRAGMA user_version = 2;"));
    {
        DownloadLibrary library;
        const auto opened = library.open(dir.path());
        // Opening must migrate in place: not recovered, not read-only. On failure the library's
        // message is printed.
        QVERIFY2(opened.available && !opened.recovered && !opened.readOnly,
                 qPrintable(opened.message));
        // Exactly one row is reported as interrupted.
        QCOMPARE(opened.interrupted, 1);
        const QList<DownloadRecord> rows = library.newest(10);
        QCOMPARE(rows.size(), 2);
        // The row without an end comes first: its start at 3000 is later than the other row's end
        // at 2000.
        QCOMPARE(rows[0].title, QStringLiteral("eight"));
        QCOMPARE(rows[0].partPath, QStringLiteral("/songs/.8.flac.part"));
        QCOMPARE(rows[1].title, QStringLiteral("seven"));
        QCOMPARE(rows[1].size, 12);
        // The migrated file starts with an empty queue, and the next lines write to it.
        QVERIFY(library.queue().unfinished().isEmpty());
        library.queue().addBatch(batchOf(1, 2));
        // An empty validator is accepted for a transfer.
        library.queue().transferring(1, 1, QStringLiteral("/songs/.b1s1.part"), {});
    }
    // Once closed, the file carries the current schema version and passes SQLite's integrity
    // check.
    QCOMPARE(askSql(path, "PRAGMA user_version"), QString::number(LibraryFile::schemaVersion()));
    QCOMPARE(askSql(path, "PRAGMA integrity_check"), QStringLiteral("ok"));
    const QList<QueuedSong> kept = unfinishedIn(dir.path());
    QCOMPARE(kept.size(), 2);
    // The transferring song comes back first, ahead of the waiting song 2.
    QCOMPARE(int(kept[0].step), int(Step::Transferring));
}

// Runs the slots on a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestSongQueue)
#include "tst_songqueue.moc"
