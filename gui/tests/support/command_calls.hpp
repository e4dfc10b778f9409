// Test helper: calls page commands through the real dispatcher, as the window shell does, and
// waits for each answer; what the commands emit is kept by its event recorder, which also fails
// the test for an event emitted under a GuiState lock. One test thread makes the calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "config/credentials.hpp"
#include "gui_state.hpp"
#include "support/event_recorder.hpp"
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

    // The events the commands emitted.
    const EventRecorder& recorder() const { return recorder_; }

  private:
    EventRecorder recorder_;
    testing::FakeKeyring own_keyring_;
    gui::commands::Dispatcher dispatcher_;
    std::uint64_t calls_made_ = 0;
};

}  // namespace velmora::test
