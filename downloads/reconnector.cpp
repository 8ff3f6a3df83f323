// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/reconnector.h"

#include "downloads/download.h"
#include "downloads/downloadreason.h"
#include "strings/uistrings.h"
#include "strings/utf8.h"

#include <QWebEngineDownloadRequest>

namespace quavrel {

namespace {

// Attempts to take up a broken transfer that bring no byte further before it fails.
constexpr int MaxResumesWithoutProgress = 4;

// Breaks worth taking up again; the others (a full disk, a refusal) would only break again.
bool worthReconnecting(QWebEngineDownloadRequest::DownloadInterruptReason reason) {
    using R = QWebEngineDownloadRequest;
    // Switching on the int lets ServerNoRangeReason and ServerLengthMismatchReason, which are not
    // members of the engine's enum, stand as cases beside the engine's own reasons.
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

Reconnector::Reconnector(const QList<Download *> &downloads, QObject *parent)
    : QObject(parent)
    , m_downloads(downloads) {}

// The stored limit reaches downloads watched later through watch(); the loop below applies it to
// every download already in the list.
void Reconnector::setStallLimit(std::chrono::milliseconds limit) {
    m_stallLimit = limit;
    for (Download *download : m_downloads)
        download->setStallLimit(int(limit.count()));
}

std::optional<std::chrono::milliseconds> Reconnector::delayAfter(int breaks,
                                                                 std::chrono::milliseconds first) {
    // With `first` at 1 s: breaks 1 gives 1 s, 2 gives 2 s, 3 gives 4 s, 4 gives 8 s, and 5 gives
    // none, so the transfer is given up.
    if (breaks > MaxResumesWithoutProgress)
        return std::nullopt;
    // Zero breaks means the last attempt made progress, so the transfer is taken up again with no
    // wait.
    return breaks == 0 ? std::chrono::milliseconds(0) : first * (1 << (breaks - 1));
}

void Reconnector::watch(Download *download) {
    download->setStallLimit(int(m_stallLimit.count()));
    connect(download, &Download::stalled, this,
            [this, download] { emit gaveUp(download, utf8(ui::Stalled)); });
    // onInterrupted only sets a wait; this signal is the one path in this code that leads to
    // reconnect().
    connect(download, &Download::reconnectDue, this, [this, download] { reconnect(download); });
}

void Reconnector::onInterrupted(Download *download) {
    QWebEngineDownloadRequest *request = download->request();
    // A paused download is left alone rather than counted as a break.
    if (download->isPaused())
        return; // "继续" takes it up
    const auto reason = request->interruptReason();
    if (request->isFinished() || !worthReconnecting(reason)) {
        emit gaveUp(download, interruptReasonText(reason));
        return;
    }
    // countBreak's result drives the backoff; once it passes MaxResumesWithoutProgress, delayAfter
    // gives nothing and the download fails.
    const auto delay = delayAfter(download->countBreak(), m_firstDelay);
    if (!delay) {
        emit gaveUp(download, interruptReasonText(reason));
        return;
    }
    download->waitToReconnect(int(delay->count()));
}

void Reconnector::reconnect(Download *download) {
    QWebEngineDownloadRequest *request = download->request();
    // The state can change during the wait (paused, finished, request gone, or no longer
    // interrupted), so each condition is checked again before resuming.
    if (!request || !download->isUnfinished() || download->isPaused() ||
        request->state() != QWebEngineDownloadRequest::DownloadInterrupted)
        return;
    // The stall clock restarts before resume(), so the stall limit is measured from this attempt.
    download->restartStallClock();
    request->resume();
}

} // namespace quavrel
