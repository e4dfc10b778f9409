// Which order a TWS message is about. Order ids are unique only per client id, and every order
// entered by hand in TWS carries order id 0, so an order is known by its client id and order id
// when an API client placed it, else by its permanent id. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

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

// The order's key (Order::order_chain_id), the same whichever client or session reports the
// order, so that the page, the session state and the order log keep one row for it through a
// refresh and a reconnect under another client id. The gateway may give an order's permanent id
// only some time after it first reports the order, so the key of an order that an API client
// placed is the one thing it carries from the first message on: "client:{client id}:order:{order
// id}". An order of TWS itself (client id 0: entered by hand, or bound to client 0 later, which
// gives it another order id) is known by its permanent id alone: "perm:{permanent id}", or the
// client form while it has none.
std::string order_key(const OrderIdentity& order);

// What an order key names: the permanent id, or the client id and order id.
struct PermanentKey {
    std::int64_t perm_id = 0;
    friend bool operator==(const PermanentKey&, const PermanentKey&) = default;
};
struct ClientOrderKey {
    std::int32_t client_id = 0;
    std::int32_t order_id = 0;
    friend bool operator==(const ClientOrderKey&, const ClientOrderKey&) = default;
};
using ParsedOrderKey = std::variant<PermanentKey, ClientOrderKey>;

// The order key read back; none for a text order_key cannot have given.
std::optional<ParsedOrderKey> parse_order_key(std::string_view key);

}  // namespace velmora::ibkr::types
