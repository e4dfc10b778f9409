/*
 * Two maps under one mutex let an order be found by its order id or by its permanent id. An entry
 * starts unbound, with permanent id 0, and bind_perm_id later adds the reverse lookup. Replacing
 * or forgetting an entry also removes that lookup, and find returns a copy, so callers hold
 * nothing that a later change could invalidate.
 */
#include "ibkr/placed_orders.hpp"

namespace velmora::ibkr {

void PlacedOrders::remember(types::PlacedOrder placed) {
    std::lock_guard lock(mutex_);
    // Read before `placed` is moved from below.
    const std::int32_t order_id = placed.order_id;
    if (const auto known = orders_.find(order_id); known != orders_.end()) {
        // The new entry starts unbound, so the old permanent id must stop resolving; callers bind
        // again after remembering. For an unbound entry this erases key 0, which is never stored.
        by_perm_id_.erase(known->second.perm_id);
    }
    orders_.insert_or_assign(order_id, Entry{std::move(placed)});
}

void PlacedOrders::forget(std::int32_t order_id) {
    std::lock_guard lock(mutex_);
    const auto known = orders_.find(order_id);
    if (known == orders_.end()) {
        return;
    }
    by_perm_id_.erase(known->second.perm_id);
    orders_.erase(known);
}

std::optional<types::PlacedOrder> PlacedOrders::find(std::int32_t order_id) const {
    std::lock_guard lock(mutex_);
    const auto found = orders_.find(order_id);
    if (found == orders_.end()) {
        return std::nullopt;
    }
    return found->second.placed;
}

void PlacedOrders::bind_perm_id(std::int32_t order_id, std::int64_t perm_id) {
    std::lock_guard lock(mutex_);
    const auto known = orders_.find(order_id);
    // Zero means no permanent id yet, and a repeated binding changes nothing.
    if (perm_id == 0 || known == orders_.end() || known->second.perm_id == perm_id) {
        return;
    }
    // Rebinding order 7 from 900 to 901 drops 900, so just 901 leads to 7.
    by_perm_id_.erase(known->second.perm_id);
    known->second.perm_id = perm_id;
    by_perm_id_.insert_or_assign(perm_id, order_id);
}

std::optional<std::int32_t> PlacedOrders::order_id_of(std::int64_t perm_id) const {
    std::lock_guard lock(mutex_);
    const auto found = by_perm_id_.find(perm_id);
    if (found == by_perm_id_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::size_t PlacedOrders::size() const {
    std::lock_guard lock(mutex_);
    return orders_.size();
}

types::PlacedOrder placed_order_from(const tws::OpenOrder& open_order) {
    tws::Order order;
    order.action = open_order.action;
    // An absent quantity becomes 0.
    order.total_quantity = open_order.total_quantity.value_or(0.0);
    order.order_type = open_order.order_type;
    order.limit_price = open_order.limit_price;
    order.tif = open_order.tif;
    order.account = open_order.account;
    return {open_order.order_id, open_order.contract.symbol, std::move(order)};
}

}  // namespace velmora::ibkr
