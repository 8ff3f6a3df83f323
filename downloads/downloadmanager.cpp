// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/downloadmanager.h"

#include "downloads/downloadname.h"
#include "downloads/openedfolder.h"
#include "strings/uistrings.h"
#include "strings/utf8.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace quavrel {

namespace {

// Marks the addresses the manager hands to the browser, so that their downloads are known
// when they arrive, redirects or not. Never sent: it is the address's fragment.
const QString TagPrefix = QStringLiteral("quavrel-");
// A rename may lose a race with another program creating the same name.
constexpr int RenameAttempts = 20;

bool existsOnDisk(const QString &path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString newTag() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return TagPrefix + QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
}

} // namespace

DownloadManager::DownloadManager(QWebEngineProfile *profile, QObject *parent)
    : QObject(parent)
    , m_folder(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)) {
    connect(profile, &QWebEngineProfile::downloadRequested, this,
            &DownloadManager::onDownloadRequested);
}

DownloadManager::~DownloadManager() {
    emit closing();
    cancelAll();
}

void DownloadManager::setStallLimit(std::chrono::milliseconds limit) {
    m_stallLimit = limit;
    for (Download *download : std::as_const(m_downloads))
        download->setStallLimit(int(limit.count()));
}

void DownloadManager::setBatchTransfers(int limit) {
    m_batchTransfers = std::clamp(limit, FewestBatchTransfers, MostBatchTransfers);
    startQueued();
}

void DownloadManager::cancelAll() {
    const QList<QPointer<Download>> queued = std::exchange(m_queue, {});
    for (Download *download : queued) {
        if (download)
            fail(download, Download::State::Cancelled, {});
    }
    for (Download *download : std::as_const(m_downloads)) {
        if (download->isUnfinished())
            fail(download, Download::State::Cancelled, {});
    }
    const QStringList leftovers = std::exchange(m_leftovers, {});
    for (const QString &path : leftovers)
        removePartial(path);
}

QStringList DownloadManager::partialPaths() const {
    QStringList paths;
    for (const Download *download : m_downloads) {
        if (download->isUnfinished() && !download->partName().isEmpty())
            paths << download->partPath() << download->partPath() + EngineSuffix;
    }
    return paths;
}

void DownloadManager::removePartial(const QString &path) {
    if (!QFile::remove(path) && existsOnDisk(path) && !m_leftovers.contains(path))
        m_leftovers.append(path);
}

void DownloadManager::start(const QUrl &address, Download::AddressSource source,
                            const Download::Song &song) {
    requestStart(address, {nullptr, false, std::move(source), address, song});
}

Download *DownloadManager::enqueue(const QUrl &address, const QString &label,
                                   Download::AddressSource source, const Download::Song &song) {
    if (!m_starter)
        return nullptr;
    // Named once the server has answered.
    Download *download = newDownload(address, m_folder, {});
    download->m_label = label;
    download->m_source = std::move(source);
    download->m_song = song;
    download->m_batch = true;
    download->setQueued(true);
    m_queue.append(download);
    emit downloadAdded(download);
    startQueued();
    return download;
}

// A paused transfer keeps its turn, as in most download managers: the engine holds its
// connection to the server, and "继续" goes on at once rather than waiting again.
int DownloadManager::runningBatchTransfers() const {
    int count = 0;
    for (const Download *download : m_downloads) {
        if (download->m_batch && download->isUnfinished() && !download->isQueued())
            ++count;
    }
    return count;
}

void DownloadManager::startQueued() {
    while (!m_queue.isEmpty() && runningBatchTransfers() < m_batchTransfers) {
        Download *download = m_queue.takeFirst();
        if (!download || !download->isQueued())
            continue;
        download->setQueued(false);
        launch(download);
    }
}

// Not from inside the end of a transfer: the next may ask its source, which runs events.
void DownloadManager::startQueuedLater() {
    QMetaObject::invokeMethod(this, &DownloadManager::startQueued, Qt::QueuedConnection);
}

