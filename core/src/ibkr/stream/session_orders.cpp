#include "ibkr/stream/session_orders.hpp"

namespace velmora::ibkr::stream {

SessionOrders::SessionOrders(const std::vector<OpenOrderEntry>& initial) {
    for (const OpenOrderEntry& entry : initial) {
        if (entry.status) {
            statuses_.insert_or_assign(entry.status->order_id, *entry.status);
        }
        on_open_order(entry.open_order);
    }
}

bool SessionOrders::on_status(const tws::OrderStatus& status) {
    statuses_.insert_or_assign(status.order_id, status);
    const auto open_order = open_orders_.find(status.order_id);
    if (open_order == open_orders_.end()) {
        return false;
    }
    convert(open_order->second);
    return true;
}

void SessionOrders::on_open_order(const tws::OpenOrder& open_order) {
    open_orders_.insert_or_assign(open_order.order_id, open_order);
    convert(open_order);
}

bool SessionOrders::on_rejection(std::int32_t order_id, const std::string& reason) {
    rejections_.insert_or_assign(order_id, reason);
    const auto open_order = open_orders_.find(order_id);
    if (open_order == open_orders_.end()) {
        return false;
    }
    convert(open_order->second);
    return true;
}

void SessionOrders::convert(const tws::OpenOrder& open_order) {
    const auto status = statuses_.find(open_order.order_id);
    const tws::OrderStatus* known = status == statuses_.end() ? nullptr : &status->second;
    Order order = types::order_from_ibkr(open_order, known);
    if (const auto rejection = rejections_.find(open_order.order_id);
        rejection != rejections_.end()) {
        order.reject_reason = rejection->second;
    }
    const auto [slot, inserted] =
        converted_.insert_or_assign(open_order.order_id, std::move(order));
    if (inserted) {
        first_seen_.push_back(open_order.order_id);
    }
}

std::vector<Order> SessionOrders::orders_of(std::string_view account) const {
    std::vector<Order> orders;
    for (std::int32_t id : first_seen_) {
        const Order& order = converted_.at(id);
        if (order.account == account) {
            orders.push_back(order);
        }
    }
    return orders;
}

std::optional<std::string> SessionOrders::symbol_of(std::int32_t order_id) const {
    const auto open_order = open_orders_.find(order_id);
    if (open_order == open_orders_.end()) {
        return std::nullopt;
    }
    return open_order->second.contract.symbol;
}

}  // namespace velmora::ibkr::stream
