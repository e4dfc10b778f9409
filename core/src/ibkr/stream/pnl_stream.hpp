// The P&L thread of a session: every profit-and-loss update of the account selected at connect
// becomes that account's figures, completed by an account summary fetched for it.
#pragma once

#include <memory>
#include <string>

#include "broker/channel.hpp"
#include "ibkr/handle.hpp"
#include "ibkr/tws/client.hpp"

namespace velmora::ibkr::stream {

// The thread's body. Ends when the subscription ends (the connection closed), the handle has no
// client any more, or the receiver is gone; then writes its exit line. Its figures are those of
// `account`, the account the subscription was opened for, whatever account is current later.
void stream_pnl(tws::PnlSubscription updates, std::string account,
                std::shared_ptr<IbkrHandle> handle, EventSender events);

}  // namespace velmora::ibkr::stream
