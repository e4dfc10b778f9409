#include "gui_state.hpp"

namespace velmora::gui {

GuiState::~GuiState() {
    state.set(std::nullopt);
    config.set(std::nullopt);
    handle.set(nullptr);
    order_logger.set(std::nullopt);
}

}  // namespace velmora::gui
