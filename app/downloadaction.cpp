#include "app/downloadaction.h"

#include "app/downloads.h"
#include "app/shell.h"
#include "app/windowtemplates.h"
#include "http/httprequest.h"
#include "platform/browserview.h"
#include "platform/gbktext.h"
#include "platform/windowruntime.h"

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
    runtime.messageBox(toGbk(QString::fromUtf8(message)), 0, toGbk(QStringLiteral("失败")));
}

// Only a web address is handed to the browser: a reply must not run script or open files.
bool isWebAddress(const Text &reply) {
    return findText(reply, "http://", 1, true) == 1 || findText(reply, "https://", 1, true) == 1;
}

} // namespace

Text percentEncoded(std::string_view text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    Text encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
            byte == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += Hex[byte >> 4];
            encoded += Hex[byte & 0x0f];
        }
    }
    return encoded;
}

void onDownloadClicked() {
    Shell &shell = Shell::current();
    WindowRuntime &runtime = shell.runtime();
    AppState &state = shell.state();

    for (const Rate &rate : RateTable) {
        if (toInt(runtime.readProperty(shell.qualityWindow(), rate.radio, RadioBoxSelected)) == 1)
            state.chosenRate = Text(rate.code);
    }

    const Text requestUrl = concatText({"http://", shell.config().serviceHost,
                                        "/bdmusic?id=", percentEncoded(state.currentSongId),
                                        "&action=getSongURL&rate=", state.chosenRate});
    const HttpEnvironment environment{processCookies(), [] { QCoreApplication::processEvents(); }};
    Text reply = httpRequestText(environment, requestUrl);

    state.lastServiceReply = std::move(reply);
    if (compareText(state.lastServiceReply, RateUnavailable) == 0) {
        showFailure(runtime, "官方未提供该码率下载，请选择另一码率下载！");
        return;
    }
    if (state.lastServiceReply.empty()) {
        showFailure(runtime, "无法连接下载服务，请稍后再试！");
        return;
    }
    const QUrl address(fromGbk(state.lastServiceReply));
    if (!isWebAddress(state.lastServiceReply) || !address.isValid() || address.host().isEmpty()) {
        showFailure(runtime, "下载服务未返回有效的下载地址！");
        return;
    }
    // The window may have been closed while the service was being asked.
    if (BrowserView *view = shell.browserView())
        view->download(address);
}

} // namespace quavrel
