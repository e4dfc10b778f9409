// The Order record of a TWS open order, with the order's latest status when one is known, and of
// an order as this client sent it, for an order the gateway refused before it ever reported it.
// Pure; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "ibkr/tws/records.hpp"
#include "types/order.hpp"

namespace velmora::ibkr::types {

// One order as this client placed it: the id it went out with, the symbol of its stock contract
// and the order as sent (action, quantity, type, limit price, time in force, account).
struct PlacedOrder {
    std::int32_t order_id = 0;
    std::string symbol;
    tws::Order order;

    friend bool operator==(const PlacedOrder&, const PlacedOrder&) = default;
};

// The order of `open_order`. With a status record, the status, the filled and remaining
// quantities and the average price (only when above zero) come from it; without one the status
// comes from the open order's state and the three quantities stay absent. The limit price is
// absent for the order types that have none (MKT, STP ...), whatever the wire carries there.
// `status` may be null. Order::order_chain_id is the bare order id; callers that know which
// client placed the order replace it with the order's key.
Order order_from_ibkr(const tws::OpenOrder& open_order, const tws::OrderStatus* status);

// The order as it was sent, with `status` (a core status word) and no quantities filled.
Order order_from_placed(const PlacedOrder& placed, std::string status);

}  // namespace velmora::ibkr::types
