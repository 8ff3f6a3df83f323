// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUrl>

#include <string_view>

namespace quavrel {

// Where the browser may be sent by a text (GBK) that a site or a service controls: the text
// trimmed as a browser would, as Qt parses it, when that is an http or https address with a
// host both by the text and by Qt; else the empty address. The browser is handed this very
// address, so what was checked is what is loaded.
QUrl browserAddress(std::string_view text);

// Where a page's request for a new window leads: the address it asked for, or the last status
// text when it asked for none (see newWindowAddress); empty when that is no web address.
QUrl newWindowUrl(std::string_view requested, std::string_view statusText);

} // namespace quavrel
