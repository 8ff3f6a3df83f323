#include "app/downloadaction.h"

#include "app/shell.h"
#include "app/songaddresssource.h"
#include "app/windowtemplates.h"
#include "downloads/downloadmanager.h"
#include "platform/gbktext.h"
#include "platform/windowruntime.h"
#include "strings/uistrings.h"

namespace quavrel {

namespace {

struct Rate {
    std::string_view radio;
    std::string_view code;
};

// Examined in this order; the last selected row wins.
constexpr Rate RateTable[] = {
    {LosslessRadio, "flac"},
    {SuperHighRadio, "320"},
    {HighRadio, "236"},
    {NormalRadio, "128"},
};

void showFailure(WindowRuntime &runtime, const char *message) {
    runtime.messageBox(toGbk(QString::fromUtf8(message)), 0,
                       toGbk(QString::fromUtf8(ui::FailureTitle)));
}

} // namespace

void onDownloadClicked() {
    Shell &shell = Shell::current();
    WindowRuntime &runtime = shell.runtime();
    AppState &state = shell.state();

    for (const Rate &rate : RateTable) {
        if (toInt(runtime.readProperty(shell.qualityWindow(), rate.radio, RadioBoxSelected)) == 1)
            state.chosenRate = Text(rate.code);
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
                songAddressSource([&shell] { return shell.songUrlService(); }, id, rate));
    } else if (const char *message = failureMessage(answer.kind)) {
        showFailure(runtime, message);
    }
}

} // namespace quavrel
