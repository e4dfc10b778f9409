/*
 * Keeps entries in a map keyed by service and name and hands back failures that a test set up
 * beforehand. Both operations follow the same order: log the call, look for a scripted failure,
 * then touch the entries. A failed write therefore leaves the old value in place.
 */
#include "support/fake_keyring.hpp"

#include <fmt/format.h>

namespace velmora::testing {

const config::KeyringError* FakeKeyring::failure(Operation operation, std::string_view name) const {
    auto found = failures_.find({operation, std::string(name)});
    return found == failures_.end() ? nullptr : &found->second;
}

std::expected<std::string, config::KeyringError> FakeKeyring::read(std::string_view service,
                                                                   std::string_view name) {
    // Logged before the failure check, so a call that is refused still shows up in calls().
    calls_.push_back(fmt::format("read {}/{}", service, name));
    if (const config::KeyringError* error = failure(Operation::Read, name)) {
        return std::unexpected(*error);
    }
    auto found = entries_.find({std::string(service), std::string(name)});
    if (found == entries_.end()) {
        return std::unexpected(config::KeyringError::no_entry());
    }
    return found->second;
}

std::expected<void, config::KeyringError> FakeKeyring::write(std::string_view service,
                                                             std::string_view name,
                                                             std::string_view value) {
    // The value is left out of the log; assertions on it go through entries().
    calls_.push_back(fmt::format("write {}/{}", service, name));
    if (const config::KeyringError* error = failure(Operation::Write, name)) {
        return std::unexpected(*error);
    }
    entries_[{std::string(service), std::string(name)}] = std::string(value);
    return {};
}

}  // namespace velmora::testing
