// The session cookies of a DXtrade login, filled from the platform's Set-Cookie replies and sent
// back as one Cookie header. The jar keeps only name and value; attributes are ignored. Not
// thread-safe: the handle guards its jar with its own lock.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "net/http_message.hpp"

namespace velmora::dxtrade::auth {

class CookieJar {
  public:
    // Takes every "Set-Cookie" of the reply, in reply order: the text before the first ";",
    // split at its first "=", both sides trimmed; a later value replaces an earlier one. A value
    // without "=" is skipped. Nothing is ever removed.
    void merge_from_response(const net::HttpResponse& reply);
    // Stores one cookie as a Set-Cookie value would.
    void merge_set_cookie(std::string_view set_cookie);
    // Takes every entry of `other`, replacing entries of the same name.
    void merge_from(const CookieJar& other);

    // "a=1; b=2" in the map's own order; "" for an empty jar.
    std::string to_header_string() const;

    // The name of a cookie whose name or value holds CR, LF or NUL, if any: such a cookie must
    // never reach a request.
    std::optional<std::string> unsafe_cookie() const;

    const std::unordered_map<std::string, std::string>& entries() const { return entries_; }

  private:
    std::unordered_map<std::string, std::string> entries_;
};

}  // namespace velmora::dxtrade::auth
