// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/downloadhistory.h"

#include "app/browserdownloads.h"
#include "app/libraryrecorder.h"
#include "app/songfacts.h"
#include "downloads/downloadfilter.h"
#include "downloads/downloadmanager.h"
#include "downloads/downloadname.h"
#include "downloads/downloadswindow.h"
#include "downloads/historyrow.h"
#include "downloads/partialfile.h"
#include "downloads/savedfile.h"
#include "song/songaddresssource.h"
#include "strings/uistrings.h"
#include "strings/utf8.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSet>

#include <algorithm>
#include <limits>

namespace quavrel {

namespace {

// Earlier downloads listed at first, newest first, and found by the filter at most; the
// library keeps them all, and the filter finds any of them.
constexpr int HistoryShown = 1000;
constexpr int FoundShown = 1000;
// Older ones asked for at a time as the list is scrolled to its end.
constexpr int HistoryPage = 1000;

// Newest first, as the library orders them: by end, by start while there is none, by rowid.
bool newerThan(const DownloadRecord &a, const DownloadRecord &b) {
    const QDateTime &at = a.ended.isValid() ? a.ended : a.started;
    const QDateTime &bt = b.ended.isValid() ? b.ended : b.started;
    const qint64 am = at.isValid() ? at.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    const qint64 bm = bt.isValid() ? bt.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    return am != bm ? am > bm : a.rowid > b.rowid;
}

} // namespace

DownloadHistory::DownloadHistory(BrowserDownloads *downloads, LibraryRecorder *recorder,
                                 std::function<SongUrlService()> service, QObject *parent)
    : QObject(parent)
    , m_downloads(downloads)
    , m_recorder(recorder)
    , m_service(std::move(service)) {
    DownloadsWindow *window = downloads->window();
    connect(window, &DownloadsWindow::removeRequested, this, [this](qint64 rowid) {
        m_readTo -= int(m_newest.removeIf(
            [rowid](const DownloadRecord &record) { return record.rowid == rowid; }));
        libraryService().remove(rowid);
    });
    connect(window, &DownloadsWindow::clearFinishedRequested, this, [this] {
        m_newest.removeIf([](const DownloadRecord &record) {
            return record.state != DownloadRecord::State::Running &&
                   record.state != DownloadRecord::State::Interrupted;
        });
        m_readTo = int(m_newest.size());
        libraryService().clearFinished();
    });
    connect(window->filterBox(), &QLineEdit::textChanged, this, &DownloadHistory::filterHistory);
    connect(window, &DownloadsWindow::moreHistoryRequested, this, &DownloadHistory::showOlder);
    connect(window, &DownloadsWindow::retryRequested, this, &DownloadHistory::retry);
    connect(downloads->manager(), &DownloadManager::downloadAdded, this,
            &DownloadHistory::noteSavedBefore);
    connect(downloads->manager(), &DownloadManager::downloadAdded, this,
            &DownloadHistory::watchUpgrade);
}

LibraryService &DownloadHistory::libraryService() {
    return m_recorder->service();
}

void DownloadHistory::open(const QString &folder) {
    m_recorder->open(folder, HistoryShown, this, [this](const LibraryService::Opened &result) {
        QString message = result.result.message;
        if (message.isEmpty() && !result.result.available)
            message = result.problem;
        emit opened(message);
        if (result.result.available && m_downloads) {
            m_newest = result.newest;
            removeLeftovers(result.leftovers, m_newest);
            DownloadsWindow *window = m_downloads->window();
            m_readTo = int(m_newest.size());
            m_moreHistory = m_newest.size() >= HistoryShown;
            window->setHistory(m_newest, m_moreHistory);
            // Typed before the rows came: the rows it finds are asked for now.
            if (!window->filterBox()->text().isEmpty())
                filterHistory(window->filterBox()->text());
        }
        m_loaded = true;
        emit loaded();
    });
}

// The window filters what it shows at once; the library, on its thread, finds the rows it
// does not show, and they take the place of the earlier ones when they come.
void DownloadHistory::filterHistory(const QString &filter) {
    if (!m_downloads || !m_loaded)
        return;
    if (filter.isEmpty()) {
        m_downloads->window()->setHistory(m_newest, m_moreHistory);
        return;
    }
    libraryService().search(filter, FoundShown, this, [this, filter](const QList<DownloadRecord> &found) {
        DownloadsWindow *window = m_downloads ? m_downloads->window() : nullptr;
        if (!window || window->filterBox()->text() != filter)
            return;
        // The library compares case in ASCII letters only; what the window's own filter
        // finds among the newest rows stays.
        QList<DownloadRecord> rows = found;
        QSet<qint64> listed;
        for (const DownloadRecord &record : found)
            listed.insert(record.rowid);
        bool added = false;
        for (const DownloadRecord &record : std::as_const(m_newest)) {
            if (!listed.contains(record.rowid) && matchesFilter(record, filter)) {
                rows.append(record);
                added = true;
            }
        }
        if (added)
            std::stable_sort(rows.begin(), rows.end(), newerThan);
        window->setHistory(rows);
    });
}

// The next older rows after those listed. Rows this run added since shift them: one listed
// already is left out.
void DownloadHistory::showOlder() {
    const int from = m_readTo;
    m_readTo += HistoryPage;
    libraryService().newest(
        HistoryPage, from, this, [this](const QList<DownloadRecord> &older) {
            QSet<qint64> listed;
            for (const DownloadRecord &record : std::as_const(m_newest))
                listed.insert(record.rowid);
            QList<DownloadRecord> added;
            for (const DownloadRecord &record : older)
                if (!listed.contains(record.rowid))
                    added.append(record);
            m_newest += added;
            m_moreHistory = older.size() >= HistoryPage;
            if (m_downloads)
                m_downloads->window()->appendHistory(added, m_moreHistory);
        });
}

QHash<QString, DownloadRecord> DownloadHistory::savedSongs(const QStringList &songIds) {
    QHash<QString, DownloadRecord> saved = libraryService().savedSongs(songIds);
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
// taken up its name since (one may have started before the library was opened). The library
// does not count as leftovers the partial files the kept queue holds for its songs.
void DownloadHistory::removeLeftovers(const QList<DownloadRecord> &leftovers,
                                      QList<DownloadRecord> &shown) {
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
    QSet<qint64> cleared;
    for (DownloadRecord record : leftovers) {
        if (record.state != DownloadRecord::State::Interrupted || record.partPath.isEmpty())
            continue;
        for (const QString &path : {record.partPath, record.partPath + EngineSuffix}) {
            const QFileInfo partial(path);
            if (!ownPartialFile(path, folder).isEmpty() &&
                !inUse.contains(folderOf(partial) + u'/' + partial.fileName()))
                QFile::remove(path);
        }
        record.partPath.clear();
        libraryService().update(record);
        cleared.insert(record.rowid);
    }
    for (DownloadRecord &record : shown)
        if (cleared.contains(record.rowid))
            record.partPath.clear();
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
    libraryService().remove(record.rowid);
    m_readTo -= int(
        m_newest.removeIf([&](const DownloadRecord &shown) { return shown.rowid == record.rowid; }));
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
    libraryService().remove(saved->rowid);
    m_saved.erase(saved);
    return true;
}

} // namespace quavrel
