// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "http/httpenvironment.h"
#include "platform/textprimitives/textprimitives.h"

#include <QUrl>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quavrel {

class CookieStore;
class ServerWait;
struct HttpOutcome;

// The song-URL service as the program asks it: one GET per song and rate, with the
// program's cookies, never freezing the program and never waiting without end.
struct SongUrlService {
    Text host;
    CookieStore &cookies;
    // A reply that has not ended by then, or that is longer, counts as failed.
    std::chrono::milliseconds timeLimit{30000};
    std::size_t replyLimit = 64 * 1024;
    // True once the program is ending: the request is given up at once.
    std::function<bool()> abandon;
    // libcurl cannot be bound: the program reports it and ends.
    std::function<void(const std::string &reason)> libraryMissing;
    // The proxy every request goes through, as httpRequest takes it (empty: direct), and
    // the login it is sent.
    Text proxy{};
    ProxyLogin proxyLogin{};
    // Shared by every ask of the service: when the next may go. None: at once.
    std::shared_ptr<ServerWait> wait;
};

// What the service said of one song at one rate.
struct SongUrlAnswer {
    enum class Kind {
        Address,         // `address` is where to save the song from
        RateUnavailable, // "ERR1002", blanks and line breaks around it aside: no such rate
        Unreachable,     // no reply, an empty one, or one cut short or too long
        NotAnAddress,    // a reply that is no web address
        Abandoned,       // the program is ending
        ProxyUnreachable,  // the proxy set could not be reached or used: nothing was asked
        ProxyLoginRefused, // the proxy set refused its login
        Busy,            // 429 or 503: the service asks to be asked later
    };
    Kind kind = Kind::Unreachable;
    Text reply; // the body as text, as far as it was read
    QUrl address;
    // Busy: how long the service asked to be left alone, when it said (Retry-After).
    std::optional<std::chrono::milliseconds> retryAfter;
};

// `value` as a query parameter's value: the "%XX" escapes it holds pass unchanged, and what
// would end the value, add a parameter or cannot stand raw in a query ("&", "=", "#", "+",
// blanks, controls, bytes of 0x80 and up, a "%" that starts no escape) is escaped once.
Text queryValue(std::string_view value);

// "http://<host>/bdmusic?id=<id>&action=getSongURL&rate=<rate>", the id as a query value,
// so that an id holding "&" or "#" cannot change the query.
Text songUrlRequest(std::string_view host, std::string_view id, std::string_view rate);

// Asks the service, processing events while it waits, also while the cap of its ServerWait
// holds the request back. While the service has asked to be left alone, the answer is Busy
// at once and nothing is sent.
SongUrlAnswer askSongUrl(const SongUrlService &service, const Text &id, const Text &rate);

// What a reply means, given how its request ended; the same rules for every way of asking.
SongUrlAnswer songUrlAnswer(Text reply, const HttpOutcome &outcome);
// Tells the service's ServerWait, if any, that a request goes now, and then how it was
// answered.
void noteSent(const SongUrlService &service);
void noteAnswer(const SongUrlService &service, const SongUrlAnswer &answer);

// Why an answer gave nothing to save, for the user (UTF-8); null for an address or when the
// program is ending.
const char *failureMessage(SongUrlAnswer::Kind kind);

} // namespace quavrel
