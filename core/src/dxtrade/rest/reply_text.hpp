// How the REST operations read the text of a reply they show or return. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "error.hpp"
#include "net/http_message.hpp"

namespace velmora::dxtrade::rest {

// Diagnostic lines show at most this many characters of a reply.
inline constexpr std::size_t kReplyShownChars = 500;

// The body for a diagnostic line: its first kReplyShownChars characters; a body that is not
// UTF-8 counts as empty.
std::string_view shown_reply(const net::HttpResponse& reply);

// The whole body as text for the caller; bytes that are not UTF-8 become U+FFFD.
std::string reply_text(const net::HttpResponse& reply);

inline constexpr std::string_view kPageNotJsonText =
    "the platform answered with a page, not a JSON reply (the login may have lapsed)";

// A success answer to a request that changes the platform is a JSON document, or empty. A lapsed
// session is answered with the login page and status 200, which must not stand for the reply:
// anything else is Error::Http "the platform answered with a page, not a JSON reply (the login
// may have lapsed)".
Result<void> check_json_answer(const net::HttpResponse& reply);

}  // namespace velmora::dxtrade::rest
