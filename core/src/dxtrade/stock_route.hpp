// The last checks of a DXtrade connect: the live-account guard, and the default order route for
// stocks that the session's orders carry (written to the platform's user settings when they lack
// one). Runs on the connecting thread, before the push socket is shared.
#pragma once

#include <optional>
#include <string>

#include "dxtrade/auth/cookie_jar.hpp"
#include "dxtrade/timings.hpp"
#include "error.hpp"
#include "net/http_client.hpp"
#include "net/websocket.hpp"
#include "state/app_state.hpp"

namespace velmora::dxtrade {

// Refuses, unless live accounts are allowed, a session whose traded account — the handle's
// account id — is not both the state's current account and a paper account.
Result<void> check_live_account_guard(const AppState& state,
                                      const std::optional<std::string>& traded_account,
                                      bool allow_live);

// What the route step works with.
struct RouteContext {
    const AppState& state;
    bool user_settings_seen;  // whether the platform's user settings arrived at all
    const std::optional<std::string>& target;
    net::WebSocket& socket;
    net::HttpAgent& agent;
    std::string_view base_url;
    std::string_view csrf_token;
    const auth::CookieJar& jar;
    const Timings& timings;
};

// The session's stock route. When the settings arrived without the target's stock route key,
// first writes one over the push channel, or failing that over REST; failures are only printed.
std::optional<std::string> choose_stock_route(const RouteContext& context);

}  // namespace velmora::dxtrade
