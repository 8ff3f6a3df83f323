// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/weburl.h"

namespace quavrel {

bool isWebUrl(const QUrl &url) {
    return url.isValid() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace quavrel
