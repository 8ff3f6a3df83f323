// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "library/downloadlibrary.h"
#include "library/queuedsong.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace quavrel {

// The library of downloads on a thread of its own, for the window's thread, which never
// waits on SQLite (a slow disk, another program holding the file for seconds): every call
// queues a job and returns at once, and the jobs run one after another, in the order they
// were queued, on one worker that owns the DownloadLibrary.
//
// Writes are fire and forget. add() hands back the Row it will fill: updates queued with it
// land on that row even when queued before the row had a number, since they run after the
// add. Reads answer by a callback run on the window's thread, later; a callback whose
// `context` is gone is not run.
//
// Which songs are saved is asked while a page's links are marked, thousands at once, and is
// answered at once from memory: the best Completed row of every song, read when the library
// opens and kept current by this program's writes (a second start hands over to the running
// one, so no other writer changes it meanwhile). A write is reflected at once as far as its
// record tells, and then as the worker finds the song's rows once the write is done.
class LibraryService : public QObject {
public:
    // A row written by jobs that run in order on the worker: the add sets its number, the
    // updates after it read it there.
    class Row {
    public:
        // The row's number once the add has run (0 before, and when it failed).
        qint64 rowid() const { return m_rowid.load(); }

    private:
        friend class LibraryService;
        std::atomic<qint64> m_rowid{0};
    };
    using RowRef = std::shared_ptr<Row>;

    // What opening came to, with the newest rows and the rows whose partial files a run
    // that ended left behind.
    struct Opened {
        DownloadLibrary::OpenResult result;
        QString problem; // why it is not available or not writable
        QList<DownloadRecord> newest;
        QList<DownloadRecord> leftovers;
    };
    template <typename T>
    using Answer = std::function<void(const T &)>;

    // How long the program's end waits for the writes queued before it.
    static constexpr int FinishWaitMs = 3000;
    // How long a job waits for another program's write to end: no window waits on it, and
    // a write given up is lost. The program's end stops the wait.
    static constexpr int BusyWaitMs = 30000;

    explicit LibraryService(QObject *parent = nullptr);
    ~LibraryService() override;

    // Opens the library in `folder` on the worker, and reads the newest `firstRows` rows.
    void open(const QString &folder, int firstRows, QObject *context, Answer<Opened> done);
    // The open has answered: available, or not.
    bool isOpened() const { return m_opened; }

    // Writes; nothing is written when the library is not writable or the program is ending.
    RowRef add(const DownloadRecord &record);
    // Writes `record` into `row` (record.rowid is not read).
    void update(const RowRef &row, const DownloadRecord &record);
    // Writes `record` into the row record.rowid.
    void update(const DownloadRecord &record);
    void remove(qint64 rowid);
    void clearFinished();

    // Reads, answered later on the window's thread.
    void newest(int limit, int offset, QObject *context, Answer<QList<DownloadRecord>> done);
    void search(const QString &text, int limit, QObject *context,
                Answer<QList<DownloadRecord>> done);

    // A write of the kept queue of album batches, in turn with the others; nothing is
    // written when the library is not writable.
    void writeQueue(std::function<void(SongQueue &queue)> write);
    // The kept queue's unfinished songs, once the ended ones are forgotten.
    void unfinishedSongs(QObject *context, Answer<QList<QueuedSong>> done);

    // For each of `songIds` that has a Completed row, the best one, from memory (see above):
    // only its rowid, songId, rateAsked, qualityArrived, filePath, size and state are set.
    // Empty until the open has answered.
    QHash<QString, DownloadRecord> savedSongs(const QStringList &songIds) const;

    // The program is ending: no more jobs are taken, the ones queued run, waiting at most
    // FinishWaitMs for them before those not yet begun are dropped, and the library is
    // closed. The destructor does the same.
    void finish();

private:
    using Job = std::function<void(DownloadLibrary &library)>;

    void startThread();
    bool post(Job job);
    // Runs `answer` on the window's thread, if `context` is still there then.
    template <typename T>
    void reply(const QPointer<QObject> &context, Answer<T> answer, T value);
    // The cache: `record` as written, and then the song as the worker finds it.
    void noteWritten(const DownloadRecord &record, bool added);
    // On the worker, once a write of `songId` is done; `counted` when noteWritten() counted it.
    void refreshSong(DownloadLibrary &library, const QString &songId, quint64 generation,
                     bool counted);

    QThread m_thread;
    QObject *m_context; // lives on m_thread: jobs are queued to it
    std::unique_ptr<DownloadLibrary> m_library;
    std::shared_ptr<std::atomic_bool> m_dropping = std::make_shared<std::atomic_bool>(false);
    // The latest search asked: one typed over before its turn came is not run.
    std::shared_ptr<std::atomic<quint64>> m_latestSearch =
        std::make_shared<std::atomic<quint64>>(0);
    bool m_finished = false;
    bool m_opened = false;
    QHash<QString, SavedSongRow> m_saved; // by song id
    QHash<QString, int> m_songWrites;     // writes of a song whose finding is not back yet
    quint64 m_generation = 0;             // one more at every clearFinished()
};

} // namespace quavrel
