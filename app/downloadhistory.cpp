// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/downloadhistory.h"

#include "app/browserdownloads.h"
#include "app/libraryrecorder.h"
#include "app/songfacts.h"
#include "downloads/downloadmanager.h"
#include "downloads/downloadname.h"
#include "downloads/downloadswindow.h"
#include "downloads/historyrow.h"
#include "downloads/savedfile.h"
#include "song/songaddresssource.h"
#include "strings/uistrings.h"
#include "strings/utf8.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

namespace quavrel {

namespace {

// Earlier downloads listed at most; the library keeps them all.
constexpr int HistoryShown = 100000;

} // namespace

DownloadHistory::DownloadHistory(BrowserDownloads *downloads, LibraryRecorder *recorder,
                                 std::function<SongUrlService()> service, QObject *parent)
    : QObject(parent)
    , m_downloads(downloads)
    , m_recorder(recorder)
    , m_service(std::move(service)) {
    DownloadsWindow *window = downloads->window();
    connect(window, &DownloadsWindow::removeRequested, this,
            [this](qint64 rowid) { m_recorder->library().remove(rowid); });
    connect(window, &DownloadsWindow::clearFinishedRequested, this,
            [this] { m_recorder->library().clearFinished(); });
    connect(window, &DownloadsWindow::retryRequested, this, &DownloadHistory::retry);
    connect(downloads->manager(), &DownloadManager::downloadAdded, this,
            &DownloadHistory::noteSavedBefore);
    connect(downloads->manager(), &DownloadManager::downloadAdded, this,
            &DownloadHistory::watchUpgrade);
}

void DownloadHistory::open(const QString &folder) {
    const DownloadLibrary::OpenResult result = m_recorder->open(folder);
    QString message = result.message;
    if (message.isEmpty() && !result.available)
        message = m_recorder->library().problem();
    emit opened(message);
    if (!result.available || !m_downloads) {
        m_loaded = true;
        emit loaded();
        return;
    }
    // Thousands of rows are read by a reader of their own, off the window thread.
    auto *watcher = new QFutureWatcher<QList<DownloadRecord>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        QList<DownloadRecord> records = watcher->result();
        if (m_downloads) {
            removeLeftovers(records);
            m_downloads->window()->setHistory(records);
        }
        m_loaded = true;
        emit loaded();
    });
    watcher->setFuture(QtConcurrent::run([folder] {
        DownloadLibrary reader;
        return reader.open(folder).available ? reader.newest(HistoryShown)
                                             : QList<DownloadRecord>();
    }));
}

QHash<QString, DownloadRecord> DownloadHistory::savedSongs(const QStringList &songIds) {
    QHash<QString, DownloadRecord> saved = m_recorder->library().savedSongs(songIds);
    for (auto it = saved.begin(); it != saved.end();) {
        if (QFileInfo(it->filePath).isFile()) {
            m_saved.insert(it->filePath, *it);
            ++it;
        } else {
            it = saved.erase(it);
        }
    }
    return saved;
}

// A run that ended without finishing a download (killed, a power cut) left its partial file:
// it goes, if it is one of ours, in the download folder, and no download of this run has
// taken up its name since (one may have started before the library was opened).
void DownloadHistory::removeLeftovers(QList<DownloadRecord> &records) {
    // Where things really are, links and ".." followed: the library may say anything.
    const auto folderOf = [](const QFileInfo &file) {
        return QFileInfo(file.absolutePath()).canonicalFilePath();
    };
    const QString folder = QFileInfo(m_downloads->manager()->folder()).canonicalFilePath();
    QSet<QString> inUse;
    for (const QString &path : m_downloads->manager()->partialPaths()) {
        const QFileInfo partial(path);
        inUse.insert(folderOf(partial) + u'/' + partial.fileName());
    }
    for (DownloadRecord &record : records) {
        if (record.state != DownloadRecord::State::Interrupted || record.partPath.isEmpty())
            continue;
        for (const QString &path : {record.partPath, record.partPath + EngineSuffix}) {
            const QFileInfo partial(path);
            const QString in = folderOf(partial);
            if (!folder.isEmpty() && (in == folder || in.startsWith(folder + u'/')) &&
                isPartialName(partial.fileName()) && partial.isFile() && !partial.isSymLink() &&
                !inUse.contains(in + u'/' + partial.fileName()))
                QFile::remove(path);
        }
        record.partPath.clear();
        m_recorder->library().update(record);
    }
}

// The user asked for this song once more: still saved, but a row says it was before.
void DownloadHistory::noteSavedBefore(Download *download) {
    const auto facts = download->song().facts.value<SongFacts>();
    if (facts.id.isEmpty() || facts.listed)
        return;
    const auto saved = savedSongs({facts.id});
    if (const auto it = saved.constFind(facts.id); it != saved.cend())
        download->setNote(
            utf8(ui::SavedBefore)
                .arg(it->qualityArrived.isEmpty() ? it->rateAsked : it->qualityArrived));
}

// A song is asked of the service again, its address having expired long since; any other
// download is requested again from where it came.
void DownloadHistory::retry(const DownloadRecord &record) {
    if (!m_downloads)
        return;
    // The rule the window offers "重试" by: a song, or a web address to request again.
    if (!canRetry(record))
        return;
    DownloadManager *manager = m_downloads->manager();
    m_recorder->library().remove(record.rowid);
    if (record.songId.isEmpty()) {
        manager->start(QUrl(record.pageAddress, QUrl::StrictMode));
        return;
    }
    SongLink link{record.songId.toStdString(), record.title};
    manager->enqueue({}, record.title,
                     songAddressSource(m_service, link.id, Text(record.rateAsked.toStdString())),
                     m_downloads->batchSong(record.rateAsked, link, QUrl(record.pageAddress), {}));
}

// Once the better file is whole, the one it upgrades goes, if the user wants it gone and what
// arrived is measured better; else the new line says why it stays.
void DownloadHistory::watchUpgrade(Download *download) {
    const QString old = download->song().facts.value<SongFacts>().replaces;
    if (old.isEmpty())
        return;
    auto watch = std::make_shared<QMetaObject::Connection>();
    *watch = connect(download, &Download::stateChanged, this, [this, download, old, watch] {
        if (download->isUnfinished())
            return;
        disconnect(*watch);
        if (download->state() != Download::State::Completed || !m_replaceOnUpgrade)
            return;
        if (!download->replacesOld())
            download->setNote(download->oldKeptBecause());
        else if (!replace(old, download->filePath()))
            download->setNote(utf8(ui::OldFileNotTrashed));
    });
}

bool DownloadHistory::replace(const QString &oldFile, const QString &newFile) {
    // Never the new file under the same name; else as "删除文件" would: the file the library
    // describes, by its size, and nothing put in its place.
    const auto saved = m_saved.constFind(oldFile);
    if (saved == m_saved.cend() ||
        QFileInfo(oldFile).absoluteFilePath() == QFileInfo(newFile).absoluteFilePath())
        return true;
    if (!deleteSavedFile(oldFile, saved->size))
        return false;
    m_recorder->library().remove(saved->rowid);
    m_saved.erase(saved);
    return true;
}

} // namespace quavrel
