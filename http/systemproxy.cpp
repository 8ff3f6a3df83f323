// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/systemproxy.h"

#include "http/urlsplit.h"

namespace quavrel {

namespace {

// The lower-case name is tried before the capitals. A value that is set but empty counts as unset,
// so HTTP_PROXY is read when http_proxy is "". Spaces are removed from whichever value is found.
Text variableText(const EnvironmentReader &variable, const char *lower, const char *upper) {
    for (const char *name : {lower, upper}) {
        if (const char *value = variable(name); value && *value)
            return removeAllSpaces(value);
    }
    return {};
}

// Whether one entry of no_proxy names `host` (lower case) at `port`.
bool bypasses(std::string_view entry, const Text &host, int port) {
    if (entry == "*")
        return true;
    Text name = toLower(entry);
    // An entry's port, if it has one, after the last colon outside brackets.
    const std::size_t colon = name.rfind(':');
    // A port is cut off only when the entry holds exactly one colon and no "]" follows it. So
    // "example.com:8080" becomes "example.com" and fails for any other port, while an entry with
    // several colons is compared whole.
    if (colon != Text::npos && name.find(']', colon) == Text::npos &&
        name.find(':') == colon) {
        if (name.substr(colon + 1) != toText(port))
            return false;
        name.resize(colon);
    }
    // Leading stars go first, then one dot, so "*.example.com" and ".example.com" both become
    // "example.com".
    while (name.starts_with("*"))
        name.erase(0, 1);
    if (name.starts_with("."))
        name.erase(0, 1);
    if (name.empty())
        return false;
    // Either the exact host or a subdomain matches. "a.example.com" ends in "example.com" with a
    // dot before it and matches; "badexample.com" does not.
    return host == name ||
           (host.size() > name.size() && host.ends_with(name) &&
            host[host.size() - name.size() - 1] == '.');
}

} // namespace

Text systemProxy(std::string_view requestUrl, const EnvironmentReader &variable) {
    Text proxy = variableText(variable, "http_proxy", "HTTP_PROXY");
    if (proxy.empty())
        proxy = variableText(variable, "all_proxy", "ALL_PROXY");
    if (proxy.empty())
        return {};
    const Text host = urlHost(requestUrl);
    const int port = urlPort(requestUrl);
    const Text exceptions = variableText(variable, "no_proxy", "NO_PROXY");
    std::size_t start = 0;
    // The <= lets the piece after the last comma be checked too. An empty list yields one empty
    // piece, which bypasses rejects, as it does empty pieces between commas.
    while (start <= exceptions.size()) {
        std::size_t end = exceptions.find(',', start);
        if (end == Text::npos)
            end = exceptions.size();
        if (bypasses(std::string_view(exceptions).substr(start, end - start), host, port))
            return {};
        start = end + 1;
    }
    if (toLower(proxy).starts_with("socks://"))
        return concatText({"socks5://", proxy.substr(8)});
    return proxy;
}

} // namespace quavrel
