// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/download.h"

#include <QDir>
#include <QWebEngineDownloadRequest>

namespace quavrel {

Download::Download(const QUrl &address, const QString &folder, const QString &fileName,
                   const QString &partName, QObject *parent)
    : QObject(parent)
    , m_url(address)
    , m_folder(folder)
    , m_fileName(fileName)
    , m_partName(partName) {
    // The clock measures the time between speed samples. The speed timer takes a sample every
    // second.
    m_sampleClock.start();
    m_speedTimer.setInterval(1000);
    connect(&m_speedTimer, &QTimer::timeout, this, &Download::sampleSpeed);
    m_speedTimer.start();
    m_stallTimer.setSingleShot(true);
    // The stall timer fires once. restartStallClock starts it again whenever bytes advance, so
    // stalled fires only after a whole interval with no progress.
    connect(&m_stallTimer, &QTimer::timeout, this, &Download::stalled);
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &Download::reconnectDue);
}

QString Download::filePath() const {
    return QDir(m_folder).filePath(m_fileName);
}

QString Download::partPath() const {
    return QDir(m_folder).filePath(m_partName);
}

QWebEngineDownloadRequest *Download::request() const {
    return m_request.data();
}

void Download::cancel() {
    if (isUnfinished())
        emit cancelRequested();
}

void Download::pause() {
    // Nothing is left to hold once the file is being checked.
    if (!isUnfinished() || m_paused || !m_request || m_checking)
        return;
    m_paused = true;
    // A paused transfer awaits no bytes and is not taken up again on its own.
    m_stallTimer.stop();
    // A transfer waiting to be taken up again waits for "继续" instead.
    m_reconnectTimer.stop();
    m_request->pause();
    emit stateChanged();
}

void Download::resume() {
    if (!isUnfinished() || !m_paused)
        return;
    m_paused = false;
    if (m_request) {
        // A broken request that is resumed shows as reconnecting until the manager says otherwise.
        if (m_request->state() == QWebEngineDownloadRequest::DownloadInterrupted)
            setReconnecting(true);
        // Continues a held transfer, or takes up a broken one at once.
        m_request->resume();
    }
    // The stall clock starts only if no other condition in restartStallClock holds it back.
    restartStallClock();
    emit stateChanged();
}

void Download::retry() {
    if (canRetry())
        emit retryRequested();
}

void Download::setNote(const QString &note) {
    if (note == m_note)
        return;
    m_note = note;
    emit stateChanged();
}

void Download::setNames(const QString &fileName, const QString &partName) {
    m_fileName = fileName;
    m_partName = partName;
}

void Download::takeRequest(QWebEngineDownloadRequest *request) {
    // The engine replaces its request object for each attempt; the old one hears no more.
    if (QWebEngineDownloadRequest *old = m_request.data(); old && old != request) {
        // disconnect(this) drops every connection between the old request and this download. The
        // old request is kept so that releaseRequests can delete it later.
        old->disconnect(this);
        m_spentRequests.append(old);
    }
    m_request = request;
    // The id is kept so that isEngineId can match later engine objects of the same transfer.
    m_engineId = request->id();
    m_hasEngineId = true;
}

// The profile keeps every object the engine hands out, one per attempt, and the engine its
// record of the transfer, until they are deleted: a long session would pile them up.
void Download::releaseRequests() {
    // The list is emptied before the deletions are scheduled, so a second call does not schedule
    // them again.
    const auto spent = std::exchange(m_spentRequests, {});
    for (QWebEngineDownloadRequest *request : spent) {
        if (request)
            request->deleteLater();
    }
    if (m_request)
        m_request->deleteLater();
}

void Download::setProgress(qint64 received, qint64 total) {
    if (received == m_received && total == m_total)
        return;
    // Only a change in the received bytes counts as progress for the stall clock. A changed total
    // alone does not.
    if (received != m_received)
        restartStallClock();
    m_received = received;
    m_total = total;
    emit progressChanged();
}

void Download::noteLength(qint64 received, qint64 total) {
    // A received count of 0 after some bytes had arrived means the engine started again from the
    // first byte.
    if (received == 0 && m_received > 0) {
        // Taken up again from the first byte: the file is written anew, so nothing is mixed,
        // and the engine goes on reporting the old length; it checks each answer's own.
        m_expectedTotal = -1;
        m_lengthChanged = false;
        m_lengthsTrusted = false;
    }
    if (!m_lengthsTrusted)
        return;
    // The first positive total becomes the expected length. For example, if the first answer says
    // 1000, a later answer of 1200 marks a change, and so do 1100 received bytes against 1000.
    if (total > 0 && m_expectedTotal < 0)
        m_expectedTotal = total;
    else if (total > 0 && total != m_expectedTotal)
        m_lengthChanged = true;
    if (m_expectedTotal > 0 && received > m_expectedTotal)
        m_lengthChanged = true;
}

bool Download::lengthChanged(qint64 received) const {
    // If 1000 bytes were expected and the transfer ended at 900, this is true even without the
    // flag. While no length is known (-1), only the flag counts.
    return m_lengthChanged || (m_expectedTotal > 0 && received != m_expectedTotal);
}