void DownloadManager::requestStart(const QUrl &address, const Pending &pending) {
    if (!m_starter)
        return;
    QUrl tagged = address;
    tagged.setFragment(newTag());
    m_pending.insert(tagged.fragment(), pending);
    m_starter(tagged);
}

bool DownloadManager::nameTaken(const QString &folder, const QString &name,
                                const Download *except) const {
    if (existsOnDisk(QDir(folder).filePath(name)))
        return true;
    for (const Download *other : m_downloads) {
        if (other == except || !other->isUnfinished() || other->folder() != folder)
            continue;
        if (other->fileName() == name || other->partName() == name ||
            other->partName() + EngineSuffix == name)
            return true;
    }
    return false;
}

QString DownloadManager::freePartName(const QString &folder, const QString &fileName,
                                      const Download *except) const {
    return freeDownloadName(fileName + PartSuffix, [&](const QString &name) {
        return nameTaken(folder, name, except) || nameTaken(folder, name + EngineSuffix, except);
    });
}

Download *DownloadManager::knownDownload(const QWebEngineDownloadRequest *request) const {
    for (Download *download : m_downloads) {
        if (download->m_hasEngineId && download->m_engineId == request->id())
            return download;
    }
    return nullptr;
}

// The engine suggests the whole target path when it takes up a transfer again.
bool DownloadManager::namesOurPartial(const QString &suggested) const {
    if (!QDir::isAbsolutePath(suggested))
        return false;
    const QString folder = QFileInfo(suggested).absolutePath();
    if (folder == QDir(m_folder).absolutePath())
        return true;
    for (const Download *download : m_downloads) {
        if (folder == QDir(download->folder()).absolutePath())
            return true;
    }
    return false;
}

void DownloadManager::onDownloadRequested(QWebEngineDownloadRequest *request) {
    // Left unaccepted, a request is dropped by the engine.
    if (Download *known = knownDownload(request)) {
        if (known->isUnfinished())
            attach(known, request);
        return;
    }
    const Pending pending = m_pending.take(request->url().fragment());
    if (pending.isRetry) {
        Download *download = pending.retried;
        if (download && download->isUnfinished() && !download->m_hasEngineId) {
            if (download->fileName().isEmpty())
                name(download, request);
            attach(download, request);
        }
        return;
    }
    // A transfer of ours that was given up; a path is never made into a name.
    if (namesOurPartial(request->suggestedFileName()))
        return;
    adopt(request, pending);
}

Download *DownloadManager::newDownload(const QUrl &address, const QString &folder,
                                       const QString &fileName) {
    const QString partName =
        fileName.isEmpty() ? QString() : freePartName(folder, fileName, nullptr);
    auto *download = new Download(address, folder, fileName, partName, this);
    download->setStallLimit(int(m_stallLimit.count()));
    connect(download, &Download::cancelRequested, this,
            [this, download] { fail(download, Download::State::Cancelled, {}); });
    connect(download, &Download::retryRequested, this, [this, download] { retry(download); });
    connect(download, &Download::stalled, this,
            [this, download] { fail(download, Download::State::Failed, utf8(ui::Stalled)); });
    connect(&download->m_reconnectTimer, &QTimer::timeout, this,
            [this, download] { reconnect(download); });
    m_downloads.append(download);
    return download;
}

void DownloadManager::adopt(QWebEngineDownloadRequest *request, const Pending &pending) {
    const QString folder = m_folder;
    const QString fileName =
        freeDownloadName(cleanDownloadName(request->suggestedFileName()),
                         [&](const QString &name) { return nameTaken(folder, name, nullptr); });
    QUrl address = pending.address;
    if (address.isEmpty())
        address = request->url();
    Download *download = newDownload(address, folder, fileName);
    download->m_source = pending.source;
    download->m_song = pending.song;
    download->m_startedOnce = true;

    if (!QDir().mkpath(folder)) {
        request->cancel();
        emit downloadAdded(download);
        fail(download, Download::State::Failed, utf8(ui::FolderNotCreated));
        return;
    }
    attach(download, request);
    emit downloadAdded(download);
}

