// Ending a session: the disconnect command, ending a session that a new connect replaces, the
// close_window command, and draining the order log before the process ends. Any command thread;
// drain_order_log also on the main thread as the window closes.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

#include "broker/broker_handle.hpp"
#include "commands/command.hpp"
#include "gui_state.hpp"
#include "order_log/order_logger.hpp"

namespace velmora::gui::session {

// What a connect took out of GuiState when it installed its own session.
struct ReplacedSession {
    std::stop_source stop;
    std::shared_ptr<BrokerHandle> handle;
    std::optional<OrderLogger> order_logger;
};

// Ends what a new session replaced: its pump's token is set, its broker disconnects and its
// order log writes what is queued and stops. No GuiState lock is taken.
void end_replaced_session(ReplacedSession replaced);

// The disconnect command: stops the pump, clears the connected flag, lets the broker
// disconnect, drops the handle, shuts the order log down and tells the page "Disconnected". The
// session state stays. Always answers null.
commands::CommandResult disconnect(const commands::CommandContext& context);

// Takes the order log out of `gui` and lets it write what is queued, waiting at most `bound`.
void drain_order_log(GuiState& gui,
                     std::chrono::milliseconds bound = OrderLogger::kDefaultDrainBound);

// The close_window command: drains the order log, then closes the window, whose close ends the
// process. The broker is not disconnected. Answers null.
commands::CommandResult close_window(const commands::CommandContext& context);

}  // namespace velmora::gui::session
