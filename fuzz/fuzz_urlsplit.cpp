// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/fuzzinput.h"
#include "http/urlsplit.h"

using namespace quavrel;
using namespace quavrel::fuzz;

// Reads the whole input as one URL and checks that the host, host-with-port, port and path it
// splits into agree with one another.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view url(reinterpret_cast<const char *>(data), size);
    const Text host = urlHost(url);
    const Text hostWithPort = urlHost(url, true);
    const int port = urlPort(url);
    const Text path = urlPath(url);

    FUZZ_CHECK(hostWithPort.compare(0, host.size(), host) == 0);
    FUZZ_CHECK(findText(hostWithPort, "/") == -1);
    FUZZ_CHECK(findText(host, ":") == -1);
    FUZZ_CHECK(toLower(hostWithPort) == hostWithPort);
    FUZZ_CHECK(hostWithPort.size() <= url.size());
    // With no ":" in the host-with-port, the port must be 80 and both host forms equal.
    if (findText(hostWithPort, ":") == -1)
        FUZZ_CHECK(port == 80 && host == hostWithPort);
    else
        FUZZ_CHECK(hostWithPort.size() > host.size());

    FUZZ_CHECK(!path.empty() && path[0] == '/');
    if (path != "/") {
        // A suffix of the URL that begins on a character start at or after the host.
        FUZZ_CHECK(path.size() <= url.size() && url.substr(url.size() - path.size()) == path);
        // Byte offset where the path starts: for "a.b/x" with path "/x", at is 3.
        const std::size_t at = url.size() - path.size();
        FUZZ_CHECK(charStarts(url)[at]);
        // findText counts from 1, so at + 1 is the path's position; it may not come before the
        // host's first case-folded match.
        FUZZ_CHECK(static_cast<int>(at) + 1 >= findText(url, host, 1, true));
    }
    return 0;
}
