// Test helper: calls page commands through the real dispatcher, as the window shell does, waits
// for each answer and keeps the events the commands emitted, in order. One test thread uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.hpp"
#include "config/credentials.hpp"
#include "gui_state.hpp"
#include "shell/outbox.hpp"
#include "tests/support/fake_keyring.hpp"

namespace velmora::test {

class CommandCalls {
  public:
    // The login is kept in `credentials`.
    CommandCalls(std::shared_ptr<gui::GuiState> gui, config::CredentialStore credentials);
    // The login is kept in an empty keyring of the helper's own.
    explicit CommandCalls(std::shared_ptr<gui::GuiState> gui);

    // Calls `command` with the JSON object `args` and waits for its answer; a command that does
    // not answer within seconds fails the test and answers an empty rejection.
    gui::shell::CallAnswer call(std::string command, std::string_view args = "{}");

    // Every event emitted so far, oldest first.
    const std::vector<gui::shell::EventDelivery>& events();

  private:
    void collect();

    std::shared_ptr<gui::shell::Outbox> outbox_ = std::make_shared<gui::shell::Outbox>();
    testing::FakeKeyring own_keyring_;
    gui::commands::Dispatcher dispatcher_;
    std::uint64_t next_id_ = 0;
    std::vector<gui::shell::CallAnswer> answers_;
    std::vector<gui::shell::EventDelivery> events_;
};

}  // namespace velmora::test
