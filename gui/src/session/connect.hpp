// Connecting: the one place a broker session comes into being. It connects the configured broker
// (through the broker factory), installs the session (ending the one it replaces), tells the page,
// starts the order log beside the configuration file, refreshes once and starts the event pump.
// Any thread but the main one; the broker's connect runs with no GuiState lock held.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "broker/broker_session.hpp"
#include "config/config.hpp"
#include "gui_state.hpp"
#include "session/broker_factory.hpp"
#include "session/event_pump.hpp"
#include "shell/invocation.hpp"

namespace velmora::gui::session {

// Opens a broker session for a configuration; blocks for as long as the broker's login takes.
using BrokerConnector = std::function<Result<BrokerSession>(const config::Config&)>;

// What connect works with besides GuiState; tests put in a fake broker and a short pump wait.
struct ConnectSetup {
    BrokerConnector connect_broker = connect_configured_broker;
    PumpTimings pump;
};

// What connect answers when the session it was opening was disconnected, or replaced by another
// connect that went live first, before it was live itself: its broker is told to disconnect and
// its stream never starts.
inline constexpr std::string_view kConnectCancelled =
    "Connection cancelled: disconnected while connecting";
inline constexpr std::string_view kConnectReplaced =
    "Connection cancelled: replaced by another connect";

// Succeeds once the page has been told and the pump runs; otherwise answers "No config loaded.
// Press Escape to configure.", "Task join error: {}", "Connection failed: {}",
// kConnectCancelled, kConnectReplaced, or, with the session already installed, "Failed to determine
// DB path: {}" or "Failed to start order logger: {}".
std::expected<void, std::string> connect(GuiState& gui, const shell::AppHandle& app,
                                         const ConnectSetup& setup = {});

}  // namespace velmora::gui::session
