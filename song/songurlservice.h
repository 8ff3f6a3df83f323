// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "http/httpenvironment.h"
#include "platform/textprimitives/textprimitives.h"

#include <QUrl>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace quavrel {

class CookieStore;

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
    };
    Kind kind = Kind::Unreachable;
    Text reply; // the body as text, as far as it was read
    QUrl address;
};

// `value` as a query parameter's value: the "%XX" escapes it holds pass unchanged, and what
// would end the value, add a parameter or cannot stand raw in a query ("&", "=", "#", "+",
// blanks, controls, bytes of 0x80 and up, a "%" that starts no escape) is escaped once.
Text queryValue(std::string_view value);

// "http://<host>/bdmusic?id=<id>&action=getSongURL&rate=<rate>", the id as a query value,
// so that an id holding "&" or "#" cannot change the query.
Text songUrlRequest(std::string_view host, std::string_view id, std::string_view rate);

// Asks the service, processing events while it waits.
SongUrlAnswer askSongUrl(const SongUrlService &service, const Text &id, const Text &rate);

// What a reply means, given how its request ended; the same rules for every way of asking.
SongUrlAnswer songUrlAnswer(Text reply, const HttpOutcome &outcome);

// Why an answer gave nothing to save, for the user (UTF-8); null for an address or when the
// program is ending.
const char *failureMessage(SongUrlAnswer::Kind kind);

} // namespace quavrel
