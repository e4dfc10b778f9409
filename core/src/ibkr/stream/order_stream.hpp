// The order-stream thread of a session: every open-order and order-status message becomes the
// whole order list of the current account, and every order failure the gateway reports for one
// of the session's orders becomes a rejection with the gateway's reason.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "broker/channel.hpp"
#include "ibkr/handle.hpp"
#include "ibkr/stream/session_orders.hpp"
#include "ibkr/tws/client.hpp"

namespace velmora::ibkr::stream {

// The thread's body. Reads without waiting and pauses `idle_sleep` only when nothing is waiting;
// ends when the shutdown flag is set, the updates have ended (the connection closed) or the
// receiver is gone, then writes its exit line.
// Executions, commission reports and informational notices change nothing.
void stream_order_updates(tws::OrderUpdates updates, std::shared_ptr<IbkrHandle> handle,
                          EventSender events, std::vector<OpenOrderEntry> open_orders,
                          std::chrono::milliseconds idle_sleep);

}  // namespace velmora::ibkr::stream
