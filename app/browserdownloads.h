// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "album/songbatches.h"
#include "downloads/download.h"

#include <QObject>

#include <memory>

namespace quavrel {

class AlbumFolders;
class LateBytes;
struct SongFacts;
class BrowserView;
class CoverFetcher;
class CookieBridge;
class CookieStore;
class DownloadManager;
class DownloadsWindow;
class FileCheckClient;

// Saving for MainWindow's browser: the download manager over its profile, the downloads
// window and the bridge between the browser's cookies and `cookies`, which go with covers
// only to the music site's `siteHost`. It belongs to the browser view and goes with it,
// which cancels running downloads and removes their partial files.
class BrowserDownloads : public QObject {
public:
    BrowserDownloads(BrowserView *view, CookieStore &cookies, const QString &siteHost);
    ~BrowserDownloads() override;

    DownloadManager *manager() const { return m_manager; }
    DownloadsWindow *window() const { return m_window; }
    CoverFetcher *covers() const { return m_covers; }
    AlbumFolders *albums() const { return m_albums; }

    // How songs are named from now on (see songFileName); the usual name when empty.
    void setNameTemplate(const QString &nameTemplate) { m_nameTemplate = nameTemplate; }
    void setLyricsTranslation(bool translation) { m_lyricsTranslation = translation; }
    // Whether songs in their album's folder are named by their track (see SongFacts).
    void setAlbumTrackNames(bool trackNames) { m_albumTrackNames = trackNames; }

    // The song `id` of the page shown, asked at `rate`: its file is checked, tagged from
    // what the page says and named after it.
    Download::Song pageSong(const QString &rate, const QString &id);
    // As pageSong(), for a song of a batch whose own page is `songPage`, with what the page
    // it was listed on says; in a folder of its album when the batch asks for one and the
    // album is known.
    Download::Song batchSong(const QString &rate, const SongLink &song, const QUrl &songPage,
                             const AlbumContext &album);

private:
    void findCover(const SongFacts &facts, const std::shared_ptr<LateBytes> &cover);
    void watchSong(Download *download);

    BrowserView *m_view;
    DownloadManager *m_manager;
    DownloadsWindow *m_window;
    CookieBridge *m_cookies;
    // Shared with the workers that finish songs and make covers, which may outlive this.
    std::shared_ptr<FileCheckClient> m_files;
    CoverFetcher *m_covers;
    AlbumFolders *m_albums;
    QString m_nameTemplate;
    bool m_lyricsTranslation = false;
    bool m_albumTrackNames = true;
};

} // namespace quavrel
