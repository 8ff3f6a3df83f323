// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace quavrel {

// MainWindow's `created`: BrowserView turns silent.
void onMainWindowCreated();

} // namespace quavrel
