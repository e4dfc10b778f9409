// URLs as our HTTP client reads them: libcurl's own parser, so that whatever is checked about a
// URL is true of the URL that is sent. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::net {

struct UrlParts {
    std::string text;    // the whole URL as the parser writes it back: the scheme in small letters
    std::string scheme;  // in small letters
    std::string host;    // in small letters; an IPv6 address keeps its brackets
    std::string port;    // the URL's own, or the scheme's
    std::string path;    // at least "/"
    bool has_login = false;  // a user name, password or login options before the host
};

// The parts of an absolute URL; none when the parser refuses it (no scheme, a space, a port that
// is no number, and so on).
std::optional<UrlParts> read_url(std::string_view text);

}  // namespace velmora::net
