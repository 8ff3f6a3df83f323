// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/textprimitives/textprimitives.h"

namespace quavrel {

// Lenient cuts of an "http://" URL for the request routine; not a URL parser.
Text urlHost(std::string_view requestUrl, bool keepPort = false);
int urlPort(std::string_view requestUrl);
Text urlPath(std::string_view requestUrl);

} // namespace quavrel
