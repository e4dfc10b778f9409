// Which HTTP redirects our client follows: only to the same scheme, host and port, never from
// https to http, so that a request (an order, its CSRF token and cookies) never reaches another
// server and never leaves TLS. The WebSocket side keeps the same rule (ws_url.hpp). Pure; any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::net {

// Why the redirect from `from` to `to` (both absolute URLs) is not followed, or none when it may
// be: "redirect from https to http refused: {to}" or "redirect to another server refused: {to}".
std::optional<std::string> refused_redirect(std::string_view from, std::string_view to);

}  // namespace velmora::net
