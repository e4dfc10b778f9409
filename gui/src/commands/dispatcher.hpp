// The command dispatcher: routes each page call by its name to its command. get_version is
// answered in place; every other command runs as a task on a thread of its own, reads its
// arguments by key and answers the page when it is done. dispatch() runs on the main thread and
// never waits for a command.
#pragma once

#include <memory>

#include "commands/closes_under_way.hpp"
#include "config/credentials.hpp"
#include "gui_state.hpp"
#include "shell/invocation.hpp"

namespace velmora::gui::commands {

class Dispatcher {
  public:
    // The configuration commands keep the login in `credentials`: the system keyring unless a
    // test gives another store.
    explicit Dispatcher(std::shared_ptr<GuiState> gui,
                        config::CredentialStore credentials = config::CredentialStore())
        : gui_(std::move(gui)), credentials_(std::move(credentials)) {}

    // True when the name is one of the 20 commands (the call is then answered by the command);
    // false, with the call untouched, for any other name.
    bool dispatch(shell::Invocation& call) const;

  private:
    std::shared_ptr<GuiState> gui_;
    config::CredentialStore credentials_;
    // Shared with the command threads, which may outlive a call of dispatch().
    std::shared_ptr<ClosesUnderWay> closes_ = std::make_shared<ClosesUnderWay>();
};

}  // namespace velmora::gui::commands
