// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/pagewatcher.h"

#include "app/shell.h"
#include "app/windowtemplates.h"
#include "platform/browserview.h"
#include "platform/windowruntime.h"
#include "song/browseraddress.h"
#include "song/songid.h"

namespace quavrel {

void onDocumentReady() {
    Shell &shell = Shell::current();
    WindowRuntime &runtime = shell.runtime();

    // Inside this event, the address of the document (or frame) that has completed.
    const Text address =
        toText(runtime.readProperty(shell.mainWindow(), BrowserViewName, BrowserUrl));
    std::optional<Text> id = songIdOf(address, shell.config().songPagePrefix);
    if (!id)
        return;
    shell.state().currentSongId = std::move(*id);

    runtime.loadWindow(shell.qualityWindow(), true);
}

bool onNewWindowRequest() {
    Shell &shell = Shell::current();
    WindowRuntime &runtime = shell.runtime();

    // Inside this event `url` is the address the page asked to open, when it gave one. Any
    // page or frame can name it, or set the status text: only a web address is followed,
    // never a local file or a script in the site's page.
    const Text requested =
        toText(runtime.readProperty(shell.mainWindow(), BrowserViewName, BrowserUrl));
    const Text statusText =
        toText(runtime.readProperty(shell.mainWindow(), BrowserViewName, BrowserStatusText));
    const QUrl address = newWindowUrl(requested, statusText);
    if (BrowserView *view = shell.browserView(); view && !address.isEmpty())
        view->navigate(address);
    return false;
}

} // namespace quavrel
