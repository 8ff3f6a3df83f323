// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/curltransfer.h"

#include "http/curllibrary.h"
#include "http/requestheaders.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>
#include <type_traits>

namespace quavrel {

namespace {

using Clock = std::chrono::steady_clock;

// Bound before any other function here runs: runTransfer checks it first.
const CurlLibrary &curl() {
    return *curlLibrary();
}

// libcurl checks the values its options are given in C only. An option's number says what
// libcurl reads for it, and a value of another type is read wrongly (an int for a long).
template <CURLoption Option, typename Value> void setOption(CURL *easy, Value value) {
    using Pointee = std::remove_pointer_t<Value>;
    if constexpr (Option < CURLOPTTYPE_OBJECTPOINT)
        static_assert(std::is_same_v<Value, long>, "a long option");
    else if constexpr (Option < CURLOPTTYPE_FUNCTIONPOINT)
        static_assert(std::is_pointer_v<Value> && !std::is_function_v<Pointee>, "a data option");
    else if constexpr (Option < CURLOPTTYPE_OFF_T)
        static_assert(std::is_pointer_v<Value> && std::is_function_v<Pointee>, "a callback");
    else if constexpr (Option < CURLOPTTYPE_BLOB)
        static_assert(std::is_same_v<Value, curl_off_t>, "a curl_off_t option");
    else
        static_assert(std::is_same_v<Value, curl_blob *>, "a blob option");
    curl().easy_setopt(easy, Option, value);
}

template <CURLINFO Info, typename Value> void getInfo(CURL *easy, Value &value) {
    constexpr int type = Info & CURLINFO_TYPEMASK;
    static_assert(type == CURLINFO_LONG || type == CURLINFO_OFF_T, "a number");
    static_assert(
        std::is_same_v<Value, std::conditional_t<type == CURLINFO_LONG, long, curl_off_t>>,
        "the number's type");
    curl().easy_getinfo(easy, Info, &value);
}

// The longest libcurl may keep the loop waiting before events are processed again.
constexpr int PollMilliseconds = 10;
// More than this is not reserved up front on a server's word.
constexpr curl_off_t MaxReserve = curl_off_t(1) << 30;

struct Exchange {
    const HttpEnvironment &env;
    TransferResult &result;
    CURL *easy = nullptr;
    Clock::time_point deadline;
    Clock::time_point lastActivity = Clock::now();
    bool connected = false;
    bool blockDone = false;
    bool reserved = false;

