// Telling the platform which account of the login the web session works on. Used by connect
// (before the handle exists) and by DxTradeHandle::switch_account. Blocks on one HTTP exchange,
// at most the agent's exchange bound.
#pragma once

#include <expected>
#include <string_view>

#include <optional>

#include "dxtrade/auth/cookie_jar.hpp"
#include "dxtrade/login_end.hpp"
#include "error.hpp"
#include "net/http_client.hpp"

namespace velmora::dxtrade::auth {

struct SwitchFailure {
    Error error;
    // The platform answered with an error status (its cookies were merged); false when no
    // answer came at all, or one that must not count as an answer (the jar is unchanged).
    bool refused = false;
    // When the answer said that the platform ended the login.
    std::optional<LoginLapse> lapse;
};

// POSTs "/api/accounts/switch?accountId={id}" with the switch header set, its Cookie header
// `cookie_header`, and merges the reply's cookies into `reply_cookies`, refused or not. A refusal
// also writes the always-printed line "[auth] switch_account got {status} for account {id}:
// {body}". The answer is read by the session's one rule (session_answer.hpp): a redirect is not
// followed, and a success answer that is not JSON (the login page of a lapsed session) is a
// failure; neither merges its cookies, which would replace the session's.
// Touches no jar but `reply_cookies`, so a shared jar need not be locked across the exchange.
std::expected<void, SwitchFailure> switch_account(net::HttpAgent& agent, std::string_view base_url,
                                                  std::string_view csrf_token,
                                                  std::string_view account_id,
                                                  std::string_view cookie_header,
                                                  CookieJar& reply_cookies);

// The same, sending `jar`'s cookies and merging the reply's into it.
std::expected<void, SwitchFailure> switch_account(net::HttpAgent& agent, std::string_view base_url,
                                                  std::string_view csrf_token,
                                                  std::string_view account_id, CookieJar& jar);

}  // namespace velmora::dxtrade::auth
