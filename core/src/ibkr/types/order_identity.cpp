/*
 * Turns the ids of an open-order or status message into an OrderIdentity, and that identity into a
 * text key and back. identity_of copies the three ids, order_key chooses the client form or the
 * permanent form from them, and parse_order_key tells the two forms apart by their prefix. Writer
 * and reader share the prefix and infix constants, so changing one changes both, and keys already
 * stored under the old text no longer parse.
 */
#include "ibkr/types/order_identity.hpp"

#include <fmt/format.h>

#include <charconv>

namespace velmora::ibkr::types {

namespace {

constexpr std::string_view kPermPrefix = "perm:";
constexpr std::string_view kClientPrefix = "client:";
constexpr std::string_view kOrderInfix = ":order:";

// A whole decimal number, a '-' allowed as order_key writes one: nothing before or after it.
template <class Int>
std::optional<Int> whole_number(std::string_view text) {
    Int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    // from_chars reports success even when it stops early, so "12x" is caught only by stop != end;
    // a number too large for Int arrives as a failure.
    if (text.empty() || failure != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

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

std::string order_key(const OrderIdentity& order) {
    // Client 7 with order 12 gives "client:7:order:12" even once a permanent id is known. Order id
    // 0 with permanent id 900 gives "perm:900".
    const bool placed_by_api_client = order.client_id != 0 && order.order_id != 0;
    if (!placed_by_api_client && order.perm_id != 0) {
        return fmt::format("{}{}", kPermPrefix, order.perm_id);
    }
    return fmt::format("{}{}{}{}", kClientPrefix, order.client_id, kOrderInfix, order.order_id);
}

std::optional<ParsedOrderKey> parse_order_key(std::string_view key) {
    if (key.starts_with(kPermPrefix)) {
        key.remove_prefix(kPermPrefix.size());
        const auto perm_id = whole_number<std::int64_t>(key);
        // order_key writes this form only for a non-zero id, so "perm:0" is refused.
        if (!perm_id || *perm_id == 0) {
            return std::nullopt;
        }
        return PermanentKey{*perm_id};
    }
    if (!key.starts_with(kClientPrefix)) {
        return std::nullopt;
    }
    key.remove_prefix(kClientPrefix.size());
    const std::size_t infix = key.find(kOrderInfix);
    if (infix == std::string_view::npos) {
        return std::nullopt;
    }
    const auto client_id = whole_number<std::int32_t>(key.substr(0, infix));
    const auto order_id = whole_number<std::int32_t>(key.substr(infix + kOrderInfix.size()));
    if (!client_id || !order_id) {
        return std::nullopt;
    }
    return ClientOrderKey{*client_id, *order_id};
}

}  // namespace velmora::ibkr::types
