/*
 * Decides whether a base URL may be used and yields the text to use from then on. The parsed URL
 * passes two gates in order, first scheme and host, then the absence of a login, and what comes
 * back is built from the parser's text, not from the caller's string. Hosts are judged by their
 * spelling alone; no name is looked up.
 */
#include "config/base_url.hpp"

#include <algorithm>
#include <cctype>

#include "net/url.hpp"

namespace velmora::config {
namespace {

bool is_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// Expects digits only and few of them, since a long run would overflow the int; the caller's tests
// run first for that reason.
int decimal_value(std::string_view digits) {
    int value = 0;
    for (const char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value;
}

// Four decimal parts of at most three digits, each at most 255, the first 127.
bool is_ipv4_loopback(std::string_view host) {
    int parts = 0;
    bool first_is_127 = false;
    while (true) {
        const auto dot = host.find('.');
        const std::string_view part = host.substr(0, dot);
        if (!is_digits(part) || part.size() > 3 || decimal_value(part) > 255) {
            return false;
        }
        first_is_127 = parts == 0 ? part == "127" : first_is_127;
        ++parts;
        // "127.1" ends here with two parts and is refused; "127.0.0.1." fails earlier, on its
        // empty fifth part.
        if (dot == std::string_view::npos) {
            return parts == 4 && first_is_127;
        }
        host.remove_prefix(dot + 1);
    }
}

// `host` as the URL parser gives it: in small letters, an IPv6 address in brackets.
bool is_loopback_host(std::string_view host) {
    return host == "[::1]" || host == "localhost" || is_ipv4_loopback(host);
}

bool may_carry_the_login(const net::UrlParts& url) {
    return url.scheme == "https" || (url.scheme == "http" && is_loopback_host(url.host));
}

}  // namespace

Result<std::string> check_base_url(std::string_view base_url) {
    const auto url = net::read_url(base_url);
    if (!url || !may_carry_the_login(*url)) {
        return std::unexpected(Error::config(std::string(kBaseUrlNeedsHttps)));
    }
    if (url->has_login) {
        return std::unexpected(Error::config(std::string(kBaseUrlHoldsLogin)));
    }
    std::string read = url->text;
    while (read.ends_with('/')) {
        read.pop_back();
    }
    return read;
}

}  // namespace velmora::config
