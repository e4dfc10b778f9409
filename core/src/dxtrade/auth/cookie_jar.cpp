/*
 * Turns Set-Cookie values into name and value pairs and joins them into one request header. Each
 * value is cut and trimmed by byte-level helpers that know the UTF-8 forms of white space, then
 * stored in a map keyed by name. Storing does not check for line breaks, so callers ask
 * unsafe_cookie after a merge and before they send the header string.
 */
#include "dxtrade/auth/cookie_jar.hpp"

#include "net/header.hpp"

namespace velmora::dxtrade::auth {
namespace {

// Unicode white space that may surround a name or value: ASCII blanks and controls, NEL, NBSP
// and the spaces of U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
std::size_t leading_space(std::string_view s) {
    const unsigned char c = static_cast<unsigned char>(s[0]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
        return 1;
    }
    if (s.starts_with("\xC2\x85") || s.starts_with("\xC2\xA0")) {
        return 2;
    }
    for (std::string_view space : {"\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
                                   "\xE2\x81\x9F", "\xE3\x80\x80"}) {
        if (s.starts_with(space)) {
            return 3;
        }
    }
    // The third byte 0x80 to 0x8A covers U+2000 to U+200A; U+200B ends in 0x8B and stays. The
    // casts matter where char is signed, as such bytes would compare as negative.
    if (s.size() >= 3 && s.starts_with("\xE2\x80") && static_cast<unsigned char>(s[2]) >= 0x80 &&
        static_cast<unsigned char>(s[2]) <= 0x8A) {
        return 3;
    }
    return 0;
}

// Tries tails of one to three bytes and accepts one only if a single space character fills it. For
// "a\xC2\xA0" the tail "\xA0" gives 0, then "\xC2\xA0" gives 2.
std::size_t trailing_space(std::string_view s) {
    for (std::size_t length = 1; length <= 3 && length <= s.size(); ++length) {
        const std::string_view tail = s.substr(s.size() - length);
        if (leading_space(tail) == length) {
            return length;
        }
    }
    return 0;
}

std::string_view trim(std::string_view s) {
    while (!s.empty()) {
        const std::size_t n = leading_space(s);
        if (n == 0) {
            break;
        }
        s.remove_prefix(n);
    }
    while (!s.empty()) {
        const std::size_t n = trailing_space(s);
        if (n == 0) {
            break;
        }
        s.remove_suffix(n);
    }
    return s;
}

}  // namespace

void CookieJar::merge_from_response(const net::HttpResponse& reply) {
    for (const std::string& value : reply.header_values("set-cookie")) {
        merge_set_cookie(value);
    }
}

void CookieJar::merge_set_cookie(std::string_view set_cookie) {
    // Without a ";" the find gives npos and the whole text is the pair. " sid = a=b ; Path=/" is
    // stored as name "sid" with value "a=b", because only the first "=" splits.
    const std::string_view pair = set_cookie.substr(0, set_cookie.find(';'));
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) {
        return;
    }
    entries_[std::string(trim(pair.substr(0, equals)))] =
        std::string(trim(pair.substr(equals + 1)));
}

void CookieJar::merge_from(const CookieJar& other) {
    for (const auto& [name, value] : other.entries_) {
        entries_.insert_or_assign(name, value);
    }
}

std::string CookieJar::to_header_string() const {
    std::string out;
    for (const auto& [name, value] : entries_) {
        // An entry adds at least its "=", so `out` is empty only before the first one.
        if (!out.empty()) {
            out += "; ";
        }
        out += name;
        out += '=';
        out += value;
    }
    return out;
}

std::optional<std::string> CookieJar::unsafe_cookie() const {
    for (const auto& [name, value] : entries_) {
        if (!net::is_safe_header_value(name) || !net::is_safe_header_value(value)) {
            return name;
        }
    }
    return std::nullopt;
}

}  // namespace velmora::dxtrade::auth
