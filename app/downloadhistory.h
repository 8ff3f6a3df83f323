// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "library/downloadrecord.h"
#include "song/songurlservice.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace quavrel {

class BrowserDownloads;
class Download;
class LibraryRecorder;
class LibraryService;

// The library seen from the downloads window: earlier downloads shown under this run's,
// and what the window's buttons ask of the library ("从列表中删除", "清除已完成", "重试").
// Also notes a song saved before when the user asks for it again.
class DownloadHistory : public QObject {
    Q_OBJECT
public:
    DownloadHistory(BrowserDownloads *downloads, LibraryRecorder *recorder,
                    std::function<SongUrlService()> service, QObject *parent = nullptr);

    // Opens the library in `folder` on its thread and shows its newest rows; opened() tells
    // what went wrong. The filter box finds older rows there as it is typed into.
    void open(const QString &folder);
    // The library has been opened and what it holds is in the downloads window (or it could
    // not be opened).
    bool isLoaded() const { return m_loaded; }
    // The best saved file of each of `songIds` still where it was saved; answered from
    // memory, never waiting on the library.
    QHash<QString, DownloadRecord> savedSongs(const QStringList &songIds);
    // Whether a song saved again at a better quality replaces the file it upgrades (moved to
    // the trash) or leaves it beside the new one.
    void setReplaceOnUpgrade(bool replace) { m_replaceOnUpgrade = replace; }

signals:
    // Opening came to this message for the user; empty when all went well.
    void opened(const QString &message);
    void loaded();

private:
    void noteSavedBefore(Download *download);
    void retry(const DownloadRecord &record);
    void watchUpgrade(Download *download);
    void removeLeftovers(const QList<DownloadRecord> &leftovers, QList<DownloadRecord> &shown);
    void filterHistory(const QString &filter);
    void showOlder();
    LibraryService &libraryService();
    // False when the old file was to go and stays.
    bool replace(const QString &oldFile, const QString &newFile);

    QPointer<BrowserDownloads> m_downloads;
    LibraryRecorder *m_recorder;
    std::function<SongUrlService()> m_service;
    bool m_replaceOnUpgrade = false;
    bool m_loaded = false;
    QHash<QString, DownloadRecord> m_saved; // by file path, as savedSongs() last found them
    QList<DownloadRecord> m_newest;          // the newest rows, shown while nothing is filtered
    bool m_moreHistory = false;              // the library holds older rows than m_newest
    int m_readTo = 0;                        // where the next older rows start, newest first
};

} // namespace quavrel
