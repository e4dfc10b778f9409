#include "ibkr/types/order.hpp"

#include <fmt/format.h>

#include "ibkr/types/order_words.hpp"

namespace velmora::ibkr::types {

Order order_from_ibkr(const tws::OpenOrder& open_order, const tws::OrderStatus* status) {
    Order order;
    const std::string id = fmt::format("{}", open_order.order_id);
    order.account = open_order.account;
    order.order_id = id;
    order.order_chain_id = id;
    order.instrument = open_order.contract.symbol;
    order.side = side_from_action(open_order.action);
    order.order_type = order_type_from_ibkr(open_order.order_type);
    order.tif = time_in_force_from_ibkr(open_order.tif);
    order.time_in_force = order.tif;
    order.quantity = open_order.total_quantity;
    order.limit_price = open_order.limit_price;
    if (status == nullptr) {
        order.status = normalize_order_status(open_order.status);
        return order;
    }
    order.status = normalize_order_status(status->status);
    order.filled_quantity = status->filled;
    order.remaining_quantity = status->remaining;
    if (status->avg_fill_price > 0.0) {
        order.average_price = status->avg_fill_price;
    }
    return order;
}

}  // namespace velmora::ibkr::types
