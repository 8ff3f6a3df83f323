// SPDX-License-Identifier: GPL-3.0-or-later
#include "song/songurlservice.h"

#include "http/httprequest.h"
#include "http/serverwait.h"
#include "http/webaddress.h"
#include "song/browseraddress.h"
#include "strings/uistrings.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace quavrel {

namespace {

constexpr std::string_view RateUnavailableReply = "ERR1002";

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Stands raw in a query value without ending it or starting another parameter.
bool standsRaw(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("-._~!$'()*,:@/?").find(c) != std::string_view::npos;
}

} // namespace

Text queryValue(std::string_view value) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    Text encoded;
    encoded.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // The browser's address already holds its escapes: they pass as they are.
        if (c == '%' && i + 2 < value.size() && isHexDigit(value[i + 1]) &&
            isHexDigit(value[i + 2])) {
            encoded.append(value.substr(i, 3));
            i += 2;
        } else if (standsRaw(c)) {
            encoded += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += Hex[byte >> 4];
            encoded += Hex[byte & 0xF];
        }
    }
    return encoded;
}

Text songUrlRequest(std::string_view host, std::string_view id, std::string_view rate) {
    return concatText(
        {"http://", host, "/bdmusic?id=", queryValue(id), "&action=getSongURL&rate=", rate});
}

SongUrlAnswer askSongUrl(const SongUrlService &service, const Text &id, const Text &rate) {
    if (service.wait) {
        using Clock = ServerWait::Clock;
        // The service asked to be left alone: told at once rather than after minutes of a
        // nested wait, and nothing is sent.
        if (const auto left = service.wait->resumesAt() - Clock::now(); left > left.zero()) {
            SongUrlAnswer answer;
            answer.kind = SongUrlAnswer::Kind::Busy;
            answer.retryAfter = std::chrono::ceil<std::chrono::milliseconds>(left);
            return answer;
        }
        // Held back by the cap alone, never freezing: events are processed as a request's
        // wait would.
        while (Clock::now() < service.wait->nextSend(Clock::now())) {
            if (service.abandon && service.abandon()) {
                SongUrlAnswer answer;
                answer.kind = SongUrlAnswer::Kind::Abandoned;
                return answer;
            }
            QCoreApplication::processEvents();
            const auto left = service.wait->nextSend(Clock::now()) - Clock::now();
            QThread::msleep(std::clamp<long long>(
                std::chrono::ceil<std::chrono::milliseconds>(left).count(), 0, 20));
        }
    }
    noteSent(service);
    HttpOutcome outcome;
    HttpEnvironment environment{service.cookies, [] { QCoreApplication::processEvents(); }};
    environment.totalTimeout = service.timeLimit;
    environment.maxBodyBytes = service.replyLimit;
    environment.abandon = service.abandon;
    environment.libraryMissing = service.libraryMissing;
    environment.outcome = &outcome;
    environment.proxyLogin = service.proxyLogin;

    Text headers;
    Text responseHeaders;
    Text reply = httpRequestText(environment, songUrlRequest(service.host, id, rate), {},
                                 service.proxy, headers, {}, responseHeaders);
    SongUrlAnswer answer = songUrlAnswer(std::move(reply), outcome);
    noteAnswer(service, answer);
    return answer;
}

void noteSent(const SongUrlService &service) {
    if (service.wait)
        service.wait->sent(ServerWait::Clock::now());
}

void noteAnswer(const SongUrlService &service, const SongUrlAnswer &answer) {
    if (!service.wait)
        return;
    if (answer.kind == SongUrlAnswer::Kind::Busy)
        service.wait->refused(answer.retryAfter, ServerWait::Clock::now());
    else if (answer.kind != SongUrlAnswer::Kind::Abandoned)
        service.wait->answered();
}

SongUrlAnswer songUrlAnswer(Text reply, const HttpOutcome &outcome) {
    SongUrlAnswer answer;
    answer.reply = std::move(reply);
    using Kind = SongUrlAnswer::Kind;
    if (outcome.abandoned) {
        answer.kind = Kind::Abandoned;
    } else if (outcome.proxyLoginRefused) {
        answer.kind = Kind::ProxyLoginRefused;
    } else if (outcome.proxyUnreachable) {
        answer.kind = Kind::ProxyUnreachable;
    } else if (outcome.status == 429 || outcome.status == 503) {
        // Whatever the body says: an error page is no address.
        answer.kind = Kind::Busy;
        answer.retryAfter = retryAfterWait(outcome.retryAfter, std::chrono::system_clock::now());
    } else if (!outcome.whole) {
        // Cut short, too long or never ended: a part of an address is no address.
        answer.kind = Kind::Unreachable;
    } else if (compareText(trimmedAddress(answer.reply), RateUnavailableReply) == 0) {
        // Seen as the address would be: a line break after it is no address of its own.
        answer.kind = Kind::RateUnavailable;
    } else if (answer.reply.empty()) {
        answer.kind = Kind::Unreachable;
    } else {
        // A service written with echo or print ends its address with a line break; the
        // browser would drop it too.
        answer.address = browserAddress(answer.reply);
        answer.kind = answer.address.isEmpty() ? Kind::NotAnAddress : Kind::Address;
    }
    return answer;
}

const char *failureMessage(SongUrlAnswer::Kind kind) {
    switch (kind) {
    case SongUrlAnswer::Kind::RateUnavailable:
        return ui::RateUnavailable;
    case SongUrlAnswer::Kind::Unreachable:
        return ui::ServiceUnreachable;
    case SongUrlAnswer::Kind::NotAnAddress:
        return ui::NoDownloadAddress;
    case SongUrlAnswer::Kind::ProxyUnreachable:
        return ui::ProxyUnreachable;
    case SongUrlAnswer::Kind::ProxyLoginRefused:
        return ui::ProxyLoginRefused;
    case SongUrlAnswer::Kind::Busy:
        return ui::ServiceBusy;
    case SongUrlAnswer::Kind::Address:
    case SongUrlAnswer::Kind::Abandoned:
        break;
    }
    return nullptr;
}

} // namespace quavrel
