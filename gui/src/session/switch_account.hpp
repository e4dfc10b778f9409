// The switch_account command: moves the connected broker to another account of the login,
// refusing live accounts unless the configuration allows them, then refreshes. Any command
// thread; the broker call runs with no GuiState lock held.
#pragma once

#include <string>

#include "commands/command.hpp"

namespace velmora::gui::session {

// Answers null, or "Blocked: {} is a live account (enable Allow Live Accounts in config)",
// "Not connected", "Switch failed: {}" or the join-error text. The session state's current
// account is left to the broker's own account events.
commands::CommandResult switch_account(const commands::CommandContext& context,
                                       const std::string& account_id);

}  // namespace velmora::gui::session
