// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

namespace quavrel {

class Download;

// Takes up the broken transfers of one manager's downloads. The engine takes up a broken
// transfer by itself first; once it stops trying, a transfer that broke after making
// progress is taken up again at once, one that did not after a growing wait, and not for
// ever. One that receives nothing for the stall limit fails.
class Reconnector : public QObject {
    Q_OBJECT

public:
    // `downloads` are the manager's, each watched from its start.
    explicit Reconnector(const QList<Download *> &downloads, QObject *parent = nullptr);

    // 60 s unless set.
    void setStallLimit(std::chrono::milliseconds limit);
    // The first wait before a transfer that broke without progress is taken up again; it
    // doubles with each further attempt. 1 s unless set.
    void setFirstDelay(std::chrono::milliseconds delay) { m_firstDelay = delay; }

    // The wait before taking up a transfer after `breaks` breaks in a row without progress
    // (0: this one made progress), the first of them `first`; none once it is given up.
    static std::optional<std::chrono::milliseconds> delayAfter(int breaks,
                                                               std::chrono::milliseconds first);

    // Starts the stall clock's limit and the reconnecting of a new download.
    void watch(Download *download);
    // The engine has stopped trying: the transfer is taken up again, or given up.
    void onInterrupted(Download *download);

signals:
    // Failed for `reason`.
    void gaveUp(quavrel::Download *download, const QString &reason);

private:
    void reconnect(Download *download);

    const QList<Download *> &m_downloads;
    std::chrono::milliseconds m_stallLimit{60000};
    std::chrono::milliseconds m_firstDelay{1000};
};

} // namespace quavrel
