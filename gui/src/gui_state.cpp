/*
 * Installs the lock observer and empties the shared state on destruction.
 */
#include "gui_state.hpp"

namespace velmora::gui {

void set_lock_observer(LockObserver observer) {
    detail::lock_observer.store(observer, std::memory_order_release);
}

GuiState::~GuiState() {
    // Emptied explicitly, since members would otherwise be destroyed in reverse order of
    // declaration, order logs first.
    state.set(std::nullopt);
    config.set(std::nullopt);
    session.set(SessionSlot{});
    order_logger.set(std::nullopt);
    retired_order_logs.set({});
}

}  // namespace velmora::gui
