/*
 * Builds Order records from two sources: what the gateway reports and what this client sent. Both
 * go through order_of(), which translates the wire words for side, type and time in force, so the
 * two kinds of record agree in those fields. Each caller then adds the status, and only a gateway
 * status record brings fill figures.
 */
#include "ibkr/types/order.hpp"

#include <fmt/format.h>

#include "ibkr/types/order_words.hpp"

namespace velmora::ibkr::types {

namespace {

// The fields that an open order and a placed order share.
Order order_of(std::int32_t order_id, const std::string& symbol, const std::string& account,
               std::string_view action, std::string_view order_type, std::string_view tif,
               std::optional<double> quantity, std::optional<double> limit_price) {
    Order order;
    const std::string id = fmt::format("{}", order_id);
    order.account = account;
    order.order_id = id;
    order.order_chain_id = id;
    order.instrument = symbol;
    order.side = side_from_action(action);
    order.order_type = order_type_from_ibkr(order_type);
    order.tif = time_in_force_from_ibkr(tif);
    order.time_in_force = order.tif;
    order.quantity = quantity;
    // The gateway sends 0 as the limit of a market or stop order.
    if (has_limit_price(order_type)) {
        // Left unset otherwise, so that 0 is not taken for a real limit price.
        order.limit_price = limit_price;
    }
    return order;
}

}  // namespace

Order order_from_ibkr(const tws::OpenOrder& open_order, const tws::OrderStatus* status) {
    Order order = order_of(open_order.order_id, open_order.contract.symbol, open_order.account,
                           open_order.action, open_order.order_type, open_order.tif,
                           open_order.total_quantity, open_order.limit_price);
    if (status == nullptr) {
        // Both status sources pass through the same normalization, so callers see one vocabulary
        // whichever was at hand.
        order.status = normalize_order_status(open_order.status);
        return order;
    }
    order.status = normalize_order_status(status->status);
    order.filled_quantity = status->filled;
    order.remaining_quantity = status->remaining;
    // A zero average is left absent, so it cannot be read as a fill at price 0.
    if (status->avg_fill_price > 0.0) {
        order.average_price = status->avg_fill_price;
    }
    return order;
}

Order order_from_placed(const PlacedOrder& placed, std::string status) {
    const tws::Order& sent = placed.order;
    Order order = order_of(placed.order_id, placed.symbol, sent.account, sent.action,
                           sent.order_type, sent.tif, sent.total_quantity, sent.limit_price);
    // Stored as given, without normalize_order_status(), so the caller must already pass a core
    // word.
    order.status = std::move(status);
    return order;
}

}  // namespace velmora::ibkr::types
