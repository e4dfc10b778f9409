// Test harness for commands and session code: a shared GuiState, a recorder standing in for the
// page, and the context a command runs with. One test thread sets it up; commands it runs may
// start threads of their own.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "commands/command.hpp"
#include "config/config.hpp"
#include "config/credentials.hpp"
#include "gui_state.hpp"
#include "support/event_recorder.hpp"
#include "tests/support/fake_keyring.hpp"

namespace velmora::test {

struct SessionHarness {
    explicit SessionHarness(std::optional<config::Config> config = std::nullopt)
        : gui(std::make_shared<gui::GuiState>(std::move(config))) {}

    // The context of one command call.
    gui::commands::CommandContext context(std::string_view command) const {
        return {command, *gui, page.app(), credentials, closes};
    }

    std::shared_ptr<gui::GuiState> gui;
    EventRecorder page;
    testing::FakeKeyring keyring;  // the login's entries, empty unless a test stores one
    config::CredentialStore credentials{keyring};
    mutable gui::commands::ClosesUnderWay closes;  // context() hands it to the command
};

// Waits until no order-log writer thread runs in the process any more, so that none outlives
// its test (and its folder) and speaks into the next test's capture. Every logger must have been
// shut down or dropped.
bool wait_for_order_logs_to_end();

}  // namespace velmora::test
