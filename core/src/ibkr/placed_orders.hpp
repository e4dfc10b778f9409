// The orders of this session's client, by order id, as they were sent: the orders the handle
// placed and the client's orders that were already open at connect. The order stream turns a
// refusal that comes before the gateway's first OPEN_ORDER into a row from it, and a cancel
// looks up which account it would touch. Thread-safe: the handle's commands remember and look
// up, the order stream looks up; nothing is held while the gateway is talked to.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "ibkr/types/order.hpp"

namespace velmora::ibkr {

class PlacedOrders {
  public:
    // Keeps `placed` under its order id, replacing an earlier entry of that id.
    void remember(types::PlacedOrder placed);
    // Drops the entry of an order that never left (its send failed).
    void forget(std::int32_t order_id);
    // The order sent under `order_id`; none for an id this client did not place.
    std::optional<types::PlacedOrder> find(std::int32_t order_id) const;

  private:
    mutable std::mutex mutex_;
    std::unordered_map<std::int32_t, types::PlacedOrder> orders_;
};

// An open order of this client as if it had been placed in this session.
types::PlacedOrder placed_order_from(const tws::OpenOrder& open_order);

}  // namespace velmora::ibkr
