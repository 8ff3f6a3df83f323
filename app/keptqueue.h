// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "album/songbatches.h"
#include "library/queuedsong.h"
#include "song/songurlservice.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

namespace quavrel {

class BatchRunner;
class BatchWindow;
class Download;
class DownloadManager;
class DownloadsWindow;
class LibraryRecorder;
class SongQueue;

// The queue of album batches kept in the library, so that songs a run leaves unfinished (a
// crash, SIGKILL, a power cut, a close with songs waiting) carry on at the next start.
//
// Every song a batch will ask for is written when the batch starts, and each step after, as
// the batch and the song's download take it. At the next start, once the library is open,
// the unfinished songs are read off the window thread and offered in the downloads window
// ("上次有 N 首歌曲未完成", "继续", "放弃"), or continued without asking when so set.
// Continuing asks the service again for each (addresses expire), from the rate first chosen
// and down the same fallback; a song the library says was saved since its batch started is
// not asked again. A song's partial file is kept with its length (and validator) until the
// song is continued, when its download takes the rest up from it, or abandoned. Songs the user stops or cancels are not continued; nothing is written
// once the program is ending, so that what it gives up stays unfinished.
class KeptQueue : public QObject {
    Q_OBJECT
public:
    // `ending` says whether the program is ending; `saver` saves an address as a batch's
    // song, as a batch window does.
    KeptQueue(LibraryRecorder *recorder, DownloadManager *manager, DownloadsWindow *window,
              std::function<SongUrlService()> service, SongBatches::Saver saver,
              std::function<bool()> ending, QObject *parent = nullptr);

    // The batches `window` starts are kept.
    void watch(BatchWindow *window);
    // Reads the unfinished songs of the library the recorder opened, on the library's thread,
    // then offers them or continues them.
    void load();
    void setContinueWithoutAsking(bool yes) { m_continueWithoutAsking = yes; }
    bool isLoaded() const { return m_loaded; }
    // The unfinished songs found at start and neither continued nor abandoned yet.
    const QList<QueuedSong> &unfinished() const { return m_unfinished; }

    // "继续": each unfinished song is asked for again, batch after batch.
    void continueUnfinished();
    // "放弃": none is; their partial files go as those of any interrupted download.
    void abandonUnfinished();

signals:
    // The unfinished songs have been read: `count` of them.
    void loaded(int count);

private:
    struct Key {
        qint64 batch = 0;
        int place = 0;
    };

    void follow(BatchRunner *runner, const QList<Key> &keys);
    void followDownload(Download *download, Key key);
    void runNextBatch();
    // Queues a write of the kept queue; nothing once the program is ending.
    void write(std::function<void(SongQueue &queue)> step);
    bool ending() const;
    // Removes what is left of the partial file `partPath` of an earlier run, unless a
    // download of this run has it.
    void discardPartial(const QString &partPath);

    QPointer<LibraryRecorder> m_recorder;
    QPointer<DownloadManager> m_manager;
    QPointer<DownloadsWindow> m_window;
    std::function<SongUrlService()> m_service;
    SongBatches::Saver m_saver;
    std::function<bool()> m_ending;
    bool m_stopped = false;
    bool m_loaded = false;
    bool m_continueWithoutAsking = false;
    qint64 m_lastBatch = 0;
    QList<QueuedSong> m_unfinished;
    QList<QList<QueuedSong>> m_toContinue; // by batch, the next first
    QPointer<BatchRunner> m_continuing;
};

} // namespace quavrel
