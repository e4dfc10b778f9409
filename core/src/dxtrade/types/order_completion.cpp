/*
 * Runs a row of independent steps, each testing one target field and deriving it from others. No
 * step reads a field that another one writes, so their order is free and a second run with the
 * same account text changes nothing.
 */
#include "dxtrade/types/order_completion.hpp"

#include "types/codecs.hpp"

namespace velmora::dxtrade::types {
namespace {

// The first key in byte order of an "instruments" object: the order's symbol.
std::optional<std::string> first_instrument_key(const std::optional<json::Value>& instruments) {
    if (!instruments) {
        return std::nullopt;
    }
    const json::Object* object = instruments->as_object();
    if (object == nullptr || object->members.empty()) {
        return std::nullopt;
    }
    return object->members.begin()->first;
}

}  // namespace

void complete_order(Order& order, std::string_view account_text) {
    using velmora::types::epoch_ms_to_iso;
    if (!order.account && !account_text.empty()) {
        order.account = std::string(account_text);
    }
    if (!order.instrument) {
        order.instrument = first_instrument_key(order.instruments);
    }
    // Only a negative quantity means a sale: -100 gives "SELL", while 100 and also 0 give "BUY".
    if (!order.side && order.quantity) {
        order.side = *order.quantity < 0 ? "SELL" : "BUY";
    }
    if (!order.tif) {
        order.tif = order.time_in_force;
    }
    if (!order.issue_time && order.created_time) {
        order.issue_time = epoch_ms_to_iso(*order.created_time);
    }
    // The last fill takes precedence over the last modification, even if the modification is
    // later.
    if (!order.transaction_time) {
        if (auto last_change = order.last_fill_time ? order.last_fill_time : order.modified_time) {
            order.transaction_time = epoch_ms_to_iso(*last_change);
        }
    }
}

}  // namespace velmora::dxtrade::types
