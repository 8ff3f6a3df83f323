// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "downloads/batchtransfers.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>

namespace quavrel {

class Download;

// Downloads of a batch take turns: a few transfer at once, the others wait in order. A
// paused transfer keeps its turn, as in most download managers: the engine holds its
// connection to the server, and "继续" goes on at once rather than waiting again.
class BatchQueue : public QObject {
    Q_OBJECT

public:
    // Starts a download whose turn has come.
    using Launch = std::function<void(Download *download)>;

    explicit BatchQueue(Launch launch, QObject *parent = nullptr);

    // Kept within FewestBatchTransfers and MostBatchTransfers. A raised limit starts waiting
    // downloads at once; a lowered one lets running transfers finish and holds back the next.
    void setLimit(int limit);
    int limit() const { return m_limit; }

    // Has `download` wait for its turn, after those waiting already; it may be its turn at
    // once. A download added again (a retry) waits anew.
    void add(Download *download);
    bool holds(const Download *download) const { return m_members.contains(download); }
    // `download` has ended, or stopped waiting: the next takes its turn, soon. Not at once,
    // from inside the end of a transfer: the next may ask its source, which runs events.
    void release(Download *download);
    // The downloads still waiting, first to start first; they wait no longer.
    QList<QPointer<Download>> takeWaiting() { return std::exchange(m_waiting, {}); }
    // Starts waiting downloads while fewer than the limit transfer.
    void startWaiting();

private:
    int transferring() const;

    Launch m_launch;
    int m_limit = DefaultBatchTransfers;
    QList<QPointer<Download>> m_members; // every batch download, for the count of turns
    QList<QPointer<Download>> m_waiting;
};

} // namespace quavrel
