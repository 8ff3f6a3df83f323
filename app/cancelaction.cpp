// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cancelaction.h"

#include "app/shell.h"
#include "platform/windowruntime.h"

namespace quavrel {

void onCancelClicked() {
    // The quality window is reached through the current Shell, so the handler keeps no pointer to
    // it.
    Shell &shell = Shell::current();
    shell.runtime().destroyWindow(shell.qualityWindow());
}

} // namespace quavrel
