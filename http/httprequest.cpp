// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/httprequest.h"

#include "http/curllibrary.h"
#include "http/curltransfer.h"
#include "http/requestheaders.h"
#include "http/urlsplit.h"


#include <optional>

namespace quavrel {

namespace {

// Sends a GET or POST through libcurl and follows its redirects, one Hop per request. httpRequest
// builds the first hop from the caller's URL, headers and proxy, then loops: attach stored
// cookies, run the transfer, import the answer's cookies, and ask redirectHop for the next hop
// until there is none. All hops share one deadline. The last answer's outcome and raw header block
// reach the caller, and each early failure returns FailureLength zero bytes.
constexpr int FailureLength = 255;

// One request of a redirect chain.
struct Hop {
    TransferRequest request;
    std::string location; // absolute, for resolving the next redirect and matching cookies
    std::string origin;   // scheme and host: cookies the answer sets belong there
};

bool hasLineStarting(std::string_view text, std::string_view name) {
    for (const Text &line : headerBlockLines(text)) {
        if (lineStartsWith(line, name))
            return true;
    }
    return false;
}

// Gives the value of the first line that begins with `name`, with blanks and tabs trimmed from
// both ends. It is empty when no line matches, so an empty Location counts as no redirect.
std::string headerValue(std::string_view block, std::string_view name) {
    for (const Text &line : headerBlockLines(block)) {
        if (lineStartsWith(line, name)) {
            std::string_view value = std::string_view(line).substr(name.size());
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            return std::string(value);
        }
    }
    return {};
}

// Splits on CR LF and keeps each terminator with its line, so the kept lines stay byte for byte; a
// last line without CR LF runs to the end. Only Content-Length and Content-Type lines are dropped,
// for a hop that no longer carries a body.
std::string withoutBodyLines(std::string_view headerText) {
    std::string kept;
    std::size_t start = 0;
    while (start < headerText.size()) {
        auto end = headerText.find("\r\n", start);
        end = end == std::string_view::npos ? headerText.size() : end + 2;
        const std::string_view line = headerText.substr(start, end - start);
        if (!lineStartsWith(line, "Content-Length:") && !lineStartsWith(line, "Content-Type:"))
            kept += line;
        start = end;
    }
    return kept;
}

// The hop a redirect answer leads to; none when it leads nowhere we can go.
std::optional<Hop> redirectHop(const Hop &from, const TransferResult &answer) {
    // Only these five statuses redirect; any other answer, 300 and 304 among them, ends the chain.
    const long status = answer.status;
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return std::nullopt;
    const std::string location = headerValue(answer.headerBlock, "Location:");
    if (location.empty())
        return std::nullopt;
    const CurlLibrary &curl = *curlLibrary(); // bound: a transfer has run
    CURLU *url = curl.url();
    if (!url)
        return std::nullopt;
    const unsigned flags = CURLU_URLENCODE | CURLU_ALLOW_SPACE;
    char *absolute = nullptr;
    char *scheme = nullptr;
    char *host = nullptr;
    std::optional<Hop> hop;
    if (curl.url_set(url, CURLUPART_URL, from.location.c_str(), flags) == CURLUE_OK &&
        curl.url_set(url, CURLUPART_URL, location.c_str(), flags) == CURLUE_OK &&
        curl.url_get(url, CURLUPART_URL, &absolute, 0) == CURLUE_OK &&
        curl.url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl.url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        (std::string_view(scheme) == "http" || std::string_view(scheme) == "https")) {
        // Starts as a copy of the old hop, so verb, body, headers and proxy carry over unless
        // changed below. The target is cleared so the request line comes from the resolved URL.
        hop = from;
        hop->request.url = absolute;
        hop->request.target.clear();
        hop->location = absolute;
        hop->origin = concatText({scheme, "://", host});
        // The proxy goes along, to https too: nothing of the request goes around it.
        const bool postToGet =
            toUpper(from.request.verb) == "POST" && status != 307 && status != 308;
        // POST becomes GET on 301, 302 and 303, and every verb but HEAD becomes GET on 303; 307
        // and 308 keep the verb and body.
        if (postToGet || (status == 303 && toUpper(from.request.verb) != "HEAD")) {
            hop->request.verb = "GET";
            hop->request.body = nullptr;
            hop->request.headerText = withoutBodyLines(from.request.headerText);
        }
    }
    curl.free(host);
    curl.free(scheme);
    curl.free(absolute);
    curl.url_cleanup(url);
    return hop;
}

// The proxy text as libcurl takes it: "http://" or "socks5h://", host and port; none for a
// direct connection; nullopt for a proxy of another kind, which no request may go around.
std::optional<std::string> proxyUrl(const Text &proxyServer) {
    if (proxyServer.empty())
        return std::string();
    const std::size_t schemeEnd = proxyServer.find("://");
    if (schemeEnd == Text::npos)
        return concatText({"http://", proxyServer});
    const Text scheme = toUpper(proxyServer.substr(0, schemeEnd));
    const Text rest = proxyServer.substr(schemeEnd + 3);
    if (rest.empty())
        return std::nullopt;
    if (scheme == "HTTP")
        return concatText({"http://", rest});
    if (scheme == "SOCKS5" || scheme == "SOCKS5H")
        return concatText({"socks5h://", rest});
    return std::nullopt;
}

void attachCookies(Hop &hop, const CookieStore &cookies) {
    // A Cookie line the caller wrote wins, and the store's cookies are then left out. Otherwise
    // they are looked up for this hop's own location, so each redirect gets the cookies of its new
    // address.
    hop.request.cookie = hasLineStarting(hop.request.headerText, "Cookie:")
                             ? std::string()
                             : cookies.cookieHeader(hop.location);
}

} // namespace

Bytes httpRequest(const HttpEnvironment &env, const Text &requestUrl, const Text &verb,
                  const Text &proxy, Text &headers, const Text &postData, Text &responseHeaders) {
    if (env.outcome)
        *env.outcome = HttpOutcome();
    const Text path = urlPath(requestUrl);
    const Text host = urlHost(requestUrl);
    int port = urlPort(requestUrl);
    if (port < 0 || port > 65535)
        return blankBytes(FailureLength);
    if (port == 0)
        port = 80;
    const Text proxyServer = removeAllSpaces(proxy);

    // The caller's headers are completed in place, so the caller sees the composed text even when
    // the verb check below then fails.
    appendDefaultHeaders(headers, requestUrl);
    const Text upperVerb = toUpper(verb);
    if (!verb.empty() && upperVerb != "GET" && upperVerb != "POST")
        return blankBytes(FailureLength);
    const bool sendsData = upperVerb == "POST" && !postData.empty();
    if (sendsData)
        appendPostHeaders(headers, postData);

    const Text hostAndPort = port == 80 ? host : concatText({host, ":", toText(port)});
    Hop hop;
    hop.request.url = concatText({"http://", host, ":", toText(port), "/"});
    hop.location = concatText({"http://", hostAndPort, path});
    hop.origin = concatText({"http://", host});
    const std::optional<std::string> proxyAt = proxyUrl(proxyServer);
    if (!proxyAt) {
        if (env.outcome)
            env.outcome->proxyUnreachable = true;
        return blankBytes(FailureLength);
    }
    // An HTTP proxy is asked for the whole address; through a SOCKS5 one the server is.
    hop.request.target = proxyAt->starts_with("http://") ? hop.location : path;
    hop.request.verb = verb.empty() ? Text("GET") : verb;
    hop.request.proxy = *proxyAt;
    if (!proxyServer.empty()) {
        // A cache on the way must not answer either.
        hop.request.headerText = "Pragma: no-cache\r\nCache-Control: no-cache\r\n";
    }
    hop.request.headerText += headers;
    hop.request.body = sendsData ? &postData : nullptr;

    // Computed once before the loop, so every redirect spends from the same total. With no limit
    // the deadline is the clock's maximum and is never reached.
    const auto deadline = env.totalTimeout.count() > 0
                              ? std::chrono::steady_clock::now() + env.totalTimeout
                              : std::chrono::steady_clock::time_point::max();
    // With maxRedirects of 10, the answers counted 0 to 9 may be followed, so at most ten
    // redirects are; the answer at count 10 is returned as it came.
    for (long redirects = 0;; ++redirects) {
        attachCookies(hop, env.cookies);
        TransferResult answer = runTransfer(env, hop.request, deadline);
        // Not started means libcurl or its handles were missing, so nothing was sent. The outcome
        // is passed on, and when libcurl could not be bound, its binding error goes to
        // libraryMissing.
        if (!answer.started) {
            if (env.outcome)
                *env.outcome = answer.outcome;
            if (answer.outcome.libraryMissing && env.libraryMissing)
                env.libraryMissing(curlBindingError());
            return blankBytes(FailureLength);
        }
        importCookies(env.cookies, hop.origin, answer.headerBlock, env.processPendingEvents);
        std::optional<Hop> next;
        const HttpOutcome &ended = answer.outcome;
        // A request ended by abandon, the deadline or the size limit is never redirected; its
        // partial answer is returned.
        if (redirects < env.maxRedirects && !ended.abandoned && !ended.timedOut && !ended.tooLarge)
            next = redirectHop(hop, answer);
        if (!next) {
            if (env.outcome) {
                *env.outcome = answer.outcome;
                env.outcome->status = answer.status;
                env.outcome->retryAfter = headerValue(answer.headerBlock, "Retry-After:");
            }
            responseHeaders = std::move(answer.headerBlock);
            return std::move(answer.body);
        }
        hop = std::move(*next);
    }
}

Text httpRequestText(const HttpEnvironment &env, const Text &requestUrl, const Text &verb,
                     const Text &proxy, Text &headers, const Text &postData,
                     Text &responseHeaders) {
    return toText(httpRequest(env, requestUrl, verb, proxy, headers, postData, responseHeaders));
}

Bytes httpRequest(const HttpEnvironment &env, const Text &requestUrl) {
    Text headers;
    Text responseHeaders;
    return httpRequest(env, requestUrl, {}, {}, headers, {}, responseHeaders);
}

Text httpRequestText(const HttpEnvironment &env, const Text &requestUrl) {
    return toText(httpRequest(env, requestUrl));
}

} // namespace quavrel
