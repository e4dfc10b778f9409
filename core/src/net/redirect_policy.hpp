// Which HTTP redirects our client follows: only to the same scheme, host and port, never from
// https to http, so that a request (an order, its CSRF token and cookies) never reaches another
// server and never leaves TLS. The WebSocket side keeps the same rule (ws_url.hpp). Requests
// that refuse every redirect (RedirectRule::Refuse) get their own failure text. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::net {

// Why the redirect from `from` to `to` (both absolute URLs) is not followed, or none when it may
// be: "redirect from https to http refused: {to}" or "redirect to another server refused: {to}".
std::optional<std::string> refused_redirect(std::string_view from, std::string_view to);

// Why a request that follows no redirect failed on a 3xx answer: "redirect refused for a request
// that changes the platform: {status} to {to}", with "(none)" for an answer without a Location.
std::string refused_order_redirect(int status, std::optional<std::string_view> to);

}  // namespace velmora::net
