// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/cookieparse.h"

#include "http/clockrange.h"
#include "platform/textprimitives/textprimitives.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace quavrel {

namespace {

// The sizes are compared first, so texts of different length are never lowered.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && toLower(a) == toLower(b);
}

// Only spaces and tabs are cut, for example " a b\t" gives "a b". A text of nothing else gives an
// empty view. Once `first` is found, find_last_not_of cannot return npos.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Everything before the last slash: "/a/b/c" gives "/a/b", while "/a", "" and a path not starting
// with '/' all give "/".
std::string defaultPath(std::string_view urlPath) {
    const auto lastSlash = urlPath.rfind('/');
    if (!urlPath.starts_with('/') || lastSlash == 0)
        return "/";
    return std::string(urlPath.substr(0, lastSlash));
}

// Browsers refuse these in a name or value: sent on, a line break would end the Cookie
// line and start a header line of the server's choosing.
bool hasControlCharacter(std::string_view text) {
    // Tab is let through and DEL is caught. Bytes from 0x80 up pass, so UTF-8 text is kept.
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

// ':' (0x3A) is missing from the set, so "10:18:14" stays one token for parseTime. Digits,
// letters, bytes from 0x7F up and controls other than tab are token characters too.
bool isDelimiter(unsigned char c) {
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
           (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// Reads 1 to maxDigits leading digits; none when the token does not start with one.
std::optional<int> leadingNumber(std::string_view token, std::size_t minDigits,
                                 std::size_t maxDigits, std::size_t *used = nullptr) {
    // Text after the digits is ignored, so "12abc" reads as 12.
    std::size_t n = 0;
    int value = 0;
    // The value never holds more than maxDigits digits, so with the small limits used here it
    // cannot overflow.
    while (n < token.size() && std::isdigit(static_cast<unsigned char>(token[n]))) {
        // A server may send any number of digits; only the ones kept are added up.
        if (n < maxDigits)
            value = value * 10 + (token[n] - '0');
        ++n;
    }
    // A run longer than maxDigits is refused whole: with a limit of 2, "123" gives none, not 12.
    // `used` is written only on success.
    if (n < minDigits || n > maxDigits)
        return std::nullopt;
    if (used)
        *used = n;
    return value;
}

// Three fields of one or two digits joined by ':'. Anything after the seconds is ignored, so
// "1:2:3x" gives 1, 2 and 3. The outputs change only on success. Ranges are checked by
// parseCookieDate.
bool parseTime(std::string_view token, int &h, int &m, int &s) {
    std::array<int, 3> fields{};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::size_t used = 0;
        const auto value = leadingNumber(token.substr(pos), 1, 2, &used);
        if (!value)
            return false;
        fields[i] = *value;
        pos += used;
        if (i < 2) {
            if (pos >= token.size() || token[pos] != ':')
                return false;
            ++pos;
        }
    }
    h = fields[0];
    m = fields[1];
    s = fields[2];
    return true;
}

} // namespace

std::optional<CookieUrl> splitCookieUrl(std::string_view url) {
    CookieUrl parts;
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos)
        return std::nullopt;
    const std::string scheme = toLower(url.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https")
        return std::nullopt;
    parts.secure = scheme == "https";
    std::string_view rest = url.substr(schemeEnd + 3);
    const auto authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    // User info is dropped up to the last '@' of the authority.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    // A bracketed IPv6 host keeps its brackets and loses the port after ']'. With no ']', npos + 1
    // wraps to 0, so the host is empty and the URL is refused.
    if (authority.starts_with('['))
        authority = authority.substr(0, authority.find(']') + 1);
    else
        authority = authority.substr(0, authority.find(':'));
    if (authority.empty())
        return std::nullopt;
    parts.host = toLower(authority);
    // A path is taken only when the authority ends at '/'. Query and fragment are cut off it, and
    // "?x" alone leaves the default "/".
    if (authorityEnd != std::string_view::npos && rest[authorityEnd] == '/')
        parts.path = std::string(
            rest.substr(authorityEnd, rest.find_first_of("?#", authorityEnd) - authorityEnd));
    if (parts.path.empty())
        parts.path = "/";
    return parts;
}

std::optional<Cookie> parseCookie(const CookieUrl &url, std::string_view name,
                                  std::string_view data,
                                  std::chrono::system_clock::time_point now) {
    // The name and value come only from the text before the first ';'. The rest is attributes.
    const auto semicolon = data.find(';');
    const std::string_view pair = data.substr(0, semicolon);
    Cookie cookie;
    if (name.empty()) {
        const auto equals = pair.find('=');
        // With no '=', the whole pair is the value of a nameless cookie. With a given `name`, as
        // below, any '=' stays in the value.
        if (equals != std::string_view::npos) {
            cookie.name = trimmed(pair.substr(0, equals));
            cookie.value = trimmed(pair.substr(equals + 1));
        } else {
            cookie.value = trimmed(pair);
        }
    } else {
        cookie.name = trimmed(name);
        cookie.value = trimmed(pair);
    }
    if ((cookie.name.empty() && cookie.value.empty()) || hasControlCharacter(cookie.name) ||
        hasControlCharacter(cookie.value))
        return std::nullopt;
    // The host is the default domain, and hostOnly keeps its default of true unless a Domain
    // attribute clears it.
    cookie.domain = url.host;
    cookie.path = defaultPath(url.path);

    // These are kept apart so that Max-Age wins over Expires whatever their order. A later
    // attribute of the same kind overwrites an earlier one, for Expires only when its date parses.
    std::optional<std::chrono::system_clock::time_point> expires;
    std::optional<std::chrono::system_clock::time_point> maxAge;
    std::string_view attributes =
        semicolon == std::string_view::npos ? std::string_view{} : data.substr(semicolon + 1);
    while (!attributes.empty()) {
        const auto end = attributes.find(';');
        const std::string_view attribute = attributes.substr(0, end);
        attributes =
            end == std::string_view::npos ? std::string_view{} : attributes.substr(end + 1);
        const auto equals = attribute.find('=');
        const std::string_view key = trimmed(attribute.substr(0, equals));
        // An attribute without '=' has an empty value. Secure and HttpOnly ignore any value, and
        // unknown keys are skipped.
        const std::string_view value = equals == std::string_view::npos
                                           ? std::string_view{}
                                           : trimmed(attribute.substr(equals + 1));
        if (equalsIgnoringCase(key, "expires")) {
            if (const auto date = parseCookieDate(value))
                expires = date;
        } else if (equalsIgnoringCase(key, "max-age")) {
            const bool negative = value.starts_with('-');
            const std::string_view digits = negative ? value.substr(1) : value;
            // "+5", "1.5", "" and a lone "-" are all ignored, so an earlier Max-Age stays.
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
                continue;
            // A century is as good as forever.
            constexpr long long century = 100LL * 365 * 24 * 3600;
            // More than ten digits is taken as a century without calling stoll, which could not
            // hold them. Ten digits always fit a long long.
            const long long seconds =
                digits.size() > 10 ? century : std::min(century, std::stoll(std::string(digits)));
            using Clock = std::chrono::system_clock;
            const std::chrono::seconds age(seconds);
            // Zero and any negative value, "-0" included, mean the clock's earliest instant, which
            // insert treats as expired and so removes the cookie.
            if (negative || seconds == 0)
                maxAge = Clock::time_point::min();
            else
                maxAge =
                    now > Clock::time_point::max() - age ? Clock::time_point::max() : now + age;
        } else if (equalsIgnoringCase(key, "domain")) {
            std::string_view domain = value;
            // A leading dot is dropped. A value that is empty after that leaves the cookie
            // host-only on the URL's host.
            if (domain.starts_with('.'))
                domain.remove_prefix(1);
            if (!domain.empty()) {
                cookie.domain = toLower(domain);
                cookie.hostOnly = false;
            }
        } else if (equalsIgnoringCase(key, "path")) {
            // A path not starting with '/' is ignored and the default from the URL stays.
            if (value.starts_with('/'))
                cookie.path = value;
        } else if (equalsIgnoringCase(key, "secure")) {
            cookie.secure = true;
        } else if (equalsIgnoringCase(key, "httponly")) {
            cookie.httpOnly = true;
        }
    }
    cookie.expiry = maxAge ? maxAge : expires;
    return cookie;
}

// Each token fills the first empty slot it fits, tried as time, then day, then month, then year.
// Each slot keeps its first value. For "Wed, 09 Jun 2021 10:18:14 GMT", "Wed" and "GMT" fit
// nothing, "09" is day 9, "Jun" month 6, "2021" the year and "10:18:14" the time.
std::optional<std::chrono::system_clock::time_point> parseCookieDate(std::string_view text) {
    static constexpr std::array<std::string_view, 12> months = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    std::optional<int> hour, minute, second, day, month, year;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && isDelimiter(static_cast<unsigned char>(text[pos])))
            ++pos;
        std::size_t end = pos;
        while (end < text.size() && !isDelimiter(static_cast<unsigned char>(text[end])))
            ++end;
        const std::string_view token = text.substr(pos, end - pos);
        pos = end;
        if (token.empty())
            continue;
        int h = 0, m = 0, s = 0;
        if (!hour && parseTime(token, h, m, s)) {
            hour = h;
            minute = m;
            second = s;
        } else if (!day && leadingNumber(token, 1, 2)) {
            day = leadingNumber(token, 1, 2);
        } else if (const auto found =
                       std::find(months.begin(), months.end(), toLower(token.substr(0, 3)));
                   !month && token.size() >= 3 && found != months.end()) {
            month = static_cast<int>(found - months.begin()) + 1;
        } else if (!year && leadingNumber(token, 2, 4)) {
            year = leadingNumber(token, 2, 4);
            if (*year >= 70 && *year <= 99)
                *year += 1900;
            else if (*year <= 69)
                *year += 2000;
        }
    }
    // Hours, minutes and seconds of up to 99 can be read, so their ranges are checked here. The
    // day's range is left to ok() below.
    if (!hour || !day || !month || !year || *year < 1601 || *hour > 23 || *minute > 59 ||
        *second > 59)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year),
                                           std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // Day 0, 31 April and 29 February of a common year all fail here.
    if (!date.ok())
        return std::nullopt;
    // onTheClock keeps a year like 1601 or 9999 within the system clock's span.
    return onTheClock(std::chrono::sys_days(date) + std::chrono::hours(*hour) +
                      std::chrono::minutes(*minute) + std::chrono::seconds(*second));
}

} // namespace quavrel
