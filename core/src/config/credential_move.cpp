#include "config/credential_move.hpp"

#include <fmt/format.h>

#include <utility>

#include "diagnostics.hpp"

namespace velmora::config {

Config move_credentials_to_keyring(Config loaded, const CredentialStore& store,
                                   const std::optional<std::filesystem::path>& path) {
    std::optional<std::string> username = std::exchange(loaded.broker.username, std::nullopt);
    std::optional<std::string> password = std::exchange(loaded.broker.password, std::nullopt);
    if (!username || !password || username->empty() || password->empty()) {
        return loaded;
    }
    // The file may lose the login only once the keyring holds it; the rewrite's own failure
    // leaves the old file, login included, which the next start moves again. The user hears of
    // it: a password left in plain text is theirs to know about.
    if (!store.save(*username, *password)) {
        return loaded;
    }
    if (Result<void> rewritten = loaded.save(path); !rewritten) {
        diagnostics::write_line(
            fmt::format("[config] the login is in the keyring, but config.toml still holds it: {}",
                        rewritten.error().text()));
    }
    return loaded;
}

}  // namespace velmora::config
