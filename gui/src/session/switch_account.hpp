// Switching accounts: moves the connected broker to another account of the login, refusing live
// accounts unless the configuration allows them, then refreshes. Any thread but the main one;
// the broker call runs with no GuiState lock held.
#pragma once

#include <expected>
#include <string>

#include "gui_state.hpp"
#include "shell/invocation.hpp"

namespace velmora::gui::session {

// Succeeds, or answers "Blocked: {} is a live account (enable Allow Live Accounts in config)",
// "Not connected" (also when the session ended while the broker switched), "Switch failed: {}"
// or the join-error text. The session state's current account is left to the broker's own
// account events; the refresh that follows files its lists under the target account.
std::expected<void, std::string> switch_account(GuiState& gui, const shell::AppHandle& app,
                                                const std::string& account_id);

}  // namespace velmora::gui::session
