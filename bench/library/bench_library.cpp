// SPDX-License-Identifier: GPL-3.0-or-later
// The library of downloads with 10,000 rows on disk, measured against references in the
// same run:
//   savedSongs(2,000 ids)  marking a page's song links: the goal is 20 ms at most
//   newest(10000)          the whole list, newest first
//   search("ab", 200)      the search box
// each against the same SQL, stepped through every column of every row with SQLite's C API
// alone, on an in-memory copy of the same file (no disk, no QString, no choosing of each
// song's best row: the floor for that query), and against SELECT count(*) on the file. Runs
// interleave; medians are compared. "rows": what the call returns (songs for savedSongs),
// and the rows the reference stepped through.
//
// Usage: bench_library [runs]   (default 31; exit status 1 when the goal is missed)

#include "bench/earlierdownloads.h"
#include "bench/median.h"
#include "library/downloadlibrary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace quavrel;

namespace {

constexpr int Rows = 10000;
constexpr int Songs = 7000; // some songs saved more than once
constexpr int AskedIds = 2000;
constexpr double GoalMs = 20.0;

// The library's own queries, for the references (kept in step with downloadlibrary.cpp).
constexpr char NewestSql[] =
    "SELECT id, song_id, page_address, title, artist, album, rate_asked, quality_arrived,"
    " file_path, size, sha256, started, ended, state, reason FROM downloads"
    " ORDER BY coalesce(ended, started) DESC, id DESC LIMIT ?1";
constexpr char SearchSql[] =
    "SELECT id, song_id, page_address, title, artist, album, rate_asked, quality_arrived,"
    " file_path, size, sha256, started, ended, state, reason FROM downloads"
    " WHERE title LIKE ?1 ESCAPE '\\' OR artist LIKE ?1 ESCAPE '\\'"
    " OR album LIKE ?1 ESCAPE '\\'"
    " ORDER BY coalesce(ended, started) DESC, id DESC LIMIT ?2";
constexpr char SavedSql[] =
    "SELECT d.id, d.song_id, d.page_address, d.title, d.artist, d.album, d.rate_asked,"
    " d.quality_arrived, d.file_path, d.size, d.sha256, d.started, d.ended, d.state, d.reason"
    " FROM temp.wanted_songs w CROSS JOIN downloads d ON d.song_id = w.song_id AND d.state = 1";

using quavrel::bench::word;

using quavrel::bench::median;

double timeMs(const std::function<void()> &work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Steps a statement through, touching every column as the library reads it.
int stepAll(sqlite3_stmt *statement) {
    int rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            if (sqlite3_column_type(statement, column) == SQLITE_TEXT) {
                sqlite3_column_text16(statement, column);
                sqlite3_column_bytes16(statement, column);
            } else {
                sqlite3_column_int64(statement, column);
            }
        }
        ++rows;
    }
    sqlite3_reset(statement);
    return rows;
}

sqlite3_stmt *prepare(sqlite3 *db, const char *sql) {
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
        SQLITE_OK)
        std::fprintf(stderr, "bench_library: %s\n", sqlite3_errmsg(db));
    return statement;
}

