// What the page reads when it loads: the session as get_state answers it. Any thread.
#pragma once

#include "gui_state.hpp"
#include "session/payloads.hpp"

namespace velmora::gui::session {

// The connected flag, then a copy of the state with its current account, each read under its
// own lock, so the two may come from either side of a connect or disconnect.
StatePayload read_state(GuiState& gui);

}  // namespace velmora::gui::session
