// The one-time move of a broker login out of an old configuration file into the keyring. Start-up
// calls it right after Config::load, on its own thread; it blocks on the keyring and the disk.
#pragma once

#include <filesystem>
#include <optional>

#include "config/config.hpp"
#include "config/credentials.hpp"

namespace velmora::config {

// `loaded` without its user name and password, whatever happens. When both were present and
// non-empty they are stored with `store` and, only if that succeeded, the file at `path` (the
// default path when none) is rewritten without them. A failed store is dropped and leaves the
// file untouched; a failed rewrite writes one "[config]" line on standard error, and the next
// start moves the login again.
Config move_credentials_to_keyring(Config loaded, const CredentialStore& store = CredentialStore(),
                                   const std::optional<std::filesystem::path>& path = std::nullopt);

}  // namespace velmora::config
