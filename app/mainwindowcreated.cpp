// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/mainwindowcreated.h"

#include "app/shell.h"
#include "app/windowtemplates.h"
#include "platform/windowruntime.h"

namespace quavrel {

void onMainWindowCreated() {
    Shell &shell = Shell::current();
    // Sets the silent property of the main window's BrowserView to true through the shell's window
    // runtime.
    shell.runtime().writeProperty(shell.mainWindow(), BrowserViewName, BrowserSilent, true);
}

} // namespace quavrel
