// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/fuzzinput.h"
#include "http/webaddress.h"
#include "platform/gbktext.h"
#include "song/browseraddress.h"

#include <QUrl>

using namespace quavrel;
using namespace quavrel::fuzz;

namespace {

// The scheme as a URL parser reads it: letters, digits, "+", "-", "." up to the first ":".
Text schemeOf(std::string_view address) {
    Text scheme;
    for (const char c : address) {
        if (c == ':')
            return scheme;
        const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
        if (!letter && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return Text();
        scheme += static_cast<char>(c | 0x20);
    }
    return Text();
}

} // namespace

// The address a page asked a new window for and the last status text, as GBK bytes, separated
// by a zero byte (see splitInput; its start position is not used here). Whatever they hold,
// the browser is sent to a web address or nowhere.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const FuzzInput in = splitInput(data, size, 2);
    // Flag 0x01: no address was asked for, so the status text counts.
    const std::string_view requested = in.flags & 0x01 ? std::string_view() : in.texts[0];
    const std::string_view statusText = in.texts[1];
    const Text address = newWindowAddress(requested, statusText);
    const QUrl url = newWindowUrl(requested, statusText);
    if (address.empty()) {
        FUZZ_CHECK(url.isEmpty());
        return 0;
    }

    // One of the two inputs, trimmed; the status text only when no address was asked for.
    FUZZ_CHECK(address == trimmedAsBrowser(requested.empty() ? statusText : requested));

    const Text scheme = schemeOf(address);
    FUZZ_CHECK(scheme == "http" || scheme == "https");
    FUZZ_CHECK(address.substr(scheme.size(), 3) == "://");
    const QUrl strict(fromGbk(address), QUrl::StrictMode);
    if (strict.isValid())
        FUZZ_CHECK(strict.scheme() == QString::fromStdString(scheme));

    // What the browser view is sent to: a web address with a host, as written out and read
    // again too.
    if (!url.isEmpty()) {
        FUZZ_CHECK(url.isValid() && url.scheme() == QString::fromStdString(scheme));
        FUZZ_CHECK(!url.host().isEmpty());
        const QUrl again = QUrl::fromEncoded(url.toEncoded(), QUrl::StrictMode);
        FUZZ_CHECK(again.scheme() == url.scheme() && again.host() == url.host());
    }
    return 0;
}
