/*
 * Builds the single-song request address, asks it either in place or through SongUrlAsker, and
 * sorts a reply into one answer kind. The synchronous form pumps the event loop while it waits.
 * The sorting reads the transfer's outcome before the text: only a whole reply is judged by its
 * content.
 */
#include "app/songurlservice.h"

#include "app/browseraddress.h"
#include "http/httprequest.h"
#include "strings/uistrings.h"

#include <QByteArray>
#include <QCoreApplication>

namespace quavrel {

namespace {

// A reply of exactly this text means the asked rate cannot be had for the song.
constexpr std::string_view RateUnavailableReply = "ERR1002";

} // namespace

Text songUrlRequest(std::string_view host, std::string_view id, std::string_view rate) {
    // The id is percent-encoded so that characters such as "&", "=" or a space (which becomes
    // "%20") cannot change the query. Host and rate go in as given.
    const QByteArray encodedId = QByteArray(id.data(), qsizetype(id.size())).toPercentEncoding();
    return concatText({"http://", host, "/bdmusic?id=", encodedId.toStdString(),
                       "&action=getSongURL&rate=", rate});
}

SongUrlAnswer askSongUrl(const SongUrlService &service, const Text &id, const Text &rate) {
    HttpOutcome outcome;
    // The callback runs QCoreApplication::processEvents, so this form nests event handling inside
    // the caller.
    HttpEnvironment environment{service.cookies, [] { QCoreApplication::processEvents(); }};
    environment.totalTimeout = service.timeLimit;
    environment.maxBodyBytes = service.replyLimit;
    environment.abandon = service.abandon;
    environment.libraryMissing = service.libraryMissing;
    environment.outcome = &outcome;

    Text reply = httpRequestText(environment, songUrlRequest(service.host, id, rate));
    return songUrlAnswer(std::move(reply), outcome);
}

SongUrlAnswer songUrlAnswer(Text reply, const HttpOutcome &outcome) {
    SongUrlAnswer answer;
    answer.reply = std::move(reply);
    using Kind = SongUrlAnswer::Kind;
    // Order matters: abandonment outranks a partial body. The rate marker is only trusted in a
    // whole reply. An empty whole reply counts as no service.
    if (outcome.abandoned) {
        answer.kind = Kind::Abandoned;
    } else if (!outcome.whole) {
        // Cut short, too long or never ended: a part of an address is no address.
        answer.kind = Kind::Unreachable;
    } else if (compareText(answer.reply, RateUnavailableReply) == 0) {
        answer.kind = Kind::RateUnavailable;
    } else if (answer.reply.empty()) {
        answer.kind = Kind::Unreachable;
    } else {
        // A service written with echo or print ends its address with a line break; the
        // browser would drop it too.
        answer.address = browserAddress(answer.reply);
        // A reply that yields no address, such as an error page, is NotAnAddress rather than
        // Unreachable.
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
    case SongUrlAnswer::Kind::Address:
    // An address needs no message. An abandoned ask was given up on purpose, so it shows none
    // either. Both fall to nullptr.
    case SongUrlAnswer::Kind::Abandoned:
        break;
    }
    return nullptr;
}

} // namespace quavrel
