// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/appconfig.h"

namespace quavrel {

// Both addresses use plain http on the same host; a port given with musicHost passes into both
// unchanged.
AppConfig AppConfig::forHosts(std::string_view musicHost, std::string_view serviceHost) {
    AppConfig config;
    config.homePageUrl = concatText({"http://", musicHost, "/"});
    config.songPagePrefix = concatText({"http://", musicHost, "/song/"});
    config.serviceHost = serviceHost;
    return config;
}

} // namespace quavrel
