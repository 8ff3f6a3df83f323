// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/textprimitives/textprimitives.h"

#include <functional>
#include <string_view>
#include <vector>

namespace quavrel {

class CookieStore;

inline constexpr std::string_view UserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// Appends the Accept, Referer and Accept-Language lines that `headers` does not name yet.
// A name counts wherever it stands, and nothing is put between the old text and a new line.
void appendDefaultHeaders(Text &headers, std::string_view requestUrl);

// Appends the lines that describe POST data: Content-Type unless named, Content-Length always.
void appendPostHeaders(Text &headers, std::string_view postData);

// Whether a header line begins with `name`, ASCII letters folded.
bool lineStartsWith(std::string_view line, std::string_view name);

// The lines of a response header block: each ends at an LF that is not the second byte of a
// double-byte character; the LF and one CR before it are not part of the line.
std::vector<Text> headerBlockLines(std::string_view block);

// Copies the cookies that "Set-Cookie: " lines of `block` set into `store`, for `cookieUrl`.
// `processPendingEvents` runs after every line of a block that sets cookies.
void importCookies(CookieStore &store, std::string_view cookieUrl, std::string_view block,
                   const std::function<void()> &processPendingEvents);

} // namespace quavrel
