// The broker login's user name and password, kept in the system keyring (never in the file) as
// the entries "username" and "password" of the service "velmora". Any thread; nothing is cached
// and no lock is taken, so a read that overlaps a save may see the new user name with the old
// password.
#pragma once

#include <string>
#include <string_view>

#include "config/keyring_backend.hpp"
#include "error.hpp"

namespace velmora::config {

inline constexpr std::string_view kKeyringService = "velmora";

struct Credentials {
    std::string username;
    std::string password;

    friend bool operator==(const Credentials&, const Credentials&) = default;
};

// One entry of one service in a backend. Opening it neither reads nor changes the stored value.
class KeyringEntry {
  public:
    KeyringEntry(KeyringBackend& backend, std::string service, std::string name);

    // The stored value as text; "Data is not UTF-8 encoded" when it is not text.
    std::expected<std::string, KeyringError> get_password() const;
    // Stores `value`, replacing an earlier one; an empty value is refused and nothing stored.
    std::expected<void, KeyringError> set_password(std::string_view value) const;

  private:
    KeyringBackend* backend_;
    std::string service_;
    std::string name_;
};

// The credential entries of one service in one backend: the kernel keyring's "velmora" entries
// by default; tests pass a fake or a service of their own.
class CredentialStore {
  public:
    CredentialStore();
    explicit CredentialStore(KeyringBackend& backend,
                             std::string service = std::string(kKeyringService));

    KeyringEntry get_entry(std::string_view name) const;

    // Reads "username", then "password"; either failure fails the whole read.
    Result<Credentials> load() const;
    // Stores "username", then "password", values as given; a failure on the password leaves
    // the new user name stored.
    Result<void> save(std::string_view username, std::string_view password) const;
    // As save(), but an empty value is not written: whatever its entry holds stays.
    Result<void> save_given(std::string_view username, std::string_view password) const;

  private:
    KeyringBackend* backend_;
    std::string service_;
};

// CredentialStore().load(): the "velmora" entries of the kernel keyring.
Result<Credentials> load_credentials();
// CredentialStore().save(username, password).
Result<void> save_credentials(std::string_view username, std::string_view password);

}  // namespace velmora::config
