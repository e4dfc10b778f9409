/*
 * Splits a WebSocket URL by hand into scheme, host, port and target, and resolves a redirect's
 * Location against the URL that was answered. Parsing fills in a missing port or path, so
 * follow_location can compare an implicit default port with an explicit one. Absolute and
 * scheme-relative locations go back through parse_ws_url, while other forms start from a copy of
 * the old URL and change its target alone. Failures are returned as Url errors, and no state is
 * kept between calls.
 */
#include "net/ws_url.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "net/header.hpp"

namespace velmora::net {
namespace {

Error url_error(std::string_view detail) {
    return websocket_error(WebSocketFailure::Url, detail);
}

bool is_digits(std::string_view s) {
    // std::all_of holds for an empty range, so emptiness has to be ruled out first.
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string WsUrl::text() const {
    const bool default_port = port == (secure ? "443" : "80");
    // The host is stored without brackets, so a colon in it means they must be put back; otherwise
    // the address would run into the port.
    const bool ipv6 = host.find(':') != std::string::npos;
    const std::string shown_host = ipv6 ? "[" + host + "]" : host;
    return default_port ? fmt::format("{}://{}{}", scheme(), shown_host, target)
                        : fmt::format("{}://{}:{}{}", scheme(), shown_host, port, target);
}

Result<WsUrl> parse_ws_url(std::string_view url) {
    WsUrl out;
    std::string_view rest;
    if (url.starts_with("wss://")) {
        out.secure = true;
        rest = url.substr(6);
    } else if (url.starts_with("ws://")) {
        rest = url.substr(5);
    } else {
        return std::unexpected(url_error("URL scheme not supported"));
    }
    const auto path_start = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, path_start);
    std::string_view target = path_start == std::string_view::npos ? "" : rest.substr(path_start);
    // A fragment is not part of the request target: "/a?b#c" becomes "/a?b".
    if (const auto hash = target.find('#'); hash != std::string_view::npos) {
        target = target.substr(0, hash);
    }
    if (authority.find('@') != std::string_view::npos) {
        return std::unexpected(url_error("user information in the URL is not supported"));
    }
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with("[")) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::unexpected(url_error("unclosed IPv6 address"));
        }
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (!after.starts_with(":")) {
                return std::unexpected(url_error("invalid authority"));
            }
            port = after.substr(1);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) {
        return std::unexpected(url_error("empty host"));
    }
    if (!port.empty() && !is_digits(port)) {
        return std::unexpected(url_error("invalid port number"));
    }
    out.host = std::string(host);
    // "h" and "h:" both end up with the scheme's default port.
    out.port = port.empty() ? (out.secure ? "443" : "80") : std::string(port);
    // A query without a path gets the root path: "?a=1" becomes "/?a=1".
    out.target = target.empty()
                     ? "/"
                     : (target.starts_with("?") ? "/" + std::string(target) : std::string(target));
    return out;
}

Result<WsUrl> follow_location(const WsUrl& from, std::string_view location) {
    WsUrl to;
    if (location.find("://") != std::string_view::npos) {
        auto parsed = parse_ws_url(location);
        if (!parsed) {
            return std::unexpected(url_error(fmt::format("redirect to {} refused", location)));
        }
        to = std::move(*parsed);
    } else if (location.starts_with("//")) {
        auto parsed = parse_ws_url(from.scheme() + ":" + std::string(location));
        if (!parsed) {
            return std::unexpected(parsed.error());
        }
        to = std::move(*parsed);
    } else {
        to = from;
        if (location.starts_with("/")) {
            to.target = std::string(location);
        } else {
            // The query is cut off before the last slash is looked for, since it may hold slashes
            // itself. From "/a/b?x=1/2", the location "c" gives "/a/c".
            const auto query = from.target.find('?');
            const std::string path = from.target.substr(0, query);
            to.target = path.substr(0, path.rfind('/') + 1) + std::string(location);
        }
    }
    if (from.secure && !to.secure) {
        return std::unexpected(
            url_error(fmt::format("redirect from wss to ws refused: {}", to.text())));
    }
    // The downgrade has already returned above, so the scheme test here catches ws to wss, which
    // is refused too. Ports are compared as text.
    if (to.secure != from.secure || !iequals(to.host, from.host) || to.port != from.port) {
        return std::unexpected(
            url_error(fmt::format("redirect to another server refused: {}", to.text())));
    }
    return to;
}

}  // namespace velmora::net
