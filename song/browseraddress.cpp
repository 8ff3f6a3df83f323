// SPDX-License-Identifier: GPL-3.0-or-later
#include "song/browseraddress.h"

#include "http/webaddress.h"
#include "platform/gbktext.h"
#include "platform/weburl.h"

namespace quavrel {

QUrl browserAddress(std::string_view text) {
    const Text address = webAddress(text);
    if (address.empty())
        return QUrl();
    // The text's host may still be none to Qt: bytes that are no GBK character, say.
    const QUrl url(fromGbk(address));
    return isWebUrl(url) ? url : QUrl();
}

QUrl newWindowUrl(std::string_view requested, std::string_view statusText) {
    return browserAddress(newWindowAddress(requested, statusText));
}

} // namespace quavrel
