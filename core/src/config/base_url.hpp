// Which DXtrade base URLs may carry the login, and the one reading of the base URL that the whole
// session works with. The password goes out in the first requests of a connect, so a URL that
// would send it over the network unencrypted is refused before anything is sent: only https, and
// plain http to this machine itself (a loopback address or "localhost"), where nothing leaves
// the host. A URL without a scheme is refused rather than guessed, and so is one with a user
// part: it would be sent, and shown in every failure text that names the URL. The URL is read
// by the HTTP client's own parser, and the session sends to what it read, so what was checked is
// what is reached, by the requests and the push channel alike. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "error.hpp"

namespace velmora::config {

inline constexpr std::string_view kBaseUrlNeedsHttps = "base_url must start with https://";
inline constexpr std::string_view kBaseUrlHoldsLogin =
    "the login goes in the keyring, not in base_url";

// The base URL as the session uses it: the HTTP client's reading of `base_url` written back
// (the scheme in small letters) without its trailing "/", for "https://…" and for "http://" to
// 127.0.0.0/8, [::1] or localhost (any port, any path). Error::Config "base_url must start with
// https://" for every other text, and "the login goes in the keyring, not in base_url" for an
// allowed one with a user name or password.
Result<std::string> check_base_url(std::string_view base_url);

}  // namespace velmora::config
