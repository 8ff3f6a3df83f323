// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/browserdownloads.h"

#include "app/albumfolders.h"
#include "app/cookiebridge.h"
#include "app/coverfetcher.h"
#include "app/songfacts.h"
#include "app/songfinisher.h"
#include "app/songpagetags.h"
#include "downloads/downloadmanager.h"
#include "downloads/downloadswindow.h"
#include "filecheck/filecheckclient.h"
#include "platform/browserview.h"

#include <QDir>
#include <QFutureWatcher>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>

namespace quavrel {

BrowserDownloads::BrowserDownloads(BrowserView *view, CookieStore &cookies, const QString &siteHost)
    : QObject(view)
    , m_view(view)
    , m_manager(new DownloadManager(view->profile(), this))
    // Its own top-level window, so that it can stay usable while QualityWindow holds the
    // others disabled; it still goes with MainWindow.
    , m_window(new DownloadsWindow(m_manager))
    , m_cookies(new CookieBridge(cookies, view->profile()->cookieStore(), this))
    , m_files(std::make_shared<FileCheckClient>())
    , m_covers(new CoverFetcher(cookies, siteHost, m_files, this))
    , m_albums(new AlbumFolders(this)) {
    m_manager->setStarter([view = QPointer(view)](const QUrl &address) {
        if (view)
            view->download(address);
    });
    // A song is kept only when it is audio, and says what it is.
    m_manager->setFileChecker([files = m_files](const QString &path, const Download::Song &song) {
        return finishSong(*files, path, song);
    });
    connect(m_covers, &CoverFetcher::fetched, m_albums, &AlbumFolders::coversArrived);
    // A failed song's page, and the link's title while its file has told nothing.
    m_window->setFailureDetails([](const Download &download, FailedSong &song) {
        const auto facts = download.song().facts.value<SongFacts>();
        song.page = facts.songPage.toString();
        if (download.tags().title.isEmpty() && !facts.linkTitle.isEmpty())
            song.title = facts.linkTitle;
    });
    connect(m_manager, &DownloadManager::downloadAdded, this, [this](Download *download) {
        QWidget *owner = m_view->window();
        if (m_window->windowHandle() && owner->windowHandle())
            m_window->windowHandle()->setTransientParent(owner->windowHandle());
        watchSong(download);
    });
}

BrowserDownloads::~BrowserDownloads() {
    // A song or cover the helper is still at fails now, so no worker holds up the end.
    m_files->shutdown();
    delete m_window;
}

// A click may come before the page has finished loading and its metadata was read: it is
// read at once then, and reaches the song while it transfers.
Download::Song BrowserDownloads::pageSong(const QString &rate, const QString &id) {
    SongFacts facts;
    facts.id = id;
    facts.songPage = m_view->page()->url();
    facts.nameTemplate = m_nameTemplate;
    facts.lyricsTranslation = m_lyricsTranslation;
    auto page = std::make_shared<LateBytes>();
    auto cover = std::make_shared<LateBytes>();
    facts.page = page;
    facts.cover = cover;
    if (const QByteArray report = m_view->pageMetadata(); !report.isEmpty()) {
        page->set(report);
        findCover(facts, cover);
    } else {
        m_view->readPageMetadata(
            [self = QPointer(this), page, cover, facts](const QByteArray &report) {
                page->set(report);
                if (self)
                    self->findCover(facts, cover);
            });
    }
    return {rate, QVariant::fromValue(facts)};
}

Download::Song BrowserDownloads::batchSong(const QString &rate, const SongLink &link,
                                           const QUrl &songPage, const AlbumContext &album) {
    SongFacts facts;
    auto page = std::make_shared<LateBytes>();
    page->set(album.pageMetadata);
    facts.page = page;
    facts.listed = true;
    facts.songPage = songPage;
    facts.linkTitle = link.title;
    facts.place = album.place;
    facts.ownFolder = album.ownFolder;
    facts.id = QString::fromStdString(link.id);
    facts.nameTemplate = m_nameTemplate;
    facts.trackNames = m_albumTrackNames && album.ownFolder && m_nameTemplate.isEmpty();
    facts.replaces = album.replaces;
    auto cover = std::make_shared<LateBytes>();
    facts.cover = cover;
    findCover(facts, cover);
    return {rate, QVariant::fromValue(facts)};
}

// The cover is fetched while the song transfers: where it is, is read off the window thread.
void BrowserDownloads::findCover(const SongFacts &facts, const std::shared_ptr<LateBytes> &cover) {
    if (facts.page->bytes().isEmpty())
        return;
    auto *watcher = new QFutureWatcher<QUrl>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, cover] {
        watcher->deleteLater();
        m_covers->fetch(watcher->result(), cover);
    });
    watcher->setFuture(QtConcurrent::run([facts] { return songPageTags(facts).coverAddress; }));
}

// Once saved, a song saved into its album's folder has its place in the album's playlist.
void BrowserDownloads::watchSong(Download *download) {
    const auto facts = download->song().facts.value<SongFacts>();
    if (!facts.ownFolder)
        return;
    auto watch = std::make_shared<QMetaObject::Connection>();
    *watch = connect(download, &Download::stateChanged, this, [this, download, watch] {
        if (download->state() != Download::State::Completed)
            return;
        disconnect(*watch);
        if (QDir(download->folder()) == QDir(m_manager->folder()))
            return; // its album was not known: no folder of its own
        const auto facts = download->song().facts.value<SongFacts>();
        m_albums->songSaved(download->folder(), facts.place, download->fileName(), facts.cover);
    });
}

} // namespace quavrel
