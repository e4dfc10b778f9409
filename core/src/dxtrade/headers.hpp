// The browser-like header sets the DXtrade platform expects, the user agent the session presents,
// and the encoding of query values. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "net/header.hpp"

namespace velmora::dxtrade {

inline constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/133.0.0.0 Safari/537.36";

// What the XHR set and its subsets are built from.
struct XhrContext {
    std::string_view base_url;  // without a trailing "/"
    std::string_view csrf_token;
    std::string_view tracking_id;
    std::string_view cookie;  // the jar's header string
};

// The 16 headers of the platform's XHR requests, in their order.
net::Headers xhr_headers(const XhrContext& context);
// The XHR set without the CSRF token and the tracking id (14 headers).
net::Headers login_headers(const XhrContext& context);
// The XHR set without the tracking id (15 headers).
net::Headers switch_headers(const XhrContext& context);
// Content-Type, X-CSRF-Token and Cookie of the XHR set.
net::Headers settings_headers(const XhrContext& context);
// The 11 headers of the login page request; no Cookie.
net::Headers navigation_headers();

// A value percent-encoded for a URL query: letters, digits and "-._~" stay, every other byte
// becomes "%" and two upper-case hex digits.
std::string encode_query_value(std::string_view value);

}  // namespace velmora::dxtrade
