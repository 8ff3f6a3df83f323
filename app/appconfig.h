// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/textprimitives/textprimitives.h"

#include <QString>

#include <chrono>
#include <cstddef>

namespace quavrel {

// The hosts the program talks to, fixed when it is built (a host may carry a port), how
// long and how much of a reply it waits for, and where it keeps what it remembers.
struct AppConfig {
    Text homePageUrl;    // "http://", the music site's host, "/"
    Text songPagePrefix; // "http://", the same host, "/song/"
    Text serviceHost;    // the song-URL service's host
    // A song-URL reply that takes longer, or is longer, has failed. An address is short.
    std::chrono::milliseconds serviceTimeLimit{30000};
    std::size_t serviceReplyLimit = 64 * 1024;
    // Where the library of downloads and the settings are kept; none when empty (the
    // program then remembers nothing, and starts with the built-in settings).
    QString libraryFolder;
    QString settingsFile;

    static AppConfig forHosts(std::string_view musicHost, std::string_view serviceHost);
};

} // namespace quavrel
