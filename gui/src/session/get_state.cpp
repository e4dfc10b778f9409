/*
 * Fills the page's payload, taking the account from the copied state so that those two fields
 * agree.
 */
#include "session/get_state.hpp"

namespace velmora::gui::session {

StatePayload read_state(GuiState& gui) {
    StatePayload payload;
    payload.connected = gui.connected.get();
    payload.state = gui.state.get();
    if (payload.state) {
        payload.account = payload.state->current_account_id();
    }
    return payload;
}

}  // namespace velmora::gui::session
