// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/downloadmanager.h"

#include "downloads/downloadname.h"
#include "downloads/openedfolder.h"
#include "strings/uistrings.h"
#include "strings/utf8.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include <memory>

namespace quavrel {

namespace {

// Marks the addresses the manager hands to the browser, so that their downloads are known
// when they arrive, redirects or not. Never sent: it is the address's fragment.
const QString TagPrefix = QStringLiteral("quavrel-");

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
    connect(&m_placer, &FilePlacer::placed, this, &DownloadManager::placed);
    connect(&m_placer, &FilePlacer::failed, this, [this](Download *download, const QString &why) {
        fail(download, Download::State::Failed, why);
    });
    connect(&m_reconnector, &Reconnector::gaveUp, this,
            [this](Download *download, const QString &why) {
                fail(download, Download::State::Failed, why);
            });
}

DownloadManager::~DownloadManager() {
    emit closing();
    cancelAll();
}

void DownloadManager::cancelAll() {
    const QList<QPointer<Download>> waiting = m_batch.takeWaiting();
    for (Download *download : waiting) {
        if (download)
            fail(download, Download::State::Cancelled, {});
    }
    for (Download *download : std::as_const(m_downloads)) {
        if (download->isUnfinished())
            fail(download, Download::State::Cancelled, {});
    }
    m_placer.removeLeftovers();
}

QStringList DownloadManager::partialPaths() const {
    QStringList paths;
    for (const Download *download : m_downloads) {
        if (download->isUnfinished() && !download->partName().isEmpty())
            paths << download->partPath() << download->partPath() + EngineSuffix;
    }
    return paths;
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
    download->setLabel(label);
    download->setSource(std::move(source));
    download->setSong(song);
    download->setQueued(true);
    if (const PartialFile partial = m_offered.take(address); !partial.isEmpty())
        keepPartial(download, partial);
    emit downloadAdded(download);
    m_batch.add(download);
    return download;
}

// The download is named after the partial file, only one directly in the folder it saves to;
// its transfer is taken up from that file when it starts.
void DownloadManager::keepPartial(Download *download, const PartialFile &partial) {
    const QString file = keptPartialFile(partial.path, m_folder);
    const QFileInfo info(file);
    if (file.isEmpty() || QFileInfo(info.absolutePath()).canonicalFilePath() !=
                              QFileInfo(m_folder).canonicalFilePath())
        return;
    QString partName = info.fileName();
    // The engine's name goes back to the one the library and the queue know it by.
    if (partName.endsWith(EngineSuffix)) {
        const OpenedFolder folder = OpenedFolder::open(m_folder);
        const QString plain = nameOfPartial(partName) + PartSuffix;
        if (folder.isOpen() && folder.renameWithoutReplacing(partName, folder, plain) == 0)
            partName = plain;
    }
    download->setNames(m_placer.freeFileName(m_folder, nameOfPartial(partName), download),
                       partName);
    m_partials.insert(download, {download->partPath(), partial.total, partial.validator});
}

void DownloadManager::offerPartial(const QUrl &address, const PartialFile &partial) {
    if (!partial.isEmpty())
        m_offered.insert(address, partial);
}

PartialFile DownloadManager::withdrawPartial(const QUrl &address) {
    return m_offered.take(address);
}

void DownloadManager::requestStart(const QUrl &address, const Pending &pending) {
    if (!m_starter)
        return;
    QUrl tagged = address;
    tagged.setFragment(newTag());
    m_pending.insert(tagged.fragment(), pending);
    m_starter(tagged);
}

Download *DownloadManager::knownDownload(const QWebEngineDownloadRequest *request) const {
    for (Download *download : m_downloads) {
        if (download->isEngineId(request->id()))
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
        if (download && download->isUnfinished() && !download->hasEngineId()) {
            if (download->fileName().isEmpty())
                nameAfterServer(download, request);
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
    const QString partName = fileName.isEmpty() ? QString() : m_placer.freePartName(folder, fileName);
    auto *download = new Download(address, folder, fileName, partName, this);
    m_reconnector.watch(download);
    connect(download, &Download::cancelRequested, this,
            [this, download] { fail(download, Download::State::Cancelled, {}); });
    connect(download, &Download::retryRequested, this, [this, download] { retry(download); });
    m_downloads.append(download);
    return download;
}

void DownloadManager::adopt(QWebEngineDownloadRequest *request, const Pending &pending) {
    const QString folder = m_folder;
    const QString fileName = m_placer.freeFileName(folder, request->suggestedFileName());
    QUrl address = pending.address;
    if (address.isEmpty())
        address = request->url();
    Download *download = newDownload(address, folder, fileName);
    download->setSource(pending.source);
    download->setSong(pending.song);
    download->markStarted();

    if (!QDir().mkpath(folder)) {
        request->cancel();
        emit downloadAdded(download);
        fail(download, Download::State::Failed, utf8(ui::FolderNotCreated));
        return;
    }
    attach(download, request);
    emit downloadAdded(download);
}

// A download listed before the server answered takes the name the server suggests.
void DownloadManager::nameAfterServer(Download *download,
                                      const QWebEngineDownloadRequest *request) {
    const QString folder = download->folder();
    const QString fileName = m_placer.freeFileName(folder, request->suggestedFileName(), download);
    download->setNames(fileName, m_placer.freePartName(folder, fileName, download));
}

void DownloadManager::attach(Download *download, QWebEngineDownloadRequest *request) {
    download->takeRequest(request);
    request->setDownloadDirectory(download->folder());
    request->setDownloadFileName(download->partName());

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
                          : m_placer.freePartName(download->folder(), download->fileName(),
                                                  download));
    if (m_batch.holds(download)) {
        m_batch.add(download);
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
    const bool again = download->hasStarted();
    download->markStarted();
    if (!again && m_partials.contains(download)) {
        takeUp(download);
        return;
    }
    // Without an address to start from, the source is asked from the first start on.
    if ((!again && !download->url().isEmpty()) || !download->source()) {
        requestStart(download->url(), {download, true, {}, {}, {}});
        return;
    }
    // The source answers later; the download may be cancelled or the manager gone by then.
    auto answered = std::make_shared<bool>(false);
    download->source()(download, [self = QPointer(this), target = QPointer(download),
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
        target->setUrl(address);
        self->requestStart(address, {target, true, {}, {}, {}});
    });
}

// The rest of the partial file by a ranged request of our own: the engine cannot start from
// a file it did not write, nor show what the server answered.
void DownloadManager::takeUp(Download *download) {
    const PartialFile partial = m_partials.take(download);
    auto *fetch =
        new RangedFetch(download->url(), download->folder(), download->partName(), partial, download);
    m_fetches.insert(download, fetch);
    connect(fetch, &RangedFetch::progressed, download, [download](qint64 received, qint64 total) {
        download->noteLength(received, total);
        download->setReconnecting(false);
        download->setProgress(received, total);
    });
    connect(fetch, &RangedFetch::validatorKnown, download, &Download::setValidator);
    connect(fetch, &RangedFetch::ended, this,
            [this, download](RangedFetch::End end) { tookUp(download, end); });
    download->restartStallClock();
    emit download->stateChanged();
    fetch->start();
}

void DownloadManager::tookUp(Download *download, RangedFetch::End end) {
    if (RangedFetch *fetch = m_fetches.take(download))
        fetch->deleteLater();
    if (!download->isUnfinished())
        return;
    switch (end) {
    case RangedFetch::End::Whole:
        // Judged and named as any song: the check reads the whole file.
        m_placer.complete(download, download->receivedBytes());
        break;
    case RangedFetch::End::Refused:
        // Not the same file, or no ranges: the whole transfer, as though nothing were left.
        m_placer.removePartial(download->partPath());
        download->setNames({}, {});
        download->setValidator({});
        requestStart(download->url(), {download, true, {}, {}, {}});
        break;
    case RangedFetch::End::Broken:
        fail(download, Download::State::Failed, utf8(ui::NetworkDisconnected));
        break;
    }
}

void DownloadManager::onProgress(Download *download) {
    QWebEngineDownloadRequest *request = download->request();
    if (!request || !download->isUnfinished())
        return;
    const qint64 received = request->receivedBytes();
    // The engine says 0 or -1 for a length it does not know.
    const qint64 total = request->totalBytes() > 0 ? request->totalBytes() : -1;
    download->noteLength(received, total);
    if (download->isReconnecting() && received > download->receivedBytes() &&
        request->state() == QWebEngineDownloadRequest::DownloadInProgress)
        download->setReconnecting(false);
    download->setProgress(received, total >= received ? total : -1);
}

void DownloadManager::onRequestStateChanged(Download *download) {
    QWebEngineDownloadRequest *request = download->request();
    if (!request || !download->isUnfinished())
        return;
    switch (request->state()) {
    case QWebEngineDownloadRequest::DownloadCompleted:
        onProgress(download);
        m_placer.complete(download, request->receivedBytes());
        break;
    case QWebEngineDownloadRequest::DownloadCancelled:
        fail(download, Download::State::Cancelled, {});
        break;
    case QWebEngineDownloadRequest::DownloadInterrupted:
        onProgress(download);
        m_reconnector.onInterrupted(download);
        break;
    default:
        break;
    }
}

void DownloadManager::placed(Download *download) {
    download->releaseRequests();
    m_batch.release(download);
}

void DownloadManager::fail(Download *download, Download::State state, const QString &reason) {
    if (!download->isUnfinished())
        return;
    download->fail(state, reason, bool(m_starter));
    m_partials.remove(download);
    // Stopped at once, its file closed before it goes.
    delete m_fetches.take(download).data();
    if (QWebEngineDownloadRequest *request = download->request()) {
        if (!request->isFinished())
            request->cancel();
    }
    download->releaseRequests();
    // One that never started was never named, and wrote nothing.
    if (!download->partName().isEmpty()) {
        m_placer.removePartial(download->partPath());
        m_placer.removePartial(download->partPath() + EngineSuffix);
    }
    m_batch.release(download);
}

} // namespace quavrel
