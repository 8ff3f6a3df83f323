// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "album/batchrunner.h"
#include "album/savedsong.h"
#include "album/songlinks.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

class QMenu;

namespace quavrel {

class BatchWindow;
class BrowserView;
class WindowRuntime;

// What a batch knows of the page it was opened on, for each song it saves: the page's
// metadata (as the browser view reads it), the song's place among the page's songs (1 for
// the first), and whether the songs go into a folder of their album. `replaces` is the file
// of this song saved at a lower quality, when the song is saved again to better it (empty
// otherwise): the saver's owner keeps or replaces it once the better one is whole.
struct AlbumContext {
    QByteArray pageMetadata;
    int place = 0;
    bool ownFolder = false;
    QString replaces;
};

// Album downloads for MainWindow's browser: the right-click menu offers the songs that the
// page (frames included) or the link under the pointer leads to, and each choice opens a
// batch window. It belongs to the browser view; the windows go with it.
class SongBatches : public QObject {
    Q_OBJECT
public:
    using Saver = std::function<Download *(const QUrl &address, const SongLink &song,
                                           const AlbumContext &album,
                                           Download::AddressSource source, const QString &rate)>;
    // The songs of `songIds` already saved, by id; only those whose file is still there.
    using SavedLookup = std::function<QHash<QString, SavedSong>(const QStringList &songIds)>;

    SongBatches(BrowserView *view, WindowRuntime &runtime, Text songPagePrefix,
                std::function<SongUrlService()> service, Saver saver);
    ~SongBatches() override;

    // Asked once by each window opened, with its songs' ids; unset, nothing is taken as saved.
    void setSavedLookup(SavedLookup lookup) { m_savedLookup = std::move(lookup); }

    // Adds "下载这首歌…" when `link` is a song's, and "下载本页歌曲…" when the page links to
    // any song.
    void extendMenu(QMenu *menu, const PageLink &link, const QList<PageLink> &pageLinks);
    // A new batch window listing `songs`, shown.
    BatchWindow *open(const QList<SongLink> &songs);
    QList<BatchWindow *> windows() const;

signals:
    void windowOpened(quavrel::BatchWindow *window);

private:
    BrowserView *m_view;
    WindowRuntime &m_runtime;
    Text m_prefix;
    std::function<SongUrlService()> m_service;
    Saver m_saver;
    SavedLookup m_savedLookup;
    QList<QPointer<BatchWindow>> m_windows;
};

} // namespace quavrel
