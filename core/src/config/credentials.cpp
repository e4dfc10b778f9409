/*
 * Reads and writes the broker login as two separate entries of one keyring service. A
 * CredentialStore builds a short-lived KeyringEntry for each access, and the entry hands service
 * and name to the backend, checking that a value read is UTF-8 and that a value written is not
 * empty. Backend errors become configuration errors that name the entry concerned. Store and entry
 * hold a plain pointer to the backend, which must outlive both.
 */
#include "config/credentials.hpp"

#include <fmt/format.h>

#include "config/kernel_keyring.hpp"
#include "text/utf8.hpp"

namespace velmora::config {
namespace {

constexpr std::string_view kUsernameEntry = "username";
constexpr std::string_view kPasswordEntry = "password";

// Stores one entry; the failure names it: "Failed to save username to keyring: {}".
Result<void> save_entry(const KeyringEntry& entry, std::string_view name, std::string_view value) {
    if (auto stored = entry.set_password(value); !stored) {
        return std::unexpected(Error::config(
            fmt::format("Failed to save {} to keyring: {}", name, stored.error().message)));
    }
    return {};
}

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
    // Refused before the backend is called, so a value stored earlier stays as it was.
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
    // The user name already read is dropped here: callers get both values or an error, not half a
    // login.
    if (!password) {
        return std::unexpected(Error::config(
            fmt::format("Failed to load password from keyring: {}", password.error().message)));
    }
    return Credentials{std::move(*username), std::move(*password)};
}

Result<void> CredentialStore::save(std::string_view username, std::string_view password) const {
    // Two independent writes with no rollback: save("ann", "") stores "ann", then fails on the
    // empty password, and a later load() would pair "ann" with whatever password was there before.
    if (auto stored = save_entry(get_entry(kUsernameEntry), kUsernameEntry, username); !stored) {
        return stored;
    }
    return save_entry(get_entry(kPasswordEntry), kPasswordEntry, password);
}

Result<void> CredentialStore::save_given(std::string_view username,
                                         std::string_view password) const {
    // Skipping blanks here keeps set_password from refusing them. ("", "new") writes the password
    // alone; two empty values write nothing and still count as success.
    if (!username.empty()) {
        if (auto stored = save_entry(get_entry(kUsernameEntry), kUsernameEntry, username);
            !stored) {
            return stored;
        }
    }
    if (!password.empty()) {
        return save_entry(get_entry(kPasswordEntry), kPasswordEntry, password);
    }
    return {};
}

Result<Credentials> load_credentials() {
    // The temporary store may go at the end of this statement because the result owns its strings.
    return CredentialStore().load();
}

Result<void> save_credentials(std::string_view username, std::string_view password) {
    return CredentialStore().save(username, password);
}

}  // namespace velmora::config
