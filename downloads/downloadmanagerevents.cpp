// SPDX-License-Identifier: GPL-3.0-or-later
// DownloadManager, continued: what it makes of the engine's reports on a transfer.
#include "downloads/downloadmanager.h"

#include "downloads/downloadreason.h"

#include <QWebEngineDownloadRequest>

namespace quavrel {

namespace {

// Attempts to take up a broken transfer that bring no byte further before it fails.
constexpr int MaxResumesWithoutProgress = 4;

// Breaks worth taking up again; the others (a full disk, a refusal) would only break again.
bool worthReconnecting(QWebEngineDownloadRequest::DownloadInterruptReason reason) {
    using R = QWebEngineDownloadRequest;
    switch (int(reason)) {
    case R::FileTooShort:
    case R::NetworkFailed:
    case R::NetworkTimeout:
    case R::NetworkDisconnected:
    case R::NetworkServerDown:
    case R::ServerFailed:
    case ServerNoRangeReason:
    case ServerLengthMismatchReason:
        return true;
    default:
        return false;
    }
}

} // namespace

void DownloadManager::onProgress(Download *download) {
    QWebEngineDownloadRequest *request = download->request();
    if (!request || !download->isUnfinished())
        return;
    const qint64 received = request->receivedBytes();
    // The engine says 0 or -1 for a length it does not know.
    const qint64 total = request->totalBytes() > 0 ? request->totalBytes() : -1;
    if (received == 0 && download->receivedBytes() > 0) {
        // Taken up again from the first byte: the file is written anew, so nothing is mixed,
        // and the engine goes on reporting the old length; it checks each answer's own.
        download->m_expectedTotal = -1;
        download->m_lengthChanged = false;
        download->m_lengthsTrusted = false;
    }
    qint64 &expected = download->m_expectedTotal;
    if (download->m_lengthsTrusted) {
        if (total > 0 && expected < 0)
            expected = total;
        else if (total > 0 && total != expected)
            download->m_lengthChanged = true;
        if (expected > 0 && received > expected)
            download->m_lengthChanged = true;
    }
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
        complete(download);
        break;
    case QWebEngineDownloadRequest::DownloadCancelled:
        fail(download, Download::State::Cancelled, {});
        break;
    case QWebEngineDownloadRequest::DownloadInterrupted:
        onInterrupted(download);
        break;
    default:
        break;
    }
}

// The engine has stopped trying. A transfer that got further than ever before is taken up
// again at once; one that did not, after a wait that grows, and not for ever.
void DownloadManager::onInterrupted(Download *download) {
    QWebEngineDownloadRequest *request = download->request();
    onProgress(download);
    if (download->isPaused())
        return; // "继续" takes it up
    const auto reason = request->interruptReason();
    if (request->isFinished() || !worthReconnecting(reason)) {
        fail(download, Download::State::Failed, interruptReasonText(reason));
        return;
    }
    if (download->receivedBytes() > download->m_mostReceived) {
        download->m_mostReceived = download->receivedBytes();
        download->m_resumesWithoutProgress = 0;
    } else if (++download->m_resumesWithoutProgress > MaxResumesWithoutProgress) {
        fail(download, Download::State::Failed, interruptReasonText(reason));
        return;
    }
    download->setReconnecting(true);
    download->m_stallTimer.stop();
    const int attempt = download->m_resumesWithoutProgress;
    download->m_reconnectTimer.start(attempt == 0 ? 0
                                                  : int(m_reconnectDelay.count()) << (attempt - 1));
}

void DownloadManager::reconnect(Download *download) {
    QWebEngineDownloadRequest *request = download->request();
    if (!request || !download->isUnfinished() || download->isPaused() ||
        request->state() != QWebEngineDownloadRequest::DownloadInterrupted)
        return;
    download->restartStallClock();
    request->resume();
}

} // namespace quavrel
