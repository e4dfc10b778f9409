#include "config/credentials.hpp"

#include <fmt/format.h>

#include "config/kernel_keyring.hpp"
#include "text/utf8.hpp"

namespace velmora::config {
namespace {

constexpr std::string_view kUsernameEntry = "username";
constexpr std::string_view kPasswordEntry = "password";

}  // namespace

KeyringEntry::KeyringEntry(KeyringBackend& backend, std::string service, std::string name)
    : backend_(&backend), service_(std::move(service)), name_(std::move(name)) {}

std::expected<std::string, KeyringError> KeyringEntry::get_password() const {
    std::expected<std::string, KeyringError> value = backend_->read(service_, name_);
    if (value && !text::is_valid_utf8(*value)) {
        return std::unexpected(KeyringError::not_utf8());
    }
    return value;
}

std::expected<void, KeyringError> KeyringEntry::set_password(std::string_view value) const {
    if (value.empty()) {
        return std::unexpected(KeyringError::invalid_attribute("secret", "cannot be empty"));
    }
    return backend_->write(service_, name_, value);
}

CredentialStore::CredentialStore() : CredentialStore(kernel_keyring()) {}

CredentialStore::CredentialStore(KeyringBackend& backend, std::string service)
    : backend_(&backend), service_(std::move(service)) {}

KeyringEntry CredentialStore::get_entry(std::string_view name) const {
    return KeyringEntry(*backend_, service_, std::string(name));
}

Result<Credentials> CredentialStore::load() const {
    std::expected<std::string, KeyringError> username = get_entry(kUsernameEntry).get_password();
    if (!username) {
        return std::unexpected(Error::config(
            fmt::format("Failed to load username from keyring: {}", username.error().message)));
    }
    std::expected<std::string, KeyringError> password = get_entry(kPasswordEntry).get_password();
    if (!password) {
        return std::unexpected(Error::config(
            fmt::format("Failed to load password from keyring: {}", password.error().message)));
    }
    return Credentials{std::move(*username), std::move(*password)};
}

Result<void> CredentialStore::save(std::string_view username, std::string_view password) const {
    if (auto stored = get_entry(kUsernameEntry).set_password(username); !stored) {
        return std::unexpected(Error::config(
            fmt::format("Failed to save username to keyring: {}", stored.error().message)));
    }
    if (auto stored = get_entry(kPasswordEntry).set_password(password); !stored) {
        return std::unexpected(Error::config(
            fmt::format("Failed to save password to keyring: {}", stored.error().message)));
    }
    return {};
}

Result<Credentials> load_credentials() {
    return CredentialStore().load();
}

Result<void> save_credentials(std::string_view username, std::string_view password) {
    return CredentialStore().save(username, password);
}

}  // namespace velmora::config
