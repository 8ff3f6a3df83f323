// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/offlinefilter.h"

namespace quavrel {

void OfflineFilter::interceptRequest(QWebEngineUrlRequestInfo &info) {
    if (!m_offline)
        return;
    // Only network schemes are blocked; file, data and other local loads still go through while
    // offline.
    const QString scheme = info.requestUrl().scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
        scheme == QLatin1String("ws") || scheme == QLatin1String("wss") ||
        scheme == QLatin1String("ftp"))
        info.block(true);
}

} // namespace quavrel
