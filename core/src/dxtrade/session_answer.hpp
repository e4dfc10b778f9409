// The one rule by which the session reads every answer of its REST requests, whichever request it
// was: what a lapsed or hostile platform answers must never pass for a reply.
// - A 401 ends the login.
// - A redirect to the platform's login page (the base URL itself, the root of its server, or the
//   login request's path), followed or refused, ends the login, and the request fails with the
//   reason.
// - A success answer to a request that changes the platform is a JSON document, or empty: a
//   lapsed session is also answered with the login page and status 200, so anything else fails
//   with "the platform answered with a page, not a JSON reply (the login may have lapsed)".
// Pure; any thread.
#pragma once

#include <optional>
#include <string_view>

#include "dxtrade/login_end.hpp"
#include "net/http_message.hpp"

namespace velmora::dxtrade {

// The path of the login request under the base URL.
inline constexpr std::string_view kLoginPath = "/api/auth/login";

inline constexpr std::string_view kPageNotJsonText =
    "the platform answered with a page, not a JSON reply (the login may have lapsed)";

// Whether a request changes something on the platform (an order, the account, a setting, a
// subscription): the success answer of one that does must be JSON.
enum class Purpose { Reads, Changes };

// A GET reads; every other method changes the platform, unless its request says otherwise.
Purpose purpose_of(net::Method method);

struct SessionAnswer {
    net::HttpResult outcome;          // as the caller reads it
    std::optional<LoginLapse> lapse;  // when the answer says the login has ended
};

// Reads `outcome`, the answer to a request for `purpose` of the session at `base_url` (without a
// trailing "/"), by the rule above.
SessionAnswer read_answer(net::HttpResult outcome, Purpose purpose, std::string_view base_url);

}  // namespace velmora::dxtrade