    void processPendingEvents() const {
        if (env.processPendingEvents)
            env.processPendingEvents();
    }
    // Whether the request must end now, for a reason noted in the outcome.
    bool mustEnd() {
        HttpOutcome &outcome = result.outcome;
        if (env.abandon && env.abandon())
            outcome.abandoned = true;
        else if (Clock::now() >= deadline)
            outcome.timedOut = true;
        return outcome.abandoned || outcome.timedOut || outcome.tooLarge;
    }
};

void reserveBody(Bytes &body, size_t size) {
    try {
        body.reserve(size);
    } catch (const std::bad_alloc &) {
        return;
    }
#ifdef MADV_HUGEPAGE
    // Filling a large body page by page costs more in page faults than in copying.
    constexpr uintptr_t hugePage = uintptr_t(2) << 20;
    const auto start = reinterpret_cast<uintptr_t>(body.data());
    const uintptr_t begin = (start + hugePage - 1) & ~(hugePage - 1);
    const uintptr_t end = (start + body.capacity()) & ~(hugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

size_t onHeaderLine(char *data, size_t size, size_t count, void *user) {
    auto &exchange = *static_cast<Exchange *>(user);
    const std::string_view line(data, size * count);
    exchange.lastActivity = Clock::now();
    if (exchange.blockDone) {
        // Lines after a finished block are trailers, unless a new response begins.
        if (!line.starts_with("HTTP/"))
            return line.size();
        exchange.result.headerBlock.clear();
        exchange.blockDone = false;
    }
    exchange.result.headerBlock += line;
    exchange.blockDone = line == "\r\n" || line == "\n";
    return line.size();
}

size_t onBody(char *data, size_t size, size_t count, void *user) {
    auto &exchange = *static_cast<Exchange *>(user);
    const size_t length = size * count;
    exchange.lastActivity = Clock::now();
    // Before each piece libcurl read is taken, as between waits. libcurl's own buffer size:
    // smaller pieces cost more than a tenth of the throughput.
    exchange.processPendingEvents();
    if (exchange.mustEnd())
        return CURL_WRITEFUNC_ERROR;
    Bytes &body = exchange.result.body;
    const size_t limit = exchange.env.maxBodyBytes;
    if (!exchange.reserved) {
        exchange.reserved = true;
        curl_off_t expected = -1;
        getInfo<CURLINFO_CONTENT_LENGTH_DOWNLOAD_T>(exchange.easy, expected);
        if (limit > 0 && expected > curl_off_t(limit))
            expected = curl_off_t(limit);
        if (expected > 0 && expected <= MaxReserve)
            reserveBody(body, static_cast<size_t>(expected));
    }
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(data);
    if (limit > 0 && length > limit - body.size()) {
        // What fits is kept; the rest is not read.
        body.insert(body.end(), bytes, bytes + (limit - body.size()));
        exchange.result.outcome.tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    body.insert(body.end(), bytes, bytes + length);
    return length;
}

int onConnected(void *user, char *, char *, int, int) {
    auto &exchange = *static_cast<Exchange *>(user);
    exchange.connected = true;
    exchange.lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// The caller's lines go to libcurl as one header item, so that it sends them byte for byte
// and in order: it would drop a line without a colon or with an empty value, and move a
// Host line. The blank items stop libcurl from adding lines of its own.
curl_slist *headerItems(const TransferRequest &request) {
    std::string lines = concatText({"User-Agent: ", UserAgent, "\r\n", request.headerText});
    if (lines.ends_with("\r\n"))
        lines.resize(lines.size() - 2);
    curl_slist *items = curl().slist_append(nullptr, lines.c_str());
    for (const char *blank :
         {"Accept:", "Expect:", "Content-Type:", "Content-Length:", "Proxy-Connection:"}) {
        if (items)
            items = curl().slist_append(items, blank);
    }
    // A Host line of the caller's takes the place of libcurl's.
    for (const Text &line : headerBlockLines(request.headerText)) {
        if (items && lineStartsWith(line, "Host:")) {
            items = curl().slist_append(items, "Host:");
            break;
        }
    }
    return items;
}

void configure(CURL *easy, const HttpEnvironment &env, const TransferRequest &request,
               curl_slist *items, Exchange &exchange) {
    setOption<CURLOPT_URL>(easy, request.url.c_str());
    if (!request.target.empty())
        setOption<CURLOPT_REQUEST_TARGET>(easy, request.target.c_str());
    setOption<CURLOPT_CUSTOMREQUEST>(easy, request.verb.c_str());
    setOption<CURLOPT_HTTP_VERSION>(easy, long(CURL_HTTP_VERSION_1_1));
    setOption<CURLOPT_HTTPHEADER>(easy, items);
    if (request.body) {
        setOption<CURLOPT_POSTFIELDSIZE_LARGE>(easy, static_cast<curl_off_t>(request.body->size()));
        setOption<CURLOPT_POSTFIELDS>(easy, request.body->c_str());
    }
    if (!request.cookie.empty())
        setOption<CURLOPT_COOKIE>(easy, request.cookie.c_str());
    // An empty proxy also keeps libcurl from taking one from the environment, and an empty
    // list of hosts to reach directly from taking no_proxy: none goes around the proxy.
    setOption<CURLOPT_PROXY>(easy, request.proxy.c_str());
    setOption<CURLOPT_PROXYTYPE>(easy, request.proxy.starts_with("socks5h://")
                                           ? long(CURLPROXY_SOCKS5_HOSTNAME)
                                           : long(CURLPROXY_HTTP));
    setOption<CURLOPT_PROXYPORT>(easy, 80L);
    setOption<CURLOPT_NOPROXY>(easy, "");
    if (!request.proxy.empty() && !env.proxyLogin.user.empty()) {
        // Apart, not as "user:password": either may hold a colon.
        setOption<CURLOPT_PROXYUSERNAME>(easy, env.proxyLogin.user.c_str());
        setOption<CURLOPT_PROXYPASSWORD>(easy, env.proxyLogin.password.c_str());
    }
    setOption<CURLOPT_FRESH_CONNECT>(easy, 1L);
    setOption<CURLOPT_FORBID_REUSE>(easy, 1L);
    setOption<CURLOPT_NOSIGNAL>(easy, 1L);
    // Ending a call whose name lookup is still running must not wait for that lookup.
    setOption<CURLOPT_QUICK_EXIT>(easy, 1L);
    setOption<CURLOPT_PROTOCOLS_STR>(easy, "http,https");
    // A host text holding "user@" is no reason to send credentials.
    setOption<CURLOPT_DISALLOW_USERNAME_IN_URL>(easy, 1L);
    setOption<CURLOPT_CONNECTTIMEOUT_MS>(easy, static_cast<long>(env.connectTimeout.count()));
    setOption<CURLOPT_HEADERFUNCTION>(easy, onHeaderLine);
    setOption<CURLOPT_HEADERDATA>(easy, &exchange);
    setOption<CURLOPT_WRITEFUNCTION>(easy, onBody);
    setOption<CURLOPT_WRITEDATA>(easy, &exchange);
    setOption<CURLOPT_PREREQFUNCTION>(easy, onConnected);
    setOption<CURLOPT_PREREQDATA>(easy, &exchange);
}

// How libcurl ended the transfer; CURLE_OK too when it did not end it (a limit of ours did).
CURLcode drive(CURLM *multi, Exchange &exchange) {
    curl_off_t sent = 0;
    int running = 1;
    while (running) {
        exchange.processPendingEvents();
        if (exchange.mustEnd())
            break;
        if (curl().multi_perform(multi, &running) != CURLM_OK || !running)
            break;
        curl_off_t sentNow = 0;
        getInfo<CURLINFO_SIZE_UPLOAD_T>(exchange.easy, sentNow);
        if (sentNow != sent) {
            sent = sentNow;
            exchange.lastActivity = Clock::now();
        }
        if (exchange.connected && Clock::now() - exchange.lastActivity > exchange.env.stallTimeout)
            break;
        curl().multi_poll(multi, nullptr, 0, PollMilliseconds, nullptr);
    }
    // Whole only when libcurl itself finished the transfer without an error: a connection
    // reset, a body shorter than its Content-Length or an unfinished chunked stream are not.
    CURLcode ended = CURLE_OK;
    int queued = 0;
    while (const CURLMsg *message = curl().multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == exchange.easy) {
            ended = message->data.result;
            exchange.result.outcome.whole = ended == CURLE_OK;
        }
    }
    return ended;
}

// Whether a proxy's own failure ended the transfer, told apart from the server's: a proxy
// that is down, refuses, cannot be resolved or speaks no SOCKS5 leaves the request unsent,
// which the connection never having been made for it shows; a SOCKS5 proxy that could not
// reach the server says so in its reply, and that is the server's failure.
void judgeProxy(Exchange &exchange, CURLcode ended) {
    HttpOutcome &outcome = exchange.result.outcome;
    if (outcome.abandoned)
        return;
    long proxyError = CURLPX_OK;
    if (ended == CURLE_PROXY)
        getInfo<CURLINFO_PROXY_ERROR>(exchange.easy, proxyError);
    switch (proxyError) {
    case CURLPX_NO_AUTH:
    case CURLPX_USER_REJECTED:
        outcome.proxyLoginRefused = true;
        return;
    case CURLPX_REPLY_CONNECTION_REFUSED:
    case CURLPX_REPLY_HOST_UNREACHABLE:
    case CURLPX_REPLY_NETWORK_UNREACHABLE:
    case CURLPX_REPLY_TTL_EXPIRED:
    case CURLPX_RESOLVE_HOST:
        return;
    default:
        break;
    }
    long tunnelStatus = 0;
    getInfo<CURLINFO_HTTP_CONNECTCODE>(exchange.easy, tunnelStatus);
    if (exchange.result.status == 407 || tunnelStatus == 407)
        outcome.proxyLoginRefused = true;
    else if (!exchange.connected)
        outcome.proxyUnreachable = true;
}

} // namespace

TransferResult runTransfer(const HttpEnvironment &env, const TransferRequest &request,
                           Clock::time_point deadline) {
    TransferResult result;
    if (!curlLibrary()) {
        result.outcome.libraryMissing = true;
        return result;
    }
    CURL *easy = curl().easy_init();
    CURLM *multi = curl().multi_init();
    curl_slist *items = headerItems(request);
    if (easy && multi && items) {
        result.started = true;
        Exchange exchange{env, result, easy, deadline};
        configure(easy, env, request, items, exchange);
        curl().multi_add_handle(multi, easy);
        const CURLcode ended = drive(multi, exchange);
        getInfo<CURLINFO_RESPONSE_CODE>(easy, result.status);
        if (!request.proxy.empty())
            judgeProxy(exchange, ended);
        curl().multi_remove_handle(multi, easy);
    }
    curl().slist_free_all(items);
    curl().multi_cleanup(multi);
    curl().easy_cleanup(easy);
    return result;
}

} // namespace quavrel
