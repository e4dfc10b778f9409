// The Order record of a TWS open order, with the order's latest status when one is known.
// Pure; any thread.
#pragma once

#include "ibkr/tws/records.hpp"
#include "types/order.hpp"

namespace velmora::ibkr::types {

// The order of `open_order`. With a status record, the status, the filled and remaining
// quantities and the average price (only when above zero) come from it; without one the status
// comes from the open order's state and the three quantities stay absent.
// `status` may be null.
Order order_from_ibkr(const tws::OpenOrder& open_order, const tws::OrderStatus* status);

}  // namespace velmora::ibkr::types
