// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/transferbackoff.h"

#include "downloads/download.h"
#include "downloads/downloadmanager.h"
#include "http/serverwait.h"
#include "strings/uistrings.h"

namespace quavrel {

TransferBackoff::TransferBackoff(DownloadManager *manager, std::shared_ptr<ServerWait> wait,
                                 QObject *parent)
    : QObject(parent)
    , m_wait(std::move(wait)) {
    for (Download *download : manager->downloads())
        watch(download);
    connect(manager, &DownloadManager::downloadAdded, this, &TransferBackoff::watch);
}

void TransferBackoff::watch(Download *download) {
    // Only a song asks the service for its address again; another download has none to wait.
    if (!download->source())
        return;
    auto retries = std::make_shared<int>(0);
    connect(download, &Download::stateChanged, this, [this, download, retries] {
        if (download->state() != Download::State::Failed || !download->canRetry() ||
            download->failureReason() != QString::fromUtf8(ui::ServerFailed) ||
            *retries >= MostRetries)
            return;
        ++*retries;
        m_wait->refused(std::nullopt, ServerWait::Clock::now());
        // Not from inside the engine's report of the end.
        QMetaObject::invokeMethod(
            download,
            [download] {
                if (download->canRetry())
                    download->retry();
            },
            Qt::QueuedConnection);
    });
}

} // namespace quavrel
