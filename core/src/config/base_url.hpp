// Which DXtrade base URLs may carry the login. The password goes out in the first requests of a
// connect, so a URL that would send it over the network unencrypted is refused before anything
// is sent: only https, and plain http to this machine itself (a loopback address or
// "localhost"), where nothing leaves the host. A URL without a scheme is refused rather than
// guessed. Pure; any thread.
#pragma once

#include <string_view>

#include "error.hpp"

namespace velmora::config {

inline constexpr std::string_view kBaseUrlNeedsHttps = "base_url must start with https://";

// Success for "https://…" and for "http://" to 127.0.0.0/8, [::1] or localhost (any port, any
// path); Error::Config "base_url must start with https://" for every other text.
Result<void> check_base_url(std::string_view base_url);

}  // namespace velmora::config