void DownloadManager::name(Download *download, const QWebEngineDownloadRequest *request) {
    const QString folder = download->folder();
    download->m_fileName =
        freeDownloadName(cleanDownloadName(request->suggestedFileName()),
                         [&](const QString &name) { return nameTaken(folder, name, download); });
    download->m_partName = freePartName(folder, download->m_fileName, download);
}

void DownloadManager::attach(Download *download, QWebEngineDownloadRequest *request) {
    // The engine replaces its request object for each attempt; the old one hears no more.
    if (QWebEngineDownloadRequest *old = download->request(); old && old != request) {
        old->disconnect(download);
        download->m_spentRequests.append(old);
    }
    request->setDownloadDirectory(download->folder());
    request->setDownloadFileName(download->partName());
    download->m_request = request;
    download->m_engineId = request->id();
    download->m_hasEngineId = true;

    const auto progress = [this, download] { onProgress(download); };
    connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, download, progress);
    connect(request, &QWebEngineDownloadRequest::totalBytesChanged, download, progress);
    connect(request, &QWebEngineDownloadRequest::interruptReasonChanged, download,
            [download, request] {
                if (request->interruptReason() != QWebEngineDownloadRequest::NoReason &&
                    request->state() == QWebEngineDownloadRequest::DownloadInProgress)
                    download->setReconnecting(true);
            });
    // A state is reported before the byte counts of the same update: act once all are in.
    connect(
        request, &QWebEngineDownloadRequest::stateChanged, download,
        [this, download] { onRequestStateChanged(download); }, Qt::QueuedConnection);
    request->accept();
    if (download->isPaused())
        request->pause();
    download->restartStallClock();
    emit download->stateChanged();
}

void DownloadManager::retry(Download *download) {
    if (!download->canRetry())
        return;
    download->restart(download->fileName().isEmpty()
                          ? QString()
                          : freePartName(download->folder(), download->fileName(), download));
    if (download->m_batch) {
        download->setQueued(true);
        m_queue.append(download);
        startQueued();
        return;
    }
    launch(download);
}

// Asks the browser for the download: the first time at the address given, later from the
// source if there is one.
void DownloadManager::launch(Download *download) {
    if (!QDir().mkpath(download->folder())) {
        fail(download, Download::State::Failed, utf8(ui::FolderNotCreated));
        return;
    }
    const bool again = std::exchange(download->m_startedOnce, true);
    // Without an address to start from, the source is asked from the first start on.
    if ((!again && !download->url().isEmpty()) || !download->m_source) {
        requestStart(download->url(), {download, true, {}, {}, {}});
        return;
    }
    // The source answers later; the download may be cancelled or the manager gone by then.
    auto answered = std::make_shared<bool>(false);
    download->m_source(download, [self = QPointer(this), target = QPointer(download),
                                  answered](const QUrl &address, const QString &failure) {
        if (*answered || !self || !target || !target->isUnfinished())
            return;
        *answered = true;
        if (address.isEmpty()) {
            self->fail(target,
                       failure.isEmpty() ? Download::State::Cancelled : Download::State::Failed,
                       failure);
            return;
        }
        target->m_url = address;
        self->requestStart(address, {target, true, {}, {}, {}});
    });
}

void DownloadManager::complete(Download *download) {
    // Whatever the engine's attempts made of it, only the whole file gets the final name.
    const qint64 received = download->request()->receivedBytes();
    if (download->m_lengthChanged ||
        (download->m_expectedTotal > 0 && received != download->m_expectedTotal)) {
        fail(download, Download::State::Failed, utf8(ui::FileChanged));
        return;
    }
    const QFileInfo part(download->partPath());
    if (!part.isFile() || part.size() != received) {
        fail(download, Download::State::Failed, utf8(ui::FileIncomplete));
        return;
    }
    // A song is what a service pointed at, which may be an error page: it is judged first.
    if (m_checker && download->m_source) {
        check(download);
        return;
    }
    place(download);
}

