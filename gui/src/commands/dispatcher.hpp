// The command dispatcher: routes each page call by its name to its command. get_version is
// answered in place; every other command runs as a task on a thread of its own, reads its
// arguments by key and answers the page when it is done. dispatch() runs on the main thread and
// never waits for a command.
#pragma once

#include <memory>

#include "gui_state.hpp"
#include "shell/invocation.hpp"

namespace velmora::gui::commands {

class Dispatcher {
  public:
    explicit Dispatcher(std::shared_ptr<GuiState> gui) : gui_(std::move(gui)) {}

    // True when the name is one of the 21 commands (the call is then answered by the command);
    // false, with the call untouched, for any other name.
    bool dispatch(shell::Invocation& call) const;

  private:
    std::shared_ptr<GuiState> gui_;
};

}  // namespace velmora::gui::commands
