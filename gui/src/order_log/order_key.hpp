// The identity the order log knows an order by. The writer's memory of each order's latest row
// and the queue's coalescing both keep one row per key, so both change together when the key
// does. Pure; any thread.
#pragma once

#include <optional>
#include <string>

#include "types/order.hpp"

namespace velmora::gui {

using OrderKey = std::string;

// An order is known by its id and its chain id together: for Interactive Brokers orders the chain
// id is their identity, as order ids repeat across clients and sessions there. None for an order
// without an id, which cannot be told from another: each logging of it is a row of its own.
inline std::optional<OrderKey> order_key(const Order& order) {
    if (!order.order_id) {
        return std::nullopt;
    }
    if (!order.order_chain_id) {
        return order.order_id;
    }
    // A separator no id holds, so that two different pairs never give one key.
    return *order.order_id + '\x1f' + *order.order_chain_id;
}

}  // namespace velmora::gui
