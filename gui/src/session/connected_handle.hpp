// The session's broker handle as every broker call takes it: a shared reference copied under the
// handle lock alone, so the lock is let go before the broker is called. Any thread.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "broker/broker_handle.hpp"
#include "gui_state.hpp"

namespace velmora::gui::session {

// What every caller that needs the broker answers while no broker handle is installed.
inline constexpr std::string_view kNotConnected = "Not connected";

using SharedHandle = std::shared_ptr<BrokerHandle>;

// A shared reference to the session's broker handle; "Not connected" when none is installed.
std::expected<SharedHandle, std::string> connected_handle(GuiState& gui);

}  // namespace velmora::gui::session
