// WebSocket URLs taken apart for connecting, and the rule for which redirect targets a push
// connection may follow. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "error.hpp"

namespace velmora::net {

struct WsUrl {
    bool secure = false;  // "wss"
    std::string host;     // without the brackets of an IPv6 literal
    std::string port;     // always set: the URL's own, or 80 / 443
    std::string target;   // path and query, at least "/"

    std::string scheme() const { return secure ? "wss" : "ws"; }
    std::string text() const;  // the whole URL again
    friend bool operator==(const WsUrl&, const WsUrl&) = default;
};

// Takes a "ws://" or "wss://" URL apart; anything else is a WebSocket "URL error: {}".
Result<WsUrl> parse_ws_url(std::string_view url);

// The target a redirect's Location names, read against the URL that was answered. Only the same
// scheme, host and port may be followed: the upgrade carries the session's cookies, which must
// reach no other server, and a wss connection never falls back to plain text.
Result<WsUrl> follow_location(const WsUrl& from, std::string_view location);

}  // namespace velmora::net
