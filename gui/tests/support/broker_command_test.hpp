// Test fixture for the commands that call the broker: a GuiState, the fake broker to install into
// it, and page calls through the real dispatcher. One test thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "gui_state.hpp"
#include "support/command_calls.hpp"
#include "support/fake_broker.hpp"

namespace velmora::test {

class BrokerCommandTest : public ::testing::Test {
  protected:
    // Installs the fake broker and `state`, as a connect leaves them.
    void connect(AppState state) { install_session(*gui_, broker_, std::move(state)); }
    // Takes the broker handle out, as a disconnect does; the session state stays.
    void disconnect() { install_broker(*gui_, nullptr); }

    gui::shell::CallAnswer call(std::string command, std::string_view args) {
        return calls_.call(std::move(command), args);
    }

    std::shared_ptr<gui::GuiState> gui_ = std::make_shared<gui::GuiState>(std::nullopt);
    std::shared_ptr<FakeBroker> broker_ = std::make_shared<FakeBroker>();
    CommandCalls calls_{gui_};
};

}  // namespace velmora::test
