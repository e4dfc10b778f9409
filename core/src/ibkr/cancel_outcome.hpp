// How the gateway answered a cancel: read from the replies for the order id until they say
// cancelled or refused. Blocks its caller; each wait is bounded by the client's limit for cancel
// replies. Any thread, one reader per reply stream.
#pragma once

#include <string>

#include "error.hpp"
#include "ibkr/tws/client.hpp"

namespace velmora::ibkr {

// "Order {} cancelled" once a status of the order says Cancelled or ApiCancelled, or the 202
// notice confirms the cancel. Error::Config "Failed to cancel order: {}" for a notice that
// reports a failure (10147 not found, 10148 cannot be cancelled ...) with the gateway's text,
// for a connection that closed, and for a gateway that went quiet without confirming. Other
// statuses (PendingCancel ...), the statuses of another client's order with the same id (order
// ids are unique per client only) and informational notices are read past.
Result<std::string> await_cancel(tws::CancelReplies& replies, std::int32_t own_client_id);

}  // namespace velmora::ibkr