int Download::countBreak() {
    // For example, with a best of 500 bytes, two breaks at 500 return 1 and then 2. A break at 600
    // raises the best and returns 0.
    if (m_received > m_mostReceived) {
        m_mostReceived = m_received;
        m_resumesWithoutProgress = 0;
    } else {
        ++m_resumesWithoutProgress;
    }
    return m_resumesWithoutProgress;
}

void Download::waitToReconnect(int ms) {
    // While the reconnect timer runs, restartStallClock will not start the stall timer, so no
    // stall is reported during the wait.
    setReconnecting(true);
    m_stallTimer.stop();
    m_reconnectTimer.start(ms);
}

void Download::setReconnecting(bool reconnecting) {
    // Changes on an ended download are ignored, and so are changes that set the same value.
    if (reconnecting == m_reconnecting || !isUnfinished())
        return;
    m_reconnecting = reconnecting;
    emit stateChanged();
}

void Download::setQueued(bool queued) {
    if (queued == m_queued || !isUnfinished())
        return;
    m_queued = queued;
    if (queued) {
        // While queued, the download is neither watched for stalls nor sampled for speed. On
        // leaving the queue, the clock restarts so the first sample does not count the time spent
        // waiting.
        m_stallTimer.stop();
        m_speedTimer.stop();
    } else {
        m_sampleClock.restart();
        m_speedTimer.start();
        restartStallClock();
    }
    emit stateChanged();
}

void Download::setChecking(bool checking, QObject *check) {
    if (checking == m_checking || !isUnfinished())
        return;
    m_checking = checking;
    // The check is recorded only when checking starts. Ending the check leaves it in place until
    // checkAnswered or finish.
    if (checking)
        m_check = check;
    // No byte is awaited while the file is checked.
    if (checking)
        m_stallTimer.stop();
    emit stateChanged();
}

void Download::setStallLimit(int ms) {
    m_stallTimer.setInterval(ms);
}

void Download::restartStallClock() {
    // The stall clock runs only while bytes are actually awaited: the download has not ended and
    // is not paused, queued, checked or waiting to reconnect.
    if (isUnfinished() && !m_paused && !m_queued && !m_checking && !m_reconnectTimer.isActive())
        m_stallTimer.start();
}

void Download::finish(State state, const QString &fileName, const QString &reason) {
    // Only the first end counts. Later calls, and calls on an ended download, change nothing.
    if (m_state != State::Running)
        return;
    m_speedTimer.stop();
    m_stallTimer.stop();
    m_reconnectTimer.stop();
    m_bytesPerSecond = 0;
    m_paused = false;
    m_reconnecting = false;
    m_queued = false;
    m_checking = false;
    // Deleting the check under way gives it up together with the download. A null pointer deletes
    // nothing.
    delete m_check.data();
    m_state = state;
    // An empty name keeps the name that was already set.
    if (!fileName.isEmpty())
        m_fileName = fileName;
    m_failureReason = reason;
    m_endedAt = QDateTime::currentDateTimeUtc();
    emit stateChanged();
}

void Download::setJudgement(const QString &quality, const QString &warning, const Tags &tags,
                            bool replacesOld, const QString &oldKeptBecause) {
    m_quality = quality;
    m_qualityWarning = warning;
    m_tags = tags;
    m_replacesOld = replacesOld;
    m_oldKeptBecause = oldKeptBecause;
}

void Download::finishIn(const QString &folder, const QString &fileName) {
    m_folder = folder;
    finish(State::Completed, fileName);
}

void Download::fail(State state, const QString &reason, bool retryable) {
    if (!isUnfinished())
        return;
    // Only a failure can be retryable. A cancelled download is never retryable, whatever is
    // passed.
    m_retryable = state == State::Failed && retryable;
    finish(state, {}, reason);
}

void Download::restart(const QString &partName) {
    // The label, song, source, note and first-start mark stay as they were. The transfer's own
    // state starts again from nothing.
    m_state = State::Running;
    m_failureReason.clear();
    m_endedAt = {};
    m_quality.clear();
    m_qualityWarning.clear();
    m_sound = {};
    m_lowerRateMayHelp = false;
    m_tags = {};
    m_partName = partName;
    m_validator.clear();
    m_request = nullptr;
    m_hasEngineId = false;
    m_received = 0;
    m_total = -1;
    m_bytesPerSecond = 0;
    m_sampledBytes = 0;
    m_expectedTotal = -1;
    m_lengthChanged = false;
    m_lengthsTrusted = true;
    m_mostReceived = 0;
    m_resumesWithoutProgress = 0;
    // The download is set directly to reconnecting, so it shows as such until a new request
    // reports.
    m_reconnecting = true;
    m_sampleClock.restart();
    m_speedTimer.start();
    restartStallClock();
    emit stateChanged();
    emit progressChanged();
}

void Download::sampleSpeed() {
    // restart() returns the milliseconds since the last sample and begins a new interval.
    const qint64 elapsed = m_sampleClock.restart();
    if (elapsed <= 0)
        return;
    // For example, 500000 more bytes over 1000 ms give 500000 bytes per second. qMax keeps a drop
    // in received bytes, such as a start from the first byte, from showing a negative speed.
    m_bytesPerSecond = qMax<qint64>(0, (m_received - m_sampledBytes) * 1000 / elapsed);
    m_sampledBytes = m_received;
    emit progressChanged();
}

} // namespace quavrel
