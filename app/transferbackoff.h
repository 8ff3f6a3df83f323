// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <memory>

namespace quavrel {

class Download;
class DownloadManager;
class ServerWait;

// A song's transfer the server turned away with a status the engine calls "服务器出错"
// (every 4xx and 5xx but 401, 403, 404 and 416: 429 and 503 among them; the engine tells
// neither the status nor Retry-After) backs the service off as a refusal without Retry-After
// would, and is retried: its new address is asked only once the wait is over, and with it
// wait every batch's next asks. A few times per song, then it stays failed.
class TransferBackoff : public QObject {
    Q_OBJECT

public:
    static constexpr int MostRetries = 3;

    TransferBackoff(DownloadManager *manager, std::shared_ptr<ServerWait> wait,
                    QObject *parent = nullptr);

private:
    void watch(Download *download);

    std::shared_ptr<ServerWait> m_wait;
};

} // namespace quavrel
