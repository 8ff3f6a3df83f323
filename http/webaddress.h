// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/textprimitives/textprimitives.h"

namespace quavrel {

// What a browser makes of an address text before it parses it: leading and trailing C0
// controls and spaces dropped, tab, CR and LF removed inside.
Text trimmedAddress(std::string_view text);

// An address the program may hand to the browser: "http://" or "https://" (in any case)
// and a host. Anything else (file:, javascript:, data:, a relative address, ...) is not.
bool isWebAddress(std::string_view address);

// `text` trimmed as a browser would when that is a web address, else the empty text.
Text webAddress(std::string_view text);

// Where a page's request for a new window may lead: the address it asked for, or the last
// status text when it asked for none; the empty text when that is no web address.
Text newWindowAddress(std::string_view requested, std::string_view statusText);

} // namespace quavrel
