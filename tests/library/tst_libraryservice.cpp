// SPDX-License-Identifier: GPL-3.0-or-later
// The library on its own thread, on a real file in a temporary folder: writes land in the
// order they were queued (updates before the row had a number included), the saved songs
// answered from memory stay in step with the writes, calls return while another program
// holds the file, and the end flushes what was queued before it and writes nothing after.
#include "library/libraryservice.h"

#include "tests/support/testhelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <memory>
#include <optional>

using namespace quavrel;
using State = DownloadRecord::State;

namespace {

DownloadRecord sample(const QString &songId, State state, qint64 endSeconds,
                      const QString &rate = QStringLiteral("320")) {
    DownloadRecord record;
    record.songId = songId;
    record.title = QStringLiteral("Title ") + songId;
    record.rateAsked = rate;
    record.filePath = QStringLiteral("/music/%1-%2.mp3").arg(songId).arg(endSeconds);
    record.started = QDateTime::fromMSecsSinceEpoch(1'780'000'000'000 + endSeconds * 1000, Qt::UTC);
    if (state != State::Running)
        record.ended = record.started.addSecs(1);
    record.state = state;
    return record;
}

// What the worker answers, waited for with the event loop running.
template <typename Ask>
auto answerOf(LibraryService &service, Ask ask) {
    using Rows = QList<DownloadRecord>;
    auto answer = std::make_shared<std::optional<Rows>>();
    QObject context;
    ask(service, &context, [answer](const Rows &rows) { *answer = rows; });
    test::spinUntil([&] { return answer->has_value(); });
    return answer->value_or(Rows());
}

QList<DownloadRecord> newest(LibraryService &service, int limit = 100) {
    return answerOf(service, [limit](LibraryService &s, QObject *context, auto done) {
        s.newest(limit, 0, context, done);
    });
}

bool openIn(LibraryService &service, const QString &folder) {
    auto available = std::make_shared<std::optional<bool>>();
    QObject context;
    service.open(folder, 10, &context, [available](const LibraryService::Opened &opened) {
        *available = opened.result.available;
    });
    test::spinUntil([&] { return available->has_value(); });
    return available->value_or(false);
}

// Another program's connection holding the file with BEGIN EXCLUSIVE until it is released.
class Holder {
public:
    explicit Holder(const QString &path) {
        sqlite3_open(QFile::encodeName(path).constData(), &m_db);
        m_held = sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~Holder() { sqlite3_close(m_db); }
    bool held() const { return m_held; }
    void release() { sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr); }

private:
    sqlite3 *m_db = nullptr;
    bool m_held = false;
};

} // namespace

class TestLibraryService : public QObject {
    Q_OBJECT
private slots:
    void writesLandInOrder();
    void savedSongsFollowTheWrites();
    void callsReturnWhileAnotherHoldsTheFile();
    void finishFlushesThenWritesNothing();
    void finishWhileAnotherHoldsTheFile();
    void unavailableLibrary();
};

void TestLibraryService::writesLandInOrder() {
    QTemporaryDir dir;
    LibraryService service;
    QVERIFY(openIn(service, dir.path()));
    // Updates queued right behind each add, before its row has a number.
    QList<LibraryService::RowRef> rows;
    for (int i = 0; i < 50; ++i) {
        DownloadRecord record = sample(QString::number(i), State::Running, i);
        rows.append(service.add(record));
        record.state = i % 3 ? State::Completed : State::Failed;
        record.ended = record.started.addSecs(1);
        service.update(rows.last(), record);
        if (i % 5 == 0) {
            record.sha256 = QString(64, u'c');
            service.update(rows.last(), record);
        }
    }
    const QList<DownloadRecord> stored = newest(service);
    QCOMPARE(stored.size(), 50);
    for (const DownloadRecord &record : stored) {
        const int i = record.songId.toInt();
        QCOMPARE(record.rowid, rows.at(i)->rowid());
        QCOMPARE(int(record.state), int(i % 3 ? State::Completed : State::Failed));
        QCOMPARE(record.sha256.isEmpty(), i % 5 != 0);
    }
    // A row removed, and one written by its number.
    DownloadRecord renamed = stored.first();
    renamed.title = QStringLiteral("renamed");
    service.update(renamed);
    service.remove(stored.last().rowid);
    const QList<DownloadRecord> after = newest(service);
    QCOMPARE(after.size(), 49);
    QCOMPARE(after.first().title, QStringLiteral("renamed"));
    const auto found = answerOf(service, [](LibraryService &s, QObject *context, auto done) {
        s.search(QStringLiteral("renamed"), 10, context, done);
    });
    QCOMPARE(found.size(), 1);
}

