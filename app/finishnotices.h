// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>

namespace quavrel {

class BatchRunner;
class DesktopNotifier;
class Download;
class DownloadManager;
class DownloadsWindow;

// Tells the desktop when a batch has ended ("已完成 n / N，失败 k", once every song of it has
// an outcome and its downloads have ended) and, when the user asks for it, when a song is
// saved. Clicking one brings the downloads window. Without a notification service (or a
// session bus) nothing is shown.
class FinishNotices : public QObject {
    Q_OBJECT
public:
    FinishNotices(DownloadManager *manager, DownloadsWindow *window, QObject *parent = nullptr);

    void setNotifySongs(bool notify) { m_notifySongs = notify; }
    // Follows `runner`'s batches from now on.
    void watchBatch(BatchRunner *runner);

private:
    void watchSong(Download *download);
    void batchEnded(BatchRunner *runner);
    void notify(const QString &summary, const QString &body);

    QPointer<DownloadsWindow> m_window;
    DesktopNotifier *m_notifier;
    bool m_notifySongs = false;
};

} // namespace quavrel