// Off the window thread, which never waits on the disk. A cancel, a retry or the manager's
// end meanwhile drops the watcher, and with it the verdict; the file is gone by then.
void DownloadManager::check(Download *download) {
    download->setChecking(true);
    auto *watcher = new QFutureWatcher<FileVerdict>(download);
    download->m_check = watcher;
    connect(watcher, &QFutureWatcherBase::finished, watcher,
            [self = QPointer(this), target = QPointer(download), watcher] {
                watcher->deleteLater();
                if (!self || !target || target->m_check != watcher)
                    return;
                target->m_check = nullptr;
                if (!target->isUnfinished())
                    return;
                const FileVerdict verdict = watcher->result();
                if (!verdict.accepted) {
                    self->fail(target, Download::State::Failed, verdict.refusal);
                    return;
                }
                target->m_quality = verdict.quality;
                target->m_qualityWarning = verdict.warning;
                target->m_tags = verdict.tags;
                target->m_replacesOld = verdict.replacesOld;
                target->m_oldKeptBecause = verdict.oldKeptBecause;
                if (!verdict.fileName.isEmpty())
                    target->m_fileName = cleanDownloadName(verdict.fileName);
                // A server's name says nothing of what the file is ("x.html", "song.exe").
                if (!verdict.extension.isEmpty())
                    target->m_fileName = withExtension(target->m_fileName, verdict.extension);
                self->place(target, verdict.subfolder);
            });
    watcher->setFuture(
        QtConcurrent::run([checker = m_checker, path = download->partPath(),
                           song = download->m_song] { return checker(path, song); }));
}

// Gives the whole file its final name, never replacing another file nor saving through a
// link planted at the name: in its own folder, or in `subfolder` of it, which is one cleaned
// name. A link where that folder would be fails the song rather than be followed.
void DownloadManager::place(Download *download, const QString &subfolder) {
    const OpenedFolder downloadFolder = OpenedFolder::open(download->folder());
    OpenedFolder albumFolder;
    const OpenedFolder *target = &downloadFolder;
    QString folder = download->folder();
    if (!subfolder.isEmpty()) {
        const QString name = cleanDownloadName(subfolder);
        albumFolder = downloadFolder.subfolder(name, OpenedFolder::Missing::Make);
        if (!albumFolder.isOpen()) {
            fail(download, Download::State::Failed, utf8(ui::FolderNotCreated));
            return;
        }
        folder = QDir(folder).filePath(name);
        target = &albumFolder;
    }
    const auto taken = [&](const QString &name) { return nameTaken(folder, name, download); };
    for (int attempt = 0; attempt < RenameAttempts; ++attempt) {
        const QString fileName = freeDownloadName(download->fileName(), taken);
        const int error =
            downloadFolder.renameWithoutReplacing(download->partName(), *target, fileName);
        if (error == 0) {
            download->m_folder = folder;
            download->finish(Download::State::Completed, fileName);
            releaseRequests(download);
            if (download->m_batch)
                startQueuedLater();
            return;
        }
        // Taken since it was looked at, by a file or a link: the next free name, then.
        if (error != EEXIST)
            break;
    }
    fail(download, Download::State::Failed, utf8(ui::FileNotSaved));
}

void DownloadManager::fail(Download *download, Download::State state, const QString &reason) {
    if (!download->isUnfinished())
        return;
    download->m_retryable = state == Download::State::Failed && bool(m_starter);
    download->finish(state, {}, reason);
    if (QWebEngineDownloadRequest *request = download->request()) {
        if (!request->isFinished())
            request->cancel();
    }
    releaseRequests(download);
    // One that never started was never named, and wrote nothing.
    if (!download->partName().isEmpty()) {
        removePartial(download->partPath());
        removePartial(download->partPath() + EngineSuffix);
    }
    if (download->m_batch) {
        m_queue.removeAll(download);
        startQueuedLater();
    }
}

// The profile keeps every object the engine hands out, one per attempt, and the engine its
// record of the transfer, until they are deleted: a long session would pile them up.
void DownloadManager::releaseRequests(Download *download) {
    const auto spent = std::exchange(download->m_spentRequests, {});
    for (QWebEngineDownloadRequest *request : spent) {
        if (request)
            request->deleteLater();
    }
    if (QWebEngineDownloadRequest *request = download->request())
        request->deleteLater();
}

} // namespace quavrel
