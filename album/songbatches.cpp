// SPDX-License-Identifier: GPL-3.0-or-later
#include "album/songbatches.h"

#include "album/batchwindow.h"
#include "platform/browserview.h"
#include "platform/windowruntime.h"
#include "song/songrates.h"
#include "strings/uistrings.h"

#include <QCheckBox>
#include <QMenu>
#include <QWindow>

namespace quavrel {

SongBatches::SongBatches(BrowserView *view, WindowRuntime &runtime, Text songPagePrefix,
                         std::function<SongUrlService()> service, Saver saver)
    : QObject(view)
    , m_view(view)
    , m_runtime(runtime)
    , m_prefix(std::move(songPagePrefix))
    , m_service(std::move(service))
    , m_saver(std::move(saver)) {
    // Guarded: this may go before the view, or with it, as the view's child.
    view->setContextMenuExtender([batches = QPointer(this)](QMenu *menu, const PageLink &link,
                                                            const QList<PageLink> &pageLinks) {
        if (batches)
            batches->extendMenu(menu, link, pageLinks);
    });
}

SongBatches::~SongBatches() {
    for (const QPointer<BatchWindow> &window : m_windows)
        delete window.data();
}

void SongBatches::extendMenu(QMenu *menu, const PageLink &link, const QList<PageLink> &pageLinks) {
    const QList<SongLink> linked = songLinks({link}, m_prefix);
    const QList<SongLink> onPage = songLinks(pageLinks, m_prefix);
    if (linked.isEmpty() && onPage.isEmpty())
        return;
    QAction *first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
    QList<QAction *> added;
    if (!linked.isEmpty()) {
        auto *action = new QAction(QString::fromUtf8(ui::DownloadThisSong), menu);
        connect(action, &QAction::triggered, this, [this, linked] { open(linked); });
        added << action;
    }
    if (!onPage.isEmpty()) {
        auto *action = new QAction(QString::fromUtf8(ui::DownloadPageSongs), menu);
        connect(action, &QAction::triggered, this, [this, onPage] { open(onPage); });
        added << action;
    }
    menu->insertActions(first, added);
    if (first)
        menu->insertSeparator(first);
}

BatchWindow *SongBatches::open(const QList<SongLink> &songs) {
    // The page and the library are read now: the user may browse on while the batch runs.
    QHash<QString, SavedSong> saved;
    if (m_savedLookup) {
        QStringList ids;
        ids.reserve(songs.size());
        for (const SongLink &song : songs)
            ids.append(QString::fromStdString(song.id));
        saved = m_savedLookup(ids);
    }
    auto *runner = new BatchRunner(m_service, {});
    auto *window = new BatchWindow(songs, runner);
    window->setSaved(saved);
    const QByteArray metadata = m_view->pageMetadata();
    window->setPageMetadata(metadata);
    runner->setSaver([saver = m_saver, songs, saved, metadata,
                      window = QPointer(window)](const QUrl &address, const SongLink &song,
                                                 Download::AddressSource source,
                                                 const QString &rate) {
        AlbumContext album{metadata, 0, window && window->albumFolderBox()->isChecked(), {}};
        for (qsizetype i = 0; i < songs.size(); ++i) {
            if (songs.at(i).id == song.id) {
                album.place = int(i) + 1;
                break;
            }
        }
        // Compared with the rate asked, not the one chosen: a fallback at or below the saved
        // rate betters nothing, and the old file stays as it is.
        const auto found = saved.constFind(QString::fromStdString(song.id));
        const int asked = songRateIndex(rate);
        if (found != saved.cend() && asked >= 0 && savedBelow(*found, asked))
            album.replaces = found->filePath;
        return saver(address, song, album, std::move(source), rate);
    });
    window->setAttribute(Qt::WA_DeleteOnClose);
    m_windows.removeAll(nullptr);
    m_windows.append(window);
    // A window of its own, so that it stays usable while QualityWindow holds MainWindow;
    // it still belongs to MainWindow, above it and gone with it.
    m_runtime.keepEnabledWhileModal(window);
    window->show();
    if (window->windowHandle() && m_view->window()->windowHandle())
        window->windowHandle()->setTransientParent(m_view->window()->windowHandle());
    emit windowOpened(window);
    return window;
}

QList<BatchWindow *> SongBatches::windows() const {
    QList<BatchWindow *> open;
    for (const QPointer<BatchWindow> &window : m_windows)
        if (window)
            open << window.data();
    return open;
}

} // namespace quavrel
