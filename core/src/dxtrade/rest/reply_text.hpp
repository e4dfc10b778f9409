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

}  // namespace velmora::dxtrade::rest
