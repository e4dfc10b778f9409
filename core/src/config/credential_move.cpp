#include "config/credential_move.hpp"

#include <utility>

namespace velmora::config {

Config move_credentials_to_keyring(Config loaded, const CredentialStore& store,
                                   const std::optional<std::filesystem::path>& path) {
    std::optional<std::string> username = std::exchange(loaded.broker.username, std::nullopt);
    std::optional<std::string> password = std::exchange(loaded.broker.password, std::nullopt);
    if (!username || !password || username->empty() || password->empty()) {
        return loaded;
    }
    // The file may lose the login only once the keyring holds it; the rewrite's own failure
    // leaves the old file, login included, which the next start moves again.
    if (store.save(*username, *password)) {
        (void)loaded.save(path);
    }
    return loaded;
}

}  // namespace velmora::config
