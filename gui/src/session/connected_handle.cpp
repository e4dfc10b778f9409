/*
 * Turns a null broker handle into an error, so a caller that gets a value can dereference it.
 */
#include "session/connected_handle.hpp"

namespace velmora::gui::session {

std::expected<SharedHandle, std::string> connected_handle(GuiState& gui) {
    SharedHandle handle = gui.broker_handle();
    if (!handle) {
        return std::unexpected(std::string(kNotConnected));
    }
    return handle;
}

}  // namespace velmora::gui::session
