// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/downloadaction.h"

#include "app/browserdownloads.h"
#include "app/shell.h"
#include "app/windowtemplates.h"
#include "downloads/downloadmanager.h"
#include "platform/gbktext.h"
#include "platform/windowruntime.h"
#include "song/songaddresssource.h"
#include "song/songrates.h"
#include "strings/uistrings.h"

#include <array>

namespace quavrel {

namespace {

// The radio button of each of SongRates, in its order: examined in this order, the last
// selected one wins.
constexpr std::array<std::string_view, SongRates.size()> RateRadios = {
    LosslessRadio, SuperHighRadio, HighRadio, NormalRadio};

void showFailure(WindowRuntime &runtime, const char *message) {
    runtime.messageBox(toGbk(QString::fromUtf8(message)), 0,
                       toGbk(QString::fromUtf8(ui::FailureTitle)));
}

} // namespace

void onDownloadClicked() {
    Shell &shell = Shell::current();
    WindowRuntime &runtime = shell.runtime();
    AppState &state = shell.state();

    for (std::size_t i = 0; i < RateRadios.size(); ++i) {
        if (toInt(runtime.readProperty(shell.qualityWindow(), RateRadios[i], RadioBoxSelected)) ==
            1)
            state.chosenRate = Text(SongRates[i].code);
    }

    // The request keeps these even if a nested handler changes them meanwhile.
    const Text id = state.currentSongId;
    const Text rate = state.chosenRate;
    const SongUrlAnswer answer = askSongUrl(shell.songUrlService(), id, rate);
    state.lastServiceReply = answer.reply;
    if (answer.kind == SongUrlAnswer::Kind::Address) {
        // The window may have been closed while the service was being asked. "重试" asks the
        // service again for the same song and rate.
        if (BrowserDownloads *downloads = shell.downloads())
            downloads->manager()->start(
                answer.address,
                songAddressSource([&shell] { return shell.songUrlService(); }, id, rate),
                downloads->pageSong(QString::fromStdString(rate), QString::fromStdString(id)));
    } else if (const char *message = failureMessage(answer.kind)) {
        showFailure(runtime, message);
    }
}

} // namespace quavrel
