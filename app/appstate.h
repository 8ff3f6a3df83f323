// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/textprimitives/textprimitives.h"

namespace quavrel {

// The process-wide texts. GUI thread only; nothing of it is kept between runs.
struct AppState {
    Text currentSongId;    // written by the page watcher, read by the download action
    Text chosenRate;       // rate code of the last download request
    Text lastServiceReply; // body of the last song-URL service reply
};

AppState &appState();

// Runs once at exit: releases currentSongId, chosenRate and lastServiceReply, in order.
void releaseAppState();

} // namespace quavrel
