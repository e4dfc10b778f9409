/*
 * Builds the contract and the order to send from an application request, and reads an order id
 * from text. order_from_request can fail only on the order type or a missing limit price, and it
 * returns the error at that point, so a caller never receives a half-filled order.
 */
#include "ibkr/types/order_request.hpp"

#include <charconv>

#include "ibkr/texts.hpp"

namespace velmora::ibkr::types {

namespace {

std::string time_in_force_to_ibkr(std::string_view tif) {
    if (tif == "GTC" || tif == "IOC") {
        return std::string(tif);
    }
    return "DAY";
}

}  // namespace

tws::Contract stock_contract(std::string_view symbol) {
    tws::Contract contract;
    // Only the symbol is set here; exchange and currency are whatever a default tws::Contract
    // holds.
    contract.symbol = std::string(symbol);
    return contract;
}

Result<tws::Order> order_from_request(const OrderRequest& request) {
    tws::Order order;
    order.action = request.side == "BUY" ? "BUY" : "SELL";
    if (request.order_type == "MARKET") {
        order.order_type = "MKT";
    } else if (request.order_type == "LIMIT") {
        if (!request.price) {
            return std::unexpected(Error::config(std::string(texts::kLimitPriceRequired)));
        }
        order.order_type = "LMT";
        order.limit_price = request.price;
    } else {
        return std::unexpected(Error::config(texts::unsupported_order_type(request.order_type)));
    }
    order.total_quantity = request.quantity;
    order.tif = time_in_force_to_ibkr(request.tif);
    return order;
}

std::optional<std::int32_t> order_id_from_text(std::string_view text) {
    // from_chars takes a '-' but no '+', and would stop quietly at the first non-digit.
    std::string_view digits = text;
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
        // Without this test "+-5" would pass, since from_chars accepts the '-' left after the '+'
        // is dropped.
        if (digits.starts_with('-')) {
            return std::nullopt;
        }
    }
    if (digits.empty() || digits == "-") {
        return std::nullopt;
    }
    std::int32_t id = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, failure] = std::from_chars(digits.data(), end, id);
    // "12a" stops before the end and "2147483648" does not fit 32 bits; both give none.
    if (failure != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return id;
}

}  // namespace velmora::ibkr::types
