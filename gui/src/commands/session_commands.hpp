// The page's commands on the session itself: connect, disconnect, switch_account, get_state,
// close_window and refresh. Each takes what the page sent and answers it; the work is the
// session machinery's (gui/src/session). Any command thread.
#pragma once

#include <string>

#include "commands/command.hpp"
#include "session/connect.hpp"

namespace velmora::gui::commands {

// null once the page has been told and the pump runs; otherwise session::connect's error text.
CommandResult connect(const CommandContext& context, const session::ConnectSetup& setup = {});

// session::disconnect; always null.
CommandResult disconnect(const CommandContext& context);

// null once the broker switched; otherwise session::switch_account's error text.
CommandResult switch_account(const CommandContext& context, const std::string& account_id);

// session::read_state as the page receives it; never fails.
CommandResult get_state(const CommandContext& context);

// session::close_window; null.
CommandResult close_window(const CommandContext& context);

// session::do_refresh, then null, also when no broker is connected; the error text of the
// first failed fetch when no list could be fetched.
CommandResult refresh(const CommandContext& context);

}  // namespace velmora::gui::commands
