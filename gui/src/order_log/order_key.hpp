// The identity the order log knows an order by. The writer's memory of each order's latest row
// and the queue's coalescing both keep one row per key, so both change together when the key
// does. Pure; any thread.
#pragma once

#include <optional>
#include <string>

#include "types/order.hpp"

namespace velmora::gui {

using OrderKey = std::string;

// None for an order that cannot be told from another: each logging of it is a row of its own.
inline std::optional<OrderKey> order_key(const Order& order) {
    return order.order_id;
}

}  // namespace velmora::gui
