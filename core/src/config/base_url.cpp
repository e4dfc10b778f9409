#include "config/base_url.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace velmora::config {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

bool is_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

int decimal_value(std::string_view digits) {
    int value = 0;
    for (const char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value;
}

// Four decimal parts of at most three digits, each at most 255, the first 127. Shortened and
// octal or hexadecimal forms (127.1, 0x7f.0.0.1), which resolvers read in more than one way, do
// not count.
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
        if (dot == std::string_view::npos) {
            return parts == 4 && first_is_127;
        }
        host.remove_prefix(dot + 1);
    }
}

bool is_loopback_host(std::string_view host) {
    constexpr std::string_view kLocalhost = "localhost";
    return host == "[::1]" ||
           (host.size() == kLocalhost.size() && starts_with_ignoring_case(host, kLocalhost)) ||
           is_ipv4_loopback(host);
}

struct HostAndPort {
    std::string_view host;  // an IPv6 address keeps its brackets
    std::optional<std::string_view> port;
};

// "host", "host:port", "[v6]" or "[v6]:port"; none for anything else after a bracketed host.
std::optional<HostAndPort> split_authority(std::string_view authority) {
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view rest = authority.substr(close + 1);
        if (rest.empty()) {
            return HostAndPort{authority, std::nullopt};
        }
        if (!rest.starts_with(':')) {
            return std::nullopt;
        }
        return HostAndPort{authority.substr(0, close + 1), rest.substr(1)};
    }
    const auto colon = authority.find(':');
    if (colon == std::string_view::npos) {
        return HostAndPort{authority, std::nullopt};
    }
    return HostAndPort{authority.substr(0, colon), authority.substr(colon + 1)};
}

// The authority of an http URL names this machine: a loopback host and at most a port. A user
// part is refused outright: "http://127.0.0.1@example.com" names example.com.
bool is_loopback_authority(std::string_view authority) {
    if (authority.find('@') != std::string_view::npos) {
        return false;
    }
    const auto parts = split_authority(authority);
    return parts && (!parts->port || is_digits(*parts->port)) && is_loopback_host(parts->host);
}

}  // namespace

Result<void> check_base_url(std::string_view base_url) {
    constexpr std::string_view kHttps = "https://";
    constexpr std::string_view kHttp = "http://";
    if (starts_with_ignoring_case(base_url, kHttps)) {
        return {};
    }
    if (starts_with_ignoring_case(base_url, kHttp)) {
        const std::string_view rest = base_url.substr(kHttp.size());
        if (is_loopback_authority(rest.substr(0, rest.find_first_of("/?#")))) {
            return {};
        }
    }
    return std::unexpected(Error::config(std::string(kBaseUrlNeedsHttps)));
}

}  // namespace velmora::config
