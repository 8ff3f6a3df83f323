#include "app/downloadaction.h"

#include "app/shell.h"
#include "app/windowtemplates.h"
#include "http/httprequest.h"
#include "platform/browserview.h"
#include "platform/gbktext.h"
#include "platform/windowruntime.h"
#include "strings/uistrings.h"

#include <QCoreApplication>
#include <QUrl>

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

constexpr std::string_view RateUnavailable = "ERR1002";

void showFailure(WindowRuntime &runtime, const char *message) {
    runtime.messageBox(toGbk(QString::fromUtf8(message)), 0,
                       toGbk(QString::fromUtf8(ui::FailureTitle)));
}

// Only a web address is handed to the browser: a reply must not run script or open files.
bool isWebAddress(const Text &reply) {
    return findText(reply, "http://", 1, true) == 1 || findText(reply, "https://", 1, true) == 1;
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

    // The id is encoded, so that an id holding "&" or "#" cannot change the query.
    const QByteArray id = QByteArray::fromStdString(state.currentSongId).toPercentEncoding();
    const Text requestUrl =
        concatText({"http://", shell.config().serviceHost, "/bdmusic?id=", id.toStdString(),
                    "&action=getSongURL&rate=", state.chosenRate});
    const HttpEnvironment environment{shell.cookies(), [] { QCoreApplication::processEvents(); }};
    Text reply = httpRequestText(environment, requestUrl);

    state.lastServiceReply = std::move(reply);
    if (compareText(state.lastServiceReply, RateUnavailable) == 0) {
        showFailure(runtime, ui::RateUnavailable);
        return;
    }
    if (state.lastServiceReply.empty()) {
        showFailure(runtime, ui::ServiceUnreachable);
        return;
    }
    const QUrl address(fromGbk(state.lastServiceReply));
    if (!isWebAddress(state.lastServiceReply) || !address.isValid() || address.host().isEmpty()) {
        showFailure(runtime, ui::NoDownloadAddress);
        return;
    }
    // The window may have been closed while the service was being asked.
    if (BrowserView *view = shell.browserView())
        view->download(address);
}

} // namespace quavrel
