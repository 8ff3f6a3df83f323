// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/appstate.h"

namespace quavrel {

// A function-local static: built on the first call, then the one instance for the whole process.
AppState &appState() {
    static AppState state;
    return state;
}

void releaseAppState() {
    AppState &state = appState();
    // Swapping with a temporary hands each text's storage to it, which frees it, leaving the field
    // empty.
    Text().swap(state.currentSongId);
    Text().swap(state.chosenRate);
    Text().swap(state.lastServiceReply);
}

} // namespace quavrel
