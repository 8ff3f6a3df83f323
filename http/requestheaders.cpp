// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/requestheaders.h"

#include "http/cookiestore.h"

namespace quavrel {

namespace {

// Fills in the request header lines a caller left out, splits raw header blocks into lines, and
// copies a response's Set-Cookie lines into a cookie store. Pending events are processed after
// each line.
constexpr std::string_view AcceptLine =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
constexpr std::string_view AcceptLanguageLine = "Accept-Language: zh-cn\r\n";
constexpr std::string_view ContentTypeLine = "Content-Type: application/x-www-form-urlencoded\r\n";
constexpr std::string_view CookieMarker = "Set-Cookie: ";

// True when the name is found anywhere in the text; lineStartsWith instead requires it at position
// 1.
bool names(std::string_view headers, std::string_view name) {
    return findText(headers, name, 1, true) != NotFound;
}

} // namespace

// Each default line is added only when its name is absent, in the order Accept, Referer,
// Accept-Language. The Referer is the request URL itself.
void appendDefaultHeaders(Text &headers, std::string_view requestUrl) {
    if (!names(headers, "Accept: "))
        headers += AcceptLine;
    if (!names(headers, "Referer: "))
        headers = concatText({headers, "Referer: ", requestUrl, "\r\n"});
    if (!names(headers, "Accept-Language: "))
        headers += AcceptLanguageLine;
}

void appendPostHeaders(Text &headers, std::string_view postData) {
    if (!names(headers, "Content-Type: "))
        headers += ContentTypeLine;
    headers = concatText({headers, "Content-Length: ", toText(textLength(postData)), "\r\n"});
}

bool lineStartsWith(std::string_view line, std::string_view name) {
    return findText(line, name, 1, true) == 1;
}

std::vector<Text> headerBlockLines(std::string_view block) {
    std::vector<Text> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < block.size()) {
        // A byte of 0x80 or above is skipped together with the byte after it, so that second byte
        // is never taken for a line feed.
        if (static_cast<unsigned char>(block[i]) >= 0x80) {
            i += 2;
            continue;
        }
        // A line ends at LF, and one CR before it is dropped; any text after the last LF becomes a
        // line of its own.
        if (block[i] == '\n') {
            std::string_view line = block.substr(start, i - start);
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            lines.emplace_back(line);
            start = i + 1;
        }
        ++i;
    }
    if (start < block.size())
        lines.emplace_back(block.substr(start));
    return lines;
}

void importCookies(CookieStore &store, std::string_view cookieUrl, std::string_view block,
                   const std::function<void()> &processPendingEvents) {
    if (!names(block, CookieMarker))
        return;
    for (const Text &line : headerBlockLines(block)) {
        if (names(line, CookieMarker)) {
            // For a rest of "id=7; Path=/", '=' is at 3, so the store gets name "id" and value "7;
            // Path=/". Without '=', the whole rest is the value under an empty name.
            const Text rest = replaceAt(line, 1, textLength(CookieMarker));
            const int equals = findText(rest, "=");
            const Text name = equals > 1 ? textLeft(rest, equals - 1) : Text();
            const Text value =
                equals == NotFound ? rest : textRight(rest, textLength(rest) - equals);
            store.setCookie(cookieUrl, name, value);
        }
        if (processPendingEvents)
            processPendingEvents();
    }
}

} // namespace quavrel