void TestLibraryService::savedSongsFollowTheWrites() {
    QTemporaryDir dir;
    {
        // Saved by an earlier run: found once the library has opened.
        DownloadLibrary earlier;
        QVERIFY(earlier.open(dir.path()).available);
        QVERIFY(earlier.add(sample("a", State::Completed, 1, "128")) > 0);
        QVERIFY(earlier.add(sample("b", State::Failed, 2)) > 0);
    }
    LibraryService service;
    QVERIFY(service.savedSongs({"a"}).isEmpty()); // not open yet
    QVERIFY(openIn(service, dir.path()));
    const auto savedRate = [&](const QString &id) {
        return service.savedSongs({id}).value(id).rateAsked;
    };
    QCOMPARE(savedRate("a"), QStringLiteral("128"));
    QVERIFY(service.savedSongs({"b"}).isEmpty());

    // A better file saved: known at once, then with its row's number.
    const DownloadRecord better = sample("a", State::Completed, 3, "flac");
    const LibraryService::RowRef row = service.add(better);
    QCOMPARE(savedRate("a"), QStringLiteral("flac"));
    QVERIFY(test::spinUntil([&] {
        return row->rowid() > 0 && service.savedSongs({"a"}).value("a").rowid == row->rowid();
    }));
    // Worse saved later: the better stays.
    service.add(sample("a", State::Completed, 4, "128"));
    QCOMPARE(savedRate("a"), QStringLiteral("flac"));
    // The best removed: the next best comes back from the worker.
    service.remove(row->rowid());
    QVERIFY(test::spinUntil([&] { return savedRate("a") == QStringLiteral("128"); }));
    const qint64 next = service.savedSongs({"a"}).value("a").rowid;
    QVERIFY(next > row->rowid());
    // Saved, then retried and failing: no longer saved by that row.
    DownloadRecord c = sample("c", State::Running, 5);
    const LibraryService::RowRef cRow = service.add(c);
    QVERIFY(service.savedSongs({"c"}).isEmpty());
    c.state = State::Completed;
    c.ended = c.started.addSecs(1);
    service.update(cRow, c);
    QCOMPARE(savedRate("c"), QStringLiteral("320"));
    c.state = State::Failed;
    service.update(cRow, c);
    QVERIFY(service.savedSongs({"c"}).isEmpty());
    newest(service); // every finding is back
    QVERIFY(service.savedSongs({"c"}).isEmpty());
    QCOMPARE(savedRate("a"), QStringLiteral("128"));
    // Cleared: nothing saved, and a finding of a write before the clear brings none back.
    service.add(sample("d", State::Completed, 6));
    service.clearFinished();
    QVERIFY(service.savedSongs({"a", "d"}).isEmpty());
    newest(service);
    QVERIFY(service.savedSongs({"a", "d"}).isEmpty());
    service.add(sample("e", State::Completed, 7));
    newest(service);
    QCOMPARE(service.savedSongs({"a", "d", "e"}).keys(), QStringList{"e"});
}

// Another program holds the file: every call returns at once, the event loop runs on, and
// the writes queued meanwhile land once the file is free again (within SQLite's busy wait).
void TestLibraryService::callsReturnWhileAnotherHoldsTheFile() {
    QTemporaryDir dir;
    LibraryService service;
    QVERIFY(openIn(service, dir.path()));
    service.add(sample("a", State::Completed, 1));
    QCOMPARE(newest(service).size(), 1);
    Holder holder(QDir(dir.path()).filePath(QStringLiteral("library.sqlite")));
    QVERIFY(holder.held());
    const LibraryService::RowRef row = service.add(sample("b", State::Completed, 2));
    QCOMPARE(service.savedSongs({"b"}).size(), 1);
    int turns = 0;
    test::spinUntil([&] { return ++turns > 20; }, 500);
    QVERIFY(turns > 20);
    holder.release();
    DownloadRecord c = sample("c", State::Completed, 3);
    service.add(c);
    const QList<DownloadRecord> stored = newest(service);
    QCOMPARE(stored.size(), 3);
    QCOMPARE(stored.at(0).songId, QStringLiteral("c"));
    QCOMPARE(stored.at(1).rowid, row->rowid());
}

void TestLibraryService::finishFlushesThenWritesNothing() {
    QTemporaryDir dir;
    {
        LibraryService service;
        QVERIFY(openIn(service, dir.path()));
        for (int i = 0; i < 200; ++i)
            service.add(sample(QString::number(i), State::Running, i));
        service.finish();
        service.add(sample("late", State::Completed, 1000));
        QVERIFY(service.savedSongs({"late"}).isEmpty());
    }
    DownloadLibrary library;
    QVERIFY(library.open(dir.path()).available);
    QCOMPARE(library.count(), 200);
    QVERIFY(library.search(QStringLiteral("late"), 10).isEmpty());
}

// The program's end does not wait for another program's lock as long as a write would: the
// job under way gives up, and the ones after it are dropped.
void TestLibraryService::finishWhileAnotherHoldsTheFile() {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("library.sqlite"));
    QElapsedTimer clock;
    {
        LibraryService service;
        QVERIFY(openIn(service, dir.path()));
        service.add(sample("a", State::Completed, 1));
        QCOMPARE(newest(service).size(), 1);
        Holder holder(path);
        QVERIFY(holder.held());
        service.add(sample("b", State::Completed, 2));
        service.add(sample("c", State::Completed, 3));
        clock.start();
        service.finish();
    }
    QVERIFY2(clock.elapsed() < LibraryService::BusyWaitMs, qPrintable(QString::number(clock.elapsed())));
    DownloadLibrary library;
    QVERIFY(library.open(dir.path()).available);
    QCOMPARE(library.count(), 1);
}

void TestLibraryService::unavailableLibrary() {
    QTemporaryDir dir;
    const QString underAFile = QDir(dir.path()).filePath(QStringLiteral("file"));
    QFile file(underAFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    LibraryService service;
    QVERIFY(!openIn(service, underAFile + QStringLiteral("/library")));
    const LibraryService::RowRef row = service.add(sample("a", State::Completed, 1));
    QVERIFY(newest(service).isEmpty());
    QCOMPARE(row->rowid(), 0);
    QVERIFY(test::spinUntil([&] { return service.savedSongs({"a"}).isEmpty(); }));
}

QTEST_GUILESS_MAIN(TestLibraryService)
#include "tst_libraryservice.moc"
