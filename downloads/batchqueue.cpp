// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/batchqueue.h"

#include "downloads/download.h"

#include <algorithm>

namespace quavrel {

BatchQueue::BatchQueue(Launch launch, QObject *parent)
    : QObject(parent)
    , m_launch(std::move(launch)) {}

void BatchQueue::setLimit(int limit) {
    // The limit is clamped to the bounds, so 0 becomes 1 and 9 becomes 5. startWaiting then
    // launches more if the new limit leaves room, and does nothing if it is lower.
    m_limit = std::clamp(limit, FewestBatchTransfers, MostBatchTransfers);
    startWaiting();
}

void BatchQueue::add(Download *download) {
    // A retried download is already a member and is not listed twice, but it does get a new entry
    // in the waiting list.
    if (!m_members.contains(download))
        m_members.append(download);
    download->setQueued(true);
    m_waiting.append(download);
    startWaiting();
}

void BatchQueue::release(Download *download) {
    if (!holds(download))
        return;
    m_waiting.removeAll(download);
    QMetaObject::invokeMethod(this, &BatchQueue::startWaiting, Qt::QueuedConnection);
}

int BatchQueue::transferring() const {
    return int(std::count_if(m_members.begin(), m_members.end(), [](const Download *download) {
        // Paused and reconnecting downloads still hold a turn, because only queued or finished
        // ones are left out. Entries nulled by a deleted download are skipped.
        return download && download->isUnfinished() && !download->isQueued();
    }));
}

void BatchQueue::startWaiting() {
    while (!m_waiting.isEmpty() && transferring() < m_limit) {
        Download *download = m_waiting.takeFirst();
        // Entries of deleted downloads are dropped without a launch, and so are entries whose
        // download is no longer queued, such as a second entry already started or a download that
        // has ended.
        if (!download || !download->isQueued())
            continue;
        // The download is unqueued before the launch so that transferring() counts it at the next
        // loop check. Without this, one call would launch every waiting download.
        download->setQueued(false);
        m_launch(download);
    }
}

} // namespace quavrel
