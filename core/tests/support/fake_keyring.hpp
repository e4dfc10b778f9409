// A keyring backend in memory for tests: it records every call in order and fails the calls it
// is told to fail. Not thread-safe; one test thread uses it.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config/keyring_backend.hpp"

namespace velmora::testing {

class FakeKeyring final : public config::KeyringBackend {
  public:
    enum class Operation { Read, Write };

    // "read velmora/username", "write velmora/password", in call order.
    const std::vector<std::string>& calls() const { return calls_; }

    // The stored bytes, for assertions and for seeding values the client refuses to write.
    std::map<std::pair<std::string, std::string>, std::string>& entries() { return entries_; }

    // From now on `operation` on entry `name` (any service) fails with `error`.
    void fail(Operation operation, std::string name, config::KeyringError error) {
        failures_[{operation, std::move(name)}] = std::move(error);
    }

    std::expected<std::string, config::KeyringError> read(std::string_view service,
                                                          std::string_view name) override;
    std::expected<void, config::KeyringError> write(std::string_view service, std::string_view name,
                                                    std::string_view value) override;

  private:
    const config::KeyringError* failure(Operation operation, std::string_view name) const;

    std::map<std::pair<std::string, std::string>, std::string> entries_;
    std::map<std::pair<Operation, std::string>, config::KeyringError> failures_;
    std::vector<std::string> calls_;
};

}  // namespace velmora::testing
