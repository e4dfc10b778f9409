// The P&L thread of a session: every profit-and-loss update of the current account becomes that
// account's figures, completed by an account summary fetched for it.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "broker/channel.hpp"
#include "ibkr/handle.hpp"
#include "ibkr/tws/client.hpp"

namespace velmora::ibkr::stream {

// The thread's body. `updates` is the subscription of `account`. While no update arrives it
// looks every `account_check` whether the account was switched; if so it cancels the
// subscription and opens one for the new account, whose figures it sends from then on. Only the
// newest waiting update is handled, so the figures never fall behind the gateway by more than
// one account-summary round trip. A subscription the gateway refused is said once on standard
// error and waits for the next switch. Ends when the connection closes, the handle has no client
// any more, or the receiver is gone; then writes its exit line.
void stream_pnl(tws::PnlSubscription updates, std::string account,
                std::shared_ptr<IbkrHandle> handle, EventSender events,
                std::chrono::milliseconds account_check);

}  // namespace velmora::ibkr::stream
