#include "app/songaddresssource.h"

namespace quavrel {

Download::AddressSource songAddressSource(std::function<SongUrlService()> service, Text id,
                                          Text rate) {
    return [service = std::move(service), id = std::move(id),
            rate = std::move(rate)](const Download::AddressAnswer &done) {
        const SongUrlAnswer answer = askSongUrl(service(), id, rate);
        if (answer.kind == SongUrlAnswer::Kind::Address) {
            done(answer.address, {});
        } else {
            // No message when the program is ending: the download is given up with it.
            const char *message = failureMessage(answer.kind);
            done({}, message ? QString::fromUtf8(message) : QString());
        }
    };
}

} // namespace quavrel
