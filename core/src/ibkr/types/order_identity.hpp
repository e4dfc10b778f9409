// Which order a TWS message is about. Order ids are unique only per client id, and every order
// entered by hand in TWS carries order id 0, so an order is known by its permanent id once the
// gateway has given one, else by its client id and order id. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ibkr/tws/records.hpp"

namespace velmora::ibkr::types {

struct OrderIdentity {
    std::int32_t client_id = 0;
    std::int32_t order_id = 0;
    std::int64_t perm_id = 0;  // 0 while the gateway has not given one

    friend bool operator==(const OrderIdentity&, const OrderIdentity&) = default;
};

OrderIdentity identity_of(const tws::OpenOrder& open_order);
OrderIdentity identity_of(const tws::OrderStatus& status);

// True when the order was placed by `own_client_id`, the only client that may cancel it. An
// order entered by hand (order id 0) is never one of ours.
bool placed_by(const OrderIdentity& order, std::int32_t own_client_id);

// The order's key as the page and a cancel know it (Order::order_chain_id): the bare order id for
// the orders this client placed, so that a cancel names the order as the gateway does; for any
// other order a text that cannot be taken for an order id, "perm:{permanent id}", or
// "client:{client id}:order:{order id}" while the permanent id is not known.
std::string order_key(const OrderIdentity& order, std::int32_t own_client_id);

// True for the keys order_key gives to orders of other clients and of TWS itself.
bool is_foreign_order_key(std::string_view key);

}  // namespace velmora::ibkr::types
