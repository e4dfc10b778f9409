// The orders of this session's client, by order id, as they were sent: the orders the handle
// placed and the client's orders that were already open at connect, each until it has ended. The
// order stream turns a refusal that comes before the gateway's first OPEN_ORDER into a row from
// it and tells which permanent id the gateway gave it; a cancel finds the order id of a key and
// which account it would touch. Thread-safe: the handle's commands remember and look up, the
// order stream looks up, binds and forgets; nothing is held while the gateway is talked to.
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
    // Drops the entry of an order that never left (its send failed) or has ended.
    void forget(std::int32_t order_id);
    // The order sent under `order_id`; none for an id this client did not place.
    std::optional<types::PlacedOrder> find(std::int32_t order_id) const;
    // The gateway knows the order sent under `order_id` by `perm_id` too; nothing for an id
    // not kept.
    void bind_perm_id(std::int32_t order_id, std::int64_t perm_id);
    // The order id of this client's order with `perm_id`; none for any other order.
    std::optional<std::int32_t> order_id_of(std::int64_t perm_id) const;
    std::size_t size() const;

  private:
    struct Entry {
        types::PlacedOrder placed;
        std::int64_t perm_id = 0;
    };

    mutable std::mutex mutex_;
    std::unordered_map<std::int32_t, Entry> orders_;
    std::unordered_map<std::int64_t, std::int32_t> by_perm_id_;
};

// An open order of this client as if it had been placed in this session.
types::PlacedOrder placed_order_from(const tws::OpenOrder& open_order);

}  // namespace velmora::ibkr
