// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/libraryservice.h"

#include <QDeadlineTimer>

#include <limits>
#include <optional>

namespace quavrel {

// Runs every library call as a job queued to m_context, an object moved onto the worker thread, so
// the jobs run there in the order they were posted, while their answers are queued back to this
// object on the window's thread. Each write first changes the in-memory map of every song's best
// Completed row through noteWritten(). Its job then calls refreshSong(), which reads the song's
// rows and queues that finding back. m_songWrites counts the writes whose finding is not back yet,
// and m_generation changes at each clearFinished(), so a finding is applied only when no later
// write or clear has come since.
LibraryService::LibraryService(QObject *parent)
    : QObject(parent)
    , m_context(new QObject)
    , m_library(std::make_unique<DownloadLibrary>()) {
    m_thread.setObjectName(QStringLiteral("library"));
    // Once the thread starts, lambdas queued to the context run on m_thread.
    m_context->moveToThread(&m_thread);
    // The flag lets a job's busy wait stop when finish() sets it; the job lambdas also hold copies
    // of the flag.
    m_library->setBusyWait(BusyWaitMs, m_dropping.get());
}

LibraryService::~LibraryService() {
    finish();
    delete m_context; // its thread has ended
    m_library.reset(); // before the flag its waits look at
}

// Started with the first job: a program that never opens its library has no thread for it.
void LibraryService::startThread() {
    if (!m_thread.isRunning() && !m_finished)
        m_thread.start();
}

bool LibraryService::post(Job job) {
    // After finish() nothing more is queued, and startThread() refuses to start the thread again.
    if (m_finished)
        return false;
    startThread();
    QMetaObject::invokeMethod(
        m_context,
        [library = m_library.get(), dropping = m_dropping, job = std::move(job)] {
            // The flag is read when the job's turn comes, so jobs already queued are skipped once
            // finish() has run out of time.
            if (!*dropping)
                job(*library);
        },
        Qt::QueuedConnection);
    return true;
}

template <typename T>
void LibraryService::reply(const QPointer<QObject> &context, Answer<T> answer, T value) {
    QMetaObject::invokeMethod(
        this,
        [context, answer = std::move(answer), value = std::move(value)] {
            // The QPointer is null once the context object is destroyed, and the check runs on the
            // window's thread.
            if (context)
                answer(value);
        },
        Qt::QueuedConnection);
}

void LibraryService::open(const QString &folder, int firstRows, QObject *context,
                          Answer<Opened> done) {
    const QPointer<QObject> guard(context);
    post([this, folder, firstRows, guard, done](DownloadLibrary &library) {
        Opened opened;
        opened.result = library.open(folder);
        opened.problem = library.problem();
        QHash<QString, SavedSongRow> saved;
        if (opened.result.available) {
            opened.newest = library.newest(firstRows);
            opened.leftovers = library.leftovers();
            saved = library.allSavedSongs();
        }
        QMetaObject::invokeMethod(
            this,
            [this, guard, done, opened = std::move(opened), saved = std::move(saved)]() mutable {
                // The map is replaced whether or not the caller's context survives, since every
                // later savedSongs() call reads it.
                m_opened = true;
                m_saved = std::move(saved);
                if (guard)
                    done(opened);
            },
            Qt::QueuedConnection);
    });
}

void LibraryService::noteWritten(const DownloadRecord &record, bool added) {
    if (record.songId.isEmpty())
        return;
    // Counted on the window's thread before the job is queued; refreshSong() takes it off when the
    // finding comes back.
    ++m_songWrites[record.songId];
    const auto it = m_saved.find(record.songId);
    if (record.state == DownloadRecord::State::Completed) {
        SavedSongRow row = SavedSongRow::of(record);
        // An added row has no number yet; the maximum rowid ranks it above any older row with the
        // same rate and time.
        if (added)
            row.rowid = std::numeric_limits<qint64>::max(); // the newest row there will be
        // The entry is replaced when there is none, when the written row ranks higher, or when it
        // is the cached row itself, so a rewrite of the cached row updates the entry even if its
        // rank fell.
        if (it == m_saved.end() || SavedRank::of(*it) < SavedRank::of(row) ||
            (!added && it->rowid == row.rowid))
            m_saved.insert(record.songId, row);
    } else if (!added && it != m_saved.end() && it->rowid == record.rowid) {
        m_saved.erase(it); // the worker finds the next best, if there is one
    }
}

void LibraryService::refreshSong(DownloadLibrary &library, const QString &songId,
                                 quint64 generation, bool counted) {
    std::optional<SavedSongRow> best;
    const QHash<QString, DownloadRecord> found = library.savedSongs({songId});
    // No entry found means the song has no Completed row left, and the finding removes it from the
    // map.
    if (const auto it = found.constFind(songId); it != found.cend())
        best = SavedSongRow::of(*it);
    QMetaObject::invokeMethod(
        this,
        [this, songId, generation, counted, best] {
            // Only remove() passes false, because it never called noteWritten() and so added
            // nothing to the count.
            if (counted) {
                const auto writes = m_songWrites.find(songId);
                if (writes != m_songWrites.end() && --*writes <= 0)
                    m_songWrites.erase(writes);
            }
            // A write queued since will bring a later finding; a clear since, none at all.
            if (m_songWrites.contains(songId) || generation != m_generation)
                return;
            if (best)
                m_saved.insert(songId, *best);
            else
                m_saved.remove(songId);
        },
        Qt::QueuedConnection);
}

LibraryService::RowRef LibraryService::add(const DownloadRecord &record) {
    auto row = std::make_shared<Row>();
    if (m_finished)
        return row;
    noteWritten(record, true);
    post([this, row, record, generation = m_generation](DownloadLibrary &library) {
        // Later jobs on the worker read this store, and rowid() reads it on the window's thread.
        row->m_rowid = library.add(record);
        if (!record.songId.isEmpty())
            refreshSong(library, record.songId, generation, true);
    });
    return row;
}

void LibraryService::update(const RowRef &row, const DownloadRecord &record) {
    if (m_finished || !row)
        return;
    DownloadRecord known = record;
    // Before the add has run, the row is still the newest there will be.
    known.rowid = row->rowid() ? row->rowid() : std::numeric_limits<qint64>::max();
    noteWritten(known, false);
    post([this, row, record, generation = m_generation](DownloadLibrary &library) {
        DownloadRecord written = record;
        written.rowid = row->m_rowid;
        // When the add failed the number stays 0 and nothing is written, but the refresh still
        // runs so the count goes back down.
        if (written.rowid != 0)
            library.update(written);
        if (!record.songId.isEmpty())
            refreshSong(library, record.songId, generation, true);
    });
}

void LibraryService::update(const DownloadRecord &record) {
    // Without a number there is no row to write, and nothing is counted.
    if (m_finished || record.rowid <= 0)
        return;
    noteWritten(record, false);
    post([this, record, generation = m_generation](DownloadLibrary &library) {
        library.update(record);
        if (!record.songId.isEmpty())
            refreshSong(library, record.songId, generation, true);
    });
}

void LibraryService::remove(qint64 rowid) {
    // The song is known only on the worker, so it is read before the row is deleted.
    post([this, rowid, generation = m_generation](DownloadLibrary &library) {
        const QString songId = library.songIdOf(rowid);
        library.remove(rowid);
        if (!songId.isEmpty())
            refreshSong(library, songId, generation, false);
    });
}

void LibraryService::clearFinished() {
    // The generation and the map change only when the clear was really queued.
    if (!post([](DownloadLibrary &library) { library.clearFinished(); }))
        return;
    // Every Completed row goes; rows completed by writes queued after it come back as found.
    ++m_generation;
    m_saved.clear();
}

void LibraryService::newest(int limit, int offset, QObject *context,
                            Answer<QList<DownloadRecord>> done) {
    const QPointer<QObject> guard(context);
    post([this, limit, offset, guard, done](DownloadLibrary &library) {
        reply(guard, done, library.newest(limit, offset));
    });
}

void LibraryService::search(const QString &text, int limit, QObject *context,
                            Answer<QList<DownloadRecord>> done) {
    const QPointer<QObject> guard(context);
    // For example, if searches 1, 2 and 3 are queued before any runs, latest is 3 when each job
    // runs, so 1 and 2 skip and their callbacks never run.
    const quint64 serial = ++*m_latestSearch;
    post([this, text, limit, guard, done, serial, latest = m_latestSearch](
             DownloadLibrary &library) {
        if (serial == *latest)
            reply(guard, done, library.search(text, limit));
    });
}

void LibraryService::writeQueue(std::function<void(SongQueue &queue)> write) {
    post([write = std::move(write)](DownloadLibrary &library) {
        // On a library that is not writable, the write is dropped without telling the caller.
        if (library.writable())
            write(library.queue());
    });
}

void LibraryService::unfinishedSongs(QObject *context, Answer<QList<QueuedSong>> done) {
    const QPointer<QObject> guard(context);
    post([this, guard, done](DownloadLibrary &library) {
        if (!library.available())
            return reply(guard, done, QList<QueuedSong>());
        if (library.writable())
            library.queue().forgetEnded();
        reply(guard, done, library.queue().unfinished());
    });
}

QHash<QString, DownloadRecord> LibraryService::savedSongs(const QStringList &songIds) const {
    QHash<QString, DownloadRecord> saved;
    if (!m_opened || m_saved.isEmpty())
        return saved;
    for (const QString &songId : songIds) {
        const auto it = m_saved.constFind(songId);
        if (it == m_saved.cend())
            continue;
        DownloadRecord record;
        // The maximum marks a row whose add has not run yet, and it is reported as 0.
        record.rowid = it->rowid == std::numeric_limits<qint64>::max() ? 0 : it->rowid;
        record.songId = songId;
        record.rateAsked = it->rateAsked;
        record.qualityArrived = it->qualityArrived;
        record.filePath = it->filePath;
        record.size = it->size;
        record.state = DownloadRecord::State::Completed;
        saved.insert(songId, record);
    }
    return saved;
}

void LibraryService::finish() {
    if (m_finished)
        return;
    m_finished = true;
    // A thread never started has run no jobs and opened no file, so there is nothing to close.
    if (!m_thread.isRunning())
        return;
    // Queued behind every job: they run first, then the file is closed and the thread ends.
    QMetaObject::invokeMethod(
        m_context,
        [library = m_library.get()] {
            library->close();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    // When the wait runs out, the flag ends the running job's busy wait and makes the rest skip.
    // The close queued behind them then runs, and the second wait has no limit.
    if (!m_thread.wait(QDeadlineTimer(FinishWaitMs))) {
        // Another program holds the file: the job under way stops waiting, and those after
        // it are dropped.
        *m_dropping = true;
        m_thread.wait();
    }
}

} // namespace quavrel
