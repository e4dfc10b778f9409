// Ending a session: disconnecting, ending a session that a new connect replaces, closing the
// window, and draining the order log before the process ends. Any thread but the main one;
// drain_order_log also on the main thread as the window closes.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

#include "broker/broker_handle.hpp"
#include "gui_state.hpp"
#include "order_log/order_logger.hpp"
#include "shell/invocation.hpp"

namespace velmora::gui::session {

// What a connect took out of GuiState when it installed its own session.
struct ReplacedSession {
    SessionStop stop;
    std::shared_ptr<BrokerHandle> handle;
};

// Ends what a new session replaced: its pump's token is set and its broker disconnects. No
// GuiState lock is taken.
void end_replaced_session(ReplacedSession replaced);

// Shuts `logger` down: its writer writes what is queued and ends. Kept in `gui` until then, so
// that the window's close waits for it as for the current one.
void retire_order_log(GuiState& gui, std::optional<OrderLogger> logger);

// Stops the pump, clears the connected flag, lets the broker disconnect, drops the handle, shuts
// the order log down and tells the page "Disconnected". The session state stays. Cannot fail.
void disconnect(GuiState& gui, const shell::AppHandle& app);

// Takes every order log out of `gui`, the retired ones and the current one, and lets each write
// what is queued, waiting as long as it keeps writing and at most `bound` while it writes
// nothing; what one could not write is kept for the next start (see OrderLogger).
void drain_order_log(GuiState& gui,
                     std::chrono::milliseconds bound = OrderLogger::kDefaultDrainBound);

// Drains the order log (as drain_order_log with `drain_bound`), then closes the window, whose close
// ends the process. The broker is not disconnected.
void close_window(GuiState& gui, const shell::AppHandle& app,
                  std::chrono::milliseconds drain_bound = OrderLogger::kDefaultDrainBound);

}  // namespace velmora::gui::session
