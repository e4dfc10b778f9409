// The order-stream thread of a session: the open-order and order-status messages become the
// changed orders of the current account, and every order failure the gateway reports for one of
// the session's orders becomes a rejection with the gateway's reason.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "broker/channel.hpp"
#include "ibkr/handle.hpp"
#include "ibkr/stream/session_orders.hpp"
#include "ibkr/tws/client.hpp"

namespace velmora::ibkr::stream {

// The most updates read into one list: a burst is handed on in lists of at most this many
// updates, each as soon as it is read, so the first changes show while the rest arrive.
inline constexpr std::size_t kMostUpdatesPerList = 2'000;

// The thread's body. Reads every update waiting, then sends their rejections and one list of the
// orders they changed (Orders with only_changed); pauses `idle_sleep` only when nothing is
// waiting. Once the account differs from `state_account`, the one the session state was filled
// for (a switch, which may come before the thread starts), it sends the new account's whole
// list. Ends when the shutdown
// flag is set, the updates have ended (the connection closed) or the receiver is gone, then
// writes its exit line. Executions, commission reports and informational notices change nothing.
void stream_order_updates(tws::OrderUpdates updates, std::shared_ptr<IbkrHandle> handle,
                          EventSender events, std::vector<OpenOrderEntry> open_orders,
                          std::string state_account, std::chrono::milliseconds idle_sleep);

}  // namespace velmora::ibkr::stream
