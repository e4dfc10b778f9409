#include "config/kernel_keyring.hpp"

#include <fmt/format.h>
#include <keyutils.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "error.hpp"

namespace velmora::config {

std::string KernelKeyring::key_description(std::string_view service, std::string_view name) {
    return fmt::format("{}:{}", service, name);
}

namespace {

constexpr const char* kKeyType = "user";

// `rejected` names what the call handed to the kernel that EINVAL would refer to.
KeyringError kernel_failure(int error, std::string_view rejected) {
    switch (error) {
        case ENOKEY:
        case EKEYEXPIRED:
        case EKEYREVOKED:
        case EACCES:
            return KeyringError::no_entry();
        case EINVAL:
            return KeyringError::invalid_attribute(rejected, "rejected by platform");
        default:
            return KeyringError::platform_failure(IoError::from_errno(error).message);
    }
}

// The user's persistent keyring, linked into the session keyring; nullopt where the kernel has
// none (built without them, or refused).
std::optional<key_serial_t> persistent_keyring() {
    const long id = keyctl_get_persistent(static_cast<uid_t>(-1), KEY_SPEC_SESSION_KEYRING);
    if (id < 0) {
        return std::nullopt;
    }
    return static_cast<key_serial_t>(id);
}

std::expected<key_serial_t, KeyringError> find_key(const std::string& description) {
    long id = keyctl_search(KEY_SPEC_SESSION_KEYRING, kKeyType, description.c_str(), 0);
    if (id < 0 && errno == ENOKEY) {
        // Stored by another session of the user: only the persistent keyring holds it.
        if (std::optional<key_serial_t> persistent = persistent_keyring()) {
            id = keyctl_search(*persistent, kKeyType, description.c_str(), 0);
        } else {
            errno = ENOKEY;
        }
    }
    if (id < 0) {
        return std::unexpected(kernel_failure(errno, "description"));
    }
    return static_cast<key_serial_t>(id);
}

struct WipeAndFree {
    std::size_t size;
    void operator()(void* buffer) const {
        explicit_bzero(buffer, size);
        std::free(buffer);
    }
};

// The kernel takes the description as a C string: a NUL inside would cut it short and name
// another entry.
std::expected<std::string, KeyringError> checked_description(std::string_view service,
                                                             std::string_view name) {
    std::string description = KernelKeyring::key_description(service, name);
    if (description.find('\0') != std::string::npos) {
        return std::unexpected(
            KeyringError::invalid_attribute("description", "rejected by platform"));
    }
    return description;
}

}  // namespace

std::expected<std::string, KeyringError> KernelKeyring::read(std::string_view service,
                                                             std::string_view name) {
    std::expected<std::string, KeyringError> description = checked_description(service, name);
    if (!description) {
        return std::unexpected(std::move(description.error()));
    }
    std::expected<key_serial_t, KeyringError> key = find_key(*description);
    if (!key) {
        return std::unexpected(std::move(key.error()));
    }
    void* raw = nullptr;
    const int length = keyctl_read_alloc(*key, &raw);
    if (length < 0) {
        return std::unexpected(kernel_failure(errno, "description"));
    }
    const std::unique_ptr<void, WipeAndFree> buffer(raw,
                                                    WipeAndFree{static_cast<std::size_t>(length)});
    return std::string(static_cast<const char*>(buffer.get()), static_cast<std::size_t>(length));
}

std::expected<void, KeyringError> KernelKeyring::write(std::string_view service,
                                                       std::string_view name,
                                                       std::string_view value) {
    std::expected<std::string, KeyringError> description = checked_description(service, name);
    if (!description) {
        return std::unexpected(std::move(description.error()));
    }
    // add_key replaces the payload of a key with the same type and description in that keyring.
    const key_serial_t key = add_key(kKeyType, description->c_str(), value.data(), value.size(),
                                     KEY_SPEC_SESSION_KEYRING);
    if (key < 0) {
        return std::unexpected(kernel_failure(errno, "password"));
    }
    // Best effort: the value is stored in the session keyring whether or not this link is made.
    if (std::optional<key_serial_t> persistent = persistent_keyring()) {
        keyctl_link(key, *persistent);
    }
    return {};
}

KeyringBackend& kernel_keyring() {
    static KernelKeyring backend;
    return backend;
}

}  // namespace velmora::config
