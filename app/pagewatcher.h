// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace quavrel {

// BrowserView's 已就绪: on a song page, keeps its id and opens QualityWindow modally
// (or brings the open one to the front).
void onDocumentReady();
// BrowserView's 即将打开新窗口: BrowserView itself goes where the page asked to go
// (the last status text when the request names no address) if that is a web address;
// the window is refused.
bool onNewWindowRequest();

} // namespace quavrel
