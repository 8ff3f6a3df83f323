// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "http/httpenvironment.h"
#include "platform/textprimitives/textprimitives.h"

#include <string>
#include <string_view>

namespace quavrel {

// One HTTP exchange over a fresh libcurl handle and connection, driven by a multi handle so
// that the environment's events keep being processed.
struct TransferRequest {
    std::string url;    // where to connect; with `target`, only scheme, host and port count
    std::string target; // the request line's target, sent as it is; empty: taken from `url`
    std::string verb;
    // The proxy as libcurl takes it, "http://host:port" or "socks5h://host:port"; empty:
    // direct. The environment's login goes to it.
    std::string proxy;
    // Header lines after the User-Agent line, sent as they are; CR LF ends the last one.
    std::string headerText;
    std::string cookie; // the Cookie line's value, if any
    const std::string *body = nullptr;
};

struct TransferResult {
    bool started = false; // false: the handles could not be opened
    long status = 0;
    std::string headerBlock; // of the last response, as received
    Bytes body;
    HttpOutcome outcome;
};

// Ends by `deadline` at the latest (the environment's total limit, counted by the caller
// from the first request of a redirect chain).
TransferResult runTransfer(const HttpEnvironment &env, const TransferRequest &request,
                           std::chrono::steady_clock::time_point deadline);

} // namespace quavrel
