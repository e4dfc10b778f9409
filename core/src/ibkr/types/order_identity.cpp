#include "ibkr/types/order_identity.hpp"

#include <fmt/format.h>

namespace velmora::ibkr::types {

namespace {

constexpr std::string_view kPermPrefix = "perm:";
constexpr std::string_view kClientPrefix = "client:";

}  // namespace

OrderIdentity identity_of(const tws::OpenOrder& open_order) {
    return {open_order.client_id, open_order.order_id, open_order.perm_id};
}

OrderIdentity identity_of(const tws::OrderStatus& status) {
    return {status.client_id, status.order_id, status.perm_id};
}

bool placed_by(const OrderIdentity& order, std::int32_t own_client_id) {
    return order.client_id == own_client_id && order.order_id != 0;
}

std::string order_key(const OrderIdentity& order, std::int32_t own_client_id) {
    if (placed_by(order, own_client_id)) {
        return fmt::format("{}", order.order_id);
    }
    if (order.perm_id != 0) {
        return fmt::format("{}{}", kPermPrefix, order.perm_id);
    }
    return fmt::format("{}{}:order:{}", kClientPrefix, order.client_id, order.order_id);
}

bool is_foreign_order_key(std::string_view key) {
    return key.starts_with(kPermPrefix) || key.starts_with(kClientPrefix);
}

}  // namespace velmora::ibkr::types
