// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/fuzzinput.h"
#include "http/cookiestore.h"
#include "http/requestheaders.h"

using namespace quavrel;

// A response header block straight from a server: whatever it holds, the store it fills
// must only ever produce a Cookie line that stays one line.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view block(reinterpret_cast<const char *>(data), size);
    CookieStore store;
    int pumps = 0;
    importCookies(store, "http://h.test", block, [&pumps] { ++pumps; });

    for (const Text &line : headerBlockLines(block))
        FUZZ_CHECK(line.find('\n') == Text::npos || line.find('\n') > 0);
    for (const Cookie &cookie : store.cookies()) {
        FUZZ_CHECK(!cookie.domain.empty());
        FUZZ_CHECK(cookie.path.starts_with('/'));
    }
    for (const char *url : {"http://h.test/", "http://h.test/a/b/c", "https://www.h.test/"}) {
        const std::string header = store.cookieHeader(url);
        FUZZ_CHECK(header.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    }
    return 0;
}
