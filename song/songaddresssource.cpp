// SPDX-License-Identifier: GPL-3.0-or-later
#include "song/songaddresssource.h"

#include "song/songurlasker.h"

namespace quavrel {

Download::AddressSource songAddressSource(std::function<SongUrlService()> service, Text id,
                                          Text rate) {
    return [service = std::move(service), id = std::move(id),
            rate = std::move(rate)](QObject *context, const Download::AddressAnswer &done) {
        // Off the window thread, so that no window can go away under a nested wait; the
        // asker goes with the download, and with it an answer that has lost its reader.
        auto *asker = new SongUrlAsker(service, context);
        QObject::connect(asker, &SongUrlAsker::answered, asker,
                         [asker, done](const SongUrlAnswer &answer) {
                             asker->deleteLater();
                             if (answer.kind == SongUrlAnswer::Kind::Address) {
                                 done(answer.address, {});
                                 return;
                             }
                             // No message when the program is ending: the download is
                             // given up with it.
                             const char *message = failureMessage(answer.kind);
                             done({}, message ? QString::fromUtf8(message) : QString());
                         });
        asker->ask(id, rate);
    };
}

} // namespace quavrel
