// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/fuzzinput.h"
#include "http/webaddress.h"
#include "song/browseraddress.h"

#include <QUrl>

using namespace quavrel;
using namespace quavrel::fuzz;

namespace {

bool startsWithFolded(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if ((text[i] | 0x20) != prefix[i])
            return false;
    }
    return true;
}

} // namespace

// The whole body of a song-URL reply, as GBK bytes: whatever it holds, the address saved from
// is an http or https one with a host, and reads the same when written out and read again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view reply(reinterpret_cast<const char *>(data), size);
    const QUrl address = browserAddress(reply);
    if (address.isEmpty())
        return 0;

    FUZZ_CHECK(address.isValid());
    FUZZ_CHECK(address.scheme() == u"http" || address.scheme() == u"https");
    FUZZ_CHECK(!address.host().isEmpty());

    // By the text, too: as a browser trims it, a web scheme and "//".
    const std::string text = trimmedAsBrowser(reply);
    FUZZ_CHECK(startsWithFolded(text, "http://") || startsWithFolded(text, "https://"));
    FUZZ_CHECK(!webAddress(reply).empty());

    // What the browser is handed is the encoded form: read again, it is the same address. Its
    // fragment is never sent (the download manager puts its own tag there), and a "#" inside
    // it is "%23" once written out, which QUrl counts as a difference.
    const QByteArray encoded = address.toEncoded();
    const QUrl again = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    FUZZ_CHECK(again.isValid());
    const auto sent = [](const QUrl &url) { return url.adjusted(QUrl::RemoveFragment); };
    FUZZ_CHECK(sent(again) == sent(address));
    FUZZ_CHECK(again.scheme() == address.scheme() && again.host() == address.host() &&
               again.port() == address.port());
    FUZZ_CHECK(again.toEncoded() == encoded);
    FUZZ_CHECK(sent(browserAddress(encoded.toStdString())) == sent(address));
    return 0;
}
