// The gateway-link thread of a session: what the gateway's connectivity notices mean for the
// page. The gateway losing its connection to IB (1100) leaves the session connected but blind:
// the page says so and trading is refused. Restored with everything kept (1102), the session is
// live again; restored with data lost (1101), it is live again once what the gateway lost has
// been asked for anew.
#pragma once

#include <chrono>
#include <memory>

#include "broker/channel.hpp"
#include "ibkr/handle.hpp"
#include "ibkr/tws/client.hpp"

namespace velmora::ibkr::stream {

// The thread's body. Each change becomes a MarketLink event; after a 1101 it first sends the
// account's figures from a new account summary, makes the P&L subscription again, sends the
// positions and asks for the open orders (which reach the order stream), and only then says the
// link is up. Looks at the shutdown flag every `check`. Ends with the connection, a disconnect,
// or the receiver gone.
void follow_gateway_link(tws::LinkChanges changes, std::shared_ptr<IbkrHandle> handle,
                         EventSender events, std::chrono::milliseconds check);

}  // namespace velmora::ibkr::stream
