// The get_state command: what the page reads when it loads. Any command thread.
#pragma once

#include "commands/command.hpp"
#include "session/payloads.hpp"

namespace velmora::gui::session {

// The connected flag, then a copy of the state with its current account, each read under its
// own lock, so the two may come from either side of a connect or disconnect.
StatePayload read_state(GuiState& gui);

// read_state as the page receives it; never fails.
commands::CommandResult get_state(const commands::CommandContext& context);

}  // namespace velmora::gui::session
