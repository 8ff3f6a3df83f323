// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/webaddress.h"

namespace quavrel {

namespace {

bool isControlOrSpace(unsigned char c) {
    // This covers every C0 control from 0x00 to 0x1F, and the space.
    return c <= 0x20;
}

bool isTabOrNewline(char c) {
    return c == '\t' || c == '\r' || c == '\n';
}

// The authority's host: after any "user@", before any ":port"; an IPv6 literal whole.
std::string_view hostOf(std::string_view authority) {
    // The last "@" ends the user part, so "a@b@host" gives "host".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        // An unclosed "[" gives an empty host, which isWebAddress rejects.
        return close == std::string_view::npos ? std::string_view()
                                               : authority.substr(1, close - 1);
    }
    return authority.substr(0, authority.find(':'));
}

} // namespace

Text trimmedAddress(std::string_view text) {
    while (!text.empty() && isControlOrSpace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && isControlOrSpace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    Text address;
    address.reserve(text.size());
    for (const char c : text) {
        if (!isTabOrNewline(c))
            address += c;
    }
    return address;
}

bool isWebAddress(std::string_view address) {
    std::string_view rest;
    // The scheme must begin at the first character.
    if (findText(address, "http://", 1, true) == 1)
        rest = address.substr(7);
    else if (findText(address, "https://", 1, true) == 1)
        rest = address.substr(8);
    else
        return false;
    // Browsers read a backslash after a web scheme as a slash.
    const std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
    return !hostOf(authority).empty();
}

Text webAddress(std::string_view text) {
    Text address = trimmedAddress(text);
    return isWebAddress(address) ? address : Text();
}

Text newWindowAddress(std::string_view requested, std::string_view statusText) {
    // A request that is not empty but is no web address gives the empty text. The status text is
    // used only when nothing was requested.
    return webAddress(requested.empty() ? statusText : requested);
}

} // namespace quavrel