void exec(sqlite3 *db, const char *sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        std::fprintf(stderr, "bench_library: %s\n", sqlite3_errmsg(db));
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 31;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;

    // The library: 10,000 rows, each added and finished as a download is.
    DownloadLibrary library;
    if (!library.open(dir.path()).available) {
        std::fprintf(stderr, "bench_library: %s\n", qPrintable(library.problem()));
        return 2;
    }
    QRandomGenerator random(10000);
    static const char *const rates[] = {"flac", "320", "236", "128"};
    const double buildMs = timeMs([&] {
        for (int i = 0; i < Rows; ++i) {
            DownloadRecord record;
            record.songId = QString::number(100000 + random.bounded(Songs));
            record.pageAddress = QStringLiteral("http://music.test/song/") + record.songId;
            record.title = word(random) + u' ' + word(random);
            record.artist = word(random);
            record.album = word(random) + u' ' + word(random);
            record.rateAsked = QLatin1String(rates[random.bounded(4)]);
            record.qualityArrived = QStringLiteral("MP3 · 320 kbps · 3:21");
            record.filePath = QStringLiteral("/home/user/Music/") + record.artist +
                              QStringLiteral(" - ") + record.title + QStringLiteral(".mp3");
            record.started =
                QDateTime::fromMSecsSinceEpoch(1'780'000'000'000 + i * 60'000LL, Qt::UTC);
            record.state = DownloadRecord::State::Running;
            record.rowid = library.add(record);
            const quint32 end = random.bounded(10);
            record.state = end < 7   ? DownloadRecord::State::Completed
                           : end < 9 ? DownloadRecord::State::Failed
                                     : DownloadRecord::State::Cancelled;
            record.ended = record.started.addSecs(30);
            record.size = 8'000'000 + random.bounded(4'000'000);
            record.sha256 = QString(64, u'0');
            if (!record.rowid || !library.update(record)) {
                std::fprintf(stderr, "bench_library: %s\n", qPrintable(library.lastError()));
                std::exit(2);
            }
        }
    });
    QStringList ids; // 3 of 4 saved at some time, the rest never
    for (int i = 0; i < AskedIds; ++i)
        ids.append(QString::number(100000 + (i % 4 == 3 ? Songs + i : random.bounded(Songs))));

    // The references: SQLite alone on an in-memory copy of the same file, and count(*).
    sqlite3 *file = nullptr;
    sqlite3 *memory = nullptr;
    sqlite3_open_v2(QFile::encodeName(library.filePath()).constData(), &file, SQLITE_OPEN_READWRITE,
                    nullptr);
    sqlite3_open(":memory:", &memory);
    sqlite3_backup *copy = sqlite3_backup_init(memory, "main", file, "main");
    sqlite3_backup_step(copy, -1);
    sqlite3_backup_finish(copy);
    exec(memory, "CREATE TEMP TABLE wanted_songs (song_id TEXT PRIMARY KEY) WITHOUT ROWID");
    sqlite3_stmt *newest = prepare(memory, NewestSql);
    sqlite3_stmt *search = prepare(memory, SearchSql);
    sqlite3_stmt *saved = prepare(memory, SavedSql);
    sqlite3_stmt *add = prepare(memory, "INSERT OR IGNORE INTO temp.wanted_songs VALUES (?1)");
    sqlite3_stmt *count = prepare(file, "SELECT count(*) FROM downloads");
    if (!newest || !search || !saved || !add || !count)
        return 2;

    struct Query {
        Query(const char *name, std::function<int()> ours, std::function<int()> reference)
            : name(name)
            , ours(std::move(ours))
            , reference(std::move(reference)) {}
        const char *name;
        std::function<int()> ours;
        std::function<int()> reference;
        std::vector<double> oursMs, referenceMs;
        int oursRows = 0, referenceRows = 0;
    };
    std::vector<Query> queries;
    queries.emplace_back(
        "savedSongs(2000 ids)", [&] { return int(library.savedSongs(ids).size()); },
        [&] {
            exec(memory, "BEGIN; DELETE FROM temp.wanted_songs");
            for (const QString &id : ids) {
                sqlite3_bind_text16(add, 1, id.constData(), int(id.size() * 2), SQLITE_STATIC);
                sqlite3_step(add);
                sqlite3_reset(add);
            }
            // Every Completed row of the songs, every column read.
            const int rows = stepAll(saved);
            exec(memory, "DELETE FROM temp.wanted_songs; COMMIT");
            return rows;
        });
    queries.emplace_back(
        "newest(10000)", [&] { return int(library.newest(10000).size()); },
        [&] {
            sqlite3_bind_int(newest, 1, 10000);
            return stepAll(newest);
        });
    queries.emplace_back(
        "search(\"ab\", 200)", [&] { return int(library.search("ab", 200).size()); },
        [&] {
            sqlite3_bind_text16(search, 1, u"%ab%", 8, SQLITE_STATIC);
            sqlite3_bind_int(search, 2, 200);
            return stepAll(search);
        });
    std::vector<double> countMs;
    qint64 counted = 0;

    for (int run = 0; run < runs; ++run) {
        for (Query &query : queries) {
            query.oursMs.push_back(timeMs([&] { query.oursRows = query.ours(); }));
            query.referenceMs.push_back(timeMs([&] { query.referenceRows = query.reference(); }));
        }
        countMs.push_back(timeMs([&] {
            if (sqlite3_step(count) == SQLITE_ROW)
                counted = sqlite3_column_int64(count, 0);
            sqlite3_reset(count);
        }));
    }

    std::printf("bench_library: %d rows built in %.0f ms (%.0f adds and updates a second); "
                "medians of %d runs\n",
                Rows, buildMs, 2 * Rows / (buildMs / 1000), runs);
    std::printf("%-22s %8s %6s %12s %6s %8s\n", "query", "library", "rows", "in-memory", "rows",
                "ratio");
    for (const Query &query : queries) {
        const double ours = median(query.oursMs);
        const double reference = median(query.referenceMs);
        std::printf("%-22s %5.2f ms %6d %9.2f ms %6d %7.2fx\n", query.name, ours, query.oursRows,
                    reference, query.referenceRows, ours / reference);
    }
    const double counting = median(countMs);
    std::printf("%-22s %5.2f ms %6lld   (the floor: SELECT count(*) on the file)\n", "count(*)",
                counting, counted);
    const double marking = median(queries.front().oursMs);
    const bool met = marking <= GoalMs;
    std::printf("goal: marking %d links against %d rows in <= %.0f ms: %s (%.2f ms, %.0fx "
                "count(*))\n",
                AskedIds, Rows, GoalMs, met ? "met" : "NOT met", marking, marking / counting);

    for (sqlite3_stmt *statement : {newest, search, saved, add, count})
        sqlite3_finalize(statement);
    sqlite3_close(memory);
    sqlite3_close(file);
    return met ? 0 : 1;
}
