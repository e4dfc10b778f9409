// The keyring backend of the application: the Linux kernel's key-retention service. Each entry is
// a key of type "user" in the caller's session keyring, also linked into the user's persistent
// keyring so that other sessions of the user find it. Values live in kernel memory only and are
// gone after a reboot. Stateless; any thread.
#pragma once

#include "config/keyring_backend.hpp"

namespace velmora::config {

class KernelKeyring final : public KeyringBackend {
  public:
    // "velmora:username": the description the key of an entry carries.
    static std::string key_description(std::string_view service, std::string_view name);

    std::expected<std::string, KeyringError> read(std::string_view service,
                                                  std::string_view name) override;
    std::expected<void, KeyringError> write(std::string_view service, std::string_view name,
                                            std::string_view value) override;
};

// The process's one kernel keyring backend.
KeyringBackend& kernel_keyring();

}  // namespace velmora::config
