// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUrl>

namespace quavrel {

// An address as Qt parsed it that the browser may be sent to: valid, http or https, with a
// host. Whatever else a site or service names (file:, data:, javascript:, ...) is not.
bool isWebUrl(const QUrl &url);

} // namespace quavrel
