#include "ibkr/placed_orders.hpp"

namespace velmora::ibkr {

void PlacedOrders::remember(types::PlacedOrder placed) {
    std::lock_guard lock(mutex_);
    const std::int32_t order_id = placed.order_id;
    orders_.insert_or_assign(order_id, std::move(placed));
}

void PlacedOrders::forget(std::int32_t order_id) {
    std::lock_guard lock(mutex_);
    orders_.erase(order_id);
}

std::optional<types::PlacedOrder> PlacedOrders::find(std::int32_t order_id) const {
    std::lock_guard lock(mutex_);
    const auto found = orders_.find(order_id);
    if (found == orders_.end()) {
        return std::nullopt;
    }
    return found->second;
}

types::PlacedOrder placed_order_from(const tws::OpenOrder& open_order) {
    tws::Order order;
    order.action = open_order.action;
    order.total_quantity = open_order.total_quantity.value_or(0.0);
    order.order_type = open_order.order_type;
    order.limit_price = open_order.limit_price;
    order.tif = open_order.tif;
    order.account = open_order.account;
    return {open_order.order_id, open_order.contract.symbol, std::move(order)};
}

}  // namespace velmora::ibkr
