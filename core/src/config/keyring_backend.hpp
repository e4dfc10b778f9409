// Where keyring entries are kept: the small interface between the credential code and a store of
// secrets (the kernel's key-retention service in the application, a fake in tests), and the
// keyring client's failure texts, which reach the page. Implementations may be called from any
// thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace velmora::config {

// The keyring client's description of a failure.
struct KeyringError {
    std::string message;

    // Nothing stored (never stored, lost at a reboot, expired or revoked), or access denied.
    static KeyringError no_entry();
    // "Attribute secret is invalid: cannot be empty", "... password ...: rejected by platform".
    static KeyringError invalid_attribute(std::string_view attribute, std::string_view reason);
    static KeyringError not_utf8();
    // Any other failure of the store, with the store's own description.
    static KeyringError platform_failure(std::string_view detail);

    friend bool operator==(const KeyringError&, const KeyringError&) = default;
};

class KeyringBackend {
  public:
    virtual ~KeyringBackend() = default;

    // The bytes stored for entry `name` of `service`, exactly as written; no_entry() when none.
    virtual std::expected<std::string, KeyringError> read(std::string_view service,
                                                          std::string_view name) = 0;

    // Stores `value` (never empty) for entry `name` of `service`, replacing an earlier value.
    virtual std::expected<void, KeyringError> write(std::string_view service, std::string_view name,
                                                    std::string_view value) = 0;
};

}  // namespace velmora::config
