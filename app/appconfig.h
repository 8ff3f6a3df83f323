#pragma once

#include "platform/textprimitives/textprimitives.h"

namespace quavrel {

// The hosts the program talks to, fixed when it is built. A host may carry a port.
struct AppConfig {
    Text homePageUrl;    // "http://", the music site's host, "/"
    Text songPagePrefix; // "http://", the same host, "/song/"
    Text serviceHost;    // the song-URL service's host

    static AppConfig forHosts(std::string_view musicHost, std::string_view serviceHost);
};

} // namespace quavrel
