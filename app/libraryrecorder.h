// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "library/libraryservice.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>

namespace quavrel {

class Download;
class DownloadManager;

// Keeps the library of downloads in step with the download manager: each download gets a
// row when it is listed, written again whenever what the row says changes (its state, its
// file, what the song turned out to be). A saved file's SHA-256 is worked out on a worker
// and written when known. Downloads listed before the library is opened get their rows
// then. Without a library (unavailable, read-only) nothing is written and nothing fails.
// The writes are queued to the library's own thread (LibraryService): none waits on SQLite.
class LibraryRecorder : public QObject {
    Q_OBJECT
public:
    explicit LibraryRecorder(DownloadManager *manager, QObject *parent = nullptr);
    ~LibraryRecorder() override;

    // Opens the library in `folder` on its thread; `done` has what it came to, with the
    // newest `firstRows` rows, unless `context` is gone by then.
    void open(const QString &folder, int firstRows, QObject *context,
              LibraryService::Answer<LibraryService::Opened> done);
    // The program is ending: nothing more is written, so that downloads it gives up stay
    // Running in the library, to be found interrupted at the next start. What was written
    // before is flushed (a bounded wait).
    void stop();
    LibraryService &service() { return m_service; }
    bool isOpen() const { return m_opened; }
    // The row of `download`; 0 when it has none (yet: the worker has not added it).
    qint64 rowOf(const Download *download) const;
    // What the row of `download` says now.
    static DownloadRecord recordOf(const Download &download, const DownloadRecord &before);

private:
    void track(Download *download);
    void write(Download *download);
    void hash(Download *download, const DownloadRecord &record);

    DownloadManager *m_manager;
    struct Written {
        DownloadRecord record; // as last written
        LibraryService::RowRef row;
    };

    LibraryService m_service;
    bool m_opened = false;
    bool m_stopped = false;
    QHash<const Download *, Written> m_written;
    // Set when the recorder goes: hashing still under way stops at its next block.
    std::shared_ptr<std::atomic_bool> m_ending = std::make_shared<std::atomic_bool>(false);
};

} // namespace quavrel
